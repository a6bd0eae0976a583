#include "PlayingPairs.h"
#include "rig/MessageQueue.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

/* Plays one case of the benchmark for a fixed number of blocks, collecting only inside the measured ends' blocks:
   run under `valgrind --tool=callgrind --collect-atstart=no`, the instruction count divided by the blocks printed
   is a figure that does not move with the machine's load. */

namespace
{
constexpr float steadyStageDb = 3.0f;
constexpr float rampHighDb = 9.0f, rampLowDb = -3.0f;
/** Played before counting: a second of audio fills the meters' windows, so the count is of the blocks a host plays
    for good, not of the first ones. */
constexpr double warmUpSeconds = 1.0;
constexpr double sampleRate = 48000.0;

struct Case
{
    const char* name;
    int pairs;
    int blockSize;
    bool ramping;
};

constexpr Case cases[] = {{"steady/512", 1, 512, false},
                          {"steady/64", 1, 64, false},
                          {"ramping/512", 1, 512, true},
                          {"26_pairs/512", 26, 512, false}};

int usage()
{
    std::fprintf (stderr, "usage: brnnck_block_instructions CASE in|out [BLOCKS]\ncases:");
    for (const auto& c : cases)
        std::fprintf (stderr, " %s", c.name);
    std::fprintf (stderr, "\n");
    return 2;
}
}

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const Case* chosen = nullptr;
    for (const auto& c : cases)
        if (std::strcmp (argv[1], c.name) == 0)
            chosen = &c;
    const int end = std::strcmp (argv[2], "in") == 0 ? 0 : std::strcmp (argv[2], "out") == 0 ? 1 : -1;
    const int blocks = argc > 3 ? std::atoi (argv[3]) : 200;
    if (chosen == nullptr || end < 0 || blocks < 1)
        return usage();

    const juce::ScopedJuceInitialiser_GUI framework;
    {
        PlayingPairs playing (chosen->pairs, chosen->blockSize, steadyStageDb);
        const int warmUpBlocks = static_cast<int> (std::ceil (warmUpSeconds * sampleRate / chosen->blockSize));
        for (int block = 0; block < warmUpBlocks; ++block)
            playing.playBlock();
        playing.countInstructionsOfEnd (end);
        for (int block = 0; block < blocks; ++block)
        {
            if (chosen->ramping)
                playing.setStageGains (block % 2 == 0 ? rampHighDb : rampLowDb);
            playing.playBlock();
        }
        playing.countInstructionsOfEnd (-1);
        std::printf ("%s %s: %d blocks of %d instances\n", chosen->name, argv[2], blocks, chosen->pairs);
    }
    dispatchPendingMessages();
    return 0;
}
