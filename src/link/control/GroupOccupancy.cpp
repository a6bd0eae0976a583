/*
 * Counts the live role holders of a group from its block header and picks a group to join from
 * such counts. probeGroup reads the joined group through its callback while connected, and
 * otherwise maps the header read-only and passes it to occupancyOf. chooseAutomaticGroup then
 * works on the collected results alone.
 */
#include "link/control/GroupOccupancy.h"

#include "platform/SharedMemory.h"
#include "platform/SharedMemoryName.h"

namespace Brennick
{
namespace
{
/** The probe maps only the header words it reads. */
constexpr std::size_t probedBytes = 64;
}

GroupOccupancy occupancyOf (const SharedHeader& header, LivenessQuery liveness) noexcept
{
    const auto version = header.layoutVersion.load (std::memory_order_acquire);
    // A version word of 0 counts as an empty group, not as a foreign layout.
    if (version == 0)
        return {};
    if (version != SharedBlock::layoutVersion)
        return {GroupOccupancy::otherLayout, 0, false};

    std::uint8_t live = 0;
    for (const auto& token : header.roleToken)
        if (isRoleHolderAlive (token.load (std::memory_order_acquire), liveness))
            ++live;
    // One live holder gives 1 live and 1 waiting; two give 2 and 0, since neither lacks a peer.
    return {live, static_cast<std::uint8_t> (live == 1 ? 1 : 0), false};
}

GroupOccupancy probeUnjoinedGroup (int group, LivenessQuery liveness)
{
    const auto letter = groupLetter (group);
    if (letter == '\0')
        return {};

    Platform::SharedMemoryReadOnlyView view;
    if (! view.open (Platform::ipcBlockName (letter), probedBytes))
        return {};
    // Only the header is mapped; nothing past it is touched.
    return occupancyOf (*static_cast<const SharedHeader*> (view.data()), liveness);
}

GroupOccupancy probeGroup (int group, int joinedGroup, bool connected,
                           const std::function<GroupOccupancy()>& readJoined)
{
    if (groupLetter (group) == '\0')
        return {};
    const bool current = group == joinedGroup;
    if (connected)
    {
        if (! current)
            return {};
        auto occupancy = readJoined();
        occupancy.current = true;
        return occupancy;
    }
    auto occupancy = probeUnjoinedGroup (group);
    occupancy.current = current;
    return occupancy;
}

int chooseAutomaticGroup (const GroupOccupancies& occupancies) noexcept
{
    // A waiting peer wins over an earlier empty group: with group 1 empty and group 5 waiting, the
    // result is 5. Groups marked otherLayout hold 3, so both loops pass over them.
    for (int index = 0; index < groupCount; ++index)
        if (occupancies[static_cast<std::size_t> (index)].liveHolders == 1 &&
            occupancies[static_cast<std::size_t> (index)].waiting != 0)
            return index + 1;
    for (int index = 0; index < groupCount; ++index)
        if (occupancies[static_cast<std::size_t> (index)].liveHolders == 0)
            return index + 1;
    return 1;
}

}
