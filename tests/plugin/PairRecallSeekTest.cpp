#include "bridge/InstancePage.h"
#include "engine/Gain.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
float peakOf (const PairRig& rig, const juce::AudioBuffer<float>& audio, int channel)
{
    return audio.getMagnitude (channel, 0, rig.recordedSamples());
}

/** What is left of the pair's output once the input at `trimDb` is taken away, against the input's peak, in dB:
    the stages of the two ends cancel and only the trim remains. */
double residualAfterTrimDb (const PairRig& rig, float trimDb)
{
    const auto& source = rig.audioIn (0);
    const auto& result = rig.audioOut (1);
    const double trim = Brennick::dbToGain (trimDb);
    double peak = 0.0, error = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rig.recordedSamples(); ++i)
        {
            peak = std::max (peak, std::abs (static_cast<double> (source.getSample (channel, i))));
            error = std::max (error, std::abs (result.getSample (channel, i) - trim * source.getSample (channel, i)));
        }
    return 20.0 * std::log10 (std::max (error, 1.0e-12) / peak);
}
}

/** With the transport stopped the timeline runs on by the blocks played; an A/B swap made then lands seconds ahead
    of where the host plays again. A lane written meanwhile takes that recall's record as a stray one, so the
    recall has no common landing left. Neither a preset nor anything after it may wait on that recall for good. */
TEST (PairRecallSeek, ARecallLeftBehindByTheTransportHoldsNoLaterChange)
{
    for (const int writer : {0, 1})
    {
        SCOPED_TRACE ("a lane written from end " + std::to_string (writer));
        ScratchHome home;
        PairRig rig;
        rig.setAudioCapacity (static_cast<int> (rig.sampleRate()));
        rig.setSource ([] (int, std::int64_t sample) { return 0.1f * std::sin (0.01f * static_cast<float> (sample)); });
        rig.bringUpBothEnds();
        rig.transport().samplePosition = 48000 * 600;
        rig.step (1s);
        Brennick::Testing::InstancePage page (rig.processor (0));
        page.call ("performAbAction", {"copy", ""});
        rig.step (200ms);
        rig.set (0, Param::trim, 12.0f);
        rig.step (200ms);
        page.call ("performAbAction", {"swap", ""});
        rig.step (500ms);

        rig.transport().playing = false;
        rig.step (4s);
        rig.transport().playing = true;
        page.call ("performAbAction", {"swap", ""});
        rig.step (50ms);
        rig.set (writer, writer == 0 ? Param::gainInR : Param::gainOutR, -2.0f);
        rig.step (200ms);
        ASSERT_TRUE (rig.processor (0).presetManager()->loadPresetAtIndex (4));
        rig.step (1s);
        rig.set (0, Param::trim, -4.0f);
        rig.step (1s);
        rig.step (500ms);

        EXPECT_LT (residualAfterTrimDb (rig, rig.value (0, Param::trim)), -90.0) << "the pair cancels";
        const float settingsDb =
            rig.value (0, Param::gainInL) + rig.value (0, Param::gainInM) + rig.value (0, Param::trim);
        EXPECT_NEAR (Brennick::gainToDb (peakOf (rig, rig.audioOut (0), 0) / peakOf (rig, rig.audioIn (0), 0)),
                     settingsDb, 0.01)
            << "the in end plays the gain its settings hold";
    }
}
