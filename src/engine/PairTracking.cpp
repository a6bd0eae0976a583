/*
 * Pulls one stage's target towards the reciprocal of the peer's gain, each rule behind its own
 * switch. The rules run in a fixed order and a later one sees, and may replace, what an earlier
 * one left. State is held per stage between blocks, so each stage needs its call every block for
 * the stillness and time checks to hold.
 */
#include "engine/PairTracking.h"

#include "support/EnvToggles.h"

#include <cmath>

namespace Brennick
{
namespace
{
constexpr double recoverySeconds = 0.005;
constexpr double guardSeconds = 0.02;
/** The pair counts as matched while the product of its two gains stays within a factor of two of unity. */
constexpr float productLow = 0.501f;
constexpr float productHigh = 1.995f;

bool usablePeerGain (std::optional<float> x) noexcept
{
    return x.has_value() && std::isfinite (*x) && *x > 1.0e-6f;
}

bool matched (float peer, float gain) noexcept
{
    // A peer at 0.5 and a gain of 1.5 give 0.75 and match; a gain of 4.2 gives 2.1 and does not.
    const float product = peer * gain;
    return product > productLow && product < productHigh;
}

std::int64_t samplesIn (double seconds, double sampleRate) noexcept
{
    // The fraction is cut off; at 48 kHz the recovery is 240 samples and the guard 960.
    return static_cast<std::int64_t> (sampleRate * seconds);
}
}

void PairTracking::track (int stage, std::optional<float> peerGain, const PairTrackingBlock& block, float& target,
                          float& rampTarget, GainRamp& ramp) noexcept
{
    const auto k = static_cast<std::size_t> (stage);
    const bool usable = usablePeerGain (peerGain);
    if (EnvToggles::t288Deferrecip() && block.barrierCommits && usable)
        recoverFromPeer (stage, *peerGain, block, target, ramp);
    if (EnvToggles::t290Trackpeer())
    {
        if (usable)
            followStillPeer (stage, *peerGain, target);
        else
            lastPeerGain[k] = -1.0f;
    }
    // Not tied to `usable`: this rule checks the gain in the peer's record instead.
    if (EnvToggles::t317Sameblock())
        followSameBlockRecord (stage, block, target);
    // Copied after the rules above, so the guard below alters only what the ramp gets and the
    // stored target stays.
    rampTarget = target;
    if (EnvToggles::t276Guard() && usable)
        guardAgainstPeer (stage, *peerGain, block, rampTarget);
}

/** One recovery ramp per episode: re-armed each time the pair is matched again. */
void PairTracking::recoverFromPeer (int stage, float peer, const PairTrackingBlock& block, float& target,
                                    GainRamp& ramp) noexcept
{
    const auto k = static_cast<std::size_t> (stage);
    if (matched (peer, target))
    {
        recoveryUsed[k] = 0;
        return;
    }
    target = 1.0f / peer;
    // The target is corrected on every call out of range, the ramp scheduled only on the first, so
    // that it is not restarted midway.
    if (EnvToggles::t304Ramprecovery() && recoveryUsed[k] == 0)
    {
        recoveryUsed[k] = 1;
        ramp.scheduleRamp (ramp.output(), 1.0f / peer,
                           static_cast<std::uint32_t> (samplesIn (recoverySeconds, block.sampleRate)), block.position,
                           false);
    }
}

void PairTracking::followStillPeer (int stage, float peer, float& target) noexcept
{
    const auto k = static_cast<std::size_t> (stage);
    const float last = lastPeerGain[k];
    const float reciprocal = 1.0f / peer;
    // The peer counts as still within a millionth of its gain: 0.5 twice running turns a target of
    // 1.5 into 2.
    if (last >= 0.0f && std::abs (last - peer) <= peer * 1.0e-6f && std::isfinite (reciprocal) &&
        std::abs (reciprocal - target) > 1.0e-6f)
        target = reciprocal;
    lastPeerGain[k] = peer;
}

void PairTracking::followSameBlockRecord (int stage, const PairTrackingBlock& block, float& target) noexcept
{
    const auto& peer = block.peer;
    if (peer.gainFlags == 0 || ! block.paired || peer.stageOrderCrossfadeRunning || ! peer.stageOrderMatchesPeer ||
        ((peer.gainFlags >> stage) & 1u) == 0)
        return;
    const float x = peer.firstSampleGains[static_cast<std::size_t> (stage)];
    if (std::isfinite (x) && x > 1.0e-6f && std::isfinite (1.0f / x) && std::abs (1.0f / x - target) > 1.0e-6f)
        target = 1.0f / x;
}

void PairTracking::guardAgainstPeer (int stage, float peer, const PairTrackingBlock& block, float& rampTarget) noexcept
{
    auto& since = guardMismatchSince[static_cast<std::size_t> (stage)];
    // One matched block clears the timer. A mismatch first seen at position 1000 at 48 kHz takes
    // effect from position 1960 and lasts until the pair matches.
    if (matched (peer, rampTarget))
        since = -1;
    else if (since < 0)
        since = block.position;
    else if (block.position - since >= samplesIn (guardSeconds, block.sampleRate))
        rampTarget = 1.0f / peer;
}

}
