/*
 * Drives real plug-in editors, with their web views on the desktop, while the instances behind
 * them process audio on a second thread. A test builds its playing instances first and then opens
 * editors on them from the test thread, so the editors are destroyed before the processors they
 * refer to. Page loading, script answers and clean-up all arrive as messages, so tests wait by
 * pumping the message loop until a condition holds or a limit passes. Leaks are judged by
 * comparing this process's descriptor and child counts, read from /proc, before and after.
 */
#include "editor/BrennickWrapperAudioProcessorEditor.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using Brennick::Testing::pumpMessagesUntil;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** The instances of a pair, prepared and played in real time on a thread of their own while they live. */
class PlayingInstances
{
public:
    explicit PlayingInstances (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& processor = *instances.emplace_back (std::make_unique<BrennickWrapperAudioProcessor>());
            processor.setPreferredIpcRole (i == 0 ? Brennick::LinkRole::in : Brennick::LinkRole::out);
            processor.applyIpcGroup (1, false);
            processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
        }
        // The thread starts only once each instance is prepared and the vector has stopped
        // growing, so play() can walk it without a lock.
        audio = std::thread ([this] { play(); });
    }

    ~PlayingInstances()
    {
        // play() reads the flag once per block, so the join waits for the block in progress to
        // finish. Resources are released only after the join, when processBlock can no longer be
        // running.
        stopping = true;
        audio.join();
        for (auto& processor : instances)
            processor->releaseResources();
    }

    BrennickWrapperAudioProcessor& operator[] (int i) { return *instances[static_cast<std::size_t> (i)]; }

private:
    void play()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        // The running block number keeps the sine continuous across blocks: block 0 ends at sample
        // 255 and block 1 starts at 1 * 256 + 0 = 256.
        for (std::int64_t block = 0; ! stopping; ++block)
        {
            // The buffer is filled anew for each block because the instances process it in place.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, 0.2f * std::sin (0.03f * static_cast<float> (block * blockSize + i)));
            // The instances share one buffer in index order, so the second receives what the first
            // made of the signal.
            for (auto& processor : instances)
                processor->processBlock (buffer, midi);
            // One block lasts 256 / 48000 s, about 5333 microseconds. Adding this to an absolute
            // deadline keeps processing time from stretching the period; after a late block the
            // sleep is shorter or absent until the thread has caught up.
            next += std::chrono::microseconds (5333);
            std::this_thread::sleep_until (next);
        }
    }

    std::vector<std::unique_ptr<BrennickWrapperAudioProcessor>> instances;
    std::atomic<bool> stopping{false};
    std::thread audio;
};

/** The editor as a host shows it: on the desktop, visible. */
std::unique_ptr<BrennickWrapperAudioProcessorEditor> openEditor (BrennickWrapperAudioProcessor& processor)
{
    // The cast gives null when no editor of this type was created, and that null goes back to the
    // caller.
    std::unique_ptr<BrennickWrapperAudioProcessorEditor> editor (
        dynamic_cast<BrennickWrapperAudioProcessorEditor*> (processor.createEditor()));
    if (editor != nullptr)
    {
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }
    return editor;
}

/** The page loaded, took its full state and said so. */
bool pageAcknowledged (BrennickWrapperAudioProcessorEditor& editor, std::chrono::milliseconds limit = 20s)
{
    return pumpMessagesUntil ([&] { return editor.getBridge()->getAcknowledgedRevision() > 0; }, limit);
}

int openDescriptors()
{
    int count = 0;
    // The directory iterator's own descriptor is counted too. It is there in each call, so two
    // counts can still be compared.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++count;
    return count;
}

/** The live processes whose parent is this one. */
std::vector<int> childProcesses()
{
    std::vector<int> children;
    const auto self = std::to_string (getpid());
    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        std::ifstream stat (entry.path() / "stat");
        std::string pid, name, state, parent;
        // Entries that are not processes, and processes that ended during the walk, yield no four
        // fields and are skipped.
        if (! (stat >> pid >> name >> state >> parent))
            continue;
        // A child that has exited but has not been reaped still has an entry, in state Z, and does
        // not count as live.
        if (parent == self && state != "Z")
            children.push_back (std::stoi (pid));
    }
    return children;
}

/** How long an editor takes from its creation to the revealed faceplate, in milliseconds; -1 when it never shows.
    The page drops the starting mark from its root element when it reveals the faceplate; the test asks it, one
    question at a time, until it has. */
double millisecondsToReveal (BrennickWrapperAudioProcessor& processor)
{
    const auto start = std::chrono::steady_clock::now();
    auto editor = openEditor (processor);
    if (editor == nullptr)
        return -1.0;
    // A typical run goes none, asking, starting, asking, revealed. Only asking holds back the next
    // question.
    enum Answer
    {
        none,
        asking,
        starting,
        revealed
    };
    // Shared with the script callback by value, so an answer that arrives after this function has
    // given up still has somewhere to write.
    auto answer = std::make_shared<std::atomic<int>> (none);
    const bool shown = pumpMessagesUntil (
        [&]
        {
            if (answer->load() == revealed)
                return true;
            if (answer->load() != asking)
            {
                // Set before the call, so that an answer delivered at once is not overwritten.
                answer->store (asking);
                editor->getWebView()->evaluateJavascript (
                    "document.documentElement.classList.contains('brnnck-starting') ? 0 : 1",
                    [answer] (juce::WebBrowserComponent::EvaluationResult result)
                    {
                        // A failed evaluation has no result and counts as still starting, so the
                        // question is asked again.
                        const auto* value = result.getResult();
                        answer->store (value != nullptr && static_cast<int> (*value) == 1 ? revealed : starting);
                    });
            }
            return false;
        },
        20s);
    if (! shown)
        return -1.0;
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void settle()
{
    // The condition never holds, so messages are pumped for the full 1.5 seconds and pending
    // closings can finish.
    pumpMessagesUntil ([] { return false; }, 1500ms);
}
}

TEST (EditorWindow, TheWebViewLoadsTheEmbeddedPageTakesTheFullStateAndAcknowledgesIt)
{
    PlayingInstances pair (1);
    auto editor = openEditor (pair[0]);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (pair[0].openEditors().load(), 1);
    EXPECT_EQ (editor->getWidth(), 1266);
    EXPECT_EQ (editor->getHeight(), 366);
    EXPECT_TRUE (pageAcknowledged (*editor));
    editor.reset();
    EXPECT_EQ (pair[0].openEditors().load(), 0);
}

TEST (EditorWindow, TheFaceplateIsRevealedAfterTheEditorOpensAndTheTimeIsReported)
{
    PlayingInstances pair (2);
    // The first view in a process also starts the browser's shared parts; later ones find them running.
    const auto first = millisecondsToReveal (pair[0]);
    ASSERT_GT (first, 0.0) << "the faceplate was never revealed";
    std::vector<double> later;
    for (int round = 0; round < 5; ++round)
    {
        // Rounds 0, 2 and 4 open on the first instance, 1 and 3 on the second. With five sorted
        // times, index 2 is the median.
        later.push_back (millisecondsToReveal (pair[round % 2]));
        ASSERT_GT (later.back(), 0.0) << "the faceplate was never revealed in round " << round;
    }
    std::sort (later.begin(), later.end());
    std::printf ("editor opened to faceplate revealed: first %.0f ms, then median %.0f ms\n", first, later[2]);
    RecordProperty ("firstRevealMilliseconds", static_cast<int> (first));
    RecordProperty ("medianRevealMilliseconds", static_cast<int> (later[2]));
}

TEST (EditorWindow, TwoEditorsRunAtOnce)
{
    PlayingInstances pair (2);
    auto first = openEditor (pair[0]);
    auto second = openEditor (pair[1]);
    // A second editor on the same instance: the open count is per instance, so pair[0] reports 2
    // while pair[1] has its own.
    auto again = openEditor (pair[0]);
    EXPECT_EQ (pair[0].openEditors().load(), 2);
    EXPECT_TRUE (pageAcknowledged (*first));
    EXPECT_TRUE (pageAcknowledged (*second));
    EXPECT_TRUE (pageAcknowledged (*again));
}

TEST (EditorWindow, FiftyOpeningsAndClosingsDuringPlaybackLeaveNoDescriptorOrProcess)
{
    PlayingInstances pair (2);
    {
        // The first view starts the browser's shared parts; they stay for the process.
        auto warm = openEditor (pair[0]);
        ASSERT_TRUE (pageAcknowledged (*warm));
    }
    settle();
    // The baseline is taken after the warm-up editor has closed and settled, so it holds only what
    // outlives an editor.
    const auto descriptors = openDescriptors();
    const auto children = childProcesses().size();

    for (int round = 0; round < 50; ++round)
    {
        auto editor = openEditor (pair[round % 2]);
        ASSERT_NE (editor, nullptr);
        // Some close at once, before their page has even loaded.
        if (round % 3 != 0)
        {
            EXPECT_TRUE (pageAcknowledged (*editor)) << round;
        }
    }
    settle();
    EXPECT_LE (openDescriptors(), descriptors);
    EXPECT_LE (childProcesses().size(), children);
    EXPECT_EQ (pair[0].openEditors().load() + pair[1].openEditors().load(), 0);
}

TEST (EditorWindow, KillingTheBrowserProcessCrashesNothing)
{
    PlayingInstances pair (1);
    auto editor = openEditor (pair[0]);
    ASSERT_TRUE (pageAcknowledged (*editor));
    for (const auto child : childProcesses())
        kill (child, SIGKILL);
    settle();
    // Pushes state to a page whose process is gone; the test asks only that this and the closing
    // after it do not crash.
    editor->getBridge()->pushFullState ("after the browser died", false);
    settle();
    editor.reset();

    auto reopened = openEditor (pair[0]);
    EXPECT_TRUE (pageAcknowledged (*reopened));
}

TEST (EditorWindow, AChooserReplacedByAnotherIsAnsweredAsCancelled)
{
    PlayingInstances pair (1);
    auto editor = openEditor (pair[0]);
    ASSERT_TRUE (pageAcknowledged (*editor));
    const auto& natives = editor->getBridge()->nativeFunctions();
    const auto save = std::find_if (natives.begin(), natives.end(),
                                    [] (const auto& entry) { return entry.name == "menuSavePresetAs"; });
    ASSERT_NE (save, natives.end());

    std::vector<juce::var> answers;
    save->function ({}, [&] (const juce::var& answer) { answers.push_back (answer); });
    EXPECT_TRUE (answers.empty()) << "the chooser answers when it closes";
    save->function ({}, [&] (const juce::var& answer) { answers.push_back (answer); });
    // No messages are pumped between the two calls, so the first request must be answered from
    // within the second. The one answer belongs to the first chooser; the second is still open.
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_FALSE (answers[0]["ok"]);
    EXPECT_TRUE (answers[0]["cancelled"]);
    EXPECT_FALSE (answers[0].hasProperty ("error"));
    settle();
    // Closing with the second chooser open neither answers it nor runs its callback on the gone bridge.
    editor.reset();
    settle();
    EXPECT_EQ (answers.size(), 1u);
}
