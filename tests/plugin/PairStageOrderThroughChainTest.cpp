/*
 * Flips the stage order of a pair whose chain delays the audio by 777 samples, and checks that the
 * out end makes its change on the matching, delayed samples. The recorded output is compared with
 * the in end's input 777 samples earlier, allowing one common gain per sample for the duck. Gains
 * and compensation must have settled before the flip, so that nothing else moves in the recording.
 */
#include "link/realtime/ChainSignal.h"
#include "rig/PairRig.h"
#include "support/EnvToggles.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
constexpr int inEnd = 0;
constexpr int outEnd = 1;

struct Stray
{
    double db = 0.0;     ///< relative to the input's peak
    // Both bounds start at 1, so the range includes 1 whatever is measured: `highest` can reveal a
    // factor above 1, but not one that stayed below it.
    double lowest = 1.0; ///< the factor's range
    double highest = 1.0;
};

/** How far what left the out end strays from the in end's input `delay` samples before, scaled by one factor for
    both channels (the out end's duck). */
Stray strayFromOneFactor (const PairRig& rig, int delay)
{
    Stray result;
    double peak = 0.0, stray = 0.0;
    // Starts at `delay` because earlier outputs belong to input from before the recording, and the
    // index would turn negative.
    for (int i = delay; i < rig.recordedSamples(); ++i)
    {
        const double inL = rig.audioIn (inEnd).getSample (0, i - delay);
        const double inR = rig.audioIn (inEnd).getSample (1, i - delay);
        const double outL = rig.audioOut (outEnd).getSample (0, i);
        const double outR = rig.audioOut (outEnd).getSample (1, i);
        const double energy = inL * inL + inR * inR;
        // The least-squares gain from input to output. Input (0.2, 0.1) and output (0.1, 0.05)
        // give 0.025 / 0.05 = 0.5 and no stray; output (0.1, 0.1) gives 0.6 and leaves errors of
        // 0.02 and 0.04. Silent input takes 1, which avoids dividing by zero and counts any output
        // as stray.
        const double factor = energy > 0.0 ? (outL * inL + outR * inR) / energy : 1.0;
        result.lowest = std::min (result.lowest, factor);
        result.highest = std::max (result.highest, factor);
        peak = std::max ({peak, std::abs (inL), std::abs (inR)});
        stray = std::max ({stray, std::abs (outL - factor * inL), std::abs (outR - factor * inR)});
    }
    // The floor keeps the logarithm finite when the match is exact; the input must not be silent
    // throughout, since its peak is the divisor.
    result.db = 20.0 * std::log10 (std::max (stray, 1.0e-12) / peak);
    return result;
}
}

// Runs in the chain-switched process (see tests/CMakeLists.txt).
TEST (ChainLatencySwitchedOn, AStageOrderChangeCrossfadesOnTheDelayedAudio)
{
    if (! (Brennick::EnvToggles::chainDetect() && Brennick::EnvToggles::chainCompApply()))
        GTEST_SKIP() << "needs BRNNCK_CHAINDETECT and BRNNCK_CHAINCOMP_APPLY";

    constexpr int delay = 777;
    PairRig rig;
    rig.setSource (Brennick::Testing::chainNoise);
    rig.setChainDelay (delay);
    rig.bringUpBothEnds();
    rig.step (1s);
    // The comparison shifts by exactly `delay`, so it means nothing unless the out end compensates
    // by the same amount.
    ASSERT_EQ (rig.processor (outEnd).ipcLink()->appliedChainCompensation(), delay);

    // Unequal gains on both stages, so that the two orders sound different.
    rig.set (inEnd, Param::gainInL, 9.0f);
    rig.set (inEnd, Param::gainInS, -7.0f);
    rig.step (500ms);
    ASSERT_EQ (rig.value (outEnd, Param::gainOutL), -9.0f);
    ASSERT_EQ (rig.value (outEnd, Param::gainOutS), 7.0f);

    for (const bool swapped : {true, false})
    {
        SCOPED_TRACE (swapped ? "to mid/side first" : "back to stereo first");
        rig.setAudioCapacity (48000);
        rig.set (inEnd, Param::swapChannels, swapped ? 1.0f : 0.0f);
        rig.step (500ms);
        ASSERT_EQ (rig.value (outEnd, Param::swapChannels), swapped ? 1.0f : 0.0f);
        const auto stray = strayFromOneFactor (rig, delay);
        EXPECT_LT (stray.db, -90.0) << "the out end crossfades on the samples the in end's crossfade reaches it";
        EXPECT_NEAR (stray.lowest, 0.5, 1.0e-3) << "the duck dips to half";
        EXPECT_NEAR (stray.highest, 1.0, 1.0e-6);
    }
}
