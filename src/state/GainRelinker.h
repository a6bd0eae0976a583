#pragma once

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace Brennick::State
{

/** What the relinker reaches beyond the parameters. Each answers for a collaborator that may not exist yet or any
    more: without a link nothing is held, without a state coordinator no pair is in flight and nothing is taken.
    [message] Every call. */
class GainRelinkHooks
{
public:
    virtual ~GainRelinkHooks() = default;

    /** A gain written under the peer's source is not published: the link is told the value it now holds. */
    virtual void holdLinkGain (Param gain, float valueDb) = 0;
    /** A local change of the pair whose in half is `in` is still on its way to its partner. */
    virtual bool isPairChangeInFlight (Param in) = 0;
    /** The mirror rule measures the next move of a gain from the pair as it now stands. */
    virtual void snapshotGains() = 0;
};

/** Re-establishes the in/out gain pairs once the two ends meet: for a window after the pair links, each grouped pair
    with one half still at 0 dB has that half set to minus the other, under change source IPC.
    [message] Every operation: the processor's tick, its preset recall and its first join of a group. */
class GainRelinker
{
public:
    /** The window after the ends meet, in ticks of the processor's 100 ms timer: two minutes. */
    static constexpr int windowTicks = 1200;

    GainRelinker (juce::AudioProcessorValueTreeState& parameterState, GainRelinkHooks& instance) noexcept
        : parameters (parameterState)
        , hooks (instance)
    {
    }

    /** One tick: the pair counts as `linked` or not. A meeting opens the window and notes the in gains as they
        stand; while it is open, every tick relinks. */
    void advance (bool linked);

    /** Relinks at once while the window is open, so that a change of the pair landing before the next tick is
        mirrored from the pair as it then stands. */
    void relinkWhileFreshlyLinked();

    /** Of each grouped pair with one half still at 0 dB, sets that half to minus the other, under change source IPC;
        when one moved, the gains as they now stand are taken. A pair with a local change still on its way to its
        partner is left to that change. */
    void relinkGainPairs();

    /** Sets every out gain to minus its in gain, under change source IPC. */
    void mirrorOutGains();

private:
    std::uint64_t storedWordOf (Param gain) const;
    void noteInWordsAtMeeting();
    void mirrorOutGain (Param in);
    void holdLinkGain (Param gain, const juce::RangedAudioParameter& parameter);
    void setRealValue (juce::RangedAudioParameter& parameter, float realValue);

    juce::AudioProcessorValueTreeState& parameters;
    GainRelinkHooks& hooks;
    int ticksLeft = 0;
    bool previousLinked = false;
    /** Each in gain's stored word when the pair last met: an in gain stored since then was moved on purpose. */
    std::array<std::uint64_t, 4> inWordsAtMeeting{};
};

}
