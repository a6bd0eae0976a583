#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/realtime/PairMeterValues.h"

#include <cstdint>

namespace Brennick
{

/** Who publishes, and where on the pair's timeline the block ended. */
struct MeterPublisher
{
    LinkRole role = LinkRole::unassigned;
    std::uint64_t ownToken = 0;
    std::uint32_t sampleRateHz = 0;
    std::int64_t position = 0; ///< the position that follows the block
};

/** This instance's side of the pair's meters in the shared block: every block's values, a quarter-second readout
    with its largest peaks, and the running maxima since the last reset that concerns the side, which a reset asked
    for at either end restarts.

    The readout windows follow the shared timeline, so both instances cross the same quarter-second boundaries. A new
    publish context (another block, role, own or peer token, sample rate) restarts the maxima and the readout.
    [audio] Every function; the caller holds a lease on the block and has checked that it holds `role`. Wait-free. */
class PairMeterPublisher
{
public:
    /** Publishes a block of `numSamples` (0 for a reset or an empty block); `resetMaxima` restarts the readout. */
    void publish (IpcSharedBlock& block, const MeterPublisher& who, const MeterValueArray& values, int numSamples,
                  bool resetMaxima) noexcept;

    /** Follows the block's meter epoch and this role's reset counter: when either moved, the maxima restart. */
    void syncEpoch (IpcSharedBlock& block, const MeterPublisher& who) noexcept;

    const MeterMaximaValues& runningMaxima() const noexcept { return maxima; }

private:
    struct Context
    {
        const IpcSharedBlock* block = nullptr;
        LinkRole role = LinkRole::unassigned;
        std::uint64_t ownToken = 0;
        std::uint64_t peerToken = 0;
        std::uint32_t sampleRateHz = 0;

        bool operator== (const Context&) const = default;
    };

    /** The quarter second being gathered for the readout. */
    struct ReadoutWindow
    {
        std::uint64_t accumulated = 0; ///< 4 x samples, against the sample rate
        float peakL = 0.0f, peakR = 0.0f;
        float lastRmsL = 0.0f, lastRmsR = 0.0f;
        bool holdActive = false;
        bool windowValid = false;
        std::int64_t windowIndex = 0;
    };

    void raiseMaxima (const SideMeterValues& side) noexcept;
    void restartReadout (IpcSharedBlock& block, const MeterPublisher& who, const Context& context,
                         bool contextChanged) noexcept;
    void gatherReadout (IpcSharedBlock& block, const MeterPublisher& who, const SideMeterValues& side, int numSamples,
                        const Context& context, bool contextChanged) noexcept;
    bool writeHoldRecord (IpcSharedBlock& block, const MeterPublisher& who, const MeterReadoutValues& values) noexcept;
    void writeEpochRecord (IpcSharedBlock& block, const MeterPublisher& who) noexcept;

    Context remembered;
    MeterMaximaValues maxima{};
    bool epochSynced = false;
    std::uint32_t syncedEpoch = 0;
    std::uint32_t syncedResetCount = 0;
    std::uint32_t publishCount = 0;
    ReadoutWindow readout;
};

/** [any] The block's meter epoch words are valid only while its trailer is intact. */
bool hasMeterEpochWords (const IpcSharedBlock& block) noexcept;

/** [any] Whether the block still names `token` as the holder of `role`. */
bool holdsRole (const IpcSharedBlock& block, LinkRole role, std::uint64_t token) noexcept;

}
