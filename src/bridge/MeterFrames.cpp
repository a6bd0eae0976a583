/*
 * Keeps the page informed of the connection and the meters, and takes its requests to reset a held
 * maximum. Both polls compare the current values with those last noted and return early when there
 * is nothing to tell. A connection change also clears the meter counters, so the next snapshot is
 * judged afresh. Meter frames follow two paths: a paired instance tracks input and output
 * separately and blanks a side that stops moving, while an unpaired one follows its local counter
 * and goes to zero once.
 */
#include "bridge/WebViewBridge.h"

#include "plugin/BrennickWrapperAudioProcessor.h"

namespace Brennick
{
namespace
{
/** A paired side with more idle polls than this is stale. */
constexpr int staleAfterIdlePolls = 12;
/** An unpaired instance sends its one zero frame on this idle poll. */
constexpr int unpairedZeroFramePoll = 7;

// The keys are set in a fixed order, which the object keeps.
juce::var sideObject (const MeterSnapshot::Side& levels, const MeterSnapshot::Readout& readout,
                      std::uint32_t readoutCounter, const MeterSnapshot::Maxima& maxima, std::uint32_t maxGeneration,
                      bool maxAcknowledged)
{
    auto* side = new juce::DynamicObject();
    const auto put = [side] (const char* key, float value) { side->setProperty (key, static_cast<double> (value)); };
    put ("peakL", levels.peakL);
    put ("peakR", levels.peakR);
    put ("rmsL", levels.rmsL);
    put ("rmsR", levels.rmsR);
    put ("lufsL", levels.lufsL);
    put ("lufsR", levels.lufsR);
    put ("readoutPeakL", readout.readoutPeakL);
    put ("readoutPeakR", readout.readoutPeakR);
    put ("readoutRmsL", readout.readoutRmsL);
    put ("readoutRmsR", readout.readoutRmsR);
    // Widened to 64 bits because the framework's variant has no unsigned type: 4294967295 would
    // turn into -1 as a 32-bit integer.
    side->setProperty ("readoutCounter", static_cast<juce::int64> (readoutCounter));
    put ("maxPeakL", maxima.maxPeakL);
    put ("maxPeakR", maxima.maxPeakR);
    put ("maxRmsL", maxima.maxRmsL);
    put ("maxRmsR", maxima.maxRmsR);
    put ("maxRmsSum", maxima.maxRmsSum);
    side->setProperty ("maxGeneration", static_cast<juce::int64> (maxGeneration));
    side->setProperty ("maxAcknowledged", maxAcknowledged);
    return juce::var (side);
}

// The stale and changed flags come from the caller's tracking; the rest is taken from the
// snapshot, which the caller may already have blanked.
juce::var meterFrame (const MeterSnapshot& s, bool inputStale, bool outputStale, bool rawPairChanged,
                      std::uint32_t resetEpoch)
{
    const auto counter = [] (std::uint32_t value) { return juce::var (static_cast<juce::int64> (value)); };
    auto* frame = new juce::DynamicObject();
    frame->setProperty ("input", sideObject (s.input, s.inputReadout, s.inputReadoutCounter, s.inputMax,
                                             s.inputMaxGeneration, s.inputMaxAcknowledged != 0));
    frame->setProperty ("output", sideObject (s.output, s.outputReadout, s.outputReadoutCounter, s.outputMax,
                                              s.outputMaxGeneration, s.outputMaxAcknowledged != 0));
    frame->setProperty ("paired", s.paired != 0);
    frame->setProperty ("inputStale", inputStale);
    frame->setProperty ("outputStale", outputStale);
    frame->setProperty ("rawPairChanged", rawPairChanged);
    frame->setProperty ("resetEpoch", counter (resetEpoch));
    frame->setProperty ("meterEpochsValid", s.meterEpochsValid != 0);
    frame->setProperty ("meterFullEpoch", counter (s.meterFullEpoch));
    frame->setProperty ("inputMaxEpoch", counter (s.inputMaxEpoch));
    frame->setProperty ("outputMaxEpoch", counter (s.outputMaxEpoch));
    frame->setProperty ("inputCounter", counter (s.inputCounter));
    frame->setProperty ("outputCounter", counter (s.outputCounter));
    return juce::var (frame);
}
}

// Clears the counters and idle counts but leaves the last maximum generations and epochs, so those
// are still compared with what was noted before the change.
void WebViewBridge::MeterTracking::resetCounters() noexcept
{
    lastLocalCounter = lastInputCounter = lastOutputCounter = 0;
    lastInputReadoutCounter = lastOutputReadoutCounter = 0;
    unpairedIdlePolls = inputIdlePolls = outputIdlePolls = 0;
}

void WebViewBridge::pollConnection()
{
    const auto status = buildConnectionStatus();
    const auto state = status["state"].toString();
    const auto group = status["group"].isVoid() ? juce::String() : status["group"].toString();
    const auto role = status["role"].toString();
    // The first status counts as changed even if it equals the empty defaults.
    const bool changed = ! connection.connectionSent || state != connection.lastSentState ||
                         group != connection.lastSentGroup || role != connection.lastSentRole;
    if (! changed)
        return;
    // Done before the ready check, so the meters start afresh even if the page cannot be told yet.
    meterTracking.resetCounters();
    // Nothing is noted as sent when the page is not ready, so a later poll finds the same change
    // again and sends it.
    if (! isReady())
        return;
    connection.lastSentState = state;
    connection.lastSentGroup = group;
    connection.lastSentRole = role;
    connection.connectionSent = true;
    emitEvent ("brnnckConnection", status);
}

void WebViewBridge::sendMeters()
{
    auto* owner = processor();
    if (! isReady() || owner == nullptr)
        return;
    // Held by value, so blanking a side below leaves the processor's own data alone.
    auto s = owner->getMeterSnapshot();
    auto& t = meterTracking;
    bool inputStale = false, outputStale = false, rawPairChanged = false;
    if (s.paired != 0)
    {
        // Tested for inequality rather than for growth, so a counter that wraps round or restarts
        // still counts as movement.
        const bool inputMoved = s.inputCounter != t.lastInputCounter;
        const bool outputMoved = s.outputCounter != t.lastOutputCounter;
        // Zero stands for no readout yet and does not count as movement.
        const bool inputReadoutMoved = s.inputReadoutCounter != 0 && s.inputReadoutCounter != t.lastInputReadoutCounter;
        const bool outputReadoutMoved =
            s.outputReadoutCounter != 0 && s.outputReadoutCounter != t.lastOutputReadoutCounter;
        t.inputIdlePolls = inputMoved ? 0 : t.inputIdlePolls + 1;
        t.outputIdlePolls = outputMoved ? 0 : t.outputIdlePolls + 1;
        // Twelve polls without movement still pass as live; the thirteenth makes the side stale.
        inputStale = t.inputIdlePolls > staleAfterIdlePolls;
        outputStale = t.outputIdlePolls > staleAfterIdlePolls;
        if (inputStale)
        {
            // Only levels and readouts are blanked; the held maxima, generations and counters
            // still go out as they are.
            s.input = {};
            s.inputReadout = {};
        }
        if (outputStale)
        {
            s.output = {};
            s.outputReadout = {};
        }
        rawPairChanged = inputMoved || outputMoved;
        const bool generationsMoved =
            s.inputMaxGeneration != t.lastInputMaxGeneration || s.outputMaxGeneration != t.lastOutputMaxGeneration;
        const std::array<std::uint32_t, 3> epochs{s.meterFullEpoch, s.inputMaxEpoch, s.outputMaxEpoch};
        // The first valid set of epochs counts as a move, as there is nothing to compare it with;
        // invalid ones are ignored.
        const bool epochsMoved = s.meterEpochsValid != 0 && (! t.epochsSeen || epochs != t.lastEpochs);
        // A stale side keeps frames going out on each poll, even when nothing else has changed.
        if (! (rawPairChanged || inputReadoutMoved || outputReadoutMoved || inputStale || outputStale ||
               generationsMoved || epochsMoved))
            return;
        t.lastLocalCounter = s.counter;
        if (inputMoved || inputStale)
            t.lastInputCounter = s.inputCounter;
        if (outputMoved || outputStale)
            t.lastOutputCounter = s.outputCounter;
        if (inputReadoutMoved)
            t.lastInputReadoutCounter = s.inputReadoutCounter;
        if (outputReadoutMoved)
            t.lastOutputReadoutCounter = s.outputReadoutCounter;
        // Noted only when a frame goes out, which loses nothing: a difference in either generation
        // would itself have caused one.
        t.lastInputMaxGeneration = s.inputMaxGeneration;
        t.lastOutputMaxGeneration = s.outputMaxGeneration;
        if (s.meterEpochsValid != 0)
        {
            t.lastEpochs = epochs;
            t.epochsSeen = true;
        }
        // Makes the idle count start from zero if the pair breaks up.
        t.unpairedIdlePolls = 0;
    }
    else if (s.counter != t.lastLocalCounter)
    {
        t.lastLocalCounter = s.counter;
        t.lastInputCounter = s.inputCounter;
        t.lastOutputCounter = s.outputCounter;
        // Zeroed so that after pairing any readout counter other than zero counts as new.
        t.lastInputReadoutCounter = t.lastOutputReadoutCounter = 0;
        t.unpairedIdlePolls = t.inputIdlePolls = t.outputIdlePolls = 0;
    }
    else
    {
        // The count goes on rising past the mark, so the blank frame goes out on the seventh idle
        // poll and not again until movement, pairing or a connection change restarts the count.
        if (++t.unpairedIdlePolls != unpairedZeroFramePoll)
            return;
        s = MeterSnapshot{};
    }
    // For an unpaired instance the three flags still have their initial value, false.
    emitEvent ("brnnckMeters", meterFrame (s, inputStale, outputStale, rawPairChanged, owner->meterResetEpoch()));
}

juce::var WebViewBridge::resetMeterMaxSide (const juce::String& sideText)
{
    const auto side = sideText.trim().toLowerCase();
    auto* answer = new juce::DynamicObject();
    // Holds a counted reference from the start, so the object has an owner on each return path.
    const juce::var answerVar (answer);
    if (side != "input" && side != "output")
    {
        answer->setProperty ("ok", false);
        answer->setProperty ("error", "unknownMeterSide");
        return answerVar;
    }
    auto* owner = processor();
    if (owner == nullptr)
    {
        answer->setProperty ("ok", false);
        answer->setProperty ("error", "missingProcessor");
        return answerVar;
    }
    // Side 0 is the input and 1 the output. The answer confirms that the reset was requested, not
    // that the maxima have changed yet.
    owner->requestMaxHoldReset (side == "input" ? 0 : 1);
    answer->setProperty ("ok", true);
    return answerVar;
}

}
