/*
 * Builds two histories from the same noise, one delayed by a known number of samples, and expects
 * the search to return that number. Silence, a steady tone and unrelated noise must instead end in
 * an outcome that says why nothing was found.
 */
#include "link/realtime/ChainLagSearch.h"
#include "link/realtime/ChainSignal.h"

#include <gtest/gtest.h>

#include <array>

using namespace Brennick;
using Brennick::Testing::chainNoise;

namespace
{
using History = std::array<float, ChainLagSearch::historySamples>;

/** What the in instance sent and what the out instance received `delay` samples later, over the same 8192 samples. */
struct Histories
{
    History sent{}, received{};

    explicit Histories (int delay, float receivedGain = 1.0f)
    {
        // Far above the largest delay used, so `at - delay` never goes below zero.
        constexpr std::int64_t start = 100000;
        for (std::size_t i = 0; i < sent.size(); ++i)
        {
            const auto at = start + static_cast<std::int64_t> (i);
            sent[i] = chainNoise (0, at);
            received[i] = receivedGain * chainNoise (0, at - delay);
        }
    }
};
}

TEST (ChainLagSearch, FindsTheDelayToTheSample)
{
    for (const int delay : {0, 1, 31, 777, 2048, 5120})
    {
        // Received at half the level, yet the fine score must stay above 0.99: loudness does not
        // count against a match.
        const Histories histories (delay, 0.5f);
        const auto result = ChainLagSearch::findLag (histories.received, histories.sent);
        ASSERT_EQ (result.outcome, ChainLagSearch::Outcome::found) << delay;
        EXPECT_EQ (result.lagSamples, delay);
        EXPECT_GT (result.fineScore, 0.99);
    }
}

TEST (ChainLagSearch, FindsNothingInSilenceASteadyToneOrUnrelatedAudio)
{
    Histories silent (0);
    silent.received.fill (0.0f);
    EXPECT_EQ (ChainLagSearch::findLag (silent.received, silent.sent).outcome, ChainLagSearch::Outcome::silent);

    Histories steady (0);
    // Loud, but of the same magnitude at each sample, so its envelope has nothing to line up.
    for (std::size_t i = 0; i < steady.sent.size(); ++i)
        steady.sent[i] = steady.received[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    EXPECT_EQ (ChainLagSearch::findLag (steady.received, steady.sent).outcome, ChainLagSearch::Outcome::flatEnvelope);

    Histories unrelated (0);
    for (std::size_t i = 0; i < unrelated.received.size(); ++i)
        unrelated.received[i] = chainNoise (1, static_cast<std::int64_t> (i) + 777777);
    // Which of the two stages turns noise away is left to chance, so either outcome will do.
    const auto outcome = ChainLagSearch::findLag (unrelated.received, unrelated.sent).outcome;
    EXPECT_TRUE (outcome == ChainLagSearch::Outcome::weakCoarsePeak ||
                 outcome == ChainLagSearch::Outcome::weakFinePeak);
}
