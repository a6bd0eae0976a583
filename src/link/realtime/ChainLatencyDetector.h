#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/realtime/ChainInputRing.h"
#include "link/realtime/ChainLagSearch.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace Brennick
{

/** The two process-wide switches of chain-latency detection. Both count as on when their variable exists. */
struct ChainSwitches
{
    bool detect = false;            ///< the in instance publishes its output, the out instance measures
    bool applyCompensation = false; ///< a settled measurement becomes the applied compensation

    /** [message] As the environment sets them. */
    static ChainSwitches fromEnvironment();
};

/** Where the in instance's last block sits against the out instance's timeline, as the block exchange knows it. */
struct PeerBlockTiming
{
    std::int64_t peerPosition = 0;
    std::int64_t peerBlockLength = 0; ///< counted only when the peer's block is done
    bool peerBlockDone = false;
    std::int64_t expectedNextPosition = 0; ///< the end of this instance's last exchanged block
};

/** The out instance's estimate of the delay of the plug-ins between the two instances, and the chain compensation
    it applies once the estimate has settled.

    Each run lines the out instance's last 8192 input samples up against the in instance's last 8192 output frames
    and looks for the lag between them. An estimate in 0..5120 samples goes into a ring of the last four; their
    smallest becomes the candidate, and a candidate that several runs in a row agree on becomes the chain latency.
    The compensation is never reset: a lost signal or a lost peer leaves it as it was.
    [message] `run` and `acceptEstimate`; [any] `appliedCompensation`. */
class ChainLatencyDetector
{
public:
    static constexpr std::int64_t maximumLatencySamples = 5120;
    static constexpr std::int64_t maximumTimelineOffsetSamples = 8192;
    static constexpr std::uint64_t tornCopySamples = 1000;
    static constexpr std::uint32_t agreementsNeeded = 3;
    static constexpr std::uint32_t agreementsToReplace = 8;

    /** How far the last run got. */
    enum class Stage
    {
        notRun = 0,
        switchedOn,
        outRole,
        mapped,
        historiesCopied,
        coarsePeak,
        finePeak,
        timelineOffset,
        estimated,
    };

    /** What the last run found, for diagnostics and tests. */
    struct Report
    {
        Stage stage = Stage::notRun;
        ChainLagSearch::Result search;
        std::int64_t rawEstimate = -1;
    };

    explicit ChainLatencyDetector (ChainSwitches chainSwitches) noexcept
        : switches (chainSwitches)
    {
    }

    /** One detection run of the out instance. `block` is null when none is mapped; `timing` empty when the in
        instance's block status cannot be read. */
    void run (const IpcSharedBlock* block, bool outRole, const ChainInputRing& input,
              std::optional<PeerBlockTiming> timing);

    /** Takes a raw estimate of 0..5120 samples into the ring of four and moves the candidate on. */
    void acceptEstimate (std::int64_t estimate) noexcept;

    /** [any] In samples; 0 while none is applied. */
    std::int64_t appliedCompensation() const noexcept { return applied.load (std::memory_order_acquire); }

    const Report& lastReport() const noexcept { return report; }
    std::int64_t candidate() const noexcept { return lastCandidate; }
    const ChainSwitches& switchesInUse() const noexcept { return switches; }

private:
    using History = std::array<float, ChainLagSearch::historySamples>;

    bool copyHistories (const IpcSharedBlock& block, const ChainInputRing& input, History& received, History& sent);
    static std::optional<std::int64_t> timelineOffsetOf (const PeerBlockTiming& timing) noexcept;
    std::int64_t smallestEstimate() const noexcept;

    const ChainSwitches switches;
    std::array<std::int64_t, 4> estimates{-1, -1, -1, -1};
    std::uint32_t estimateCount = 0;
    std::int64_t lastCandidate = -1;
    std::uint32_t agreements = 0;
    std::atomic<std::int64_t> applied{0};
    Report report;
};

}
