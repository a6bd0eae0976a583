/*
 * Plays audio through a linked pair and judges it by the recorded samples rather than by parameter
 * values alone. Each run builds a fresh rig, sets the host timeline flag, waits until both ends
 * read Connected, and only then sizes the recording and edits a gain. One test locates the exact
 * sample at which each end leaves unity; the other sweeps a gain for most of a second and measures
 * what the pair fails to cancel.
 */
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
/** The first sample at which an end's gain on either channel leaves unity, or -1. */
int firstMovedSample (const PairRig& rig, int end)
{
    const auto& in = rig.audioIn (end);
    const auto& out = rig.audioOut (end);
    for (int i = 0; i < rig.recordedSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
        {
            // Near-silent input is skipped: the ratio below divides by it, so a zero or tiny
            // sample would give a meaningless gain.
            const float x = in.getSample (channel, i);
            if (std::abs (x) > 1.0e-3f && std::abs (out.getSample (channel, i) / x - 1.0f) > 1.0e-6f)
                return i;
        }
    return -1;
}

void bringUpLinkedPair (PairRig& rig)
{
    rig.bringUpBothEnds();
    rig.step (1s);
    ASSERT_EQ (rig.connection (0), Brennick::Enums::ConnectionState::Connected);
    ASSERT_EQ (rig.connection (1), Brennick::Enums::ConnectionState::Connected);
}
}

TEST (PairLanes, AGainChangedAtEitherEndMovesBothEndsOnTheSameSampleOneLeadLater)
{
    struct Case
    {
        int end;
        Param gain;
        int blockSize;
        bool hostTimeline;
    };
    // The lead is the larger of 256 samples and two blocks, so blocks of 256 give 512 and blocks
    // of 333 give 666; the first moved samples expected are 513 and 667.
    const Case cases[] = {
        {0, Param::gainInL, 256, true},
        {1, Param::gainOutL, 256, true},
        {0, Param::gainInR, 333, true},
        {1, Param::gainOutM, 333, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "end " << c.end << ", blocks of " << c.blockSize
                                         << (c.hostTimeline ? "" : ", no host timeline"));
        PairRig rig ({2, 48000.0, c.blockSize, 0});
        rig.transport().hasPosition = c.hostTimeline;
        bringUpLinkedPair (rig);
        // Half a second at 48 kHz, ample for the 9600 samples that the 200 ms step plays.
        rig.setAudioCapacity (24000);
        // The sign follows the end, so that in every case the in gain finishes at +6 dB and the
        // out gain at -6 dB, whichever of the two was edited.
        rig.set (c.end, c.gain, c.end == 0 ? 6.0f : -6.0f);
        rig.step (200ms);

        const int inMoved = firstMovedSample (rig, 0);
        const int outMoved = firstMovedSample (rig, 1);
        // Without this, two ends that never moved would both give -1 and pass the equality below.
        ASSERT_GE (inMoved, 0);
        EXPECT_EQ (inMoved, outMoved);
        // The paired ends ramp from the landing on: the landing sample still plays the start gain, the next one moves.
        EXPECT_EQ (inMoved, std::max (256, 2 * c.blockSize) + 1) << "the change lands one lead after it was published";
        // The partner is read at the end that was not edited, so the value has both crossed the
        // link and been mirrored.
        const auto partner = *Brennick::info (c.gain).partner;
        EXPECT_NEAR (rig.value (1 - c.end, partner), c.end == 0 ? -6.0f : 6.0f, 1.0e-4f);
        EXPECT_LT (residualDb (rig), -110.0);
    }
}

TEST (PairLanes, StayCancelledWhileEitherEndSweepsTwelveDecibelsEitherWay)
{
    struct Case
    {
        const char* what;
        int end;
        Param gain;
        bool automation;
    };
    const Case cases[] = {
        {"in end, from the editor", 0, Param::gainInL, false},
        {"out end, from the editor", 1, Param::gainOutS, false},
        {"in end, automated", 0, Param::gainInM, true},
        {"out end, automated", 1, Param::gainOutR, true},
    };
    struct Format
    {
        PairRig::Options options;
        bool hostTimeline;
    };
    const Format formats[] = {
        {{2, 44100.0, 32, 0}, true},
        {{2, 48000.0, 64, 0}, false},
        {{2, 48000.0, 256, 0}, true},
        {{2, 48000.0, 333, 0}, false},
        {{2, 96000.0, 1000, 0}, true},
        {{2, 192000.0, 2048, 0}, true},
        // Blocks longer than the automation's steps: two changes of a lane meet in one held change.
        {{2, 44100.0, 333, 0}, true},
        {{2, 44100.0, 333, 0}, false},
    };
    for (const auto& [format, hostTimeline] : formats)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.what << " at " << format.sampleRate << " Hz in blocks of "
                                             << format.blockSize << (hostTimeline ? "" : ", no host timeline"));
            PairRig rig (format);
            rig.transport().hasPosition = hostTimeline;
            bringUpLinkedPair (rig);
            // One second of samples: the 101 steps of 7 ms and the closing 100 ms come to about
            // 807 ms.
            rig.setAudioCapacity (static_cast<int> (format.sampleRate));
            float chainPeak = 0.0f;
            for (int step = 0; step <= 100; ++step)
            {
                // At 0.19 rad a step the sine makes about three full cycles in 100 steps, and step
                // 8 (1.52 rad) already reaches nearly +12 dB.
                const float db = 12.0f * std::sin (static_cast<float> (step) * 0.19f);
                if (c.automation)
                    rig.setFromAutomation (c.end, c.gain, db);
                else
                    rig.set (c.end, c.gain, db);
                rig.step (7ms);
                chainPeak = std::max (chainPeak, rig.audioOut (0).getMagnitude (0, rig.recordedSamples()));
            }
            rig.step (100ms);

            const float sourcePeak = rig.audioIn (0).getMagnitude (0, rig.recordedSamples());
            // A chain left at unity would cancel perfectly too, so the residual counts only if end
            // 0's output peak rose more than 5 dB above its input peak.
            EXPECT_GT (20.0f * std::log10 (chainPeak / sourcePeak), 5.0f) << "the chain was driven";
            EXPECT_LT (residualDb (rig), -90.0);
        }
}
