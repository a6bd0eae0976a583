/*
 * Copies one role's published fields from the shared block into a plain struct, one relaxed load
 * per word. It cannot tell whether the words belong together, so the caller has to check the
 * sequence word around the call and drop a copy that a write overlapped.
 */
#include "link/control/PeerSnapshot.h"

namespace Brennick
{

namespace
{
template <typename T> T load (const std::atomic<T>& word) noexcept
{
    return word.load (std::memory_order_relaxed);
}
}

PeerSnapshot capturePeerSnapshot (const IpcSharedBlock& block, std::size_t peerIndex) noexcept
{
    const auto& header = block.header;
    const auto& status = block.roleStatus[peerIndex];
    // Holds for 0 and 1 only; a larger index would wrap, as the type is unsigned.
    const auto localIndex = 1 - peerIndex;

    PeerSnapshot snapshot;
    for (std::size_t channel = 0; channel < SharedBlock::gainChannels; ++channel)
    {
        snapshot.inputGainsDb[channel] = load (header.inputGainsDb[peerIndex][channel]);
        snapshot.outputGainsDb[channel] = load (header.outputGainsDb[peerIndex][channel]);
    }
    // Slots run through the in-gains first: slot 5 belongs to outputGainsDb[1].
    for (std::size_t slot = 0; slot < snapshot.gainGenerations.size(); ++slot)
        snapshot.gainGenerations[slot] = load (status.gainSlotGenerations[slot]);

    snapshot.stereoLink = load (header.stereoLink[peerIndex]);
    snapshot.midSideLink = load (header.midSideLink[peerIndex]);
    snapshot.remStereoLink = load (header.remStereoLink[peerIndex]);
    snapshot.remMidSideLink = load (header.remMidSideLink[peerIndex]);
    snapshot.ungroupBits = load (header.ungroupBits[peerIndex]);
    snapshot.localUngroupBits = load (header.ungroupBits[localIndex]);

    snapshot.swapChannels = load (header.swapChannels);
    snapshot.bypass = load (header.bypass);
    snapshot.bypassStereoChain = load (header.bypassStereoChain);
    snapshot.bypassMidSideChain = load (header.bypassMidSideChain);

    // The values are shared words but the generations are the peer's own, so a value may be one
    // that this side wrote last.
    snapshot.trimDb = load (header.trim);
    snapshot.remTrimDb = load (header.remTrim);
    snapshot.trimGeneration = load (status.trimGeneration);
    snapshot.remTrimGeneration = load (status.remTrimGeneration);

    snapshot.writeGeneration = load (status.localWriteGeneration);
    snapshot.structureEpoch = load (status.structureEpoch);
    snapshot.gestureMask = load (status.gestureMask);
    return snapshot;
}

}
