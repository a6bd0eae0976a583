#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"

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
