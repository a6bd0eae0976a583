#include "ChildProcess.h"
#include "LinkEdits.h"
#include "ModuleRig.h"
#include "Signals.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

// windows.h first: the shell header builds on it.
#include <windows.h>

#include <shlobj.h>

using namespace Brennick;
using namespace std::chrono_literals;

namespace
{
/** Only a guard against a hang: the link needs tens of milliseconds. */
constexpr auto patience = 10s;
constexpr const char* namespaceVariable = "BRENNICK_TEST_IPC_NAMESPACE";

/** Sets the group namespace for the life of the object (an empty one: the names a user's instances meet under),
    and restores the run's afterwards. */
class ScopedGroupNamespace
{
public:
    explicit ScopedGroupNamespace (const std::string& name)
    {
        if (const auto* value = std::getenv (namespaceVariable))
            saved = value;
        setTestEnvironment (namespaceVariable, name);
    }
    ~ScopedGroupNamespace() { setTestEnvironment (namespaceVariable, saved.value_or ("")); }

private:
    std::optional<std::string> saved = std::nullopt;
};

std::string freshNamespace()
{
    static int serial = 0;
    return "brnnck_windows_" + std::to_string (currentTestProcessId()) + "_" + std::to_string (serial++);
}

/** Runs `step` until `done` holds or patience runs out; whether it holds. */
template <typename Step, typename Done> bool keepGoingUntil (Step&& step, Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (! done() && std::chrono::steady_clock::now() < deadline)
        step();
    return done();
}

bool mappingExists (const wchar_t* name)
{
    const HANDLE mapping = OpenFileMappingW (FILE_MAP_READ, FALSE, name);
    if (mapping == nullptr)
        return false;
    CloseHandle (mapping);
    return true;
}

juce::File roamingFolder()
{
    wchar_t folder[MAX_PATH] = {};
    if (! SHGetSpecialFolderPathW (nullptr, folder, CSIDL_APPDATA, FALSE))
        return {};
    return juce::File (juce::String (folder));
}

void setNormalised (juce::AudioPluginInstance& instance, const char* id, float value)
{
    auto* parameter = TrackHost::findParameter (instance, id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

float normalisedOf (juce::AudioPluginInstance& instance, const char* id)
{
    auto* parameter = TrackHost::findParameter (instance, id);
    return parameter != nullptr ? parameter->getValue() : -1.0f;
}

float askedValue (ChildProcess& peer, const char* id)
{
    const auto answer = peer.ask (std::string ("get ") + id);
    return answer.empty() ? -1.0f : std::stof (answer);
}
}

// Two instances of one host meet in group A's block under the name a user's instances use, and give it up when
// both have gone.
TEST (WindowsLink, TwoInstancesMeetInTheLocalBlockOfGroupAAndGiveItUpWhenBothHaveGone)
{
    const ScopedGroupNamespace userNames ("");
    ASSERT_FALSE (mappingExists (L"Local\\brennick_ipc_A.bin")) << "another process holds group A";
    auto first = ModuleRig::playingInstance();
    auto second = ModuleRig::playingInstance();

    juce::AudioBuffer<float> block (2, ModuleRig::playSettings.blockSize);
    juce::MidiBuffer midi;
    const auto keepPlaying = [&]
    {
        for (auto* instance : {first.get(), second.get()})
        {
            block.clear();
            instance->processBlock (block, midi);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };
    setNormalised (*first, "gainInL", ModuleLink::normalisedDb (6.0f));
    EXPECT_TRUE (keepGoingUntil (
        keepPlaying,
        [&] { return ModuleLink::shows (normalisedOf (*second, "gainOutL"), ModuleLink::normalisedDb (-6.0f)); }))
        << "the second instance never showed the first one's gain";
    EXPECT_TRUE (mappingExists (L"Local\\brennick_ipc_A.bin"));

    for (auto* instance : {first.get(), second.get()})
        instance->releaseResources();
    first.reset();
    second.reset();
    EXPECT_FALSE (mappingExists (L"Local\\brennick_ipc_A.bin")) << "the block outlived both instances";
}

// A peer that is killed mid-session takes nothing down with it: the end left behind plays on and pairs with the
// next instance to join.
TEST (WindowsLink, AnEndWhosePeerIsKilledPlaysOnAndPairsWithTheNextOne)
{
    const ScopedGroupNamespace groups (freshNamespace());
    ChildProcess survivor ("brnnck_module_peer");
    std::optional<ChildProcess> peer;
    peer.emplace ("brnnck_module_peer");
    const auto pairsWith = [&survivor] (ChildProcess& other, float decibels)
    {
        EXPECT_EQ (survivor.ask ("set gainInL " + std::to_string (ModuleLink::normalisedDb (decibels))), "ok");
        return keepGoingUntil (
            [] {},
            [&] { return ModuleLink::shows (askedValue (other, "gainOutL"), ModuleLink::normalisedDb (-decibels)); });
    };
    ASSERT_TRUE (pairsWith (*peer, 6.0f)) << "the first two never paired";

    peer->kill();
    peer.reset();
    ASSERT_NE (survivor.ask ("get gainInL"), "") << "the survivor went down with its peer";

    ChildProcess next ("brnnck_module_peer");
    EXPECT_TRUE (pairsWith (next, -9.0f)) << "the survivor never paired again";
    EXPECT_NE (survivor.ask ("get gainInL"), "");

    for (auto* process : {&survivor, &next})
        process->tell ("quit");
    for (auto* process : {&survivor, &next})
        process->waitForExit();
}

// The support log of a hosted instance is written under the user's roaming application-data folder.
TEST (WindowsFolders, AHostedInstanceLogsUnderTheRoamingApplicationDataFolder)
{
    const auto roaming = roamingFolder();
    ASSERT_TRUE (roaming.getFullPathName().endsWithIgnoreCase ("AppData\\Roaming")) << roaming.getFullPathName();
    const auto log = roaming.getChildFile ("BrennickWrapper\\logs\\support.log");
    const auto before = log.existsAsFile() ? log.getSize() : 0;

    auto instance = ModuleRig::playingInstance();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    instance.reset();
    EXPECT_GT (log.getSize(), before) << log.getFullPathName();
}

// A host opens the editor in a window of its own and closes it again, with the instance playing on.
TEST (WindowsEditor, OpensInAHostWindowAndClosesAgain)
{
    auto instance = ModuleRig::playingInstance();
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->hasEditor() ? instance->createEditorIfNeeded()
                                                                              : nullptr);
    if (editor == nullptr)
        GTEST_SKIP() << "the module offers no editor window yet";

    {
        juce::DocumentWindow window ("brnnck", juce::Colours::black, juce::DocumentWindow::closeButton);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        EXPECT_TRUE (editor->isShowing());
        EXPECT_GT (editor->getWidth(), 0);
        EXPECT_GT (editor->getHeight(), 0);
        window.clearContentComponent();
    }
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    juce::AudioBuffer<float> block (2, ModuleRig::playSettings.blockSize);
    juce::MidiBuffer midi;
    block.clear();
    instance->processBlock (block, midi);
    EXPECT_EQ (TrackHost::countNonFinite (block), 0);
}
