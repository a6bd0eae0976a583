#pragma once

#include "link/ConnectionState.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace Brennick
{

/** The sample rate and block size an instance publishes in its status block; 0 means not known yet. */
struct AudioFormat
{
    std::uint32_t sampleRateHz = 0;
    std::uint32_t blockSizeSamples = 0;
};

/** The override a pair with these formats must show, the sample rate tested first; none when nothing known differs. */
constexpr std::optional<Enums::ConnectionState> formatMismatch (AudioFormat local, AudioFormat peer) noexcept
{
    const auto differ = [] (std::uint32_t ours, std::uint32_t theirs)
    { return ours != 0 && theirs != 0 && ours != theirs; };
    if (differ (local.sampleRateHz, peer.sampleRateHz))
        return Enums::ConnectionState::SampleRateMismatch;
    if (differ (local.blockSizeSamples, peer.blockSizeSamples))
        return Enums::ConnectionState::BlockSizeMismatch;
    return std::nullopt;
}

/** The connection state every thread may read: the peer's liveness, unless an override (GroupFull or a format
    mismatch) says the pair cannot be used. The override outlives a disconnect and goes with the next accepted
    connect, so a page still shows why the last attempt failed.

    [any] `current` is wait-free and reads both parts in one load, so it never mixes two moments.
    [message] Everything else: one writer. */
class ConnectionStatus
{
public:
    Enums::ConnectionState current() const noexcept;

    /** Copies the liveness tracker's state; shown while no override is set. */
    void publishLiveness (Enums::ConnectionState liveness) noexcept;

    /** Shows `reason` (GroupFull, SampleRateMismatch or BlockSizeMismatch) whatever the liveness says. */
    void setOverride (Enums::ConnectionState reason) noexcept;

    /** Returns whether an override was shown: a resolved mismatch is followed by a full flush. */
    bool clearOverride() noexcept;

    std::optional<Enums::ConnectionState> overrideState() const noexcept;

private:
    static constexpr std::uint16_t noOverride = 0;

    void store (std::uint8_t liveness, std::uint8_t reason) noexcept;

    // Low byte: the liveness state. High byte: the override, or 0 when none is set.
    std::atomic<std::uint16_t> packed{0};
};

}
