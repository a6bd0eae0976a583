#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Brennick
{

/** By how many samples one stretch of audio trails another, found by cross-correlation: first of coarse amplitude
    envelopes (blocks of 32 samples), then of the samples around the coarse answer. [any] Pure; works on the stack. */
namespace ChainLagSearch
{
inline constexpr std::size_t historySamples = 8192;
inline constexpr int envelopeBlockSamples = 32;
inline constexpr int envelopeBlocks = 256;
inline constexpr int coarseLagBlocks = 160;
inline constexpr int coarseWindowBlocks = 96;
inline constexpr int fineSpanSamples = 96;
inline constexpr int fineWindowSamples = 2048;
inline constexpr int fineLastLag = 6143;

inline constexpr double minimumEnergy = 1.0e-4;
inline constexpr double minimumEnvelopeSpread = 0.02; ///< of the envelope's mean
inline constexpr double minimumCoarseScore = 0.6;
inline constexpr double minimumCoarseMargin = 0.02;
inline constexpr double minimumFineScore = 0.8;

/** How far a search got, for a caller that wants to say why it found nothing. */
enum class Outcome
{
    found,
    silent,
    flatEnvelope,
    weakCoarsePeak,
    weakFinePeak,
};

struct Result
{
    Outcome outcome = Outcome::silent;
    int lagSamples = 0; ///< valid when found
    double coarseScore = 0.0;
    double coarseMargin = 0.0;
    int coarseLagBlocks = 0;
    double fineScore = 0.0;
};

using History = std::span<const float, historySamples>;

/** How far `received` trails `sent`, both oldest first and ending at the same moment. */
Result findLag (History received, History sent) noexcept;
}

}
