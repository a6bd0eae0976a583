#include "parameters/ParameterIds.h"
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
double residualDb (const PairRig& rig)
{
    double peak = 0.0, residual = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rig.recordedSamples(); ++i)
        {
            const double in = rig.audioIn (0).getSample (channel, i);
            peak = std::max (peak, std::abs (in));
            residual = std::max (residual, std::abs (rig.audioOut (1).getSample (channel, i) - in));
        }
    return 20.0 * std::log10 (std::max (residual, 1e-12) / peak);
}
}

TEST (ReplacedInstance, AnEndDestroyedAndRestoredFollowsItsParametersAgain)
{
    for (const int end : {0, 1})
        for (const bool playsBeforePrepare : {false, true})
        {
            SCOPED_TRACE (testing::Message() << "end " << end << (playsBeforePrepare ? ", a step before prepare" : ""));
            PairRig rig;
            rig.setAudioCapacity (rig.blockSize() * 64);
            rig.bringUpBothEnds();
            rig.step (1s);
            rig.set (0, Param::gainInL, 6.0f);
            rig.step (1s);
            const auto state = rig.save (end);
            rig.destroy (end);
            rig.step (500ms);
            rig.create (end);
            rig.restore (end, state);
            if (playsBeforePrepare)
                rig.step (100ms);
            rig.prepare (end);
            rig.step (1s);
            rig.set (0, Param::gainInL, 12.0f);
            rig.step (1s);
            rig.step (200ms);
            EXPECT_LT (residualDb (rig), -90.0);
            EXPECT_FLOAT_EQ (rig.value (1, Param::gainOutL), -12.0f);
        }
}
