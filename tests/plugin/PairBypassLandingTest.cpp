#include "parameters/ParameterIds.h"
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using ConnectionState = Brennick::Enums::ConnectionState;
using namespace std::chrono_literals;

namespace
{
constexpr float sourceLevel = 0.25f;

/** The first recorded sample at which an end's left channel no longer plays `gain`, or -1. */
int firstSampleOffGain (const PairRig& rig, int end, float gain)
{
    for (int i = 0; i < rig.recordedSamples(); ++i)
    {
        const float in = rig.audioIn (end).getSample (0, i);
        if (std::abs (rig.audioOut (end).getSample (0, i) - in * gain) > 1.0e-4f * std::abs (in))
            return i;
    }
    return -1;
}

/** The gain an end's left channel plays at the first recorded sample. */
float leftGainAtStart (const PairRig& rig, int end)
{
    return rig.audioOut (end).getSample (0, 0) / rig.audioIn (end).getSample (0, 0);
}
}

TEST (PairBypassLanding, ASwitchChangedAtEitherEndLandsOneFlagLeadAheadOnTheSameSampleAtBothEnds)
{
    // 512 samples ahead is a block boundary for blocks of 256, and a sample inside a block for blocks of 200.
    for (const int blockSize : {256, 200})
        for (const auto param : {Param::bypass, Param::bypassStereoChain})
            for (const int switchingEnd : {0, 1})
            {
                SCOPED_TRACE (testing::Message() << Brennick::parameterId (param) << " from end " << switchingEnd
                                                 << ", blocks of " << blockSize);
                PairRig::Options options;
                options.blockSize = blockSize;
                PairRig rig (options);
                rig.setSource ([] (int, std::int64_t) { return sourceLevel; });
                rig.bringUpBothEnds();
                rig.step (1s);
                ASSERT_EQ (rig.connection (0), ConnectionState::Connected);
                ASSERT_EQ (rig.connection (1), ConnectionState::Connected);

                // Ungrouped, the in gain moves alone: both ends play it, so that the switch is heard at both.
                rig.set (0, Param::stereoUngroup, 1.0f);
                rig.step (100ms);
                rig.set (0, Param::gainInL, 6.0f);
                rig.step (1s);
                ASSERT_EQ (rig.value (1, Param::gainInL), 6.0f);

                rig.set (switchingEnd, param, 1.0f);
                rig.step (200ms);
                const float gains[] = {leftGainAtStart (rig, 0), leftGainAtStart (rig, 1)};
                ASSERT_GT (gains[0], 1.5f);
                ASSERT_GT (gains[1], 1.5f);

                // The flag lead is its floor of 512 samples from the present position: the ramp towards unity starts
                // on that sample at both ends.
                EXPECT_EQ (firstSampleOffGain (rig, 0, gains[0]), 512);
                EXPECT_EQ (firstSampleOffGain (rig, 1, gains[1]), 512);
                const int last = rig.recordedSamples() - 1;
                EXPECT_FLOAT_EQ (rig.audioOut (0).getSample (0, last), rig.audioIn (0).getSample (0, last))
                    << "the end plays bypassed";
                EXPECT_EQ (rig.value (1 - switchingEnd, param), 1.0f) << "the other end's switch followed";
            }
}
