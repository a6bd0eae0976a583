#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

/** The one table of the plug-in's 25 parameters.

    Every numbering the system uses for a parameter (host order, snapshot order, journal slot, exchange index,
    gain lane) is a column of this table, keyed by `Param`. Text IDs appear only at the edges: host, files, page.
    [any] Everything here is constexpr. */
namespace Brennick
{

/** Host order: the enumerator's value is the host's parameter index. */
enum class Param : std::uint8_t
{
    dummy,
    gainInL,
    gainInR,
    gainInM,
    gainInS,
    trim,
    stereoLink,
    midSideLink,
    swapChannels,
    bypass,
    bypassStereoChain,
    bypassMidSideChain,
    stereoUngroup,
    midSideUngroup,
    gainOutL,
    gainOutR,
    gainOutM,
    gainOutS,
    remTrim,
    remStereoLink,
    remMidSideLink,
    remSwapChannels,
    remBypass,
    remStereoUngroup,
    remMidSideUngroup,
};

inline constexpr int numParams = 25;
inline constexpr int numSnapshotParams = 24;
inline constexpr int numJournalSlots = 24;
inline constexpr int numExchangeIndices = 22;
inline constexpr int numGainLanes = 10;
inline constexpr int numPageParams = 20;

enum class ParamKind : std::uint8_t
{
    unused, ///< `dummy`: 0..1, continuous
    gain,   ///< -24..+24 dB in 0.1 dB steps
    trim,   ///< the same range as a gain, without echo tracking
    toggle, ///< "Off" / "On"
};

/** The stage a gain belongs to, and the ungroup switch that stops its out side from cancelling. */
enum class Stage : std::uint8_t
{
    none,
    stereo,
    midSide,
};

struct GainRange
{
    static constexpr float minDb = -24.0f;
    static constexpr float maxDb = 24.0f;
    static constexpr float stepDb = 0.1f;
    static constexpr float defaultDb = 0.0f;
};

inline constexpr std::int8_t none = -1;

struct ParamInfo
{
    Param param;
    std::string_view id;
    std::string_view name;
    ParamKind kind;
    float defaultValue;           ///< real units: dB, or the choice index
    bool guardHostWrites;         ///< store-gate flag: guard the parameter against host-undo echoes
    bool trackEchoes;             ///< store-gate flag: keep an echo record
    std::int8_t snapshotIndex;    ///< position in a `ParameterSnapshot`, or `none` for `dummy`
    std::int8_t journalSlot;      ///< the link's local change journal, or `none`
    std::int8_t exchangeIndex;    ///< exchange index and gesture-mask bit, or `none`
    std::int8_t gainLane;         ///< `GainLane`, or `none`
    Stage stage;                  ///< for the eight gains
    std::optional<Param> partner; ///< the gain of the same channel at the other end
    std::int8_t pageBit;          ///< the page's order of the parameters it shows (and their dirty bit), or `none`
};

// clang-format off
inline constexpr std::array<ParamInfo, numParams> parameterTable { {
    //  param                      id                     name                    kind             default guard  echoes snap jour exch lane stage            partner      page
    { Param::dummy,              "dummy",              "Unused",               ParamKind::unused, 0.0f, false, false, none, none, none, none, Stage::none,    std::nullopt, none },
    { Param::gainInL,            "gainInL",            "Gain In L",            ParamKind::gain,   0.0f, true,  true,  0,    0,    0,    0,    Stage::stereo,  Param::gainOutL, 0 },
    { Param::gainInR,            "gainInR",            "Gain In R",            ParamKind::gain,   0.0f, true,  true,  1,    1,    1,    1,    Stage::stereo,  Param::gainOutR, 1 },
    { Param::gainInM,            "gainInM",            "Gain In M",            ParamKind::gain,   0.0f, true,  true,  2,    2,    2,    2,    Stage::midSide, Param::gainOutM, 2 },
    { Param::gainInS,            "gainInS",            "Gain In S",            ParamKind::gain,   0.0f, true,  true,  3,    3,    3,    3,    Stage::midSide, Param::gainOutS, 3 },
    { Param::trim,               "trim",               "Trim",                 ParamKind::trim,   0.0f, true,  false, 21,   22,   16,   8,    Stage::none,    std::nullopt, 8 },
    { Param::stereoLink,         "stereoLink",         "Stereo Link",          ParamKind::toggle, 1.0f, true,  true,  4,    4,    4,    none, Stage::none,    std::nullopt, 10 },
    { Param::midSideLink,        "midSideLink",        "M/S Link",             ParamKind::toggle, 0.0f, true,  true,  5,    5,    5,    none, Stage::none,    std::nullopt, 12 },
    { Param::swapChannels,       "swapChannels",       "Swap Channels",        ParamKind::toggle, 0.0f, true,  true,  6,    6,    6,    none, Stage::none,    std::nullopt, 18 },
    { Param::bypass,             "bypass",             "Bypass",               ParamKind::toggle, 0.0f, true,  true,  7,    7,    7,    none, Stage::none,    std::nullopt, 19 },
    { Param::bypassStereoChain,  "bypassStereoChain",  "Bypass Stereo Chain",  ParamKind::toggle, 0.0f, true,  true,  8,    8,    20,   none, Stage::none,    std::nullopt, 16 },
    { Param::bypassMidSideChain, "bypassMidSideChain", "Bypass M/S Chain",     ParamKind::toggle, 0.0f, true,  true,  9,    9,    21,   none, Stage::none,    std::nullopt, 17 },
    { Param::stereoUngroup,      "stereoUngroup",      "Stereo Ungroup",       ParamKind::toggle, 0.0f, true,  true,  10,   12,   18,   none, Stage::none,    std::nullopt, 14 },
    { Param::midSideUngroup,     "midSideUngroup",     "M/S Ungroup",          ParamKind::toggle, 0.0f, true,  true,  11,   13,   19,   none, Stage::none,    std::nullopt, 15 },
    { Param::gainOutL,           "gainOutL",           "Gain Out L",           ParamKind::gain,   0.0f, true,  true,  12,   14,   8,    4,    Stage::stereo,  Param::gainInL, 4 },
    { Param::gainOutR,           "gainOutR",           "Gain Out R",           ParamKind::gain,   0.0f, true,  true,  13,   15,   9,    5,    Stage::stereo,  Param::gainInR, 5 },
    { Param::gainOutM,           "gainOutM",           "Gain Out M",           ParamKind::gain,   0.0f, true,  true,  14,   16,   10,   6,    Stage::midSide, Param::gainInM, 6 },
    { Param::gainOutS,           "gainOutS",           "Gain Out S",           ParamKind::gain,   0.0f, true,  true,  15,   17,   11,   7,    Stage::midSide, Param::gainInS, 7 },
    { Param::remTrim,            "remTrim",            "Remote Trim",          ParamKind::trim,   0.0f, true,  false, 20,   23,   17,   9,    Stage::none,    std::nullopt, 9 },
    { Param::remStereoLink,      "remStereoLink",      "Remote Stereo Link",   ParamKind::toggle, 0.0f, true,  true,  16,   18,   12,   none, Stage::none,    std::nullopt, 11 },
    { Param::remMidSideLink,     "remMidSideLink",     "Remote M/S Link",      ParamKind::toggle, 0.0f, true,  true,  17,   19,   13,   none, Stage::none,    std::nullopt, 13 },
    { Param::remSwapChannels,    "remSwapChannels",    "Remote Swap",          ParamKind::toggle, 0.0f, false, true,  18,   20,   14,   none, Stage::none,    std::nullopt, none },
    { Param::remBypass,          "remBypass",          "Remote Bypass",        ParamKind::toggle, 0.0f, false, true,  19,   21,   15,   none, Stage::none,    std::nullopt, none },
    { Param::remStereoUngroup,   "remStereoUngroup",   "Remote Stereo Ungroup",ParamKind::toggle, 0.0f, false, true,  22,   none, none, none, Stage::none,    std::nullopt, none },
    { Param::remMidSideUngroup,  "remMidSideUngroup",  "Remote M/S Ungroup",   ParamKind::toggle, 0.0f, false, true,  23,   none, none, none, Stage::none,    std::nullopt, none },
} };
// clang-format on

constexpr const ParamInfo& info (Param p) noexcept
{
    return parameterTable[static_cast<std::size_t> (p)];
}
constexpr int hostIndex (Param p) noexcept
{
    return static_cast<int> (p);
}
constexpr std::string_view idOf (Param p) noexcept
{
    return info (p).id;
}
constexpr bool isGain (Param p) noexcept
{
    return info (p).kind == ParamKind::gain;
}
constexpr bool isToggle (Param p) noexcept
{
    return info (p).kind == ParamKind::toggle;
}

/** [any] The parameter with this text ID, if any. */
constexpr std::optional<Param> paramFromId (std::string_view id) noexcept
{
    for (const auto& row : parameterTable)
        if (row.id == id)
            return row.param;
    return std::nullopt;
}

/** [any] True for the eight gains `gainInL` .. `gainOutS`; false for the trims and every other ID. */
constexpr bool isGainParameterId (std::string_view id) noexcept
{
    const auto param = paramFromId (id);
    return param.has_value() && isGain (*param);
}

namespace detail
{
template <auto column, int size> constexpr std::array<Param, size> invert()
{
    std::array<Param, size> order{};
    for (const auto& row : parameterTable)
        if (row.*column >= 0)
            order[static_cast<std::size_t> (row.*column)] = row.param;
    return order;
}
}

/** `ParameterSnapshot` order: entry i is the parameter at snapshot index i. */
inline constexpr std::array<Param, numSnapshotParams> snapshotOrder =
    detail::invert<&ParamInfo::snapshotIndex, numSnapshotParams>();

/** `GainLane` order: 0-3 `gainInL`..`gainInS`, 4-7 `gainOutL`..`gainOutS`, 8 `trim`, 9 `remTrim`. */
inline constexpr std::array<Param, numGainLanes> gainLaneOrder = detail::invert<&ParamInfo::gainLane, numGainLanes>();

/** Exchange order, which is also the bit order of the gesture masks. */
inline constexpr std::array<Param, numExchangeIndices> exchangeOrder =
    detail::invert<&ParamInfo::exchangeIndex, numExchangeIndices>();

/** Page order: the parameters the editor's page shows, in the order of their dirty bits. */
inline constexpr std::array<Param, numPageParams> pageOrder = detail::invert<&ParamInfo::pageBit, numPageParams>();

/** The parameter at each journal slot; slots 10 and 11 belong to none. */
inline constexpr std::array<std::optional<Param>, numJournalSlots> journalOrder = []
{
    std::array<std::optional<Param>, numJournalSlots> order{};
    for (const auto& row : parameterTable)
        if (row.journalSlot >= 0)
            order[static_cast<std::size_t> (row.journalSlot)] = row.param;
    return order;
}();

inline constexpr int numGainSlots = 8;
inline constexpr int numGainChannels = 4;

/** A gain's slot among the link's eight gain values (its lane: 0-3 the in-gains, 4-7 the out-gains), or `none`. */
constexpr int gainSlotOf (Param p) noexcept
{
    return isGain (p) ? info (p).gainLane : none;
}

/** The channel of a gain slot: 0 L, 1 R, 2 M, 3 S. */
constexpr int channelOfGainSlot (int gainSlot) noexcept
{
    return gainSlot % numGainChannels;
}

/** The switch that ungroups a stage. */
constexpr Param ungroupSwitchOf (Stage stage) noexcept
{
    return stage == Stage::midSide ? Param::midSideUngroup : Param::stereoUngroup;
}

namespace detail
{
constexpr bool tableIsConsistent()
{
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& row = parameterTable[i];
        if (static_cast<std::size_t> (row.param) != i)
            return false;
        if (row.partner && info (*row.partner).partner != row.param)
            return false;
    }
    for (std::size_t i = 0; i < snapshotOrder.size(); ++i)
        if (static_cast<std::size_t> (info (snapshotOrder[i]).snapshotIndex) != i)
            return false;
    for (std::size_t i = 0; i < exchangeOrder.size(); ++i)
        if (static_cast<std::size_t> (info (exchangeOrder[i]).exchangeIndex) != i)
            return false;
    for (std::size_t i = 0; i < gainLaneOrder.size(); ++i)
        if (static_cast<std::size_t> (info (gainLaneOrder[i]).gainLane) != i)
            return false;
    for (std::size_t i = 0; i < journalOrder.size(); ++i)
        if (journalOrder[i] && static_cast<std::size_t> (info (*journalOrder[i]).journalSlot) != i)
            return false;
    return true;
}
static_assert (tableIsConsistent(), "every numbering must be a permutation keyed by the host order");
static_assert (snapshotOrder[20] == Param::remTrim && snapshotOrder[21] == Param::trim);
static_assert (! journalOrder[10] && ! journalOrder[11] && journalOrder[14] == Param::gainOutL);
}

}
