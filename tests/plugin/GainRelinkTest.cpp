#include "parameters/ParameterIds.h"
#include "parameters/PeerStore.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using Call = PairRig::Call;
using namespace std::chrono_literals;

namespace
{
void setDb (BrennickWrapperAudioProcessor& processor, Param param, float value)
{
    auto* parameter = processor.parameterState().getParameter (Brennick::parameterId (param));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float dbOf (BrennickWrapperAudioProcessor& processor, Param param)
{
    return processor.parameterState().getRawParameterValue (Brennick::parameterId (param))->load();
}
}

TEST (GainRelink, OutGainsStillAtZeroTakeMinusTheirInGainUnlessTheirStageIsUngrouped)
{
    BrennickWrapperAudioProcessor processor;
    setDb (processor, Param::gainInL, 3.0f);
    setDb (processor, Param::gainInR, 2.0f);
    setDb (processor, Param::gainOutR, -1.0f);
    setDb (processor, Param::gainInM, 4.0f);
    setDb (processor, Param::midSideUngroup, 1.0f);

    processor.relinkGainPairs();

    EXPECT_FLOAT_EQ (dbOf (processor, Param::gainOutL), -3.0f);
    EXPECT_FLOAT_EQ (dbOf (processor, Param::gainOutR), -1.0f) << "an out gain already set is left alone";
    EXPECT_FLOAT_EQ (dbOf (processor, Param::gainOutM), 0.0f) << "an ungrouped stage is left alone";
}

TEST (GainRelink, AnInGainMovedToUnityAfterThePairMetIsNotTakenBack)
{
    // Host automation brings the in gain back to 0 dB while the pair is freshly linked; its mirror has not yet
    // reached the out gain when the tick relinks. The relink must leave it to the mirror, not undo the automation.
    PairRig rig;
    rig.bringUpBothEnds();
    rig.step (1s);
    rig.set (0, Param::gainInL, 1.5f);
    rig.step (1s);
    ASSERT_FLOAT_EQ (rig.value (0, Param::gainOutL), -1.5f);

    auto& processor = rig.processor (0);
    auto* in = processor.parameterState().getParameter (Brennick::parameterId (Param::gainInL));
    in->setValue (in->convertTo0to1 (0.0f));
    auto& gate = *Brennick::State::storeGateOf (in);
    gate.acknowledge (gate.valueWord()); // the listener has seen the store; the mirror has yet to run
    processor.relinkGainPairs();
    EXPECT_FLOAT_EQ (in->convertFrom0to1 (in->getValue()), 0.0f);
}

TEST (GainRelink, ARelinkedOutGainIsWhatTheLinkOffersTheNextFullFlush)
{
    // Joined by themselves with the in gain at +3 dB, both ends relink their out gain to -3 dB without publishing
    // it. Long after, a host that prepares again forces a full flush: the pair must still cancel.
    Brennick::Rig::PairRig rig;
    rig.create (0);
    rig.create (1);
    rig.set (0, Param::gainInL, 3.0f);
    rig.prepare (0);
    rig.prepare (1);
    rig.step (std::chrono::seconds (2));
    ASSERT_FLOAT_EQ (rig.value (1, Param::gainInL), 3.0f);
    ASSERT_FLOAT_EQ (rig.value (0, Param::gainOutL), -3.0f);

    rig.step (std::chrono::seconds (125));
    rig.prepare (0);
    rig.step (std::chrono::milliseconds (500));
    for (int end = 0; end < 2; ++end)
    {
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainInL), 3.0f) << "end " << end;
        EXPECT_FLOAT_EQ (rig.value (end, Param::gainOutL), -3.0f) << "end " << end;
    }
}

namespace
{
/** When, on the way to the pair meeting, an end's gain is edited. */
enum class Moment
{
    beforeItsConnect,   ///< created, before it joins a group by itself
    beforeThePeerComes, ///< in its group and playing, alone for a while
    beforeTheyMeet,     ///< both in the group and prepared, not a tick or a block run yet
};

const char* nameOf (Moment moment)
{
    switch (moment)
    {
    case Moment::beforeItsConnect:
        return "before its connect";
    case Moment::beforeThePeerComes:
        return "before the peer comes";
    case Moment::beforeTheyMeet:
        return "before they meet";
    }
    return "?";
}

/** Restored into group "A", or left to join one by itself at its first tick. */
void bringUp (PairRig& rig, int end, bool restored)
{
    if (restored)
        rig.restore (end, rig.savedState ("A", end == 0 ? Brennick::LinkRole::in : Brennick::LinkRole::out));
    rig.prepare (end);
}

/** Brings both ends up, sets `param` at `end` at `moment`, and gives the pair time to meet. */
void meetAfterEditing (PairRig& rig, int end, Moment moment, Param param, float value)
{
    const bool restored = moment != Moment::beforeItsConnect;
    rig.create (end);
    if (moment == Moment::beforeItsConnect)
        rig.set (end, param, value);
    bringUp (rig, end, restored);
    if (moment == Moment::beforeThePeerComes)
    {
        rig.step (300ms);
        rig.set (end, param, value);
    }
    rig.create (1 - end);
    bringUp (rig, 1 - end, restored);
    if (moment == Moment::beforeTheyMeet)
        rig.set (end, param, value);
    rig.step (2s);
}

constexpr Moment everyMoment[] = {Moment::beforeItsConnect, Moment::beforeThePeerComes, Moment::beforeTheyMeet};

/** The residual of the pair at rest, as the largest sample of its output minus its input against the input's peak,
    and how far the in end moved the signal between the ends, both in dB. */
struct PairLevels
{
    double residualDb;
    double drivenDb;
};

PairLevels levelsAtRest (PairRig& rig)
{
    rig.setAudioCapacity (rig.blockSize() * 16);
    rig.step (50ms);
    float peak = 0.0f, difference = 0.0f, driven = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rig.recordedSamples(); ++i)
        {
            const float in = rig.audioIn (0).getSample (channel, i);
            peak = std::max (peak, std::abs (in));
            difference = std::max (difference, std::abs (rig.audioOut (1).getSample (channel, i) - in));
            driven = std::max (driven, std::abs (rig.audioOut (0).getSample (channel, i) - in));
        }
    const auto db = [peak] (float level) { return 20.0 * std::log10 (std::max (level, 1.0e-12f) / peak); };
    return {db (difference), db (driven)};
}
}

TEST (GainRelink, AGainEditedBeforeThePairMeetsIsMirroredOnBothEnds)
{
    for (const auto moment : everyMoment)
        for (const auto gain : {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS, Param::gainOutL,
                                Param::gainOutR, Param::gainOutM, Param::gainOutS})
            for (const int end : {0, 1})
            {
                const auto partner = *Brennick::info (gain).partner;
                const bool inGain = Brennick::gainSlotOf (gain) < 4;
                const float value = inGain ? 6.0f : -6.0f;
                SCOPED_TRACE (testing::Message()
                              << Brennick::parameterId (gain) << " set on end " << end << ' ' << nameOf (moment));
                PairRig rig;
                meetAfterEditing (rig, end, moment, gain, value);

                for (const int either : {0, 1})
                {
                    EXPECT_FLOAT_EQ (rig.value (either, gain), value) << "on end " << either;
                    EXPECT_FLOAT_EQ (rig.value (either, partner), -value) << "on end " << either;
                }
                const auto levels = levelsAtRest (rig);
                EXPECT_LT (levels.residualDb, -110.0);
                EXPECT_GT (levels.drivenDb, -20.0) << "the chain is driven";
            }
}

TEST (GainRelink, ATrimEditedBeforeThePairMeetsReachesTheOtherEnd)
{
    for (const auto moment : everyMoment)
        for (const auto trim : {Param::trim, Param::remTrim})
            for (const int end : {0, 1})
            {
                SCOPED_TRACE (testing::Message()
                              << Brennick::parameterId (trim) << " set on end " << end << ' ' << nameOf (moment));
                PairRig rig;
                meetAfterEditing (rig, end, moment, trim, 4.5f);
                EXPECT_FLOAT_EQ (rig.value (end, trim), 4.5f);
                EXPECT_FLOAT_EQ (rig.value (1 - end, trim), 4.5f);
            }
}
