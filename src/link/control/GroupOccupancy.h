#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/control/RoleClaim.h"

#include <array>
#include <cstdint>
#include <functional>

namespace Brennick
{

/** How many live instances one group holds, as the page's group menu and the automatic join see it. */
struct GroupOccupancy
{
    /** `liveHolders` of a group whose block has another layout. */
    static constexpr std::uint8_t otherLayout = 3;

    std::uint8_t liveHolders = 0; ///< 0, 1 or 2; `otherLayout` for a foreign block
    std::uint8_t waiting = 0;     ///< 1 when exactly one live holder waits for its peer
    bool current = false;         ///< this instance's own group

    bool operator== (const GroupOccupancy&) const = default;
};

inline constexpr int groupCount = 26;
using GroupOccupancies = std::array<GroupOccupancy, groupCount>;

/** The letter of groups 1 to 26 ("A" to "Z"); 0 for anything else. */
constexpr char groupLetter (int group) noexcept
{
    return group >= 1 && group <= groupCount ? static_cast<char> ('A' + group - 1) : '\0';
}

/** [any] The occupancy a block header shows, read without its sequence word: a torn read only changes
    one answer. `current` is left false. */
GroupOccupancy occupancyOf (const SharedHeader& header, LivenessQuery liveness = Platform::processLiveness) noexcept;

/** [message] Looks into a group's block read-only, without joining it or keeping it alive: a group whose block
    does not exist, or that nobody holds, is empty. */
GroupOccupancy probeUnjoinedGroup (int group, LivenessQuery liveness = Platform::processLiveness);

/** [message] One group as the group menu shows it. While `connected`, only the joined group is looked at, through
    `readJoined`, and the others read empty; otherwise the group is probed unjoined. The joined group is `current`. */
GroupOccupancy probeGroup (int group, int joinedGroup, bool connected,
                           const std::function<GroupOccupancy()>& readJoined);

/** The group the automatic join takes: the first one with a single live holder waiting for its peer, else the
    first empty one, else "A". */
int chooseAutomaticGroup (const GroupOccupancies& occupancies) noexcept;

}
