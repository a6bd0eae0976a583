/*
 * Checks that ParameterHandles, built once from a parameter state, yields the same pointers as a
 * lookup by id: the parameter, its raw value and its store gate. A second state with a single
 * plain parameter shows that whatever is absent comes back as null.
 */
#include "parameters/ParameterHandles.h"

#include "parameters/ParameterIds.h"
#include "parameters/ParameterStateRig.h"
#include "parameters/PeerStore.h"

#include <gtest/gtest.h>

namespace Brennick
{
namespace
{
using Testing::LayoutProcessor;

TEST (ParameterHandles, ReachEachParameterOfTheTableAsALookupByItsIdDoes)
{
    LayoutProcessor processor;
    auto& state = processor.parameters;
    const ParameterHandles handles (state);
    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id.data());
        auto* parameter = state.getParameter (parameterId (row.param));
        // Stops here on null, since null on both sides would satisfy the comparisons below.
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (handles.parameter (row.param), parameter);
        EXPECT_EQ (handles.rawValue (row.param), state.getRawParameterValue (parameterId (row.param)));
        EXPECT_EQ (handles.storeGate (row.param), State::storeGateOf (parameter));
        EXPECT_NE (handles.storeGate (row.param), nullptr);
    }

    // The value column follows what the parameter holds, in real units.
    auto& trim = processor.parameter (Param::trim);
    // The setter takes a normalised value from 0 to 1, so -6 dB is converted first; the raw value
    // then reads in dB again.
    trim.setValueNotifyingHost (trim.convertTo0to1 (-6.0f));
    EXPECT_FLOAT_EQ (handles.rawValue (Param::trim)->load(), -6.0f);
}

TEST (ParameterHandles, AParameterTheStateLacksOrAGateItLacksIsNull)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // A plain JUCE parameter under a known id: it has a value but is no gate, so only its gate
    // handle is null.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (parameterId (Param::gainInL), 1),
                                                             "Gain In L", -24.0f, 24.0f, 0.0f));
    LayoutProcessor processor (std::move (layout));
    const ParameterHandles handles (processor.parameters);

    EXPECT_NE (handles.parameter (Param::gainInL), nullptr);
    EXPECT_NE (handles.rawValue (Param::gainInL), nullptr);
    EXPECT_EQ (handles.storeGate (Param::gainInL), nullptr);
    // None of these is in the layout, so all three handles are null and a caller has to check
    // before use.
    for (const auto param : {Param::dummy, Param::gainInR, Param::stereoUngroup, Param::remMidSideUngroup})
    {
        EXPECT_EQ (handles.parameter (param), nullptr);
        EXPECT_EQ (handles.rawValue (param), nullptr);
        EXPECT_EQ (handles.storeGate (param), nullptr);
    }
}

}
}
