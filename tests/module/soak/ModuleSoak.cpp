#include "BrowserProcess.h"
#include "ChildProcess.h"
#include "LinkEdits.h"
#include "ModuleRig.h"
#include "PluginModule.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

// The soak through the built module: a peer process killed at random moments while this one plays on, and the
// module's instances torn down with their timers pending. Seeded: --seed N replays the moments, --long runs the
// full count.

using namespace Brennick;
using namespace std::chrono_literals;

namespace
{
std::uint64_t seed = 0;
bool longRun = false;

/** How long a peer may take to load, join and pair before the soak gives up on it: a guard against a hang. */
constexpr auto patience = 15s;

juce::AudioBuffer<float> quietSine (int samples, std::int64_t start)
{
    juce::AudioBuffer<float> block (2, samples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            block.setSample (channel, i,
                             0.25f * static_cast<float> (std::sin (0.13 * static_cast<double> (start + i) +
                                                                   static_cast<double> (channel))));
    return block;
}

/** A gain that the peer's edit really changes. A fresh peer holds 0 dB until it pairs and the survivor's gain after:
    an edit to either changes nothing there, publishes nothing, and the pair rightly keeps the survivor's gain. */
float peerEdit (std::mt19937_64& random, float survivorValue)
{
    for (;;)
    {
        const float value = ModuleLink::normalisedDb (static_cast<float> (random() % 401) * 0.1f - 20.0f);
        if (! ModuleLink::shows (value, ModuleLink::normalisedDb (0.0f)) && ! ModuleLink::shows (value, survivorValue))
            return value;
    }
}

/** Plays one block on the survivor and runs its message loop for about a block's time; false when the output is
    not finite or louder than its gains could make it. */
bool playOn (juce::AudioPluginInstance& survivor, std::int64_t& position)
{
    auto block = quietSine (ModuleRig::playSettings.blockSize, position);
    position += block.getNumSamples();
    juce::MidiBuffer midi;
    survivor.processBlock (block, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    constexpr float largest = 0.25f * 2.0f * 15849.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (const float sample = block.getSample (channel, i);
                ! std::isfinite (sample) || std::abs (sample) > largest)
                return false;
    return true;
}
}

TEST (ModuleSoak, APeerKilledAtRandomMomentsLeavesASaneSurvivorThatPairsWithTheNextPeer)
{
    std::mt19937_64 random (seed ^ 0x6b696c6c73ull);
    const int kills = longRun ? 200 : 10;
    auto survivor = ModuleRig::playingInstance();
    auto* gain = TrackHost::findParameter (*survivor, "gainInL");
    ASSERT_NE (gain, nullptr);
    std::int64_t position = 0;
    const auto started = std::chrono::steady_clock::now();
    int paired = 0;

    for (int kill = 0; kill < kills; ++kill)
    {
        SCOPED_TRACE ("kill " + std::to_string (kill));
        ChildProcess peer ("brnnck_module_peer");
        const bool early = random() % 4 == 0;
        if (! early)
        {
            // The peer pairs: an edit of its own shows on the survivor.
            const float value = peerEdit (random, gain->getValue());
            ASSERT_EQ (peer.ask ("set gainInL " + std::to_string (value)), "ok");
            const auto deadline = std::chrono::steady_clock::now() + patience;
            while (! ModuleLink::shows (gain->getValue(), value) && std::chrono::steady_clock::now() < deadline)
                ASSERT_TRUE (playOn (*survivor, position));
            ASSERT_TRUE (ModuleLink::shows (gain->getValue(), value)) << "the new peer did not pair";
            ++paired;
        }
        // Killed at a random moment: while loading, joining, or playing paired.
        const auto moment = std::chrono::steady_clock::now() + std::chrono::milliseconds (random() % 400);
        while (std::chrono::steady_clock::now() < moment)
            ASSERT_TRUE (playOn (*survivor, position));
        peer.kill();
        for (int block = static_cast<int> (random() % 40); block > 0; --block)
            ASSERT_TRUE (playOn (*survivor, position));
    }
    survivor->releaseResources();
    std::printf ("module soak: %d kills, %d after pairing, %.1f s\n", kills, paired,
                 std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
}

TEST (ModuleSoak, InstancesTornDownWithTheirTimersPendingLeaveTheLoopRunning)
{
    std::mt19937_64 random (seed ^ 0x74696d65ull);
    const int rounds = longRun ? 200 : 20;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        juce::String error;
        auto module = TrackHost::PluginModule::open (juce::File (BRNNCK_BUILT_VST3), error);
        ASSERT_NE (module, nullptr) << error;
        auto instance = random() % 3 == 0 ? module->createInstance (ModuleRig::playSettings, error)
                                          : module->createPlayingInstance (ModuleRig::playSettings, error);
        ASSERT_NE (instance, nullptr) << error;
        std::int64_t position = 0;
        for (int block = static_cast<int> (random() % 10); block > 0; --block)
            ASSERT_TRUE (playOn (*instance, position));
        // An edit posts work to the message thread; the instance and the module go before it runs.
        if (auto* parameter = TrackHost::findParameter (*instance, "gainInR"))
            parameter->setValueNotifyingHost (static_cast<float> (random() % 1000) / 1000.0f);
        instance.reset();
        module.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (random() % 150));
    }
}

TEST (ModuleSoak, EditorsOpenAndCloseWhilePlaybackRunsOnItsOwnThread)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: the editor's web view needs one";
    std::mt19937_64 random (seed ^ 0x65646974ull);
    auto instance = ModuleRig::playingInstance();
    std::atomic<bool> stop{false};
    std::atomic<bool> sane{true};
    // The host's audio thread plays on without pause while the editors come and go.
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            for (std::int64_t position = 0; ! stop.load(); position += ModuleRig::playSettings.blockSize)
            {
                auto block = quietSine (ModuleRig::playSettings.blockSize, position);
                instance->processBlock (block, midi);
                for (int channel = 0; channel < 2; ++channel)
                    if (! std::isfinite (block.getSample (channel, 0)))
                        sane = false;
            }
        });
    const int openings = longRun ? 100 : 10;
    for (int opening = 0; opening < openings; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (static_cast<int> (50 + random() % 500));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE (sane.load());
    instance->releaseResources();
}

namespace
{
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}

void takeOwnArguments (int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::stoull (argv[++i]);
        else if (std::strcmp (argv[i], "--long") == 0)
            longRun = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}
}

int main (int argc, char** argv)
{
    auto** arguments = const_cast<const char**> (argv);
    if (const auto browserExit = TrackHost::runBrowserProcessIfAsked (argc, arguments, &noApplication))
        return *browserExit;
    takeOwnArguments (argc, argv);
    if (seed == 0)
        seed = (static_cast<std::uint64_t> (std::random_device{}()) << 32) ^ std::random_device{}();
    std::printf ("module soak seed %llu (--seed %llu replays it)\n", static_cast<unsigned long long> (seed),
                 static_cast<unsigned long long> (seed));

    // A scratch home and a group namespace of this run's own.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("brnnck-module-soak", "", false);
    home.createDirectory();
    for (const auto* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        setenv (variable, home.getFullPathName().toRawUTF8(), 1);
    setenv ("BRENNICK_TEST_IPC_NAMESPACE", ("brnnck_module_soak_" + std::to_string (getpid())).c_str(), 1);

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
