/*
 * Builds the page's history object from two sources, the flags from the controller's state and the
 * descriptions from this instance's own undo manager, so canUndo can be true beside an empty
 * undoDesc.
 */
#include "bridge/HistoryPageState.h"

#include "state/HistoryController.h"

namespace Brennick
{
juce::var historyPageState (HistoryController& history)
{
    const auto pair = history.getHistoryState();
    const auto& own = history.getUndoManager();
    auto* state = new juce::DynamicObject();
    state->setProperty ("canUndo", pair.canUndo);
    state->setProperty ("canRedo", pair.canRedo);
    state->setProperty ("undoDesc", own.canUndo() ? own.getUndoDescription() : juce::String());
    state->setProperty ("redoDesc", own.canRedo() ? own.getRedoDescription() : juce::String());
    return juce::var (state);
}
}
