#pragma once

#include "link/block/SharedBlockFormat.h"

#include <cstddef>

namespace Brennick
{
/** A role's quarter-second meter readout. One writer (the owning role), no compare-and-swap. The owner token sits
    unaligned at +4, so it is kept as two words, low first. */
struct PeerMeterHoldRecord
{
    std::atomic<std::uint32_t> sequence;
    std::atomic<std::uint32_t> ownerTokenLow;
    std::atomic<std::uint32_t> ownerTokenHigh;
    std::atomic<float> readoutPeakL;
    std::atomic<float> readoutPeakR;
    std::atomic<float> readoutRmsL;
    std::atomic<float> readoutRmsR;
};

/** A role's running meter maxima since the last reset that concerns its side. One writer (the owning role). */
struct PeerMeterEpochRecord
{
    static constexpr std::uint32_t recordBytes = 128;

    std::atomic<std::uint32_t> sequence;
    std::atomic<std::uint32_t> layoutVersion;
    std::atomic<std::uint32_t> recordSize;
    std::uint8_t reserved0[4];
    std::atomic<std::uint64_t> ownerToken;
    std::atomic<std::uint32_t> meterEpoch;
    std::atomic<std::uint32_t> resetCount;
    std::atomic<std::uint32_t> publishCount;
    std::uint8_t reserved1[4];
    std::atomic<std::int64_t> position;
    std::atomic<float> maxPeakL;
    std::atomic<float> maxPeakR;
    std::atomic<float> maxRmsL;
    std::atomic<float> maxRmsR;
    std::atomic<float> maxRmsSum;
    std::uint8_t reserved2[60];
};

static_assert (sizeof (PeerMeterHoldRecord) == 28);
static_assert (offsetof (PeerMeterHoldRecord, ownerTokenLow) == 4);
static_assert (offsetof (PeerMeterHoldRecord, readoutPeakL) == 12);
static_assert (offsetof (PeerMeterHoldRecord, readoutRmsR) == 24);

static_assert (sizeof (PeerMeterEpochRecord) == PeerMeterEpochRecord::recordBytes);
static_assert (offsetof (PeerMeterEpochRecord, layoutVersion) == 4);
static_assert (offsetof (PeerMeterEpochRecord, recordSize) == 8);
static_assert (offsetof (PeerMeterEpochRecord, ownerToken) == 16);
static_assert (offsetof (PeerMeterEpochRecord, meterEpoch) == 24);
static_assert (offsetof (PeerMeterEpochRecord, resetCount) == 28);
static_assert (offsetof (PeerMeterEpochRecord, publishCount) == 32);
static_assert (offsetof (PeerMeterEpochRecord, position) == 40);
static_assert (offsetof (PeerMeterEpochRecord, maxPeakL) == 48);
static_assert (offsetof (PeerMeterEpochRecord, maxRmsSum) == 64);
static_assert (offsetof (PeerMeterEpochRecord, reserved2) == 68);
}
