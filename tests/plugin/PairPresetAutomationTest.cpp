#include "parameters/ParameterIds.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
/** Moves the in gains only: the pair is relinked around them. */
constexpr auto boostPreset = R"(<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS schemaVersion="2" presetFormatVersion="1" pluginVersion="1.0.0" presetName="Boost" minPluginVersion="1.0.0">
  <PARAM id="gainInL" value="1.5"/>
  <PARAM id="gainInR" value="1.5"/>
  <PARAM id="stereoLink" value="1.0"/>
</PARAMETERS>
)";
}

TEST (PairPresetAutomation, AutomationJustAfterAPresetLoadKeepsTheOutGainsCompensatingTheInGains)
{
    // The automation lands before the next processor tick, or after it; on a host thread or on the message thread.
    for (const auto settle : {0ms, 20ms, 150ms})
        for (const bool fromHostThread : {true, false})
        {
            SCOPED_TRACE (testing::Message() << "settle " << settle.count() << " ms, automation on "
                                             << (fromHostThread ? "a host thread" : "the message thread"));
            const ScratchHome home;
            const auto file = juce::File (juce::String (home.path().string())).getChildFile ("Boost.brennick");
            ASSERT_TRUE (file.replaceWithText (boostPreset));

            PairRig rig;
            rig.bringUpBothEnds();
            rig.step (500ms);
            ASSERT_EQ (rig.connection (0), Brennick::Enums::ConnectionState::Connected);

            // Each round starts where the last one ended: a pair that drifts shows it by the second round.
            for (int round = 0; round < 3; ++round)
            {
                SCOPED_TRACE (testing::Message() << "round " << round);
                ASSERT_TRUE (rig.processor (0).presetManager()->loadUserPresetFile (file));
                rig.step (settle);
                for (const auto gain : {Param::gainInL, Param::gainInR})
                {
                    if (fromHostThread)
                        rig.setFromAutomation (0, gain, 0.0f);
                    else
                        rig.setFromThisThread (0, gain, 0.0f);
                }
                rig.step (500ms);

                for (int end = 0; end < 2; ++end)
                    for (const auto gain : {Param::gainInL, Param::gainInR, Param::gainOutL, Param::gainOutR})
                        EXPECT_EQ (rig.value (end, gain), 0.0f)
                            << "end " << end << " " << Brennick::parameterId (gain).toStdString();
            }
        }
}
