/*
 * Runs one page command on the A/B slots as an undoable step. The slots and the parameter tree are
 * captured before and after the A/B state acts, and the step is recorded only when the two
 * captures differ. The page then gets the resulting full state twice, in the answer and through
 * the bridge's send.
 */
#include "bridge/BridgeNatives.h"

#include "parameters/StateTreeWrites.h"
#include "plugin/BrennickWrapperAudioProcessor.h"

namespace Brennick
{
namespace
{
// Takes " b " as "B"; text that is not a single A or B gives an empty string, which callers read
// as no letter.
juce::String slotLetter (const juce::String& argument)
{
    const auto letter = argument.trim().toUpperCase();
    return letter == "A" || letter == "B" ? letter : juce::String();
}

juce::ValueTree flushedTree (juce::AudioProcessorValueTreeState& parameterState)
{
    State::applyStateTree (parameterState, {});
    // The deep copy stays as it is when later writes change the live tree, so it can serve as one
    // end of an undo step.
    return parameterState.state.createCopy();
}

/** The undo name of an A/B command; "copy" is named from the record (it needs the peer's latest state). */
juce::String makeAbTransactionName (const juce::String& action, const juce::String& argument)
{
    if (action == "swap")
        return "Swap A/B";
    if (action == "slot" && slotLetter (argument).isNotEmpty())
        return "Snap " + slotLetter (argument);
    // An empty name begins no transaction; "copy" gets its name in the caller.
    return {};
}
}

juce::var BridgeNatives::performAbAction (WebViewBridge& bridge, const juce::String& action,
                                          const juce::String& argument)
{
    auto* ab = bridge.abState;
    if (ab == nullptr)
        return failure ("missingAbState");
    auto name = makeAbTransactionName (action, argument);
    if (action == "copy")
    {
        // Polled first because a copy without a letter takes the active slot: with slot 1 active
        // the name is "Copy Snap B to A".
        ab->pollPeerState();
        auto from = slotLetter (argument);
        if (from.isEmpty())
            from = ab->currentSlots().activeSlot == 1 ? "B" : "A";
        name = "Copy Snap " + from + " to " + (from == "A" ? "B" : "A");
    }
    if (name.isNotEmpty())
        beginNewUndoTransaction (bridge, name);
    bridge.openApplyGuard();
    // Polled before the first capture, so that a change by the peer is not recorded as part of
    // this command.
    ab->pollPeerState();
    const auto before = ab->currentSlots();
    const auto beforeTree = flushedTree (bridge.parameterState);

    auto answer = ab->performAction (action, argument);
    State::applyStateTree (bridge.parameterState, {});
    // A refused command leaves here, before a step is recorded or a state sent.
    if (! static_cast<bool> (answer["ok"]))
        return answer;

    const auto after = ab->currentSlots();
    const auto afterTree = flushedTree (bridge.parameterState);
    const bool sameTrees = beforeTree.isEquivalentTo (afterTree);
    // A copy counts as slots only even when the trees differ.
    if (bridge.processor() != nullptr && (before != after || ! sameTrees))
        ab->recordUndoableAction (name, before, after, beforeTree, afterTree, action == "copy" || sameTrees);

    const auto full = bridge.buildFullState();
    if (auto* object = answer.getDynamicObject())
        object->setProperty ("state", full);
    bridge.snapshotLastSentValues();
    bridge.sendFullState (full, false);
    return answer;
}

}
