/*
 * Checks when a gain pair, an in half and its out half, is brought back to opposite values. The
 * fixture sets gains in dB, advances the relinker tick by tick as linked or apart, and reads the
 * gains back, while `RecordingHooks` notes what the relinker reports and lets a test mark one pair
 * as in flight.
 */
#include "state/GainRelinker.h"
#include "parameters/ParameterIds.h"
#include "parameters/ParameterStateRig.h"
#include "parameters/ParameterTable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using Brennick::Param;
using Brennick::State::GainRelinker;

namespace
{
class RecordingHooks final : public Brennick::State::GainRelinkHooks
{
public:
    void holdLinkGain (Param gain, float valueDb) override { held.emplace_back (gain, valueDb); }
    bool isPairChangeInFlight (Param in) override { return in == inFlight; }
    void snapshotGains() override { ++snapshots; }

    std::vector<std::pair<Param, float>> held;
    // bypass is not a gain, so no pair counts as in flight until a test names one.
    Param inFlight = Param::bypass;
    int snapshots = 0;
};

class GainRelinkerTest : public ::testing::Test
{
protected:
    void setDb (Param param, float value)
    {
        auto& parameter = processor.parameter (param);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    }

    float dbOf (Param param) const
    {
        return processor.parameters.getRawParameterValue (Brennick::parameterId (param))->load();
    }

    void tick (bool linked, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            relinker.advance (linked);
    }

    Brennick::Testing::LayoutProcessor processor;
    RecordingHooks hooks;
    // Built last, from the parameters and hooks declared above it.
    GainRelinker relinker{processor.parameters, hooks};
};
}

TEST_F (GainRelinkerTest, RelinksOnlyWhileTheWindowAfterAMeetingIsOpen)
{
    // The in half is 3 and the out half 0, so a relink has to bring the out half to -3.
    setDb (Param::gainInL, 3.0f);
    tick (false);
    relinker.relinkWhileFreshlyLinked();
    EXPECT_FLOAT_EQ (dbOf (Param::gainOutL), 0.0f) << "apart, nothing is relinked";

    tick (true);
    EXPECT_FLOAT_EQ (dbOf (Param::gainOutL), -3.0f) << "the meeting relinks at once";

    setDb (Param::gainOutL, 0.0f);
    relinker.relinkWhileFreshlyLinked();
    EXPECT_FLOAT_EQ (dbOf (Param::gainOutL), -3.0f) << "a recall inside the window relinks";

    // The tick that met was the first, so these complete `windowTicks`. The single tick after them
    // is the first one past the window.
    tick (true, GainRelinker::windowTicks - 1);
    setDb (Param::gainOutL, 0.0f);
    tick (true);
    relinker.relinkWhileFreshlyLinked();
    EXPECT_FLOAT_EQ (dbOf (Param::gainOutL), 0.0f) << "the window closes after its ticks";

    tick (false);
    tick (true);
    EXPECT_FLOAT_EQ (dbOf (Param::gainOutL), -3.0f) << "parting and meeting again opens a new window";
}

TEST_F (GainRelinkerTest, TellsTheLinkWhatItSetAndLeavesAPairInFlightToItsChange)
{
    tick (true);
    ASSERT_EQ (hooks.snapshots, 0) << "a meeting with every pair at unity moves nothing";
    // Here only the out half was moved, so the in half follows: -2 gives +2. For gainInM the out
    // half would become -4, but its pair is in flight.
    setDb (Param::gainOutR, -2.0f);
    setDb (Param::gainInM, 4.0f);
    hooks.inFlight = Param::gainInM;

    relinker.relinkGainPairs();

    EXPECT_FLOAT_EQ (dbOf (Param::gainInR), 2.0f) << "an in half at unity takes minus its out half";
    EXPECT_FLOAT_EQ (dbOf (Param::gainOutM), 0.0f) << "a pair in flight is left alone";
    ASSERT_EQ (hooks.held.size(), 1u);
    EXPECT_EQ (hooks.held[0].first, Param::gainInR);
    EXPECT_FLOAT_EQ (hooks.held[0].second, 2.0f);
    EXPECT_EQ (hooks.snapshots, 1);

    hooks.held.clear();
    // The R pair now stands at +2 and -2 and the M pair is still in flight, so a second pass finds
    // nothing to do.
    relinker.relinkGainPairs();
    EXPECT_TRUE (hooks.held.empty());
    EXPECT_EQ (hooks.snapshots, 1) << "nothing moved, nothing is taken";
}
