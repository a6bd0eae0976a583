#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
struct Measured
{
    bool finite = true;
    double residualDb = 0.0;
    double chainDriveDb = 0.0;
};

/** What left the pair against what entered it, and how hard the chain between the ends was driven. */
Measured measure (const PairRig& rig)
{
    Measured m;
    double peak = 0.0, error = 0.0, chainPeak = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rig.recordedSamples(); ++i)
        {
            const double in = rig.audioIn (0).getSample (channel, i);
            const double out = rig.audioOut (1).getSample (channel, i);
            m.finite = m.finite && std::isfinite (out);
            peak = std::max (peak, std::abs (in));
            chainPeak = std::max (chainPeak, std::abs (static_cast<double> (rig.audioOut (0).getSample (channel, i))));
            error = std::max (error, std::abs (out - in));
        }
    m.residualDb = 20.0 * std::log10 (std::max (error, 1.0e-12) / peak);
    m.chainDriveDb = 20.0 * std::log10 (chainPeak / peak);
    return m;
}
}

// Registered once more for every switch of the audio path with the switch at its other value (the switches are read
// once per process); here it runs with the defaults.
TEST (PairSwitches, LeaveThePairFiniteAndCancellingAtRestInBothStageOrders)
{
    for (const bool swapped : {false, true})
    {
        SCOPED_TRACE (swapped ? "mid/side stage first" : "stereo stage first");
        PairRig rig;
        rig.setSource ([] (int channel, std::int64_t i)
                       { return 0.25f * std::sin (0.031f * static_cast<float> (i) + (channel == 0 ? 0.0f : 1.3f)); });
        rig.bringUpBothEnds();
        rig.step (1s);
        rig.set (0, Param::swapChannels, swapped ? 1.0f : 0.0f);
        rig.step (1s);
        rig.set (0, Param::gainInL, 6.0f);
        rig.set (1, Param::gainOutM, -6.0f);
        rig.step (1s);
        ASSERT_EQ (rig.value (1, Param::gainOutL), -6.0f);
        ASSERT_EQ (rig.value (0, Param::gainInM), 6.0f);

        rig.step (300ms);
        const auto at = measure (rig);
        EXPECT_TRUE (at.finite);
        EXPECT_GT (at.chainDriveDb, 5.0) << "the chain was driven";
        EXPECT_LT (at.residualDb, -110.0);
    }
}

TEST (PairSwitches, EndsThatStoreDifferentValuesOfASharedSwitchAtOnceSettleOnOne)
{
    // Both ends write the one shared byte. The first end's change is overwritten by the second's, which its own
    // recent change kept from taking the first's; the first end must then take the value the byte keeps.
    for (const auto param : {Param::swapChannels, Param::bypassStereoChain, Param::bypassMidSideChain})
    {
        SCOPED_TRACE (Brennick::idOf (param));
        PairRig rig;
        rig.bringUpBothEnds();
        rig.step (500ms);
        rig.set (0, param, 1.0f);
        rig.step (500ms);
        ASSERT_EQ (rig.value (1, param), 1.0f);

        rig.set (0, param, 0.0f);
        rig.set (1, param, 0.0f);
        rig.set (1, param, 1.0f);
        rig.step (2s);
        EXPECT_EQ (rig.value (0, param), rig.value (1, param));
    }
}
