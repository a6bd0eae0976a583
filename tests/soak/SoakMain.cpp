#include "Soak.h"

#include "rig/IpcNamespace.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace
{
std::uint64_t seed = 0;
bool longMode = false;

std::uint64_t mixed (std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

/** Takes --seed N and --long out of the arguments; the rest is the test framework's. */
void takeOwnArguments (int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::stoull (argv[++i]);
        else if (std::strcmp (argv[i], "--long") == 0)
            longMode = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}
}

namespace Brennick::Soak
{
std::uint64_t runSeed()
{
    return seed;
}

std::uint64_t seedFor (std::string_view scenario)
{
    std::uint64_t value = seed;
    for (const char character : scenario)
        value = mixed (value ^ static_cast<unsigned char> (character));
    return value != 0 ? value : 1;
}

bool longRun()
{
    return longMode;
}
}

// The soak runs in a scratch home and a group namespace of its own, with the framework's message manager on the
// main thread, as the unit tests do.
int main (int argc, char** argv)
{
    takeOwnArguments (argc, argv);
    if (seed == 0)
        seed = (static_cast<std::uint64_t> (std::random_device{}()) << 32) ^ std::random_device{}();
    std::printf ("soak seed %llu (--seed %llu replays it), %s run\n", static_cast<unsigned long long> (seed),
                 static_cast<unsigned long long> (seed), longMode ? "long" : "short");
    std::fflush (stdout);

    testing::InitGoogleTest (&argc, argv);
    const ScratchHome home;
    const ScopedIpcNamespace groups;
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
