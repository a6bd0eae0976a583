#pragma once

#include <memory>
#include <stdexcept>

/** The yardstick: Debian's stereo trim and balance plug-in (LV2, package x42-plugins), hosted in this process, with
    its input and output meters switched on, as a DAW runs it with its window open.
    [audio] `process`; the rest on one thread. Throws `std::runtime_error` when the plug-in is not installed. */
class ReferenceTrim
{
public:
    ReferenceTrim (double sampleRate, float trimDb);
    ~ReferenceTrim();

    ReferenceTrim (const ReferenceTrim&) = delete;
    ReferenceTrim& operator= (const ReferenceTrim&) = delete;

    /** Runs one block in place on two channels. */
    void process (float* left, float* right, int numSamples) noexcept;

private:
    struct Host;
    std::unique_ptr<Host> host;
};
