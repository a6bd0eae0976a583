/*
 * Brings up linked pairs of processor instances on one rig and plays them block by block, timing
 * each end on its own. The constructor restores, connects and settles the pairs, so a constructed
 * object is ready for playBlock. A block first runs the message thread's timers, then sends one
 * shared source through both ends of each pair in turn, in end first, in the pair's own buffer.
 * What playBlock leaves in times, residual and inEndGainDb describes the last block only and is
 * overwritten by the next.
 */
#include "PlayingPairs.h"

#include "rig/MessageQueue.h"

#include <valgrind/callgrind.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

using Brennick::Param;
using Brennick::Rig::PairRig;
using namespace std::chrono_literals;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr Param inStageGains[] = {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS};

std::chrono::nanoseconds since (std::chrono::steady_clock::time_point start)
{
    return std::chrono::steady_clock::now() - start;
}
}

PlayingPairs::PlayingPairs (int pairCount, int blockSize, float stageGainDb)
    : pairs (pairCount)
    , samples (blockSize)
    , rig ({2 * pairCount, sampleRate, blockSize, 1})
    , buffers (static_cast<std::size_t> (pairCount), juce::AudioBuffer<float> (2, blockSize))
    , source (2, blockSize)
{
    if (pairCount < 1 || pairCount > 26)
        throw std::invalid_argument ("one to 26 pairs, one group letter each");
    times.perEnd.resize (static_cast<std::size_t> (2 * pairCount));

    std::vector<PairRig::HostCall> calls;
    for (int pair = 0; pair < pairs; ++pair)
    {
        const auto group = juce::String::charToString (static_cast<juce::juce_wchar> ('A' + pair));
        // Even ends are the in ends and odd ends the out ends: pair 3 owns ends 6 and 7. The same
        // numbering selects ends in setStageGains and playBlock and indexes perEnd.
        rig.setRestoredState (2 * pair, rig.savedState (group, Brennick::LinkRole::in));
        rig.setRestoredState (2 * pair + 1, rig.savedState (group, Brennick::LinkRole::out));
        for (int end : {2 * pair, 2 * pair + 1})
            calls.insert (calls.end(),
                          {{PairRig::Call::create, end}, {PairRig::Call::restore, end}, {PairRig::Call::prepare, end}});
    }
    rig.run (calls);
    rig.step (1s);
    for (int end = 0; end < rig.endCount(); ++end)
        if (rig.connection (end) != Brennick::Enums::ConnectionState::Connected)
            throw std::runtime_error ("end " + std::to_string (end) + " did not connect to its peer");

    setStageGains (stageGainDb);
    rig.step (1s);
    // pairsFor reads the residual and the in end's gain right after construction; they come from
    // the eighth of these blocks.
    for (int block = 0; block < 8; ++block)
        playBlock();
}

void PlayingPairs::setStageGains (float decibels)
{
    for (int pair = 0; pair < pairs; ++pair)
        for (Param p : inStageGains)
            rig.set (2 * pair, p, decibels);
}

void PlayingPairs::fillSource()
{
    for (int channel = 0; channel < 2; ++channel)
    {
        const double hertz = channel == 0 ? 997.0 : 1499.0;
        // The phase counts from sourcePosition, so the sines run on across block borders without a
        // jump. The two channels differ in frequency, which keeps both mid and side busy.
        for (int i = 0; i < samples; ++i)
            source.setSample (
                channel, i,
                0.125f * static_cast<float> (std::sin (2.0 * std::numbers::pi * hertz *
                                                       static_cast<double> (sourcePosition + i) / sampleRate)));
    }
    sourcePosition += samples;
}

const PlayingPairs::BlockTimes& PlayingPairs::playBlock()
{
    // The rig's clock moves by the length of audio in the block, not by elapsed time: 512 samples
    // at 48000 Hz are about 10.67 ms.
    const auto blockDuration = std::chrono::duration_cast<Brennick::Clock::Duration> (
        std::chrono::duration<double> (static_cast<double> (samples) / sampleRate));
    const auto messageStart = std::chrono::steady_clock::now();
    rig.advanceTimers (blockDuration);
    dispatchPendingMessages();
    times.messageThread = since (messageStart);

    fillSource();
    residual = 0.0f;
    double sourceEnergy = 0.0, inEndEnergy = 0.0;
    for (int pair = 0; pair < pairs; ++pair)
    {
        auto& buffer = buffers[static_cast<std::size_t> (pair)];
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, source, channel, 0, samples);
        for (int end : {2 * pair, 2 * pair + 1})
        {
            // With countedEnd at -1 this never holds, as end % 2 is 0 or 1. The macro flips the
            // collecting state, so the two toggles must stay paired around the block.
            const bool counted = end % 2 == countedEnd;
            if (counted)
                CALLGRIND_TOGGLE_COLLECT;
            const auto start = std::chrono::steady_clock::now();
            rig.processor (end).processBlock (buffer, midi);
            times.perEnd[static_cast<std::size_t> (end)] = since (start);
            if (counted)
                CALLGRIND_TOGGLE_COLLECT;
            // Measured between the two ends of pair 0, while the buffer still holds the in end's
            // output; the out end then overwrites it.
            if (pair == 0 && end == 0)
                for (int i = 0; i < samples; ++i)
                {
                    sourceEnergy += static_cast<double> (source.getSample (0, i)) * source.getSample (0, i);
                    inEndEnergy += static_cast<double> (buffer.getSample (0, i)) * buffer.getSample (0, i);
                }
        }
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < samples; ++i)
                residual =
                    std::max (residual, std::abs (buffer.getSample (channel, i) - source.getSample (channel, i)));
    }
    // Energies, hence the factor 10: a doubled amplitude gives a ratio of 4, or 6.02 dB. The floor
    // keeps the logarithm finite for a silent block.
    inEndGainDb = 10.0 * std::log10 (std::max (inEndEnergy, 1.0e-30) / std::max (sourceEnergy, 1.0e-30));
    rig.transport().samplePosition += rig.transport().playing ? samples : 0;
    return times;
}
