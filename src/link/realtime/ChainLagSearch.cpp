/*
 * Finds the lag between two equally long histories in two passes, so that the costly
 * sample-by-sample correlation runs over a narrow range. The received signal must first carry
 * energy, and both envelopes must vary enough to have a shape worth matching. The envelopes then
 * give a lag in blocks of 32 samples, which has to score well and stand clear of the runner-up.
 * Only then are the raw samples correlated around that lag. Each failed test returns early with
 * its own outcome.
 */
#include "link/realtime/ChainLagSearch.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Brennick::ChainLagSearch
{
namespace
{
using Envelope = std::array<double, envelopeBlocks>;

double energyOf (History samples) noexcept
{
    double sum = 0.0;
    for (const float sample : samples)
        sum += static_cast<double> (sample) * static_cast<double> (sample);
    return sum;
}

/** The mean magnitude of each block, less the envelope's own mean. */
Envelope envelopeOf (History samples, double& mean) noexcept
{
    Envelope envelope{};
    mean = 0.0;
    for (int block = 0; block < envelopeBlocks; ++block)
    {
        double sum = 0.0;
        for (int i = 0; i < envelopeBlockSamples; ++i)
            sum +=
                std::abs (static_cast<double> (samples[static_cast<std::size_t> (block * envelopeBlockSamples + i)]));
        envelope[static_cast<std::size_t> (block)] = sum * (1.0 / envelopeBlockSamples);
        mean += envelope[static_cast<std::size_t> (block)];
    }
    mean /= envelopeBlocks;
    for (auto& value : envelope)
        value -= mean;
    return envelope;
}

// The mean is already subtracted from `centred`, so the root of the mean square is the standard
// deviation.
double deviationOf (const Envelope& centred) noexcept
{
    double sum = 0.0;
    for (const double value : centred)
        sum += value * value;
    return std::sqrt (sum / envelopeBlocks);
}

/** The normalised correlation of `count` values of `sent` from `sentFirst` with `received` from `receivedFirst`. */
template <typename Values>
double correlation (const Values& sent, std::size_t sentFirst, const Values& received, std::size_t receivedFirst,
                    int count) noexcept
{
    double product = 0.0, sentEnergy = 0.0, receivedEnergy = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t> (count); ++i)
    {
        const auto a = static_cast<double> (sent[sentFirst + i]);
        const auto b = static_cast<double> (received[receivedFirst + i]);
        product += a * b;
        sentEnergy += a * a;
        receivedEnergy += b * b;
    }
    // The floor keeps the division defined when either stretch is all zeros; the score is then 0.
    return product / std::sqrt (std::max (sentEnergy * receivedEnergy, 1.0e-12));
}

/** The best and runner-up of a series of scores; the first of equal maxima wins. */
struct Peak
{
    // Starts below -1, the lowest normalised correlation, so the first score offered is taken.
    double best = -2.0;
    double second = -2.0;
    int at = -1;

    void offer (double score, int lag) noexcept
    {
        if (score > best)
        {
            // The old best becomes the runner-up: scores 0.5, 0.9, 0.7 end with best 0.9 at the
            // second lag and second 0.7.
            second = best;
            best = score;
            at = lag;
        }
        else if (score > second)
            second = score;
    }
};

// Holds the newest 96 received blocks (160 to 255) still and slides the sent window back by the
// lag. At lag 10 it covers sent blocks 150 to 245; at the largest lag, 160, it starts at block 0.
Peak coarsePeak (const Envelope& sent, const Envelope& received) noexcept
{
    Peak peak;
    for (int lag = 0; lag <= coarseLagBlocks; ++lag)
        peak.offer (correlation (sent, static_cast<std::size_t> (coarseLagBlocks - lag), received,
                                 static_cast<std::size_t> (coarseLagBlocks), coarseWindowBlocks),
                    lag);
    return peak;
}

Peak finePeak (History sent, History received, int coarseLag) noexcept
{
    // The newest 2048 received samples start at 6144. A coarse lag of 50 blocks is 1600 samples,
    // so lags 1504 to 1696 are tried. The lower bound 0 keeps the sent window inside its history
    // for small lags, and `fineLastLag` keeps its start at 1 or later.
    constexpr int end = static_cast<int> (historySamples) - fineWindowSamples;
    const int first = std::max (0, coarseLag * envelopeBlockSamples - fineSpanSamples);
    const int last = std::min (coarseLag * envelopeBlockSamples + fineSpanSamples, fineLastLag);
    Peak peak;
    for (int lag = first; lag <= last; ++lag)
        peak.offer (correlation (sent, static_cast<std::size_t> (end - lag), received, static_cast<std::size_t> (end),
                                 fineWindowSamples),
                    lag);
    return peak;
}
}

Result findLag (History received, History sent) noexcept
{
    Result result;
    // The default outcome is `silent`, so nothing needs setting here.
    if (energyOf (received) < minimumEnergy)
        return result;

    double receivedMean = 0.0, sentMean = 0.0;
    const auto receivedEnvelope = envelopeOf (received, receivedMean);
    const auto sentEnvelope = envelopeOf (sent, sentMean);
    // The spread is measured against the mean, which makes the test independent of level; the
    // small addend keeps the threshold above zero when the mean is 0.
    if (deviationOf (receivedEnvelope) < minimumEnvelopeSpread * (receivedMean + 1.0e-9) ||
        deviationOf (sentEnvelope) < minimumEnvelopeSpread * (sentMean + 1.0e-9))
    {
        result.outcome = Outcome::flatEnvelope;
        return result;
    }

    const auto coarse = coarsePeak (sentEnvelope, receivedEnvelope);
    result.coarseScore = coarse.best;
    result.coarseMargin = coarse.best - coarse.second;
    result.coarseLagBlocks = coarse.at;
    // Periodic material can match almost equally well at several lags, so a high score with a slim
    // margin is refused too.
    if (coarse.at < 0 || coarse.best < minimumCoarseScore || result.coarseMargin < minimumCoarseMargin)
    {
        result.outcome = Outcome::weakCoarsePeak;
        return result;
    }

    const auto fine = finePeak (sent, received, coarse.at);
    result.fineScore = fine.best;
    if (fine.best < minimumFineScore)
    {
        result.outcome = Outcome::weakFinePeak;
        return result;
    }
    result.outcome = Outcome::found;
    result.lagSamples = fine.at;
    return result;
}

}
