#pragma once

#include "bridge/AbAccess.h"
#include "state/AbState.h"

class HistoryController;

namespace Brennick
{

/** The bridge's view of an instance's A/B state: the page's commands and object, and the undo steps it records in
    the instance's history. Neither is owned; both outlive it.
    [message] Every function. */
class AbStateAccess final : public AbAccess, private AbState::Listener
{
public:
    AbStateAccess (AbState& abState, HistoryController& history);
    ~AbStateAccess() override;

    void addListener (AbAccess::Listener* listener) override { listeners.add (listener); }
    void removeListener (AbAccess::Listener* listener) override { listeners.remove (listener); }
    juce::var pageObject() const override;
    void pollPeerState() override { ab.pollPeerState(); }
    Slots currentSlots() const override;
    juce::var performAction (const juce::String& action, const juce::String& argument) override;
    void recordUndoableAction (const juce::String& name, const Slots& before, const Slots& after,
                               const juce::ValueTree& beforeTree, const juce::ValueTree& afterTree,
                               bool onlySlots) override;

private:
    void abStateChanged() override;

    AbState& ab;
    HistoryController& history;
    juce::ListenerList<AbAccess::Listener> listeners;
};

}
