#include "Soak.h"

#include "bridge/InstancePage.h"
#include "engine/Gain.h"
#include "engine/Stages.h"
#include "link/IpcCoordinator.h"
#include "rig/PairResidual.h"
#include "rig/PairRig.h"
#include "state/HistoryController.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

using Brennick::Param;
using Brennick::Rig::PairRig;
using Brennick::Rig::residualDb;
using Call = PairRig::Call;
using namespace std::chrono_literals;

namespace
{
/** How long after a setting the audio may still play it: a recall freezes the live set from the moment it begins
    and holds it for 2 s after its writes; the other half second covers a change's landing lead of a few blocks and a
    gain's slew across its whole 48 dB range (40 ms at 1200 dB/s). */
constexpr auto settingsLinger = std::chrono::milliseconds (2500);

/** The loudest output the pair's settings of the last `settingsLinger` allow, as a factor over an end's input peak.

    Whatever its state, an end plays at most these stages, one after the other: trim, an L/R stage and an M/S stage
    of the in half, an L/R and an M/S stage of the out half, remTrim. Paired it runs its own half only, stand-alone
    both, two like stages merged into one whose gains are the products. Each gain a stage plays lies between values
    that the pair's settings for it held in the window: ramps and slews move between their start and target without
    overshoot, and a held or frozen value is one a setting had. The settings are those of both ends, since a change
    published by one end lands at the other before its parameters follow; and a half's gain may be the reciprocal of
    the other half's, since the out end follows the in end's trajectories and a lane's ramp starts from its partner's
    reciprocal. A bypassed stage, or one whose gains the peer owns, plays at unity.

    In the larger of the two channels (the peak the check compares), an L/R stage with gains gL, gR grows its input by
    at most max(gL, gR); an M/S stage by at most max(gM, gS), since |M + S| and |M - S| are at most
    (|a + b| gM + |a - b| gS) / 2 <= max(gM, gS) max(|a|, |b|): the mid/side sum adds nothing of its own. A stage-order
    crossfade adds nothing either: stand-alone it mixes the two orders' outputs with weights that sum to 1, paired it
    splits each L/R gain g into g^(1-h) before the M/S stage and g^h after it, whose largest product is g; the duck
    and the fades only lower the level. So an output's peak is at most its input's times the product, over the six
    stages, of max(1, the largest gain the stage's settings held). */
class LevelBound
{
public:
    using Clock = Brennick::Clock;

    /** Notes both ends' settings as they stand at `now`. */
    void note (PairRig& rig, Clock::TimePoint now)
    {
        samples.push_back ({now, stageGains (rig)});
        if (rendering)
            renderEnded = now;
        const bool renderPlays = rendering || now < renderEnded + settingsLinger;
        const auto keptFrom = (renderPlays ? std::min (now, renderStarted) : now) - settingsLinger;
        while (samples.size() > 2 && samples.front().at < keptFrom)
            samples.pop_front();
    }

    /** An offline render plays the settings it latched at its first block until it ends: none of them is
        forgotten before the render is over and `settingsLinger` has passed. */
    void setRendering (bool offline, Clock::TimePoint now)
    {
        if (offline && ! rendering)
            renderStarted = now;
        rendering = offline;
    }

    float factor() const
    {
        StageGains largest{};
        largest.fill (1.0f);
        for (const auto& sample : samples)
            for (std::size_t stage = 0; stage < stageCount; ++stage)
                largest[stage] = std::max (largest[stage], sample.stages[stage]);
        float product = 1.0f;
        for (const float gain : largest)
            product *= gain;
        return product;
    }

private:
    static constexpr std::size_t stageCount = 6;
    using StageGains = std::array<float, stageCount>;
    using Half = std::array<Param, 2>;

    struct Sample
    {
        Clock::TimePoint at;
        StageGains stages;
    };

    /** The largest gain each stage's settings ask for at either end. */
    static StageGains stageGains (PairRig& rig)
    {
        using enum Param;
        StageGains largest{};
        for (int end = 0; end < 2; ++end)
        {
            if (! rig.exists (end))
                continue;
            const auto gain = [&] (Param param) { return Brennick::dbToGain (rig.value (end, param)); };
            const auto stage = [&] (Half own, Half other) {
                return std::max ({gain (own[0]), gain (own[1]), 1.0f / gain (other[0]), 1.0f / gain (other[1])});
            };
            const StageGains atEnd{gain (trim),
                                   stage ({gainInL, gainInR}, {gainOutL, gainOutR}),
                                   stage ({gainInM, gainInS}, {gainOutM, gainOutS}),
                                   stage ({gainOutL, gainOutR}, {gainInL, gainInR}),
                                   stage ({gainOutM, gainOutS}, {gainInM, gainInS}),
                                   gain (remTrim)};
            for (std::size_t i = 0; i < stageCount; ++i)
                largest[i] = std::max (largest[i], atEnd[i]);
        }
        return largest;
    }

    std::deque<Sample> samples;
    bool rendering = false;
    Clock::TimePoint renderStarted{}, renderEnded{};
};

/** Float rounding in the stages' arithmetic, relative to the bound. */
constexpr float levelRounding = 1.0e-5f;

/** A consistent grouped pair at rest gives back its input to within this, in dB of the input's peak, or to within
    `roundingMarginDb` of what float arithmetic itself allows its settings (see `roundingFloorDb`). */
constexpr double restingResidualDb = -90.0;
constexpr double roundingMarginDb = 1.0;

/** The settled pair compares its values in real units to within this. */
constexpr float agreementDb = 1.0e-3f;

std::vector<Param> everyParameter()
{
    std::vector<Param> all;
    for (int index = 1; index < Brennick::numParams; ++index)
        all.push_back (static_cast<Param> (index));
    return all;
}

/** The instance's own controls: the remote ones (remTrim aside) mirror what the peer holds, and a host that writes
    them at both ends leaves the pair with two different orders for its peer. */
bool isOwnControl (Param param)
{
    using enum Param;
    return param != remStereoLink && param != remMidSideLink && param != remSwapChannels && param != remBypass &&
           param != remStereoUngroup && param != remMidSideUngroup;
}

float randomValue (PairRig& rig, Param param)
{
    if (Brennick::isToggle (param))
        return static_cast<float> (rig.uniformInt (0, 1));
    return rig.uniform (Brennick::GainRange::minDb, Brennick::GainRange::maxDb, Brennick::GainRange::stepDb);
}

float peakOf (const juce::AudioBuffer<float>& audio, int samples)
{
    float peak = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < samples; ++i)
            peak = std::max (peak, std::abs (audio.getSample (channel, i)));
    return peak;
}

/** What float arithmetic leaves of the settled pair's cancellation, in dB of the input's peak: end 0's stages and
    then end 1's, in the order the pair runs them, on the recorded input. Gains that lift one component far above
    another (a side +23 dB over a mid -23 dB) leave rounding between the ends that the out end amplifies again, and
    no pair can cancel below it. */
double roundingFloorDb (PairRig& rig)
{
    const auto gainsOf = [&rig] (int end, std::array<Param, 4> stage)
    {
        const auto gain = [&] (std::size_t i) { return Brennick::dbToGain (rig.value (end, stage[i])); };
        return Brennick::StageGains{gain (0), gain (1), gain (2), gain (3)};
    };
    const auto in = gainsOf (0, {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS});
    const auto out = gainsOf (1, {Param::gainOutL, Param::gainOutR, Param::gainOutM, Param::gainOutS});
    const bool midSideFirst = rig.value (0, Param::swapChannels) >= 0.5f;
    float peak = 0.0f, difference = 0.0f;
    for (int i = 0; i < rig.recordedSamples(); ++i)
    {
        const Brennick::Frame x{rig.audioIn (0).getSample (0, i), rig.audioIn (0).getSample (1, i)};
        const auto y = Brennick::applyOwnStages (Brennick::applyOwnStages (x, in, midSideFirst), out, ! midSideFirst);
        peak = std::max ({peak, std::abs (x.left), std::abs (x.right)});
        difference = std::max ({difference, std::abs (y.left - x.left), std::abs (y.right - x.right)});
    }
    return difference > 0.0f ? 20.0 * std::log10 (difference / peak) : -400.0;
}

/** A host that does everything a session of hours brings: edits from both ends and from several threads, presets,
    undo, group changes, seeks, loops, format changes, bounces and instances coming and going. Every block of every
    end stays finite and bounded by what the gains allow; at each rest the pair agrees and cancels. */
class BusyHost
{
    using Clock = Brennick::Clock;

public:
    explicit BusyHost (std::uint64_t seed)
        : rig (PairRig::Options{.seed = seed})
    {
        rig.setAudioCapacity (static_cast<int> (2 * maximumRate));
        rig.bringUpBothEnds();
    }

    void play (Clock::Duration simulated, Clock::Duration restEvery)
    {
        auto nextRest = rig.clock().now() + restEvery;
        const auto end = rig.clock().now() + simulated;
        while (rig.clock().now() < end && ! testing::Test::HasFatalFailure())
        {
            doSomething();
            if (rig.clock().now() >= nextRest)
            {
                settleAndCheck();
                nextRest = rig.clock().now() + restEvery;
            }
        }
        settleAndCheck();
    }

    int actions = 0;
    int rests = 0;

private:
    static constexpr double maximumRate = 192000.0;

    /** What the host may do next, with how often it does it. */
    struct Action
    {
        const char* name;
        int weight;
        void (BusyHost::*run)();
    };

    void doSomething()
    {
        static constexpr std::array table{
            Action{"edit", 30, &BusyHost::edit},
            Action{"automation", 15, &BusyHost::automation},
            Action{"storm", 4, &BusyHost::storm},
            Action{"preset", 4, &BusyHost::preset},
            Action{"undo", 6, &BusyHost::undoOrRedo},
            Action{"ab", 4, &BusyHost::abCommand},
            Action{"group", 2, &BusyHost::groupChange},
            Action{"seek", 4, &BusyHost::seek},
            Action{"loop", 2, &BusyHost::loop},
            Action{"transport", 3, &BusyHost::transport},
            Action{"format", 2, &BusyHost::formatChange},
            Action{"bounce", 1, &BusyHost::bounce},
            Action{"instance", 1, &BusyHost::instanceComesAndGoes},
            Action{"play", 20, &BusyHost::justPlay},
        };
        int total = 0;
        for (const auto& action : table)
            total += action.weight;
        int pick = rig.uniformInt (0, total - 1);
        for (const auto& action : table)
        {
            if ((pick -= action.weight) < 0)
            {
                SCOPED_TRACE (std::string ("after ") + action.name);
                sinceRest += std::string (action.name) + " ";
                (this->*action.run)();
                ++actions;
                return;
            }
        }
    }

    // Actions ------------------------------------------------------------------------------------------------------

    int anyEnd() { return rig.uniformInt (0, 1); }
    Param anyParameter()
    {
        for (;;)
            if (const auto param = parameters[static_cast<std::size_t> (rig.uniformInt (0, 23))]; isOwnControl (param))
                return param;
    }

    void edit()
    {
        const auto param = anyParameter();
        rig.set (anyEnd(), param, randomValue (rig, param));
        stepChecked (rig.uniform (0.005f, 0.5f));
    }

    void automation()
    {
        const int end = anyEnd();
        for (int i = rig.uniformInt (1, 20); i > 0; --i)
        {
            const auto param = anyParameter();
            rig.setFromAutomation (end, param, randomValue (rig, param));
            stepChecked (0.01f);
        }
    }

    /** Two threads of the host's own write to both ends while the audio plays. */
    void storm()
    {
        struct Write
        {
            int end;
            Param param;
            float value;
        };
        std::array<std::vector<Write>, 2> writes;
        for (auto& list : writes)
            for (int i = 0; i < 200; ++i)
            {
                const auto param = anyParameter();
                list.push_back ({anyEnd(), param, randomValue (rig, param)});
            }
        // Each write posts to the message thread, which runs only between blocks here: a bounded storm.
        std::vector<std::thread> threads;
        for (auto& list : writes)
            threads.emplace_back (
                [this, &list]
                {
                    for (int round = 0; round < 10; ++round)
                        for (const auto& write : list)
                            rig.setFromThisThread (write.end, write.param, write.value);
                });
        // The audio plays a fixed stretch whatever the threads' pace, so that the clock of a replay is the same.
        for (int i = 0; i < 20; ++i)
            stepChecked (0.005f);
        for (auto& thread : threads)
            thread.join();
        stepChecked (0.005f);
    }

    void preset()
    {
        auto* presets = rig.processor (anyEnd()).presetManager();
        if (rig.uniformInt (0, 2) == 0)
            presets->stepPreset (rig.uniformInt (0, 1) == 0 ? -1 : 1);
        else
            presets->loadPresetAtIndex (rig.uniformInt (0, 5));
        stepChecked (rig.uniform (0.05f, 1.0f));
    }

    void undoOrRedo()
    {
        auto& history = rig.processor (anyEnd()).historyController();
        for (int i = rig.uniformInt (1, 4); i > 0; --i)
        {
            rig.uniformInt (0, 2) == 0 ? history.redo() : history.undo();
            // Each step lands in its turn, so the pair plays the settings between two steps for a moment too.
            levels.note (rig, rig.clock().now());
        }
        stepChecked (rig.uniform (0.05f, 0.5f));
    }

    /** The A/B commands as an open editor's page issues them: copy, swap and slot changes on either end. */
    void abCommand()
    {
        static constexpr std::array<std::array<const char*, 2>, 5> commands{
            {{"copy", ""}, {"swap", ""}, {"slot", "A"}, {"slot", "B"}, {"copy", "B"}}};
        const int end = anyEnd();
        Brennick::Testing::InstancePage page (rig.processor (end));
        for (int i = rig.uniformInt (1, 3); i > 0; --i)
        {
            const auto& command = commands[static_cast<std::size_t> (rig.uniformInt (0, 4))];
            page.call ("performAbAction", {command[0], command[1]});
            stepChecked (rig.uniform (0.02f, 0.3f));
        }
    }

    void groupChange()
    {
        const int end = anyEnd();
        const auto group = static_cast<std::uint8_t> (rig.uniformInt (2, 4));
        rig.processor (end).applyIpcGroup (group, false);
        stepChecked (rig.uniform (0.1f, 2.0f));
        if (rig.uniformInt (0, 1) == 0)
        {
            // Both move, then both come home.
            rig.processor (1 - end).applyIpcGroup (group, false);
            stepChecked (rig.uniform (0.1f, 2.0f));
            rig.processor (1 - end).applyIpcGroup (1, false);
        }
        rig.processor (end).applyIpcGroup (1, false);
        stepChecked (0.5f);
    }

    void seek()
    {
        rig.transport().samplePosition = static_cast<std::int64_t> (rig.uniformInt (-48000, 48000 * 3600));
        stepChecked (rig.uniform (0.05f, 1.0f));
    }

    void loop()
    {
        const auto length = static_cast<std::int64_t> (rig.uniformInt (256, 96000));
        const auto start = rig.transport().samplePosition;
        for (int i = rig.uniformInt (2, 10); i > 0; --i)
        {
            stepChecked (static_cast<float> (length) / static_cast<float> (rig.sampleRate()));
            rig.transport().samplePosition = start;
        }
    }

    void transport()
    {
        auto& transport = rig.transport();
        if (rig.uniformInt (0, 3) == 0)
            transport.hasPosition = ! transport.hasPosition;
        else
            transport.playing = ! transport.playing;
        stepChecked (rig.uniform (0.05f, 1.0f));
        transport.playing = true;
        transport.hasPosition = true;
    }

    void formatChange()
    {
        static constexpr std::array rates{44100.0, 48000.0, 88200.0, 96000.0, maximumRate};
        static constexpr std::array blocks{16, 32, 64, 100, 128, 256, 441, 512, 1024, 2048};
        const double rate = rates[static_cast<std::size_t> (rig.uniformInt (0, static_cast<int> (rates.size()) - 1))];
        const int block = blocks[static_cast<std::size_t> (rig.uniformInt (0, static_cast<int> (blocks.size()) - 1))];
        for (int end = 0; end < 2; ++end)
            rig.release (end);
        rig.setSampleRate (rate);
        rig.setBlockSize (block);
        for (int end = 0; end < 2; ++end)
            rig.prepare (end);
        stepChecked (rig.uniform (0.1f, 1.0f));
        // A host may hand over shorter blocks than it announced.
        if (rig.uniformInt (0, 1) == 0)
        {
            rig.setBlockSize (rig.uniformInt (1, block));
            stepChecked (0.2f);
            rig.setBlockSize (block);
        }
    }

    void bounce()
    {
        for (int end = 0; end < 2; ++end)
            rig.release (end);
        rig.setOffline (true);
        levels.setRendering (true, rig.clock().now());
        for (int end = 0; end < 2; ++end)
            rig.prepare (end);
        for (int i = rig.uniformInt (1, 10); i > 0; --i)
        {
            if (rig.uniformInt (0, 2) == 0)
            {
                const auto param = anyParameter();
                rig.setFromAutomation (0, param, randomValue (rig, param));
            }
            stepChecked (1.0f);
        }
        for (int end = 0; end < 2; ++end)
            rig.release (end);
        rig.setOffline (false);
        levels.setRendering (false, rig.clock().now());
        for (int end = 0; end < 2; ++end)
            rig.prepare (end);
        stepChecked (0.2f);
    }

    void instanceComesAndGoes()
    {
        const int end = anyEnd();
        const auto state = rig.save (end);
        rig.destroy (end);
        stepChecked (rig.uniform (0.01f, 2.0f));
        rig.create (end);
        if (rig.uniformInt (0, 3) != 0)
            rig.restore (end, state);
        else
            rig.restore (end, rig.savedState ("A", end == 0 ? Brennick::LinkRole::in : Brennick::LinkRole::out));
        if (rig.uniformInt (0, 1) == 0)
            stepChecked (0.1f); // created and restored, not yet prepared
        rig.prepare (end);
        stepChecked (0.2f);
    }

    void justPlay() { stepChecked (rig.uniform (0.1f, 1.0f)); }

    // Checks --------------------------------------------------------------------------------------------------------

    void stepChecked (float seconds)
    {
        levels.note (rig, rig.clock().now());
        rig.step (std::chrono::duration_cast<Clock::Duration> (std::chrono::duration<float> (seconds)));
        levels.note (rig, rig.clock().now());
        for (int end = 0; end < 2; ++end)
        {
            const int samples = rig.recordedSamples();
            const float in = peakOf (rig.audioIn (end), samples);
            const float out = peakOf (rig.audioOut (end), samples);
            ASSERT_TRUE (std::isfinite (out)) << "end " << end << " at " << rig.transport().samplePosition;
            const float bound = in * levels.factor() * (1.0f + levelRounding);
            ASSERT_LE (out, bound + 1.0e-6f)
                << "end " << end << " at " << rig.transport().samplePosition << ": louder than its settings allow";
        }
    }

    /** A grouped pair keeps whatever offset In + Out it had, so the way to a pair that cancels is the user's: ungroup
        each stage, set both halves, group it again. */
    void makePairsConsistent()
    {
        for (const auto stage : {Brennick::Stage::stereo, Brennick::Stage::midSide})
        {
            const auto ungroup = Brennick::ungroupSwitchOf (stage);
            rig.set (0, ungroup, 1.0f);
            stepChecked (0.1f);
            for (int end = 0; end < 2; ++end)
                EXPECT_EQ (rig.value (end, ungroup), 1.0f)
                    << Brennick::idOf (ungroup) << " at end " << end << " before the gains at rest " << rests;
            for (const auto in : {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS})
                if (Brennick::info (in).stage == stage)
                {
                    const float value = randomValue (rig, in);
                    rig.set (0, in, value);
                    rig.set (0, *Brennick::info (in).partner, -value);
                }
            stepChecked (0.1f);
            rig.set (0, ungroup, 0.0f);
        }
    }

    /** Leaves the pair alone with consistent settings until it rests, then checks that it agrees and cancels. */
    void settleAndCheck()
    {
        ++rests;
        SCOPED_TRACE ("actions since the last rest: " + sinceRest);
        sinceRest.clear();
        // Edits still in flight when the host stops, a storm's last writes to both ends say, resolve first: the
        // consistent settings written next must not race with the ends settling on one of them.
        stepChecked (1.0f);
        for (int end = 0; end < 2; ++end)
            rig.processor (end).applyIpcGroup (1, false);
        rig.transport() = {};
        for (const auto param : {Param::bypass, Param::bypassStereoChain, Param::bypassMidSideChain})
            rig.set (0, param, 0.0f);
        rig.set (0, Param::trim, 0.0f);
        rig.set (0, Param::remTrim, 0.0f);
        rig.set (0, Param::swapChannels, static_cast<float> (rig.uniformInt (0, 1)));
        makePairsConsistent();
        stepChecked (1.0f);
        stepChecked (1.0f);
        stepChecked (1.0f);

        ASSERT_EQ (rig.role (0), Brennick::LinkRole::in) << "rest " << rests;
        ASSERT_EQ (rig.role (1), Brennick::LinkRole::out) << "rest " << rests;
        for (const auto param : parameters)
            EXPECT_NEAR (rig.value (0, param), rig.value (1, param), agreementDb)
                << Brennick::idOf (param) << " at rest " << rests;
        for (const auto param : {Param::gainInL, Param::gainInR, Param::gainInM, Param::gainInS})
            EXPECT_NEAR (rig.value (1, *Brennick::info (param).partner), -rig.value (0, param), agreementDb)
                << Brennick::idOf (param) << " at rest " << rests;
        stepChecked (0.5f);
        const double floorDb = roundingFloorDb (rig);
        EXPECT_LT (residualDb (rig), std::max (restingResidualDb, floorDb + roundingMarginDb))
            << "rest " << rests << ", float rounding alone leaves " << floorDb << " dB";
    }

    PairRig rig;
    LevelBound levels;
    std::string sinceRest;
    const std::vector<Param> parameters = everyParameter();
};

/** How often the host leaves the pair alone to check it; BRNNCK_SOAK_REST_SECONDS narrows a finding down. */
Brennick::Clock::Duration restInterval()
{
    const auto* seconds = std::getenv ("BRNNCK_SOAK_REST_SECONDS");
    return seconds != nullptr ? std::chrono::seconds (std::atoi (seconds)) : std::chrono::minutes (5);
}
}

TEST (HostSoak, HoursOfAHostThatDoesEverythingStayFiniteAndBoundedAndEachRestCancels)
{
    const auto seed = Brennick::Soak::seedFor ("HostSoak");
    BusyHost host (seed);
    const auto simulated = Brennick::Soak::either<Brennick::Clock::Duration> (8min, 3h);
    const auto started = std::chrono::steady_clock::now();
    host.play (simulated, restInterval());
    std::printf ("host soak: %d actions and %d rests in %lld simulated minutes, %.1f s\n", host.actions, host.rests,
                 static_cast<long long> (std::chrono::duration_cast<std::chrono::minutes> (simulated).count()),
                 std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
}
