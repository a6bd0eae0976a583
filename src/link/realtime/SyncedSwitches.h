#pragma once

#include "link/realtime/DueBypassChange.h"
#include "link/realtime/SwitchSchedule.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Brennick
{

/** `bypass`, `bypassStereoChain` and `bypassMidSideChain`, on or off. */
using SwitchValues = std::array<bool, bypassFlagKinds>;

/** The peer's parameter part as the block exchange read it. */
struct PeerSwitchPart
{
    SwitchSchedule schedule;
    SchedulePairing pairing;
    std::uint32_t sequence = 0; ///< the part's sequence word: it moves whenever the peer rewrites the part
    bool belongs = false;       ///< read whole, and written by the holder of the peer's role
};

/** What the block exchange tells the switch exchange about one block. */
struct SwitchPairing
{
    bool blockTaken = false; ///< the exchange holds the block for this block
    SchedulePairing pairing; ///< pairing id 0: the block is not paired
    int role = 0;            ///< 1 in, 2 out
    std::optional<PeerSwitchPart> peer;
    std::int64_t nowMs = 0; ///< monotonic milliseconds
};

/** The switches a paired block plays: `values` from its first sample, and at most one switch that changes at
    `landingOffset` (-1 none). `publish`: this instance's schedule changed and its part must be written. */
struct SwitchExchangeResult
{
    SwitchValues values{};
    std::int32_t landingOffset = DueBypassChange::noOffset;
    std::uint8_t index = 0;
    bool value = false;
    bool publish = false;

    bool lands() const noexcept { return landingOffset >= 0; }
};

/** The pair's agreement on the three bypass switches while its blocks are paired. Either instance turns a local
    switch change into a `SwitchSchedule` two blocks after the block ahead; the other adopts it, both commit it,
    and both land it at its start. Of two schedules at once the newer generation wins, and role 1 wins a tie. A
    schedule that misses its landing uncommitted is made again once; a second miss backs off for a second.

    [audio] Wait-free; no allocation. One per instance; the peer's part is read and the own one written by the
    block exchange, under their sequence words. */
class SyncedSwitches
{
public:
    static constexpr std::int64_t backOffMs = 1000;

    /** The block exchange restarted: the agreed switches become `desired` and the schedule is dropped. */
    void reset (const SwitchValues& desired) noexcept;

    /** One paired block [position, position + numSamples), blocks of `blockSize` samples. */
    SwitchExchangeResult exchange (const SwitchValues& local, std::int64_t position, int numSamples, int blockSize,
                                   const SwitchPairing& pairing) noexcept;

    /** This instance's schedule, as its parameter part publishes it. */
    const SwitchSchedule& schedule() const noexcept { return own; }
    const SwitchValues& agreed() const noexcept { return agreedValues; }
    bool isBackingOff() const noexcept { return backingOff; }

private:
    struct Block;

    bool isIdle (const SwitchValues& local, const Block& block) const noexcept;
    bool isValid (const SwitchSchedule& schedule, const Block& block) const noexcept;
    bool backOffHolds (const SwitchValues& local, const Block& block) noexcept;
    bool peerIsUsable (const Block& block, bool ownValid) const noexcept;
    void scheduleLocalChange (const SwitchValues& local, const Block& block, bool ownValid, bool peerUsable) noexcept;
    void adoptWinner (const Block& block, bool peerUsable) noexcept;
    void commitWhenAgreed (const Block& block, bool peerUsable) noexcept;
    void land (const Block& block, SwitchExchangeResult& result) noexcept;
    bool expire (const Block& block) noexcept;
    void makeSchedule (std::uint32_t index, bool value, std::uint32_t generation, const Block& block) noexcept;
    void clearSchedule() noexcept;

    SwitchValues agreedValues{};
    SwitchValues peerChanged{};
    SwitchValues peerValues{};
    SwitchSchedule own;
    SwitchSchedule landed;            ///< the schedule that landed last
    std::uint32_t lastGeneration = 0; ///< the generation last made or adopted, which numbering continues from
    int retries = 0;
    bool backingOff = false;
    std::int64_t backOffDeadlineMs = 0;
    std::uint32_t peerSequenceAtCommit = 0;
    bool changed = false;
};

}
