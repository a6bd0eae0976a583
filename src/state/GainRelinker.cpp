/*
 * Brings each out gain back to minus its in gain after the two ends link. The tick drives advance,
 * which opens a window on the change from unlinked to linked, notes the stored in words and
 * relinks on each linked tick until the window runs out. Every gain write goes to the parameter,
 * then the state tree, then the link through a hook.
 */
#include "state/GainRelinker.h"

#include "parameters/ChangeContext.h"
#include "parameters/ParameterIds.h"
#include "parameters/PeerStore.h"
#include "parameters/StateTreeWrites.h"
#include "state/AbSnapshot.h"
#include "state/PairedParameters.h"

#include <cmath>

namespace Brennick::State
{
namespace
{
using AbSnapshot::realValueOf;

// A gain this close to 0 dB counts as not moved, which absorbs rounding from the 0 to 1
// conversion.
constexpr float unityToleranceDb = 1.0e-4f;
}

void GainRelinker::advance (bool linked)
{
    // The meeting tick itself relinks, so ticksLeft goes from 1200 to 1199 in the same call.
    // Unlinked ticks do not count down, and the next meeting starts again at 1200.
    if (linked && ! previousLinked)
    {
        ticksLeft = windowTicks;
        noteInWordsAtMeeting();
    }
    previousLinked = linked;

    if (linked && ticksLeft > 0)
    {
        --ticksLeft;
        relinkGainPairs();
    }
}

void GainRelinker::relinkWhileFreshlyLinked()
{
    if (previousLinked && ticksLeft > 0)
        relinkGainPairs();
}

std::uint64_t GainRelinker::storedWordOf (Param gain) const
{
    const auto* gate = storeGateOf (parameters.getParameter (parameterId (gain)));
    // A gain without a gate reads 0 both at the meeting and later, so it does not count as moved.
    return gate != nullptr ? gate->valueWord() : 0;
}

void GainRelinker::noteInWordsAtMeeting()
{
    for (std::size_t i = 0; i < inGains.size(); ++i)
        inWordsAtMeeting[i] = storedWordOf (inGains[i]);
}

void GainRelinker::relinkGainPairs()
{
    const auto on = [this] (Param p)
    {
        const auto* value = parameters.getRawParameterValue (parameterId (p));
        // A missing switch reads as off, which leaves its pairs grouped.
        return value != nullptr && value->load() >= 0.5f;
    };
    const bool stereoGrouped = ! on (Param::stereoUngroup);
    const bool midSideGrouped = ! on (Param::midSideUngroup);

    bool relinked = false;
    {
        // The IPC source covers the writes alone; its scope ends before the snapshot hook runs.
        const ScopedChangeSource source (ChangeSource::IPC);
        for (std::size_t pair = 0; pair < inGains.size(); ++pair)
        {
            const auto in = inGains[pair];
            if (info (in).stage == Stage::stereo ? ! stereoGrouped : ! midSideGrouped)
                continue;
            auto* inParameter = parameters.getParameter (parameterId (in));
            auto* outParameter = parameters.getParameter (parameterId (*info (in).partner));
            if (inParameter == nullptr || outParameter == nullptr || hooks.isPairChangeInFlight (in))
                continue;
            // Whichever half moved while the ends were apart, the other takes minus it: an edit made at the out
            // end before the pair met counts as much as one at the in end. An in gain stored since the pair met, here
            // or at the other end, was moved to unity on purpose (automation, a preset) and its mirror is on the way:
            // it is not taken back.
            const float inDb = realValueOf (*inParameter);
            const float outDb = realValueOf (*outParameter);
            const bool inAtUnity = std::abs (inDb) <= unityToleranceDb;
            const bool outAtUnity = std::abs (outDb) <= unityToleranceDb;
            const bool inMovedSinceMeeting = storedWordOf (in) != inWordsAtMeeting[pair];
            // In 3 and out 0 sets out to -3; in 0 and out -4 sets in to 4, unless in was stored
            // since the meeting. With both at unity or both moved, such as 3 and -5, no half can
            // be told to follow, so the pair stays.
            if (inAtUnity == outAtUnity || (inAtUnity && inMovedSinceMeeting))
                continue;
            auto& follower = outAtUnity ? *outParameter : *inParameter;
            setRealValue (follower, outAtUnity ? -inDb : -outDb);
            // The link gets the value read back from the follower, which may have been snapped to
            // a legal step.
            holdLinkGain (outAtUnity ? *info (in).partner : in, follower);
            relinked = true;
        }
    }
    if (relinked)
        hooks.snapshotGains();
}

void GainRelinker::mirrorOutGains()
{
    const ScopedChangeSource source (ChangeSource::IPC);
    for (const auto in : inGains)
        mirrorOutGain (in);
}

// Tests neither grouping nor unity, unlike relinkGainPairs: in 3 gives out -3, and in 0 takes out
// back to 0.
void GainRelinker::mirrorOutGain (Param in)
{
    const auto out = *info (in).partner;
    auto* inParameter = parameters.getParameter (parameterId (in));
    auto* outParameter = parameters.getParameter (parameterId (out));
    if (inParameter != nullptr && outParameter != nullptr)
    {
        setRealValue (*outParameter, -realValueOf (*inParameter));
        holdLinkGain (out, *outParameter);
    }
}

void GainRelinker::holdLinkGain (Param gain, const juce::RangedAudioParameter& parameter)
{
    hooks.holdLinkGain (gain, realValueOf (parameter));
}

void GainRelinker::setRealValue (juce::RangedAudioParameter& parameter, float realValue)
{
    const auto& range = parameter.getNormalisableRange();
    // Snapping comes first so that the parameter and the state tree receive the same legal value.
    const float legal = range.snapToLegalValue (realValue);
    parameter.setValueNotifyingHost (range.convertTo0to1 (legal));
    setParameterValueInStateTree (parameters, parameter.getParameterID(), legal);
}

}
