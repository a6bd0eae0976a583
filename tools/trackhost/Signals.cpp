/*
 * Generates and loads test signals, writes results and measures them. Signals are made or read as
 * stereo float buffers, and a mono file is spread over both channels. Levels are accumulated per
 * channel by LevelMeter, which measure() and countNonFinite() build on, and stay linear until
 * toDbfs() converts them. The comparisons work on whole buffers and treat a difference in shape as
 * a mismatch.
 */
#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Brennick::TrackHost
{

namespace
{
constexpr int stereo = 2;
constexpr int floatBits = 32;

// Amplitude ratio, so -20 dBFS gives 0.1 and 0 dBFS gives 1.
float fromDbfs (double dbfs)
{
    return static_cast<float> (std::pow (10.0, dbfs / 20.0));
}
}

juce::AudioBuffer<float> makeSine (double frequencyHz, double peakDbfs, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> audio (stereo, numSamples);
    const auto peak = fromDbfs (peakDbfs);
    // 1000 Hz at 48000 Hz advances about 0.131 radians a sample, one cycle in 48 samples.
    const auto radiansPerSample = juce::MathConstants<double>::twoPi * frequencyHz / sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        // The phase is computed from the index instead of being summed up, so rounding errors do
        // not build up over a long signal.
        const auto sample = peak * static_cast<float> (std::sin (radiansPerSample * i));
        for (int channel = 0; channel < stereo; ++channel)
            audio.setSample (channel, i, sample);
    }
    return audio;
}

juce::AudioBuffer<float> makeNoise (double peakDbfs, int numSamples, std::int64_t seed)
{
    juce::AudioBuffer<float> audio (stereo, numSamples);
    juce::Random random (seed);
    const auto peak = fromDbfs (peakDbfs);
    // One generator fills the left channel and then the right, so the two differ, while the same
    // seed repeats the same buffer. nextFloat() lies in [0, 1), which is stretched to [-1, 1)
    // before scaling by the peak.
    for (int channel = 0; channel < stereo; ++channel)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (channel, i, peak * (2.0f * random.nextFloat() - 1.0f));
    return audio;
}

std::optional<Audio> readWav (const juce::File& file, juce::String& error)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + " as WAV";
        return std::nullopt;
    }
    // Buffer lengths are int, so a longer file could not be cast below. At 48000 Hz the limit is
    // over 12 hours.
    constexpr juce::int64 longestPlayable = std::numeric_limits<int>::max();
    if (reader->lengthInSamples > longestPlayable || reader->numChannels == 0)
    {
        error = file.getFullPathName() + " is empty or too long to play";
        return std::nullopt;
    }

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    const auto length = static_cast<int> (reader->lengthInSamples);
    audio.samples.setSize (stereo, length);
    // A six-channel file gives 2 here, and only its first two channels are used.
    const auto fileChannels = static_cast<int> (juce::jmin (reader->numChannels, static_cast<unsigned int> (stereo)));
    reader->read (&audio.samples, 0, length, 0, true, fileChannels > 1);
    if (fileChannels == 1)
        audio.samples.copyFrom (1, 0, audio.samples, 0, 0, length);
    return audio;
}

bool writeWav (const juce::File& file, const Audio& audio, juce::String& error)
{
    // JUCE's file output stream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), audio.sampleRate, static_cast<unsigned int> (audio.samples.getNumChannels()), floatBits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write WAV at " + juce::String (audio.sampleRate) + " Hz";
        return false;
    }
    // The writer owns the stream only once it has been created. Releasing earlier would leak the
    // stream on the error path above; not releasing would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.samples.getNumSamples());
}

// An empty channel reports 0 instead of dividing by zero.
double ChannelLevel::rms() const
{
    return numSamples == 0 ? 0.0 : std::sqrt (sumOfSquares / static_cast<double> (numSamples));
}

LevelMeter::LevelMeter (int numChannels)
    : levels (static_cast<std::size_t> (numChannels))
{
}

// Adds to the running totals, so a signal fed in blocks measures the same as in one piece, apart
// from rounding. `numSamples` may be less than the block holds but not more. Channels beyond those
// the meter was made for are ignored.
void LevelMeter::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto numChannels = juce::jmin (block.getNumChannels(), static_cast<int> (levels.size()));
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& level = levels[static_cast<std::size_t> (channel)];
        const auto* samples = block.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto sample = samples[i];
            if (! std::isfinite (sample))
            {
                // Counted apart, because one NaN would spoil the sum for good. Such a sample still
                // counts towards the length and so weighs as silence in the RMS.
                ++level.nonFinite;
                continue;
            }
            level.peak = std::max (level.peak, std::abs (sample));
            level.sumOfSquares += static_cast<double> (sample) * sample;
        }
        level.numSamples += numSamples;
    }
}

std::vector<ChannelLevel> measure (const juce::AudioBuffer<float>& audio)
{
    LevelMeter meter (audio.getNumChannels());
    meter.add (audio, audio.getNumSamples());
    return meter.channels();
}

double toDbfs (double linear)
{
    // 0.5 gives about -6.02. Zero has no logarithm and gives minus infinity.
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

bool bitExact (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // Comparing bytes is stricter than ==: 0.0 and -0.0 differ, while NaNs with the same bits
    // match.
    const auto bytes = static_cast<std::size_t> (a.getNumSamples()) * sizeof (float);
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), bytes) != 0)
            return false;
    return true;
}

std::int64_t countNonFinite (const juce::AudioBuffer<float>& audio)
{
    std::int64_t count = 0;
    for (const auto& level : measure (audio))
        count += level.nonFinite;
    return count;
}

// Infinity stands for "not comparable", so a check against any finite tolerance fails.
double maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto difference = std::abs (static_cast<double> (a.getSample (channel, i)) -
                                              static_cast<double> (b.getSample (channel, i)));
            // std::max would drop a NaN and hide it. Two equal infinities also end here, as their
            // difference is NaN.
            if (std::isnan (difference))
                return std::numeric_limits<double>::infinity();
            largest = std::max (largest, difference);
        }
    return largest;
}

}
