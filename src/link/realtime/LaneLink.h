#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/realtime/LaneTiming.h"

namespace Brennick
{

/** How the link stands for one lane operation: the block under the caller's lease (null when none), the role, and
    whether the peer is connected. Built by the coordinator for every call. */
struct LaneLink
{
    IpcSharedBlock* block = nullptr;
    int role = 0;
    bool connected = false; ///< connection state Connected (Recovering and Dormant do not count)
    LaneFormat format;
    bool swapChannelsOn = false; ///< the current value of `swapChannels`

    bool hasRole() const noexcept { return role == 1 || role == 2; }
    bool attached() const noexcept { return block != nullptr && hasRole(); }
    bool linked() const noexcept { return connected && attached(); }
    /** The lanes a role writes: its own stage, and its trim. */
    bool owns (int lane) const noexcept
    {
        return role == 1 ? (lane < 4 || lane == 8) : ((lane >= 4 && lane < 8) || lane == 9);
    }
};

/** What the synced recall knows about its own landing. The flag slots and recall keep it; until they are wired,
    the lanes take the processor's word for it. */
class RecallLandings
{
public:
    virtual ~RecallLandings() = default;
    /** [audio] Whether the recall `generation` has landed, with the block's recall generation, the generation the
        processor last landed and the block start. */
    virtual bool isRecallLanded (std::int32_t generation, std::int32_t blockRecall, std::int32_t lastLanded,
                                 std::int64_t blockStart) noexcept = 0;
};

}
