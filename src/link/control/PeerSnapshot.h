#pragma once

#include "link/block/IpcSharedBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Brennick
{

/** A plain copy of what the peer publishes in the state area and its status block, taken under the main sequence
    word, in the peer's own terms: its `gainInL` is this side's `gainInL`. The values are untrusted: they come from
    another process and may be anything a float can hold. */
struct PeerSnapshot
{
    std::array<float, SharedBlock::gainChannels> inputGainsDb{};  ///< the peer's gainIn L R M S
    std::array<float, SharedBlock::gainChannels> outputGainsDb{}; ///< the peer's gainOut L R M S
    /** gainInL, gainInR, gainInM, gainInS, gainOutL, gainOutR, gainOutM, gainOutS: the gain slot order. */
    std::array<std::uint32_t, 2 * SharedBlock::gainChannels> gainGenerations{};

    std::uint8_t stereoLink = 0; ///< the peer's `stereoLink` and not its `stereoUngroup`
    std::uint8_t midSideLink = 0;
    std::uint8_t remStereoLink = 0;
    std::uint8_t remMidSideLink = 0;
    std::uint8_t ungroupBits = 0;      ///< the peer's `UngroupBit`s
    std::uint8_t localUngroupBits = 0; ///< this role's `UngroupBit`s as the block holds them

    std::uint8_t swapChannels = 0; ///< shared fields: whichever role wrote last
    std::uint8_t bypass = 0;
    std::uint8_t bypassStereoChain = 0;
    std::uint8_t bypassMidSideChain = 0;

    float trimDb = 0.0f; ///< shared fields, with the peer's generations below
    float remTrimDb = 0.0f;
    std::uint32_t trimGeneration = 0;
    std::uint32_t remTrimGeneration = 0;

    std::uint32_t writeGeneration = 0; ///< the peer's `localWriteGen`
    std::uint32_t structureEpoch = 0;
    std::uint32_t gestureMask = 0; ///< the peer's gesture mask, read beside the copy (it is not under the word)

    bool stereoGroupedOnBothSides() const noexcept
    {
        return ((ungroupBits | localUngroupBits) & stereoUngroupBit) == 0;
    }
    bool midSideGroupedOnBothSides() const noexcept
    {
        return ((ungroupBits | localUngroupBits) & midSideUngroupBit) == 0;
    }
};

/** [any] Loads the peer's fields with relaxed atomics, for a reader inside `MainSequence::readConsistent`: the copy
    may be torn in an attempt that fails. `peerIndex` is the peer's entry in the per-role arrays (0 role 1, 1 role
    2). The gesture mask is loaded too; it is a single word outside the sequence. */
PeerSnapshot capturePeerSnapshot (const IpcSharedBlock& block, std::size_t peerIndex) noexcept;

}
