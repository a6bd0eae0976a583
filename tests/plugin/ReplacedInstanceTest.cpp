#include "parameters/ParameterIds.h"
#include "rig/PairResidual.h"
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using Brennick::Rig::residualDb;
using namespace std::chrono_literals;

namespace
{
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
