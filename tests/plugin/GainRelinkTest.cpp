#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PairRig.h"

#include <gtest/gtest.h>

using Brennick::Param;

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
