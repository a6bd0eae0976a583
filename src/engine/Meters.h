#pragma once

#include "engine/RmsWindow.h"

#include <array>
#include <atomic>
#include <cstdint>

/** One instance's meters: the peak and windowed RMS of what enters its processing (after the input trim) and of
    what it outputs, with running maxima and the reset requests of the page.
    The audio thread owns the windows and writes the values; the message thread raises requests and reads values and
    maxima word by word (a snapshot may mix two blocks). [audio] unless marked otherwise; nothing locks or waits. */
namespace Brennick
{

enum class MeterSide : int
{
    input = 0,
    output = 1,
};

/** Peak and RMS of channels 0 and 1 over one block. */
struct ChannelLevels
{
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    float rmsLeft = 0.0f;
    float rmsRight = 0.0f;
};

/** The twelve published values: per side peak, RMS and loudness (always 0) of L and R. */
struct MeterValues
{
    ChannelLevels input;
    ChannelLevels output;
};

/** What the page shows, by value. Unlinked it is this instance's own view. */
struct MeterSnapshot
{
    struct Side
    {
        float peakL = 0, peakR = 0, rmsL = 0, rmsR = 0, lufsL = 0, lufsR = 0;
    };
    struct Readout
    {
        float readoutPeakL = 0, readoutPeakR = 0, readoutRmsL = 0, readoutRmsR = 0;
    };
    struct Maxima
    {
        float maxPeakL = 0, maxPeakR = 0, maxRmsL = 0, maxRmsR = 0, maxRmsSum = 0;
    };

    Side input, output;
    Readout inputReadout, outputReadout;
    std::uint32_t counter = 0;
    std::uint32_t inputCounter = 0, outputCounter = 0;
    std::uint32_t inputReadoutCounter = 0, outputReadoutCounter = 0;
    std::uint8_t paired = 0;
    Maxima inputMax, outputMax;
    std::uint32_t inputMaxGeneration = 0, outputMaxGeneration = 0;
    std::uint8_t inputMaxAcknowledged = 0, outputMaxAcknowledged = 0;
    std::uint32_t meterFullEpoch = 0;
    std::uint32_t inputMaxEpoch = 0, outputMaxEpoch = 0;
    std::uint8_t meterEpochsValid = 0;

    /** The pair view before either end has published: all zero, marked paired. */
    static MeterSnapshot emptyPaired() noexcept
    {
        MeterSnapshot empty;
        empty.paired = 1;
        return empty;
    }
};

/** The largest magnitude of a block, 0 when empty; a NaN is passed over. [any] */
float blockPeak (const float* samples, int numSamples) noexcept;

/** The bits of a magnitude that is not finite start here. */
inline constexpr std::int32_t infiniteMagnitudeBits = 0x7F800000;
/** The largest magnitude of a block as its bits, a NaN's included, 0 when empty: below `infiniteMagnitudeBits`
    every sample is finite, and the bits are those of `blockPeak`. [any] */
std::int32_t largestMagnitudeBits (const float* samples, int numSamples) noexcept;

class Meters
{
public:
    /** Sizes the four windows for a sample rate. */
    void setSampleRate (double sampleRate) noexcept;

    RmsWindow& window (MeterSide side, int channel) noexcept { return windows[index (side, channel)]; }
    /** Peak and RMS of a block of channels 0 and 1, pushing the samples into the side's windows. */
    ChannelLevels measure (MeterSide side, const float* left, const float* right, int numSamples) noexcept;
    /** `measure` of a block whose peaks (`blockPeak` of each channel) the caller has taken already. */
    ChannelLevels measureWithPeaks (MeterSide side, const float* left, const float* right, int numSamples,
                                    float peakLeft, float peakRight) noexcept;

    /** Stores the values of a processed block; a block with samples raises the maxima. */
    void publish (const MeterValues& values, int numSamples) noexcept;
    /** Empties the windows and zeroes the values (the maxima stay: the reset requests clear them). */
    void reset() noexcept;
    /** Clears the maxima of each side whose reset the page has asked for. Once per block. */
    void applyResets() noexcept;

    /** [any] Raised when the link, the group or the restored state changes: the next block resets the meters. */
    void requestReset() noexcept { resetRequestCounter.fetch_add (1, std::memory_order_acq_rel); }
    /** The reset request counter moved since the last call. */
    bool takeResetRequest() noexcept;

    /** [message] The page's full reset: both sides' maxima restart. */
    void requestFullReset() noexcept { fullResetRequests.fetch_add (1, std::memory_order_acq_rel); }
    /** [message] The page's reset of one side's maxima. */
    void requestMaxHoldReset (MeterSide side) noexcept;

    /** [message] This instance's own view. */
    MeterSnapshot ownSnapshot() const noexcept;
    /** [any] The reset requests handled so far (the page's "resetEpoch"). */
    std::uint32_t resetEpoch() const noexcept { return resetRequestSeen.load (std::memory_order_acquire); }
    /** [any] Raised by every publish and every reset. */
    std::uint32_t counter() const noexcept { return meterCounter.load (std::memory_order_acquire); }

private:
    static int index (MeterSide side, int channel) noexcept { return static_cast<int> (side) * 2 + (channel & 1); }
    void store (MeterSide side, const ChannelLevels& levels) noexcept;
    void raiseMaxima (MeterSide side, const ChannelLevels& levels) noexcept;
    void clearMaxima (MeterSide side) noexcept;
    bool sideResetHandled (MeterSide side) const noexcept;

    static constexpr int valuesPerSide = 6; ///< peak L, R, RMS L, R, loudness L, R
    static constexpr int maximaPerSide = 5; ///< peak L, R, RMS L, R, RMS sum

    std::array<RmsWindow, 4> windows;
    std::array<std::atomic<float>, 2 * valuesPerSide> values{};
    std::array<std::atomic<float>, 2 * maximaPerSide> maxima{};
    std::atomic<std::uint32_t> meterCounter{0};

    std::atomic<std::uint32_t> fullResetRequests{0};
    std::atomic<std::uint32_t> fullResetHandled{0};
    std::array<std::atomic<std::uint32_t>, 2> maxResetRequests{};
    std::array<std::atomic<std::uint32_t>, 2> maxResetHandled{};

    std::atomic<std::uint32_t> resetRequestCounter{0};
    std::atomic<std::uint32_t> resetRequestSeen{0};
};

}
