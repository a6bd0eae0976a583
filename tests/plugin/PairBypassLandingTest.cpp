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

TEST (PairBypassLanding, ASwitchChangedAtEitherEndLandsOnTheSameSampleAtBothEndsThreeBlocksOn)
{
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

                // Paired, the in end plays the in gain and the out end its reciprocal: the switch is heard at both.
                rig.set (0, Param::gainInL, 6.0f);
                rig.step (1s);
                ASSERT_EQ (rig.value (1, Param::gainInL), 6.0f);

                rig.set (switchingEnd, param, 1.0f);
                rig.step (200ms);
                const float gains[] = {leftGainAtStart (rig, 0), leftGainAtStart (rig, 1)};
                ASSERT_GT (gains[0], 1.5f);
                ASSERT_LT (gains[1], 0.75f);

                // Paired, the ends agree a schedule that starts two blocks after the block ahead of the one that made
                // it: three blocks on for the in end's own change. A change at the out end reaches the in end's
                // parameter too; when the in end schedules it as well, role 1's schedule wins the tie a block later.
                const int landing = firstSampleOffGain (rig, 0, gains[0]);
                EXPECT_EQ (firstSampleOffGain (rig, 1, gains[1]), landing) << "the same sample at both ends";
                if (switchingEnd == 0)
                    EXPECT_EQ (landing, 3 * blockSize);
                else
                    EXPECT_TRUE (landing == 3 * blockSize || landing == 4 * blockSize) << landing;
                const int last = rig.recordedSamples() - 1;
                EXPECT_FLOAT_EQ (rig.audioOut (0).getSample (0, last), rig.audioIn (0).getSample (0, last))
                    << "the end plays bypassed";
                EXPECT_EQ (rig.value (1 - switchingEnd, param), 1.0f) << "the other end's switch followed";
            }
}
