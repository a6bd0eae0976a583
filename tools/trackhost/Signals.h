#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Test signals, WAV files and level measurement for the track host. [message] unless stated. */
namespace Brennick::TrackHost
{

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
};

/** A stereo sine of `frequencyHz` at `peakDbfs`, the same on both channels. */
juce::AudioBuffer<float> makeSine (double frequencyHz, double peakDbfs, double sampleRate, int numSamples);

/** Stereo white noise, uniform in [-peak, +peak], from a fixed seed so that every run plays the same samples. */
juce::AudioBuffer<float> makeNoise (double peakDbfs, int numSamples, std::int64_t seed = 1);

/** Reads a WAV file as floats; a mono file is played on both channels. Nothing on a missing or broken file. */
std::optional<Audio> readWav (const juce::File& file, juce::String& error);

/** Writes 32-bit float WAV, so that what the chain produced reaches the file unrounded. */
bool writeWav (const juce::File& file, const Audio& audio, juce::String& error);

/** One channel's level over a span of samples. */
struct ChannelLevel
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    std::int64_t numSamples = 0;
    std::int64_t nonFinite = 0;

    double rms() const;
};

/** Accumulates levels block by block. [audio] `add` neither allocates nor locks once constructed. */
class LevelMeter
{
public:
    explicit LevelMeter (int numChannels = 2);
    void add (const juce::AudioBuffer<float>& block, int numSamples);
    const std::vector<ChannelLevel>& channels() const noexcept { return levels; }

private:
    std::vector<ChannelLevel> levels;
};

std::vector<ChannelLevel> measure (const juce::AudioBuffer<float>& audio);

/** Decibels relative to full scale; silence reads as -inf. */
double toDbfs (double linear);

/** True when both buffers hold the same channels, lengths and bit patterns. */
bool bitExact (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** The number of NaN or infinite samples. */
std::int64_t countNonFinite (const juce::AudioBuffer<float>& audio);

/** The largest absolute difference between two buffers of the same shape (infinite when the shapes differ). */
double maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

}
