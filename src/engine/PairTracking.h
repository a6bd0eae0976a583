#pragma once

#include "engine/GainRamp.h"

#include <array>
#include <cstdint>
#include <optional>

/** How the out instance of a pair stays the reciprocal of the in instance's applied gains, by the rules that are
    switched on: a recovery when the two have drifted outside a factor of two at a barrier, following a peer that
    held still for a block, the peer's same-block records, and a guard that hands the ramps the reciprocal once the
    pair has been out of range for 20 ms. A peer gain that cannot be read, is not finite or is not above 1e-6 leaves
    every rule idle for that stage.
    [audio] Not thread-safe. */
namespace Brennick
{

/** What the peer's block record and this block say about the stages. */
struct PeerStageRecords
{
    std::uint32_t gainFlags = 0; ///< bit k: the peer's first-sample gain k is valid
    std::array<float, 4> firstSampleGains{1, 1, 1, 1};
    bool stageOrderCrossfadeRunning = false;
    bool stageOrderMatchesPeer = true;
};

struct PairTrackingBlock
{
    std::int64_t position = 0;
    double sampleRate = 48000.0;
    bool paired = false;
    bool barrierCommits = false;
    PeerStageRecords peer;
};

class PairTracking
{
public:
    static constexpr int stages = 4;

    /** One stage: `target` is its stored lane target, `rampTarget` the copy the ramp takes, `ramp` its own ramp. */
    void track (int stage, std::optional<float> peerGain, const PairTrackingBlock& block, float& target,
                float& rampTarget, GainRamp& ramp) noexcept;

private:
    void recoverFromPeer (int stage, float peer, const PairTrackingBlock& block, float& target,
                          GainRamp& ramp) noexcept;
    void followStillPeer (int stage, float peer, float& target) noexcept;
    static void followSameBlockRecord (int stage, const PairTrackingBlock& block, float& target) noexcept;
    void guardAgainstPeer (int stage, float peer, const PairTrackingBlock& block, float& rampTarget) noexcept;

    std::array<std::uint8_t, stages> recoveryUsed{};
    std::array<float, stages> lastPeerGain{-1, -1, -1, -1};
    std::array<std::int64_t, stages> guardMismatchSince{-1, -1, -1, -1};
};

}
