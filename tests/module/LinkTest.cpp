#include "Chain.h"
#include "ChildProcess.h"
#include "LinkEdits.h"
#include "ModuleRig.h"
#include "PluginModule.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

using namespace Brennick;
using namespace std::chrono_literals;

namespace
{
/** How long a value may take to reach the other end before the test gives up: the link needs tens of
    milliseconds, so this is only a guard against a hang, never a wait. */
constexpr auto patience = 10s;

/** Gives the groups the instances join in this test a namespace of their own, and restores the run's afterwards. */
class GroupNamespace
{
public:
    GroupNamespace()
    {
        if (const auto* value = std::getenv (variable))
            saved = value;
        static int serial = 0;
        setTestEnvironment (variable, "brnnck_module_link_" + std::to_string (currentTestProcessId()) + "_" +
                                          std::to_string (serial++));
    }
    ~GroupNamespace() { setTestEnvironment (variable, saved.value_or ("")); }

private:
    static constexpr const char* variable = "BRENNICK_TEST_IPC_NAMESPACE";
    std::optional<std::string> saved = std::nullopt;
};

/** One end of the pair as the test reaches it. */
struct End
{
    std::function<void (const juce::String& id, float normalised)> set;
    std::function<float (const juce::String& id)> get;
};

/** Runs every edit on its end and waits, while `keepPlaying` runs, until the other end shows all it should. */
void expectEveryEditShowsOnTheOtherEnd (End (&ends)[2], const std::function<void()>& keepPlaying)
{
    for (const auto& edit : ModuleLink::everyKindOfEdit())
    {
        SCOPED_TRACE (edit.id.toStdString() + " set on end " + std::to_string (edit.end));
        ends[edit.end].set (edit.id, edit.normalised);
        auto& other = ends[1 - edit.end];
        const auto allShown = [&]
        {
            for (const auto& [id, value] : edit.shown)
                if (! ModuleLink::shows (other.get (id), value))
                    return false;
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (! allShown() && std::chrono::steady_clock::now() < deadline)
            keepPlaying();
        for (const auto& [id, value] : edit.shown)
            EXPECT_NEAR (other.get (id), value, 2.0e-4f) << id;
        // The end that set it still holds it: nothing came back to undo it.
        EXPECT_NEAR (ends[edit.end].get (edit.id), edit.normalised, 2.0e-4f);
    }
}

float normalisedOf (juce::AudioPluginInstance& instance, const juce::String& id)
{
    auto* parameter = TrackHost::findParameter (instance, id);
    return parameter != nullptr ? parameter->getValue() : -1.0f;
}

void setOn (juce::AudioPluginInstance& instance, const juce::String& id, float normalised)
{
    auto* parameter = TrackHost::findParameter (instance, id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}
}

TEST (ModuleLink, TwoInstancesInOneProcessJoinByThemselvesAndShowEveryEditOfTheOther)
{
    const GroupNamespace groups;
    auto first = ModuleRig::playingInstance();
    auto second = ModuleRig::playingInstance();

    juce::AudioBuffer<float> block (2, ModuleRig::playSettings.blockSize);
    juce::MidiBuffer midi;
    // Both play a block, then the message loop runs the link's timers for about a block's time.
    const auto keepPlaying = [&]
    {
        for (auto* instance : {first.get(), second.get()})
        {
            block.clear();
            instance->processBlock (block, midi);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };

    End ends[2];
    for (int end = 0; end < 2; ++end)
    {
        auto& instance = end == 0 ? *first : *second;
        ends[end].set = [&instance] (const juce::String& id, float value) { setOn (instance, id, value); };
        ends[end].get = [&instance] (const juce::String& id) { return normalisedOf (instance, id); };
    }
    expectEveryEditShowsOnTheOtherEnd (ends, keepPlaying);

    for (auto* instance : {first.get(), second.get()})
        instance->releaseResources();
}

TEST (ModuleLink, TwoInstancesInTwoProcessesJoinByThemselvesAndShowEveryEditOfTheOther)
{
    const GroupNamespace groups;
    ChildProcess peers[] = {ChildProcess ("brnnck_module_peer"), ChildProcess ("brnnck_module_peer")};
    for (auto& peer : peers)
        ASSERT_NE (peer.ask ("get gainInL"), "") << "the peer loaded the module";

    End ends[2];
    for (int end = 0; end < 2; ++end)
    {
        auto& peer = peers[end];
        ends[end].set = [&peer] (const juce::String& id, float value)
        { ASSERT_EQ (peer.ask (("set " + id + " " + juce::String (value, 6)).toStdString()), "ok"); };
        ends[end].get = [&peer] (const juce::String& id)
        { return juce::String (peer.ask (("get " + id).toStdString())).getFloatValue(); };
    }
    // The peers play and run their loops by themselves; every question waits for the end of a block of theirs.
    expectEveryEditShowsOnTheOtherEnd (ends, [] {});

    for (auto& peer : peers)
        peer.tell ("quit");
    for (auto& peer : peers)
        peer.waitForExit();
}

// The point of the pair: on a track, the second end takes away exactly the gain the first adds.
TEST (ModuleLink, TheSecondEndOfATrackTakesAwayTheGainTheFirstAdds)
{
    const GroupNamespace groups;
    juce::String error;
    const auto track = TrackHost::Track::create (ModuleRig::module(), ModuleRig::playSettings, 0, error);
    ASSERT_NE (track, nullptr) << error;
    setOn (track->first(), "gainInL", ModuleLink::normalisedDb (6.0f));
    setOn (track->first(), "gainInS", ModuleLink::normalisedDb (-3.5f));
    const auto paired = [&]
    {
        return ModuleLink::shows (normalisedOf (track->second(), "gainOutL"), ModuleLink::normalisedDb (-6.0f)) &&
               ModuleLink::shows (normalisedOf (track->second(), "gainOutS"), ModuleLink::normalisedDb (3.5f));
    };
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (! paired() && std::chrono::steady_clock::now() < deadline)
        track->settle (5ms);
    ASSERT_TRUE (paired()) << "the second end never showed the first end's gains";

    // Quiet enough that the saturator between them stays linear to well within the bound.
    const auto input = TrackHost::makeNoise (-60.0, static_cast<int> (ModuleRig::playSettings.sampleRate));
    const auto rendering = track->play (input);
    const int half = input.getNumSamples() / 2;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = half; i < input.getNumSamples(); ++i)
            ASSERT_NEAR (rendering.output.getSample (channel, i), input.getSample (channel, i), 1.0e-6f)
                << "channel " << channel << " sample " << i;
}
