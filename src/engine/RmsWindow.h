#pragma once

#include <cstdint>
#include <memory>

/** The RMS of the last 0.4 s of one channel, kept as a ring of squared samples and their running sum.
    [audio] Not thread-safe. The ring is allocated once, by the constructor. */
namespace Brennick
{

class RmsWindow
{
public:
    static constexpr std::int64_t capacitySamples = 153600; ///< 0.4 s at 384 kHz
    static constexpr std::int64_t defaultWindowSamples = 19200;
    static constexpr float maximumSquare = 256.0f; ///< a level of 16
    static constexpr float maximumRms = 16.0f;

    RmsWindow();

    /** The window length for a sample rate: 0.4 s (400 samples below 1 kHz). */
    static std::int64_t windowFor (double sampleRate) noexcept;
    void setSampleRate (double sampleRate) noexcept;
    void clear() noexcept;

    void push (float sample) noexcept;
    /** Pushes a block and returns the RMS after it. */
    float pushBlock (const float* samples, int numSamples) noexcept;
    /** `push` for each of `numSamples` samples, in order. */
    void pushSamples (const float* samples, int numSamples) noexcept;
    float read() const noexcept;

    std::int64_t windowLength() const noexcept { return window; }

private:
    std::unique_ptr<float[]> ring;
    std::int64_t writeIndex = 0;
    std::int64_t count = 0;
    std::int64_t window = defaultWindowSamples;
    double sum = 0.0;
};

}
