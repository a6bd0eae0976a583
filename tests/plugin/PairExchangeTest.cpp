#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/IpcNamespace.h"
#include "support/SupportLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using Brennick::Param;
using Brennick::State::ChangeSource;
using State = Brennick::Enums::ConnectionState;

namespace
{
/** What a host hears of one processor: every gesture, and the change source of every parameter write. */
struct HostEar final : juce::AudioProcessorListener, juce::AudioProcessorParameter::Listener
{
    explicit HostEar (BrennickWrapperAudioProcessor& processorToHear)
        : processor (processorToHear)
    {
        processor.addListener (this);
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~HostEar() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
        processor.removeListener (this);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }

    void parameterValueChanged (int, float) override { sources.push_back (Brennick::State::currentChangeSource()); }
    void parameterGestureChanged (int, bool) override {}

    BrennickWrapperAudioProcessor& processor;
    int gestureBegins = 0;
    int gestureEnds = 0;
    std::vector<ChangeSource> sources;
};

/** Two hosted instances in one process that joined group "A" by themselves, driven by hand on a stepped clock:
    each step is 5 ms, one audio block and one link tick on each side, and the processor tick every 100 ms. */
struct Pair
{
    static constexpr int sampleRate = 48000;
    static constexpr int blockSize = 240;

    Pair()
    {
        for (auto* processor : {in.get(), out.get()})
            processor->prepareToPlay (sampleRate, blockSize);
    }

    static std::unique_ptr<BrennickWrapperAudioProcessor> makeHosted()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        auto processor = std::make_unique<BrennickWrapperAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    /** Steps whichever of the two is still there. */
    void step (int times = 1)
    {
        std::vector<BrennickWrapperAudioProcessor*> both;
        for (auto* processor : {in.get(), out.get()})
            if (processor != nullptr)
                both.push_back (processor);
        for (int time = 0; time < times; ++time)
        {
            clock.advance (std::chrono::milliseconds (IpcCoordinator::tickIntervalMs));
            for (auto* processor : both)
            {
                juce::AudioBuffer<float> buffer (2, blockSize);
                buffer.clear();
                juce::MidiBuffer midi;
                processor->processBlock (buffer, midi);
            }
            for (auto* processor : both)
                processor->ipcLink()->tick();
            if (++steps % 20 == 0)
                for (auto* processor : both)
                    processor->onProcessorTick();
        }
    }

    /** Long enough for the connect's full flush and every hold and expectation it arms to be over. */
    void settle() { step (40); }

    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    const Brennick::ScopedClockOverride useClock{clock};
    std::unique_ptr<BrennickWrapperAudioProcessor> in = makeHosted();
    std::unique_ptr<BrennickWrapperAudioProcessor> out = makeHosted();
    int steps = 0;
};

juce::RangedAudioParameter& parameterOf (BrennickWrapperAudioProcessor& processor, Param param)
{
    return *processor.parameterState().getParameter (Brennick::parameterId (param));
}

/** A user's edit: the host's write under the thread's default change source. */
void set (BrennickWrapperAudioProcessor& processor, Param param, float real)
{
    auto& parameter = parameterOf (processor, param);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (real));
}

float valueOf (BrennickWrapperAudioProcessor& processor, Param param)
{
    return processor.parameterState().getRawParameterValue (Brennick::parameterId (param))->load();
}

bool onlyFromPeer (const HostEar& ear)
{
    return ! ear.sources.empty() && std::all_of (ear.sources.begin(), ear.sources.end(),
                                                 [] (auto source) { return source == ChangeSource::IPC; });
}

juce::int64 supportLogBytes()
{
    return Brennick::supportLogFolder().getChildFile ("support.log").getSize();
}
}

TEST (PairExchange, TwoHostedInstancesPairUpAndBothEndTheirFullFlush)
{
    Pair pair;
    ASSERT_EQ (pair.in->ipcLink()->role(), Brennick::LinkRole::in);
    ASSERT_EQ (pair.out->ipcLink()->role(), Brennick::LinkRole::out);

    pair.step (3);

    for (auto* processor : {pair.in.get(), pair.out.get()})
    {
        EXPECT_EQ (processor->ipcLink()->connectionState(), State::Connected);
        EXPECT_TRUE (processor->ipcLink()->exchange().snapshotValid());
        EXPECT_FALSE (processor->ipcLink()->isFullFlushRequested());
    }
}

TEST (PairExchange, AGainSetOnEitherEndAppearsOnTheOtherWithItsPartnerMirrored)
{
    Pair pair;
    pair.settle();

    struct Case
    {
        bool fromIn;
        Param gain;
        Param partner;
        float valueDb;
    };
    for (const auto& edit :
         {Case{true, Param::gainInL, Param::gainOutL, 6.0f}, Case{false, Param::gainOutR, Param::gainInR, -4.5f},
          Case{true, Param::gainOutM, Param::gainInM, 2.0f}, Case{false, Param::gainInS, Param::gainOutS, -9.0f}})
    {
        auto& source = edit.fromIn ? *pair.in : *pair.out;
        auto& other = edit.fromIn ? *pair.out : *pair.in;
        HostEar ear (other);

        set (source, edit.gain, edit.valueDb);
        ASSERT_FLOAT_EQ (valueOf (source, edit.partner), -edit.valueDb) << "the grouped pair moves together here";
        pair.step (2);

        EXPECT_FLOAT_EQ (valueOf (other, edit.gain), edit.valueDb) << Brennick::parameterId (edit.gain);
        EXPECT_FLOAT_EQ (valueOf (other, edit.partner), -edit.valueDb) << "and its partner at the other end";
        EXPECT_TRUE (onlyFromPeer (ear)) << "the other end writes it as the peer's value";

        pair.step (20);
        EXPECT_FLOAT_EQ (valueOf (source, edit.gain), edit.valueDb) << "the value is not echoed back";
        EXPECT_EQ (ear.gestureBegins, 0);
    }
}

TEST (PairExchange, ATrimAndEverySwitchFollowFromEitherEnd)
{
    struct Case
    {
        Param param;
        float on;
        std::optional<Param> twin; ///< the switch that shows the peer's value of it
    };
    const Case cases[] = {
        {Param::trim, 3.5f, {}},
        {Param::remTrim, -2.0f, {}},
        {Param::stereoLink, 1.0f, {}},
        {Param::midSideLink, 1.0f, {}},
        {Param::remStereoLink, 1.0f, {}},
        {Param::remMidSideLink, 1.0f, {}},
        {Param::swapChannels, 1.0f, Param::remSwapChannels},
        {Param::bypass, 1.0f, Param::remBypass},
        {Param::bypassStereoChain, 1.0f, {}},
        {Param::bypassMidSideChain, 1.0f, {}},
        {Param::stereoUngroup, 1.0f, Param::remStereoUngroup},
        {Param::midSideUngroup, 1.0f, Param::remMidSideUngroup},
    };
    for (const auto& change : cases)
    {
        SCOPED_TRACE (Brennick::parameterId (change.param));
        Pair pair;
        pair.settle();
        HostEar outEar (*pair.out);

        set (*pair.in, change.param, change.on);
        pair.step (2);
        EXPECT_FLOAT_EQ (valueOf (*pair.out, change.param), change.on) << "from in to out";
        if (change.twin)
        {
            EXPECT_FLOAT_EQ (valueOf (*pair.out, *change.twin), 1.0f);
        }
        EXPECT_TRUE (onlyFromPeer (outEar));

        // Past the recent-edit window and the expectation the change left on the in side.
        pair.step (20);
        HostEar inEar (*pair.in);
        set (*pair.out, change.param, 0.0f);
        // A regroup raises the structure epoch, and the first read after it starts the peer's state afresh.
        pair.step (3);
        EXPECT_FLOAT_EQ (valueOf (*pair.in, change.param), 0.0f) << "and back from out to in";
        if (change.twin)
        {
            EXPECT_FLOAT_EQ (valueOf (*pair.in, *change.twin), 0.0f);
        }
        EXPECT_TRUE (onlyFromPeer (inEar));
    }
}

TEST (PairExchange, AnIdlePairEndsItsFlushLogsNothingAndShowsTheHostNoGesture)
{
    Pair pair;
    HostEar inEar (*pair.in), outEar (*pair.out);
    pair.settle();
    const auto logged = supportLogBytes();

    pair.step (400);

    for (auto* processor : {pair.in.get(), pair.out.get()})
    {
        EXPECT_EQ (processor->ipcLink()->connectionState(), State::Connected);
        EXPECT_FALSE (processor->ipcLink()->isFullFlushRequested());
    }
    EXPECT_EQ (supportLogBytes(), logged);
    for (const auto* ear : {&inEar, &outEar})
    {
        EXPECT_EQ (ear->gestureBegins, 0);
        EXPECT_EQ (ear->gestureEnds, 0);
        EXPECT_TRUE (ear->sources.empty()) << "nothing moved";
    }
}

TEST (PairExchange, APeerGestureIsMirroredBalancedAndNeverHoldsTheFlushOpen)
{
    Pair pair;
    pair.settle();
    HostEar inEar (*pair.in);

    parameterOf (*pair.out, Param::gainInL).beginChangeGesture();
    pair.step (2);
    EXPECT_EQ (inEar.gestureBegins, 2) << "gainInL and, its stage grouped, gainOutL";

    pair.in->ipcLink()->requestFullFlush();
    pair.step (1);
    EXPECT_FALSE (pair.in->ipcLink()->isFullFlushRequested()) << "a mirrored gesture is not this side's own";
    EXPECT_EQ (inEar.gestureBegins, 2) << "a flush opens nothing twice";

    parameterOf (*pair.out, Param::gainInL).endChangeGesture();
    pair.step (2);
    EXPECT_EQ (inEar.gestureEnds, 2);

    parameterOf (*pair.out, Param::gainInL).beginChangeGesture();
    pair.step (2);
    pair.out.reset();
    pair.step (1);
    EXPECT_EQ (inEar.gestureBegins, 4);
    EXPECT_EQ (inEar.gestureEnds, 4) << "a peer that leaves mid-gesture leaves no gesture open here";
}

TEST (PairExchange, ALocalGestureHoldsAForcedApplyBackAndTheFlushWithIt)
{
    Pair pair;
    pair.settle();
    set (*pair.out, Param::gainInL, 3.0f);
    parameterOf (*pair.in, Param::gainInL).beginChangeGesture();
    pair.in->ipcLink()->requestFullFlush();
    pair.step (2);

    EXPECT_TRUE (pair.in->ipcLink()->isFullFlushRequested());
    EXPECT_FLOAT_EQ (valueOf (*pair.in, Param::gainInL), 0.0f) << "the knob held here keeps its value";

    parameterOf (*pair.in, Param::gainInL).endChangeGesture();
    pair.step (30);
    EXPECT_FALSE (pair.in->ipcLink()->isFullFlushRequested());
    EXPECT_FLOAT_EQ (valueOf (*pair.in, Param::gainInL), 3.0f);
}
