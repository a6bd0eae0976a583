/*
 * Runs the lane gains of one end of a pair block by block and checks which value a lane ends up
 * with: its own parameter, a change landed from the link, or a recall. A test stages changes in
 * FakeLanePort or edits the LaneBlock, then calls runBlock, which lands what is due, renders the
 * gain path and moves the position on. Results are read from the output samples, the lane targets
 * and the published lanes. The rig keeps its state between blocks, so the timing tests depend on
 * the order and the nowMs of their runBlock calls.
 */
#include "engine/LaneTargets.h"
#include "engine/Gain.h"
#include "engine/GainPath.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace Brennick
{
namespace
{
/** A link that hands out the changes a test puts in, and remembers what the lanes published. */
class FakeLanePort final : public LanePort
{
public:
    // Hands out the staged change and clears its slot, so a later runBlock finds nothing due. The
    // other arguments are ignored, which means a test must stage an offset and a position that fit
    // the block it runs next.
    bool consumeLaneChange (int lane, std::int64_t, int, std::int32_t, bool, DueLaneChange& answer) noexcept override
    {
        answer = due[static_cast<std::size_t> (lane)];
        due[static_cast<std::size_t> (lane)] = {};
        return answer.isDue();
    }
    void deferFrozenChange (int, const DueLaneChange&) noexcept override {}
    bool hasPendingLaneChange (int lane, std::int32_t) const noexcept override
    {
        return pending[static_cast<std::size_t> (lane)];
    }
    bool isInLandingWindow (int, std::int64_t) const noexcept override { return false; }
    bool isLaneChangeNear (int, std::int32_t, std::int64_t) const noexcept override { return false; }
    void publishLane (const LanePublish& change) noexcept override { published.push_back (change); }
    bool hasMappedBlock() const noexcept override { return true; }
    std::optional<float> readPeerReciprocalGain (int) const noexcept override { return std::nullopt; }
    std::optional<std::int64_t> millisSinceLocalChange (Param) const noexcept override { return std::nullopt; }
    void noteLandedRecallGeneration (std::int32_t) noexcept override {}

    std::array<DueLaneChange, SharedBlock::laneCount> due{};
    std::array<bool, SharedBlock::laneCount> pending{};
    std::vector<LanePublish> published;
};

// Tries to take a recall's token at once, so readiness adds no wait of its own. The PendingChange
// is held by reference and must outlive this object.
class TakeAtOnce final : public RecallReadiness
{
public:
    explicit TakeAtOnce (PendingChange& change) noexcept
        : pending (change)
    {
    }
    bool takePendingChange (PendingChange::Token token) noexcept override { return pending.take (token); }

private:
    PendingChange& pending;
};

/** One end's lanes and ramps at 48 kHz, with blocks of 256 that the test runs one at a time. */
struct LaneRig
{
    LaneTargets lanes;
    GainRamps ramps;
    FakeLanePort port;
    // Members are initialized in declaration order, so these flags must stay above bypass, which
    // is built from them.
    std::atomic<bool> all{false}, stereoChain{false}, midSideChain{false};
    EffectiveBypass bypass{all, stereoChain, midSideChain};
    StageOrderMorph morph;
    Meters meters;
    PendingChange pendingChange;
    TakeAtOnce readiness{pendingChange};
    LaneBlock block;

    LaneRig()
    {
        ramps.setSampleRate (48000.0);
        block.sampleRate = 48000.0;
        block.numSamples = 256;
        block.readiness = &readiness;
    }

    // Role 1 is the in end, whose left and mid gains travel in lanes 0 and 2; role 2 is the out
    // end, with left, right and mid in lanes 4, 5 and 6. Tests index due and pending by these
    // lanes, but newValues by the end's own slots.
    void pair (int role)
    {
        block.role = role;
        block.paired = block.pairedOrHold = block.pairActive = true;
        block.trimApplies = role == 1;
        block.remTrimApplies = role == 2;
    }

    /** Runs one block over a constant input of 0.5 on both channels and answers the left channel's output. */
    std::vector<float> runBlock (double nowMs = 0.0)
    {
        block.nowMs = nowMs;
        block.pendingToken = pendingChange.current();
        LaneBlockLandings landings (lanes, ramps, &port, block, bypass);
        landings.run();
        std::vector<float> left (static_cast<std::size_t> (block.numSamples), 0.5f);
        std::vector<float> right (left);
        GainPathSetup setup;
        setup.position = block.position;
        setup.numSamples = block.numSamples;
        setup.role = block.role;
        setup.pairActive = block.pairActive;
        setup.measureInput = false;
        // A block with nothing to land after its first sample renders with a null pointer here, so
        // a change at offset 0 must already be in the ramps when run returns.
        setup.landings = landings.landsAfterFirstSample() ? &landings : nullptr;
        renderGainPath (ramps, morph, meters, left.data(), right.data(), setup);
        // Advances last, because the landings and the setup both need the start of this block.
        block.position += block.numSamples;
        return left;
    }
};

TEST (LaneTargets, AloneEveryLaneFollowsItsParameterAtOnce)
{
    LaneRig rig;
    rig.block.pairedOrHold = false;
    // The order is left, right, mid, side, trim, remTrim, as linear gains: slot 4 sets the trim
    // target to 4 and slot 5 sets remTrim to 0.25.
    rig.block.newValues = {2.0f, 0.5f, 1.0f, 1.0f, 4.0f, 0.25f};
    rig.runBlock();
    EXPECT_EQ (rig.lanes.target (LaneSlot::left), 2.0f);
    EXPECT_EQ (rig.lanes.target (LaneSlot::trim), 4.0f);
    EXPECT_EQ (rig.ramps.ownLeftRight.target (1), 0.5f);
    EXPECT_EQ (rig.ramps.remTrim.target(), 0.25f);
    EXPECT_TRUE (rig.port.published.empty());
}

TEST (LaneTargets, ARemoteChangeLandsOnItsSampleInsideTheBlock)
{
    for (const int offset : {0, 1, 100, 255})
    {
        SCOPED_TRACE (offset);
        LaneRig rig;
        rig.pair (2);
        rig.block.position = 1000;
        rig.block.newValues[0] = 2.0f; // the parameter already moved; the landing brings it in
        // Offset, absolute position, start gain, target and ramp length come first, the recall
        // generation last. With length 0 the gain jumps: the output is 0.5 times 1 before the
        // offset and 0.5 times 2 = 1.0 from it on.
        rig.port.due[4] = {offset, 1000 + offset, 1.0f, 2.0f, 0, 0, 0};

        const auto out = rig.runBlock();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out[static_cast<std::size_t> (i)], i < offset ? 0.5f : 1.0f) << "sample " << i;
        EXPECT_TRUE (rig.lanes.isHeld (LaneSlot::left));
    }
}

TEST (LaneTargets, ALandedRampRunsFromItsLandingPositionOverItsLength)
{
    LaneRig rig;
    rig.pair (1);
    rig.block.newValues[0] = 4.0f;
    // The ramp runs from sample 64 to 192. At sample 128 it is halfway from gain 1 to gain 4,
    // which in decibels is gain 2 and an output of 1.0; a ramp linear in gain would give 2.5 and
    // 1.25.
    rig.port.due[0] = {64, 64, 1.0f, 4.0f, 128, 0, 0};
    const auto out = rig.runBlock();
    EXPECT_EQ (out[63], 0.5f);
    EXPECT_EQ (out[64], 0.5f) << "the ramp starts at its start gain";
    EXPECT_NEAR (out[128], 1.0f, 1.0e-5f) << "halfway in decibels";
    EXPECT_EQ (out[192], 2.0f);
    EXPECT_EQ (out[255], 2.0f);
}

TEST (LaneTargets, APairedInEndRescuesADriftedLaneByPublishingItInsteadOfWritingIt)
{
    LaneRig rig;
    rig.pair (1);
    rig.block.newValues[0] = 2.0f;
    rig.runBlock (1000.0);
    rig.runBlock (1020.0);
    EXPECT_TRUE (rig.port.published.empty()) << "within the 30 ms grace";

    // The drift was first seen at 1000 ms, so this block is 31 ms in and past the grace. The lane
    // goes out through the port and its target stays at 1.0; the fake port does not bring the
    // change back, so nothing lands here afterwards.
    rig.runBlock (1031.0);
    ASSERT_EQ (rig.port.published.size(), 1u);
    const auto& rescue = rig.port.published.front();
    EXPECT_EQ (rescue.lane, 0);
    EXPECT_EQ (rescue.target, 2.0f);
    EXPECT_EQ (rescue.requestedRamp, 0);
    EXPECT_TRUE (rescue.rampIfLinked);
    EXPECT_FALSE (rescue.startFromCurrent);
    EXPECT_EQ (rig.lanes.target (LaneSlot::left), 1.0f) << "both ends land it together";
}

TEST (LaneTargets, ALinkThatRoseOpensTheFireWindowInWhichADriftedLaneOfALandedRecallWaits)
{
    // A recall landed on the in end's left lane long ago; then the parameter drifts from it. Right after the link
    // rose the drift is the recall's doing and the lane waits; without the fresh start it is rescued at once.
    for (const bool rose : {true, false})
    {
        SCOPED_TRACE (rose ? "the link rose" : "no fresh start");
        LaneRig rig;
        rig.pair (1);
        rig.block.recallGeneration = 5;
        rig.port.due[0] = {0, 0, 1.0f, 0.5f, 0, 0, 5};
        rig.block.newValues[0] = 0.5f;
        rig.runBlock (1000.0);
        ASSERT_EQ (rig.lanes.target (LaneSlot::left), 0.5f);

        rig.block.laneTimingRestart = rose;
        rig.block.newValues[0] = 2.0f;
        rig.runBlock (5000.0);
        rig.block.laneTimingRestart = false;
        // Forty milliseconds of drift is past the 30 ms grace, so without the rise the lane has
        // been published by now. After the rise the window runs from 5000 to 5250 ms, and the
        // block at 5260 is the first one here outside it.
        rig.runBlock (5040.0);
        EXPECT_EQ (rig.port.published.empty(), rose);
        rig.runBlock (5260.0);
        EXPECT_FALSE (rig.port.published.empty()) << "the window closes 250 ms after the rise";
    }
}

TEST (LaneTargets, APairedOutEndWaitsForTheRescueBeforeWritingLocally)
{
    LaneRig rig;
    rig.pair (2);
    rig.block.newValues[1] = 2.0f;
    rig.runBlock (1000.0);
    rig.runBlock (1031.0);
    // The out end leaves time for the in end's rescue to arrive: 150 ms after the drift was first
    // seen it still keeps its target, and at 152 ms it has written the value itself without
    // publishing.
    rig.runBlock (1150.0);
    EXPECT_EQ (rig.lanes.target (LaneSlot::right), 1.0f);
    rig.runBlock (1152.0);
    EXPECT_EQ (rig.lanes.target (LaneSlot::right), 2.0f);
    EXPECT_TRUE (rig.port.published.empty());
}

TEST (LaneTargets, AChangeOnItsWayHoldsTheTargetWhileItIsDue)
{
    LaneRig rig;
    rig.pair (1);
    rig.block.newValues[2] = 2.0f;
    rig.port.pending[2] = true;
    for (const double now : {1000.0, 1010.0, 1029.0})
        rig.runBlock (now);
    EXPECT_EQ (rig.lanes.target (LaneSlot::mid), 1.0f);
    EXPECT_TRUE (rig.port.published.empty());
}

TEST (LaneTargets, ALandedChangeHoldsUntilTheParameterComesWithinATwentiethOfADecibel)
{
    LaneRig rig;
    rig.pair (1);
    rig.block.newValues[0] = 2.0f;
    rig.port.due[0] = {0, 0, 1.0f, 2.0f, 0, 0, 0};
    rig.runBlock (1000.0);
    ASSERT_TRUE (rig.lanes.isHeld (LaneSlot::left));

    rig.block.newValues[0] = dbToGain (4.0f);
    rig.runBlock (1001.0);
    EXPECT_TRUE (rig.lanes.isHeld (LaneSlot::left)) << "a value the parameter has not reached keeps the slot";
    EXPECT_EQ (rig.lanes.target (LaneSlot::left), 2.0f);

    // Gain 2.0 is 6.02 dB. The 4 dB value was 2.02 dB away and kept the hold; 6 dB is 0.02 dB
    // away, inside the limit of 0.05 dB.
    rig.block.newValues[0] = dbToGain (6.0f);
    rig.runBlock (1002.0);
    EXPECT_FALSE (rig.lanes.isHeld (LaneSlot::left)) << "6 dB against 6.02 dB";
}

TEST (LaneTargets, ARecallRampsEveryLaneOverALengthSizedByItsLargestMove)
{
    struct Case
    {
        float moveDb;
        bool bypass;
        std::uint32_t samples;
    };
    // At 48 kHz these lengths are 5.5 ms for 10 dB, 12 ms for 30 dB and 1.5 ms for 0.5 dB, so the
    // length is not proportional to the move. Under bypass the gain stays at unity, and the length
    // is the same 72 samples as for the smallest move.
    for (const auto& c :
         {Case{10.0f, false, 264}, Case{30.0f, false, 576}, Case{0.5f, false, 72}, Case{10.0f, true, 72}})
    {
        SCOPED_TRACE (c.moveDb);
        LaneRig rig;
        rig.all = c.bypass;
        rig.block.newValues[3] = dbToGain (c.moveDb);
        rig.pendingChange.post (0, 0);
        rig.block.position = 4096;
        rig.block.numSamples = 64; // every ramp still runs when the block ends
        rig.runBlock();

        const auto side = rig.ramps.ownMidSide.channel (1).saveState();
        EXPECT_EQ (side.rampLength, c.samples);
        EXPECT_EQ (side.rampStartPosition, 4096);
        EXPECT_FLOAT_EQ (side.rampEnd, c.bypass ? 1.0f : dbToGain (c.moveDb));
        EXPECT_EQ (rig.ramps.ownLeftRight.channel (0).saveState().rampLength, c.samples) << "every lane moves";
        EXPECT_EQ (rig.pendingChange.current(), 0u) << "the recall was taken";
    }
}

TEST (LaneTargets, APairedRecallWithoutFlagsIsCarriedByPublishingAllTenLanes)
{
    LaneRig rig;
    rig.pair (1);
    rig.block.position = 8192;
    rig.block.rawLaneGains[6] = 2.0f;
    // This 10 dB move sizes the ramp at 264 samples, as in the unpaired case, and the ten lanes
    // share that length. Lane 6 takes its target from rawLaneGains.
    rig.block.newValues[0] = dbToGain (10.0f);
    rig.pendingChange.post (7, 0);
    rig.runBlock();

    ASSERT_EQ (rig.port.published.size(), 10u);
    for (int lane = 0; lane < 10; ++lane)
    {
        const auto& publish = rig.port.published[static_cast<std::size_t> (lane)];
        EXPECT_EQ (publish.lane, lane);
        EXPECT_EQ (publish.requestedRamp, 264);
        EXPECT_EQ (publish.position, 8192);
        EXPECT_TRUE (publish.startFromCurrent);
        EXPECT_FALSE (publish.rampIfLinked);
    }
    EXPECT_EQ (rig.port.published[6].target, 2.0f);
    EXPECT_EQ (rig.lanes.localRecallKey(), 7u);
}

TEST (LaneTargets, ARecallChangeRecordsItsGenerationWhenItReachesItsSample)
{
    LaneRig rig;
    rig.pair (2);
    rig.block.recallGeneration = 5;
    // Lanes 5 and 6 are the out end's right and mid. The block is at generation 5, so the first
    // change lands at sample 10 and is recorded, while the one of generation 6 leaves mid at 1.0.
    rig.port.due[5] = {10, 10, 1.0f, 0.5f, 32, 0, 5};
    rig.port.due[6] = {20, 20, 1.0f, 0.5f, 32, 0, 6};
    rig.runBlock();
    EXPECT_EQ (rig.lanes.lastLandedRecallGeneration(), 5) << "a change of another recall is dropped";
    EXPECT_EQ (rig.lanes.target (LaneSlot::right), 0.5f);
    EXPECT_EQ (rig.lanes.target (LaneSlot::mid), 1.0f);
}

}
}

namespace Brennick
{
namespace
{
TEST (LaneTargets, AFrozenImageLandsNothingFromTheExchangeAndSetsTheTargetsItself)
{
    LaneRig rig;
    rig.pair (1);
    rig.block.readsSet = true;
    rig.block.newValues[0] = 0.5f;
    rig.port.due[0] = {10, 10, 1.0f, 2.0f, 0, 0, 0};
    rig.runBlock (1000.0);
    EXPECT_EQ (rig.lanes.target (LaneSlot::left), 0.5f);
    EXPECT_FALSE (rig.lanes.isHeld (LaneSlot::left));
}

TEST (LaneTargets, AnUngroupedStageOfAPairedEndFollowsItsParameterAsIfAlone)
{
    LaneRig rig;
    rig.pair (1);
    // Mid is given 2.0 as well, but its stage is still grouped, and in this first block the drift
    // has only just been seen.
    rig.block.stereoUngroup = true;
    rig.block.newValues = {2.0f, 2.0f, 2.0f, 2.0f, 1.0f, 1.0f};
    rig.runBlock (1000.0);
    EXPECT_EQ (rig.lanes.target (LaneSlot::left), 2.0f);
    EXPECT_EQ (rig.lanes.target (LaneSlot::right), 2.0f);
    EXPECT_EQ (rig.lanes.target (LaneSlot::mid), 1.0f) << "the grouped mid/side stage waits for the pair";
}
}
}

namespace Brennick
{
namespace
{
TEST (LaneTargets, ABypassSwitchLandsOnItsSampleAndTheStagesHeadForUnityFromThere)
{
    LaneRig rig;
    rig.pair (1);
    // Left and right start at 2.0 in the ramps, the lane targets and the parameters alike, so no
    // drift moves the gain and the change in the output comes from the bypass.
    rig.ramps.ownLeftRight.reset (2.0f, 2.0f);
    rig.lanes.prepare ({2.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    rig.block.newValues = {2.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    rig.block.flagChanges[0] = {10, 1, 0};

    const auto out = rig.runBlock (1000.0);
    EXPECT_TRUE (rig.all.load());
    EXPECT_EQ (out[9], 1.0f) << "still at +6 dB";
    EXPECT_LT (out[10], 1.0f) << "moving toward unity from the landing sample";
    EXPECT_EQ (rig.ramps.ownLeftRight.target (0), 1.0f);
}
}
}
