#pragma once

#include "rig/PairRig.h"

#include <chrono>
#include <cstdint>
#include <vector>

/** Pairs of real instances on real shared memory, one group each, played block by block as a host plays them: the
    in end gets the source, the out end what the in end gave, and the timers of the message thread run between the
    blocks on the pair rig's stepped clock. Every host call is timed on its own, so each end can be measured alone.
    [message] All of it; the blocks run on the calling thread. */
class PlayingPairs
{
public:
    /** The in ends' four stage gains (L, R, M, S) at `stageGainDb` each, so the in end adds twice that; the out ends
        take it away on their own. */
    PlayingPairs (int pairs, int blockSize, float stageGainDb);

    /** The time each end spent in its last block, and the message thread's time around it. */
    struct BlockTimes
    {
        std::vector<std::chrono::nanoseconds> perEnd;
        std::chrono::nanoseconds messageThread{};
    };

    /** One block through every pair, after the timers due before it. */
    const BlockTimes& playBlock();
    /** Swings the in ends' stage gains, as a host's automation writes them, untimed. */
    void setStageGains (float decibels);
    void setPlaying (bool playing) { rig.transport().playing = playing; }
    /** Under callgrind, collects only inside the blocks of one end of each pair (0 the in ends, 1 the out ends);
        -1 collects nothing here. */
    void countInstructionsOfEnd (int end) noexcept { countedEnd = end; }

    int pairCount() const noexcept { return pairs; }
    int blockSize() const noexcept { return samples; }
    Brennick::Rig::PairRig& pairRig() noexcept { return rig; }

    /** The largest difference between what entered a pair and what left it in the last block (the null), and the
        in end's gain over the source in dB; for a check that the pairs really play. */
    float lastResidual() const noexcept { return residual; }
    double lastInEndGainDb() const noexcept { return inEndGainDb; }

private:
    void fillSource();

    const int pairs;
    const int samples;
    Brennick::Rig::PairRig rig;
    std::vector<juce::AudioBuffer<float>> buffers; ///< one per pair, processed in place by both its ends
    juce::AudioBuffer<float> source;
    juce::MidiBuffer midi;
    std::int64_t sourcePosition = 0;
    BlockTimes times;
    float residual = 0.0f;
    double inEndGainDb = 0.0;
    int countedEnd = -1;
};
