#pragma once

#include <juce_core/juce_core.h>

class HistoryController;

namespace Brennick
{
/** [message] The history as the page is told it: "canUndo" and "canRedo" across the pair, "undoDesc" and "redoDesc"
    for this instance's own steps (empty when only the peer has one), in that key order. */
juce::var historyPageState (HistoryController& history);
}
