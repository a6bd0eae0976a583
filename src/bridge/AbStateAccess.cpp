/*
 * Adapts the instance's A/B state to the interface the bridge uses. Commands and queries pass
 * through to the A/B state, with its record converted to and from the bridge's slot type. Its
 * change notices are relayed to the bridge's listeners, and undo steps go into the instance's
 * history.
 */
#include "bridge/AbStateAccess.h"

#include "state/AbUndoAction.h"
#include "state/HistoryController.h"

namespace Brennick
{
namespace
{
AbSlots recordOf (const AbAccess::Slots& slots)
{
    AbSlots record;
    record.slotA = slots.slotAXml;
    record.slotB = slots.slotBXml;
    // Any value but 1 becomes 0, so the record holds a valid slot; currentSlots() applies the same
    // rule the other way.
    record.activeSlot = slots.activeSlot == 1 ? 1 : 0;
    return record;
}
}

AbStateAccess::AbStateAccess (AbState& abState, HistoryController& controller)
    : ab (abState)
    , history (controller)
{
    ab.addListener (this);
}

AbStateAccess::~AbStateAccess()
{
    ab.removeListener (this);
}

juce::var AbStateAccess::pageObject() const
{
    return AbState::buildAbStateJson (ab.currentSlots());
}

AbAccess::Slots AbStateAccess::currentSlots() const
{
    const auto record = ab.currentSlots();
    return {record.slotA, record.slotB, record.activeSlot == 1 ? 1 : 0};
}

juce::var AbStateAccess::performAction (const juce::String& action, const juce::String& argument)
{
    return ab.performAction (action, argument);
}

void AbStateAccess::recordUndoableAction (const juce::String& name, const Slots& before, const Slots& after,
                                          const juce::ValueTree& beforeTree, const juce::ValueTree& afterTree,
                                          bool onlySlots)
{
    // Without a name the step joins the transaction already open.
    if (name.isNotEmpty())
        history.beginNewTransaction (name);
    auto action = std::make_unique<WebViewInternal::AbStateUndoableAction> (ab, recordOf (before), recordOf (after),
                                                                            beforeTree, afterTree, onlySlots ? 1 : 0);
    // Fetched before release() because the undo manager owns the action from perform() on and
    // deletes it if it fails.
    const auto control = action->control();
    // The control is registered only for a step that the undo manager accepted.
    if (history.getUndoManager().perform (action.release(), name))
        history.registerPreflightTarget (control);
}

void AbStateAccess::abStateChanged()
{
    listeners.call ([] (AbAccess::Listener& listener) { listener.abStateChanged(); });
}

}
