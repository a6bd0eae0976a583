/*
 * Compares the parameters a host sees with the rows of parameterTable: order, ids, names, units,
 * step counts and the gate options of each. It also checks that the echo-suppress mode is shared
 * within one processor but not between two, and which ids count as gains.
 */
#include "parameters/ParameterStateRig.h"

#include <gtest/gtest.h>

using namespace Brennick;

TEST (ParameterLayout, TheHostSeesTheTableInOrder)
{
    Testing::LayoutProcessor rig;
    const auto& hosted = rig.getParameters();
    // Stops on a wrong count, because the loop below indexes this list by the table's host index.
    ASSERT_EQ (hosted.size(), numParams);

    for (const auto& row : parameterTable)
    {
        const auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (hosted[hostIndex (row.param)]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), juce::String (row.id.data()));
        EXPECT_EQ (parameter->getName (100), juce::String (row.name.data()));
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());

        // The cast throws if a parameter is not a gate, which fails the test.
        const auto& gate = dynamic_cast<const State::HostUndoEchoPreStoreGate&> (*parameter);
        EXPECT_EQ (gate.guardsHostWrites(), row.guardHostWrites) << row.id;
        EXPECT_EQ (gate.tracksEchoes(), row.trackEchoes) << row.id;

        const bool decibels = row.kind == ParamKind::gain || row.kind == ParamKind::trim;
        EXPECT_EQ (parameter->getLabel(), decibels ? "dB" : "") << row.id;
        // Gains and trims share one step count and toggles have two positions; other kinds report
        // JUCE's default, which means no fixed steps.
        const int steps = decibels                        ? 481
                          : row.kind == ParamKind::toggle ? 2
                                                          : juce::AudioProcessor::getDefaultNumParameterSteps();
        EXPECT_EQ (parameter->getNumSteps(), steps) << row.id;
        EXPECT_EQ (parameter->isBoolean(), row.kind == ParamKind::toggle) << row.id;
    }
    // The loop takes its expectations from the table and would follow a reordered one. These
    // literals pin the first and last entries on their own.
    EXPECT_EQ (hosted.getFirst()->getName (100), "Unused");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (hosted.getLast())->getParameterID(), "remMidSideUngroup");
}

TEST (ParameterLayout, EachInstanceSwitchesItsModeAlone)
{
    Testing::LayoutProcessor first;
    Testing::LayoutProcessor second;
    const auto& mode = dynamic_cast<State::HostUndoEchoPreStoreGate&> (first.parameter (Param::dummy));

    // Each gate must point to the same state object, or a switch of mode would reach only some of
    // the parameters.
    for (const auto& row : parameterTable)
        EXPECT_EQ (dynamic_cast<State::HostUndoEchoPreStoreGate&> (first.parameter (row.param)).sharedModeState(),
                   mode.sharedModeState());

    // Switched through the dummy parameter's gate and read through gainInL: the first processor
    // must see it, the second must not.
    mode.sharedModeState()->setEchoSuppress (true);
    EXPECT_TRUE (
        dynamic_cast<State::HostUndoEchoPreStoreGate&> (first.parameter (Param::gainInL)).isEchoSuppressMode());
    EXPECT_FALSE (
        dynamic_cast<State::HostUndoEchoPreStoreGate&> (second.parameter (Param::gainInL)).isEchoSuppressMode());
}

TEST (ParameterTable, NamesTheEightGainsAsGains)
{
    int gains = 0;
    for (const auto& row : parameterTable)
        gains += isGainParameterId (row.id) ? 1 : 0;
    EXPECT_EQ (gains, 8);
    EXPECT_TRUE (isGainParameterId ("gainOutS"));
    EXPECT_FALSE (isGainParameterId ("trim"));
    EXPECT_FALSE (isGainParameterId ("remTrim"));
    // The bare prefix is no parameter id, so beginning with "gain" is not enough.
    EXPECT_FALSE (isGainParameterId ("gain"));
}
