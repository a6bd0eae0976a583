#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
constexpr int sidePush = 3;  // both stages grouped, stereo link off
constexpr int localTilt = 5; // stereo stage ungrouped, stereo link on
}

TEST (PairPresetRace, PresetsLoadedOnBothEndsWithinATickLeaveTheEndsOnOneGrouping)
{
    // Each load reports every value, the stereo ungroup switch among them even where it stays grouped. A later load
    // that ungroups must not be taken for an echo of the earlier one's; loads within one exchange of each other
    // need only agree.
    struct Case
    {
        int first, second;
        std::chrono::milliseconds gap;
        float ungroupedAfter; // -1: either, so long as the ends agree
    };
    const Case cases[] = {
        {sidePush, localTilt, 0ms, 1.0f},  {sidePush, localTilt, 20ms, 1.0f}, {sidePush, localTilt, 34ms, 1.0f},
        {localTilt, sidePush, 0ms, -1.0f}, {localTilt, sidePush, 20ms, 0.0f}, {localTilt, sidePush, 34ms, 0.0f},
    };
    for (const auto& c : cases)
        for (const int firstEnd : {0, 1})
        {
            SCOPED_TRACE (testing::Message() << "preset " << c.first << " on end " << firstEnd << ", preset "
                                             << c.second << " " << c.gap.count() << " ms later on the other");
            const ScratchHome home;
            PairRig rig (PairRig::Options{.seed = 1});
            rig.bringUpBothEnds();
            rig.step (500ms);
            ASSERT_EQ (rig.connection (0), Brennick::Enums::ConnectionState::Connected);

            ASSERT_TRUE (rig.processor (firstEnd).presetManager()->loadFactoryPreset (c.first));
            rig.step (c.gap);
            ASSERT_TRUE (rig.processor (1 - firstEnd).presetManager()->loadFactoryPreset (c.second));
            rig.step (1s);

            const auto ungrouped = rig.value (0, Param::stereoUngroup);
            EXPECT_EQ (ungrouped, rig.value (1, Param::stereoUngroup));
            if (c.ungroupedAfter >= 0.0f)
            {
                EXPECT_EQ (ungrouped, c.ungroupedAfter);
            }
            if (ungrouped < 0.5f)
            {
                EXPECT_EQ (rig.value (0, Param::stereoLink), rig.value (1, Param::stereoLink));
            }
        }
}
