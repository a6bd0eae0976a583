#pragma once

#include "state/CoordinatorLink.h"
#include "state/PairChangeRecords.h"
#include "state/PairedParameters.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace Brennick::State
{

/** Keeps the partners of one instance's in/out pairs consistent: a grouped gain's partner moves by the opposite
    amount (In + Out stays put), a switch's twin takes the same value, an ungroup switch suspends both for its group,
    and turning it off again repairs the pairs that drifted and merges the link switches with their twins.

    [message] unless marked. The last known gains, the ungroup snapshot and the move mask are atomics: host automation
    reads and writes them on its own threads. A repair itself only ever runs on the message thread. */
class LinkedPairs
{
public:
    /** Runs a job on the message thread later, unless its owner has gone by then; false when it cannot. [any] */
    using Poster = std::function<bool (std::function<void()>)>;

    LinkedPairs (juce::AudioProcessorValueTreeState& state, CoordinatorLink& link, PairChangeRecords& records,
                 Poster postToMessageThread);

    /** What a change of an ungroup switch did, for the steps that follow it. */
    struct UngroupChange
    {
        int group = -1;
        bool turnedOff = false;
        std::uint32_t armedPairs = 0; ///< bit 0 the group's first pair, bit 1 its second
    };

    /** What `propagateToPartner` is told of the change it follows. */
    struct Change
    {
        Param param;
        float valueDb;
        bool reset = false;
        std::int64_t position = 0;
        bool publishLanes = false;
        int pair = -1;
        std::uint64_t revision = 0;
        std::uint32_t generation = 0;
    };

    /** [any] Every gain's current value becomes its last known one. */
    void snapshotGains();
    /** [any] */
    void refreshLastGains (Param in, Param out);
    /** [any] NaN when there is none. */
    float lastGain (Param gain) const noexcept;
    /** [any] */
    void setLastGain (Param gain, float valueDb) noexcept;
    /** [any] The gain moved while its pair was ungrouped. */
    void noteUngroupedMove (Param gain) noexcept;

    /** [any] The snapshot, the repair arming and the last-gain refresh for an ungroup switch that changed. Off the
        message thread the arming is handed to the message thread. */
    UngroupChange onUngroupSwitchChanged (Param ungroupSwitch, float value, bool programmatic);
    /** [any] Publishes the pairs of the group that no repair will publish, with one generation each. */
    void republishUnarmedPairs (const UngroupChange& change);
    /** [any] */
    void republishPairGeneration (Param in, Param out);

    /** [any] A local change of the gain's pair has not yet moved its partner: a host store whose listeners have not
        confirmed it, or a change waiting for the message thread. */
    bool isPairChangeInFlight (Param gain) const;

    /** [any] What the partner's lane should show for this gain's value. */
    float mirroredValue (Param gain, float valueDb, bool reset) const;

    void propagateToPartner (Change change);
    void repairMirroredPairs();
    void mergeLinkWithRemote (int group);
    /** [message] */
    void armRepair (int group, std::uint32_t pairs, bool userInitiated, float expectedOut0, float expectedOut1);

    static constexpr int repairTicks = 60;
    static constexpr float repairToleranceDb = 0.01f;
    static constexpr float partnerToleranceDb = 1e-4f;

private:
    struct PairRepair
    {
        bool active = false;
        bool userInitiated = false;
        std::int32_t ticksLeft = 0;
        std::uint32_t pairMask = 0;
        float expectedOut0 = 0.0f;
        float expectedOut1 = 0.0f;
    };

    bool mirrorsPartners (Param param) const noexcept;
    float lastOrCurrent (Param gain) const;
    bool peerHoldsAuthority (Param outGain) const noexcept;
    void publishSettledPair (const Change& change, const juce::String& id, const juce::String& partnerId,
                             float partnerDb);
    bool repairPair (PairRepair& repair, int pairInGroup, int pair);
    void armFromUngroupOff (int group, UngroupChange& change, bool programmatic);
    void postRepair (int group, std::uint32_t pairs, bool userInitiated, float expectedOut0, float expectedOut1);

    static std::uint32_t groupMoveBits (int group) noexcept;

    ParameterAccess parameters;
    CoordinatorLink& link;
    PairChangeRecords& records;
    std::array<std::atomic<float>, numGains> lastGains{};
    std::array<std::atomic<float>, numGains> ungroupSnapshot{};
    std::atomic<std::uint32_t> ungroupedMoveMask{0};
    std::array<PairRepair, numGroups> repairs{};
    Poster post;
};

}
