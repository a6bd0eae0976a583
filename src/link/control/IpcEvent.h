#pragma once

#include <cstddef>
#include <cstdint>

namespace Brennick
{

/** What a thread other than the message thread asks the link to do at its next tick. */
enum class IpcEventKind : std::uint8_t
{
    LocalChange = 0,     ///< a: journal slot; time and generation of the change
    UngroupEchoHold = 1, ///< a: 1 stereo, 0 mid-side; b: the peer's expected ungroup bit
    LinkValue = 2,       ///< a: `LinkSwitch`; b: the value
    SwapValue = 3,       ///< a: the value of `swapChannels`
    BypassValue = 4,     ///< a: `BypassKind`; b: the value
    RegroupHolds = 5,    ///< a: stereo; b: mid-side
    GainBaseline = 6,    ///< a: stereo; b: mid-side
    StructureEpoch = 7,
};

inline constexpr int numIpcEventKinds = 8;

enum class LinkSwitch : std::uint8_t
{
    stereo = 0,  ///< `stereoLink`
    midSide = 1, ///< `midSideLink`
};

enum class BypassKind : std::uint8_t
{
    bypass = 0,
    stereoChain = 1,  ///< `bypassStereoChain`
    midSideChain = 2, ///< `bypassMidSideChain`
};

inline constexpr int numBypassKinds = 3;

/** One queued request: 24 bytes, copied whole into and out of the queue. */
struct IpcEvent
{
    std::uint8_t kind = 0;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t reserved[5] = {};
    std::int64_t timeMs = 0;      ///< `LocalChange` only: the clock when the change was taken
    std::uint64_t generation = 0; ///< `LocalChange` only: the slot's generation in the low half, or 0 for a new one

    static constexpr IpcEvent localChange (int journalSlot, std::int64_t timeMs, std::uint32_t generation) noexcept
    {
        return {.kind = code (IpcEventKind::LocalChange),
                .a = static_cast<std::uint8_t> (journalSlot),
                .timeMs = timeMs,
                .generation = generation};
    }
    static constexpr IpcEvent ungroupEchoHold (bool isStereo, bool expectedUngroup) noexcept
    {
        return make (IpcEventKind::UngroupEchoHold, isStereo, expectedUngroup);
    }
    static constexpr IpcEvent linkValue (LinkSwitch which, bool value) noexcept
    {
        return make (IpcEventKind::LinkValue, static_cast<std::uint8_t> (which), value);
    }
    static constexpr IpcEvent swapValue (bool value) noexcept { return make (IpcEventKind::SwapValue, value, 0); }
    static constexpr IpcEvent bypassValue (BypassKind which, bool value) noexcept
    {
        return make (IpcEventKind::BypassValue, static_cast<std::uint8_t> (which), value);
    }
    static constexpr IpcEvent regroupHolds (bool stereo, bool midSide) noexcept
    {
        return make (IpcEventKind::RegroupHolds, stereo, midSide);
    }
    static constexpr IpcEvent gainBaseline (bool stereo, bool midSide) noexcept
    {
        return make (IpcEventKind::GainBaseline, stereo, midSide);
    }
    static constexpr IpcEvent structureEpoch() noexcept { return make (IpcEventKind::StructureEpoch, 0, 0); }

private:
    static constexpr std::uint8_t code (IpcEventKind kind) noexcept { return static_cast<std::uint8_t> (kind); }
    static constexpr IpcEvent make (IpcEventKind kind, std::uint8_t first, std::uint8_t second) noexcept
    {
        return {.kind = code (kind), .a = first, .b = second};
    }
};

static_assert (sizeof (IpcEvent) == 24);
static_assert (offsetof (IpcEvent, timeMs) == 8 && offsetof (IpcEvent, generation) == 16);

}
