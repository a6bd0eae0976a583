#include "bridge/AbStateAccess.h"
#include "bridge/PageRecorder.h"
#include "engine/Gain.h"
#include "parameters/ParameterIds.h"
#include "parameters/StateTreeWrites.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PairResidual.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"
#include "state/AbSnapshot.h"
#include "state/PresetManager.h"
#include "support/SupportLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>

using namespace Brennick;
using namespace Brennick::Testing;
using Brennick::Rig::PairRig;
using Brennick::Rig::residualDb;
using namespace std::chrono_literals;

namespace
{
/** A linked, playing pair, each end with the bridge an open editor would give it. */
struct AbPair
{
    ScratchHome home;
    PairRig rig;
    PageRecorder pages[2];
    std::unique_ptr<AbStateAccess> seats[2];
    std::unique_ptr<WebViewBridge> bridges[2];

    explicit AbPair (std::uint64_t seed = 0)
        : rig (PairRig::Options{.seed = seed})
    {
        rig.setAudioCapacity (static_cast<int> (rig.sampleRate()));
        rig.bringUpBothEnds();
        rig.step (500ms);
        openEditors();
    }
    ~AbPair()
    {
        for (int end = 0; end < 2; ++end)
            closeEditor (end);
    }

    void openEditors()
    {
        for (int end = 0; end < 2; ++end)
            if (rig.exists (end) && bridges[end] == nullptr)
            {
                auto& processor = rig.processor (end);
                seats[end] =
                    std::make_unique<AbStateAccess> (*processor.getOrCreateAbState(), processor.historyController());
                bridges[end] =
                    std::make_unique<WebViewBridge> (processor.parameterState(), nullptr, seats[end].get(), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                bridges[end]->attachChannel (pages[end]);
                bridges[end]->handleFrontendReady();
            }
    }
    void closeEditor (int end)
    {
        bridges[end].reset();
        seats[end].reset();
    }
    void destroy (int end)
    {
        closeEditor (end);
        rig.destroy (end);
    }

    juce::var ab (int end, const juce::String& action, const juce::String& argument = {})
    {
        return callNative (*bridges[end], "performAbAction", {action, argument});
    }
    /** An edit as the page makes it: its own undo transaction, the value, and the value into the history. */
    void edit (int end, Param param, float value)
    {
        rig.processor (end).historyController().beginNewTransaction ("Edit " + parameterId (param));
        rig.set (end, param, value);
        State::applyStateTree (rig.processor (end).parameterState(), {parameterId (param)});
    }
    juce::String activeSlot (int end) { return seats[end]->pageObject()["activeSlot"].toString(); }
    HistoryController& history (int end) { return rig.processor (end).historyController(); }
};

juce::String supportLogText()
{
    return supportLogFolder().getChildFile ("support.log").loadFileAsString();
}

/** The values the two ends must agree on: all of the snapshot's, except the link switch of a group that both ends
    have ungrouped, which each end then keeps for itself. */
void expectEndsEqual (PairRig& rig)
{
    const auto keptPerEnd = [&rig] (Param param)
    {
        const auto ungroup = param == Param::stereoLink    ? Param::stereoUngroup
                             : param == Param::midSideLink ? Param::midSideUngroup
                                                           : param;
        return ungroup != param && rig.value (0, ungroup) > 0.5f && rig.value (1, ungroup) > 0.5f;
    };
    for (const auto param : AbSnapshot::order)
    {
        if (! keptPerEnd (param))
        {
            EXPECT_FLOAT_EQ (rig.value (0, param), rig.value (1, param)) << parameterId (param);
        }
    }
}
}

TEST (PairAb, ASwapLandsOnBothEndsOnOneSampleAndEveryCommandAnswersWithTheFullState)
{
    for (const int commandingEnd : {0, 1})
    {
        SCOPED_TRACE (testing::Message() << "commands from end " << commandingEnd);
        AbPair pair;
        ASSERT_TRUE (Enums::isPaired (pair.rig.connection (0)));
        pair.edit (0, Param::gainInL, 6.0f);
        pair.edit (0, Param::gainInM, -3.0f);
        pair.rig.step (500ms);
        const auto copied = pair.ab (commandingEnd, "copy");
        EXPECT_TRUE (copied["ok"]);
        EXPECT_EQ (copied["state"]["ab"]["activeSlot"].toString(), "A");

        pair.edit (commandingEnd, Param::gainInL, 12.0f);
        pair.edit (commandingEnd, Param::bypassStereoChain, 1.0f);
        pair.rig.step (500ms);
        ASSERT_FLOAT_EQ (pair.rig.value (1 - commandingEnd, Param::gainInL), 12.0f);

        const auto swapped = pair.ab (commandingEnd, "swap");
        pair.rig.step (250ms);
        EXPECT_TRUE (swapped["ok"]);
        EXPECT_EQ (swapped["ab"]["activeSlot"].toString(), "B");
        EXPECT_LT (residualDb (pair.rig), -90.0);
        for (int end = 0; end < 2; ++end)
        {
            EXPECT_EQ (pair.activeSlot (end), "B") << "end " << end;
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainInL), 6.0f) << "end " << end;
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainOutL), -6.0f) << "end " << end;
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::bypassStereoChain), 0.0f) << "end " << end;
            const auto& flags = pair.rig.processor (end).ipcLink()->flagSlots();
            EXPECT_EQ (flags.armedRecallGeneration.load(), 0u) << "end " << end << ": the landed recall is done with";
            EXPECT_EQ (flags.localRecallGeneration.load(), 0u) << "end " << end;
        }

        // Back to A, which took the edits with it.
        EXPECT_TRUE (pair.ab (1 - commandingEnd, "slot", "a")["ok"]);
        pair.rig.step (250ms);
        EXPECT_LT (residualDb (pair.rig), -90.0);
        for (int end = 0; end < 2; ++end)
        {
            EXPECT_EQ (pair.activeSlot (end), "A");
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainInL), 12.0f);
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::bypassStereoChain), 1.0f);
        }
    }
}

TEST (PairAb, APeersEditIsKeptInTheSlotThisEndSwitchesAwayFrom)
{
    AbPair pair;
    pair.edit (0, Param::gainInL, 3.0f);
    pair.rig.step (300ms);
    pair.ab (0, "slot", "A");
    pair.ab (0, "swap"); // into the empty B: the defaults
    pair.rig.step (300ms);
    ASSERT_FLOAT_EQ (pair.rig.value (0, Param::gainInL), 0.0f);

    // The edit is made at the other end and reaches this one through the link, not its own journal.
    pair.edit (1, Param::bypassStereoChain, 1.0f);
    pair.rig.step (1s);
    ASSERT_FLOAT_EQ (pair.rig.value (0, Param::bypassStereoChain), 1.0f);
    pair.ab (0, "swap");
    pair.rig.step (300ms);
    EXPECT_FLOAT_EQ (pair.rig.value (0, Param::gainInL), 3.0f);
    EXPECT_FLOAT_EQ (pair.rig.value (0, Param::bypassStereoChain), 0.0f);
    pair.ab (0, "swap");
    pair.rig.step (300ms);
    for (int end = 0; end < 2; ++end)
        EXPECT_FLOAT_EQ (pair.rig.value (end, Param::bypassStereoChain), 1.0f) << "end " << end;
}

TEST (PairAb, APeersEditIsKeptInASlotThisEndOnlyFollowedInto)
{
    AbPair pair;
    pair.edit (0, Param::gainInL, 3.0f);
    pair.rig.step (300ms);
    pair.ab (1, "swap"); // the other end goes into the empty B; this end follows without an edit of its own
    pair.rig.step (300ms);
    ASSERT_EQ (pair.activeSlot (0), "B");
    ASSERT_FLOAT_EQ (pair.rig.value (0, Param::gainInL), 0.0f);

    pair.edit (1, Param::bypassStereoChain, 1.0f);
    pair.rig.step (1s);
    ASSERT_FLOAT_EQ (pair.rig.value (0, Param::bypassStereoChain), 1.0f);
    pair.ab (0, "swap");
    pair.rig.step (300ms);
    ASSERT_FLOAT_EQ (pair.rig.value (0, Param::gainInL), 3.0f);
    pair.ab (0, "swap");
    pair.rig.step (300ms);
    for (int end = 0; end < 2; ++end)
    {
        EXPECT_FLOAT_EQ (pair.rig.value (end, Param::bypassStereoChain), 1.0f) << "end " << end;
        EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainInL), 0.0f) << "end " << end;
    }
}

TEST (PairAb, SlotsAndTheActiveSlotSurviveAProjectReload)
{
    AbPair pair;
    pair.edit (0, Param::gainInS, 4.0f);
    pair.rig.step (300ms);
    pair.ab (0, "copy");
    pair.edit (0, Param::gainInS, -2.0f);
    pair.ab (0, "swap");
    pair.rig.step (300ms);
    const auto before = pair.seats[0]->currentSlots();
    const juce::MemoryBlock saved[] = {pair.rig.save (0), pair.rig.save (1)};

    for (int end = 0; end < 2; ++end)
    {
        pair.destroy (end);
        pair.rig.setRestoredState (end, saved[end]);
    }
    pair.rig.bringUpBothEnds();
    pair.rig.step (1s);
    pair.openEditors();
    for (int end = 0; end < 2; ++end)
    {
        EXPECT_EQ (pair.seats[end]->currentSlots(), before) << "end " << end;
        EXPECT_EQ (pair.activeSlot (end), "B");
        EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainInS), 4.0f);
    }
    EXPECT_TRUE (pair.ab (1, "swap")["ok"]);
    pair.rig.step (300ms);
    for (int end = 0; end < 2; ++end)
        EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainInS), -2.0f) << "end " << end;
}

TEST (PairAb, ASwapUndoesAndRedoesOnBothEndsAtOnceWithoutAStallOrALogLine)
{
    AbPair pair;
    pair.edit (0, Param::gainInL, 5.0f);
    pair.rig.step (300ms);
    pair.ab (0, "copy");
    pair.edit (0, Param::gainInL, -5.0f);
    pair.rig.step (300ms);
    pair.ab (0, "swap");
    pair.rig.step (300ms);
    ASSERT_FLOAT_EQ (pair.rig.value (1, Param::gainInL), 5.0f);
    const auto logBefore = supportLogText();

    struct Step
    {
        int end;
        bool redo;
        float gain;
        const char* slot;
    };
    for (const auto& step :
         {Step{0, false, -5.0f, "A"}, Step{0, true, 5.0f, "B"}, Step{0, false, -5.0f, "A"}, Step{0, true, 5.0f, "B"}})
    {
        SCOPED_TRACE (testing::Message() << (step.redo ? "redo" : "undo") << " at end " << step.end);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE (step.redo ? pair.history (step.end).redo() : pair.history (step.end).undo());
        EXPECT_LT (std::chrono::steady_clock::now() - started, 100ms);
        pair.rig.step (250ms);
        EXPECT_LT (residualDb (pair.rig), -90.0);
        for (int end = 0; end < 2; ++end)
        {
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainInL), step.gain) << "end " << end;
            EXPECT_EQ (pair.activeSlot (end), step.slot) << "end " << end;
        }
    }
    EXPECT_EQ (supportLogText(), logBefore);
}

TEST (PairAb, TwoUndosBetweenTicksThatLeaveTheSwapAsItWasLeaveEveryEndsTwinsAsTheSwap)
{
    // Undoing the preset puts back the tree as it was after the swap, twins and all; undoing the swap then takes
    // back the channel swap but not its twin, whose stored value only the peer's swap sets. Neither end's shared swap
    // has moved by the time the link looks, so nothing the peer shows changes either.
    AbPair pair;
    pair.edit (0, Param::swapChannels, 1.0f);
    pair.rig.step (300ms);
    pair.ab (0, "copy");
    pair.edit (0, Param::swapChannels, 0.0f);
    pair.rig.step (300ms);
    pair.ab (0, "swap");
    pair.rig.step (300ms);
    ASSERT_FLOAT_EQ (pair.rig.value (1, Param::remSwapChannels), 1.0f);
    ASSERT_TRUE (pair.rig.processor (0).presetManager()->loadFactoryPreset (0));
    pair.rig.step (300ms);
    ASSERT_FLOAT_EQ (pair.rig.value (1, Param::swapChannels), 0.0f);

    ASSERT_TRUE (pair.history (0).undo());
    ASSERT_FLOAT_EQ (pair.rig.value (0, Param::remSwapChannels), 1.0f);
    ASSERT_TRUE (pair.history (0).undo());
    ASSERT_FLOAT_EQ (pair.rig.value (0, Param::swapChannels), 0.0f);
    pair.rig.step (2s);
    for (int end = 0; end < 2; ++end)
    {
        EXPECT_FLOAT_EQ (pair.rig.value (end, Param::swapChannels), 0.0f) << "end " << end;
        EXPECT_FLOAT_EQ (pair.rig.value (end, Param::remSwapChannels), 0.0f) << "end " << end;
    }
}

TEST (PairAb, EditsOnBothEndsUndoNewestFirstFromEitherEndAndRedoInReverse)
{
    AbPair pair;
    pair.edit (0, Param::gainInL, 2.0f);
    pair.rig.step (200ms);
    pair.edit (1, Param::gainInS, 4.0f);
    pair.rig.step (200ms);
    pair.edit (0, Param::trim, 1.5f);
    pair.rig.step (200ms);

    const auto expectBoth = [&pair] (float gainInL, float gainInS, float trim)
    {
        pair.rig.step (300ms);
        for (int end = 0; end < 2; ++end)
        {
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainInL), gainInL) << "end " << end;
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::gainInS), gainInS) << "end " << end;
            EXPECT_FLOAT_EQ (pair.rig.value (end, Param::trim), trim) << "end " << end;
        }
    };
    EXPECT_TRUE (pair.history (1).undo());
    expectBoth (2.0f, 4.0f, 0.0f);
    EXPECT_TRUE (pair.history (0).undo());
    expectBoth (2.0f, 0.0f, 0.0f);
    EXPECT_TRUE (pair.history (1).undo());
    expectBoth (0.0f, 0.0f, 0.0f);
    EXPECT_TRUE (pair.history (1).redo());
    expectBoth (2.0f, 0.0f, 0.0f);
    EXPECT_TRUE (pair.history (0).redo());
    expectBoth (2.0f, 4.0f, 0.0f);
    EXPECT_TRUE (pair.history (0).redo());
    expectBoth (2.0f, 4.0f, 1.5f);
}

TEST (PairAb, ARedoneStepThatRegroupsAnOffsetPairLandsTheStepsOwnOutGains)
{
    // The tilt preset ungroups the stereo stage with the out gains 3 dB short of cancelling; the step then regroups
    // it at 0 dB. The redo moves both gains of each pair itself, so nothing may be mirrored on top.
    struct Case
    {
        const char* name;
        std::function<void (AbPair&)> regroup;
    };
    const Case cases[] = {
        {"preset", [] (AbPair& pair) { pair.rig.processor (0).presetManager()->loadFactoryPreset (0); }},
        {"A/B swap into the empty slot",
         [] (AbPair& pair)
         {
             pair.ab (0, "slot", "A");
             pair.ab (0, "swap");
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AbPair pair;
        ASSERT_TRUE (pair.rig.processor (0).presetManager()->loadFactoryPreset (5));
        pair.rig.step (500ms);
        ASSERT_FLOAT_EQ (pair.rig.value (1, Param::gainOutL), -3.0f);
        c.regroup (pair);
        pair.rig.step (500ms);
        ASSERT_FLOAT_EQ (pair.rig.value (1, Param::stereoUngroup), 0.0f);

        ASSERT_TRUE (pair.history (0).undo());
        pair.rig.step (500ms);
        ASSERT_TRUE (pair.history (0).redo());
        pair.rig.step (500ms);
        for (int end = 0; end < 2; ++end)
            for (const auto param : {Param::gainInL, Param::gainOutL, Param::gainInR, Param::gainOutR})
                EXPECT_FLOAT_EQ (pair.rig.value (end, param), 0.0f) << "end " << end << " " << parameterId (param);
    }
}

namespace
{
/** A walk of edits, preset loads and A/B commands from either end, drawn from `seed`, undone to the start and
    redone; the ends must agree after the walk and after each way through the history. */
void walkUndoAndRedo (std::uint64_t seed)
{
    constexpr int steps = 40;
    AbPair pair (seed);
    auto& rig = pair.rig;
    SCOPED_TRACE (testing::Message() << "seed " << rig.seed());
    const Param gains[] = {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS, Param::trim};
    const char* commands[][2] = {{"copy", ""}, {"swap", ""}, {"slot", "A"}, {"slot", "B"}};
    for (int i = 0; i < steps; ++i)
    {
        const int end = rig.uniformInt (0, 1);
        switch (rig.uniformInt (0, 2))
        {
        case 0:
        {
            // Drawn one at a time, so that a seed replays the same walk whatever the compiler.
            const float value = rig.uniform (-12.0f, 12.0f, 0.1f);
            pair.edit (end, gains[rig.uniformInt (0, 4)], value);
            break;
        }
        case 1:
            rig.processor (end).presetManager()->loadFactoryPreset (rig.uniformInt (0, 5));
            break;
        default:
        {
            const auto& command = commands[rig.uniformInt (0, 3)];
            pair.ab (end, command[0], command[1]);
        }
        }
        rig.step (std::chrono::milliseconds (rig.uniformInt (20, 600)));
    }
    rig.step (1s);
    expectEndsEqual (rig);

    for (const bool redo : {false, true})
    {
        for (int i = 0; i < 4 * steps; ++i)
        {
            const int end = rig.uniformInt (0, 1);
            if (! (redo ? pair.history (end).redo() : pair.history (end).undo()) &&
                ! (redo ? pair.history (1 - end).redo() : pair.history (1 - end).undo()))
                break;
            rig.step (std::chrono::milliseconds (rig.uniformInt (20, 300)));
        }
        rig.step (1s);
        SCOPED_TRACE (redo ? "redone" : "undone");
        expectEndsEqual (rig);
    }
}
}

TEST (PairAb, ASeededWalkOfEditsLoadsAndAbCommandsUndoneAndRedoneLeavesBothEndsEqual)
{
    // The first ends on a preset that ungroups the stereo stage while the ends' stereo links differ; in the second a
    // preset loads on one end while the other's trim edit is still held, and the other's full flush must not put its
    // older trim back. In the next two a redone swap put back a remote twin from its tree, which then overwrote the
    // channel swap; in the three after, redone recalls and presets that regroup a pair had their out gains mirrored
    // a second time. In the next, presets loaded on the two ends 34 ms apart left one end grouped and the other not.
    // The last four are walks that once passed, kept fixed so that every run checks the same walks.
    for (const std::uint64_t seed : {2287609313090710386ull, 12250238372933824300ull, 5501118275190258545ull,
                                     13649537944734869725ull, 3962302404538284956ull, 9109443123856794204ull,
                                     12415732460362811957ull, 13402535888842194179ull, 1ull, 2ull, 3ull, 4ull})
        walkUndoAndRedo (seed);
}

TEST (PairAb, DestroyingEitherEndAtAnyPointLeavesThePeersHistoryUsable)
{
    for (int run = 0; run < 4; ++run)
    {
        AbPair pair;
        auto& rig = pair.rig;
        SCOPED_TRACE (testing::Message() << "seed " << rig.seed());
        const int doomed = run % 2;
        const int destroyAt = rig.uniformInt (0, 11);
        for (int i = 0; i < 12; ++i)
        {
            if (i == destroyAt)
                pair.destroy (doomed);
            for (int end = 0; end < 2; ++end)
                if (rig.exists (end))
                {
                    pair.edit (end, Param::gainInL, rig.uniform (-6.0f, 6.0f, 0.1f));
                    pair.ab (end, i % 3 == 0 ? "copy" : "swap");
                }
            rig.step (100ms);
        }
        const int survivor = 1 - doomed;
        for (int i = 0; i < 30; ++i)
            pair.history (survivor).undo();
        for (int i = 0; i < 30; ++i)
            pair.history (survivor).redo();
        rig.step (300ms);
        rig.run ({{PairRig::Call::create, doomed}, {PairRig::Call::restore, doomed}, {PairRig::Call::prepare, doomed}});
        rig.step (1s);
        pair.openEditors();
        EXPECT_TRUE (pair.ab (doomed, "swap")["ok"]);
        rig.step (500ms);
    }
}

namespace
{
/** What each end does to the left and right channels, as linear gains. */
struct EndGains
{
    float in, out;
};

/** The first sample at which `end` stops playing `gain` times its input during the last step, or -1 when it never
    does; a difference below −90 dB of the input's peak counts as playing it. */
int departureFrom (const PairRig& rig, int end, float gain)
{
    double peak = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rig.recordedSamples(); ++i)
            peak = std::max (peak, std::abs (static_cast<double> (rig.audioIn (end).getSample (channel, i))));
    const double tolerance = peak * std::pow (10.0, -90.0 / 20.0);
    for (int i = 0; i < rig.recordedSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            if (std::abs (rig.audioOut (end).getSample (channel, i) -
                          static_cast<double> (gain) * rig.audioIn (end).getSample (channel, i)) > tolerance)
                return i;
    return -1;
}

/** The loudest difference between the pair's output and its source from sample `from` of the last step on, in dB
    against the source's peak. */
double residualFromDb (const PairRig& rig, int from)
{
    double peak = 0.0, residual = 0.0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < rig.recordedSamples(); ++i)
        {
            const double in = rig.audioIn (0).getSample (channel, i);
            peak = std::max (peak, std::abs (in));
            if (i >= from)
                residual = std::max (residual, std::abs (rig.audioOut (1).getSample (channel, i) - in));
        }
    return 20.0 * std::log10 (std::max (residual, 1e-12) / peak);
}

/** Runs `change` and a second of audio, and checks that it lands on one sample at both ends: until then each end
    plays what it played before, an end whose gain moves leaves it on that very sample, an end whose gain stays never
    leaves it, a grouped result cancels from that sample on, and by the end each end plays its new gain.
    Into a grouped stage from an ungrouped one the out end follows the reciprocal of the in end's trajectory from the
    landing sample on, while the in end's ramp plays its start gain on that sample and moves from the next: the two
    ends cannot both hold their unrelated old gains up to one sample and cancel from it, and the pair cancels. */
void expectLandsOnOneSample (AbPair& pair, const std::function<void()>& change, EndGains before, EndGains after,
                             bool groupedAfter, bool regroups = false)
{
    auto& rig = pair.rig;
    change();
    rig.step (1s);
    const int departures[] = {departureFrom (rig, 0, before.in), departureFrom (rig, 1, before.out)};
    const bool moves[] = {before.in != after.in, before.out != after.out};
    const int landing = moves[1] ? departures[1] : departures[0];
    ASSERT_GE (landing, 0) << "nothing changed";
    EXPECT_EQ (departures[1], moves[1] ? landing : -1) << "end 1";
    const int inEndLeaves = regroups && moves[1] ? landing + 1 : landing;
    EXPECT_EQ (departures[0], moves[0] ? inEndLeaves : -1) << "end 0";
    if (groupedAfter)
    {
        EXPECT_LT (residualFromDb (rig, landing), -90.0);
    }

    rig.step (50ms);
    EXPECT_EQ (departureFrom (rig, 0, after.in), -1) << "end 0 settles";
    EXPECT_EQ (departureFrom (rig, 1, after.out), -1) << "end 1 settles";
}

constexpr int initPreset = 0, drivePreset = 1, tiltPreset = 5;
const EndGains initGains{1.0f, 1.0f};
const EndGains driveGains{dbToGain (6.0f), dbToGain (-6.0f)};
const EndGains tiltGains{dbToGain (6.0f), dbToGain (-3.0f)};
}

namespace
{
struct LoadCase
{
    int from, to;
    EndGains before, after;
    bool groupedAfter;
};

void expectLoadsLandOnOneSample (const LoadCase& c)
{
    for (const int loadingEnd : {0, 1})
    {
        SCOPED_TRACE (testing::Message() << "preset " << c.from << " to " << c.to << " from end " << loadingEnd);
        AbPair pair;
        ASSERT_TRUE (pair.rig.processor (loadingEnd).presetManager()->loadFactoryPreset (c.from));
        pair.rig.step (1s);
        expectLandsOnOneSample (
            pair, [&] { ASSERT_TRUE (pair.rig.processor (loadingEnd).presetManager()->loadFactoryPreset (c.to)); },
            c.before, c.after, c.groupedAfter);
    }
}
}

// The load regroups the stages it sets, and the loading end publishes the recall's lanes in the very next block: the
// new structure must reach its lanes before that, or it takes its own publication for one of the old structure's.
TEST (PairPresets, ALoadBetweenTwoGroupedSoundsLandsOnOneSampleAtBothEnds)
{
    for (const auto& c : {LoadCase{initPreset, drivePreset, initGains, driveGains, true},
                          LoadCase{drivePreset, initPreset, driveGains, initGains, true}})
        expectLoadsLandOnOneSample (c);
}

// An end that leaves an ungrouped stage keeps following its own values until the tick brings the regrouping. Kept to
// replay the fault; not yet mended.
TEST (PairPresets, DISABLED_ALoadBetweenAnUngroupedAndAGroupedSoundLandsOnOneSampleAtBothEnds)
{
    for (const auto& c : {LoadCase{tiltPreset, initPreset, tiltGains, initGains, true},
                          LoadCase{tiltPreset, drivePreset, tiltGains, driveGains, true},
                          LoadCase{initPreset, tiltPreset, initGains, tiltGains, false},
                          LoadCase{drivePreset, tiltPreset, driveGains, tiltGains, false}})
        expectLoadsLandOnOneSample (c);
}

namespace
{
/** The preset in slot A, from either end: a swap into the empty slot B (the defaults), its undo and its redo. */
void expectSwapUndoAndRedoLandOnOneSample (int preset, EndGains presetGains, bool presetGrouped)
{
    for (const int commandingEnd : {0, 1})
    {
        SCOPED_TRACE (testing::Message() << "commands from end " << commandingEnd);
        AbPair pair;
        ASSERT_TRUE (pair.rig.processor (commandingEnd).presetManager()->loadFactoryPreset (preset));
        pair.rig.step (1s);
        pair.ab (commandingEnd, "slot", "A");
        {
            SCOPED_TRACE ("swap into the empty slot");
            expectLandsOnOneSample (
                pair, [&] { pair.ab (commandingEnd, "swap"); }, presetGains, initGains, true, ! presetGrouped);
        }
        {
            SCOPED_TRACE ("undo");
            expectLandsOnOneSample (
                pair, [&] { EXPECT_TRUE (pair.history (commandingEnd).undo()); }, initGains, presetGains,
                presetGrouped);
        }
        {
            SCOPED_TRACE ("redo");
            expectLandsOnOneSample (
                pair, [&] { EXPECT_TRUE (pair.history (commandingEnd).redo()); }, presetGains, initGains, true,
                ! presetGrouped);
        }
    }
}
}

// Into the grouped sound (the swap and the redo) the pair cancels from the recall's landing sample on, the out end
// stepping onto the reciprocal of the in end there; holding the out end's own ungrouped gain for that one sample
// instead would leave the pair 3 dB apart on it.
TEST (PairAb, ASwapItsUndoAndItsRedoBetweenAnUngroupedAndAGroupedSoundLandOnOneSampleAtBothEnds)
{
    expectSwapUndoAndRedoLandOnOneSample (tiltPreset, tiltGains, false);
}

TEST (PairAb, ASwapItsUndoAndItsRedoBetweenTwoGroupedSoundsLandOnOneSampleAtBothEnds)
{
    expectSwapUndoAndRedoLandOnOneSample (drivePreset, driveGains, true);
}
