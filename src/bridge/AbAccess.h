#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace Brennick
{

/** What the bridge asks of an instance's A/B slots. The A/B state implements it; the bridge holds it without owning
    it and never outlives it (the editor that owns the bridge closes before the processor goes).
    [message] Every function. */
class AbAccess
{
public:
    /** The texts and the active slot (0 A, 1 B) of the A/B record. */
    struct Slots
    {
        juce::String slotAXml;
        juce::String slotBXml;
        int activeSlot = 0;

        bool operator== (const Slots&) const = default;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void abStateChanged() = 0;
    };

    virtual ~AbAccess() = default;

    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;

    /** The page's A/B object: {"activeSlot": "A" or "B"}. */
    virtual juce::var pageObject() const = 0;
    /** Follows the peer's shared record now rather than at the next poll. */
    virtual void pollPeerState() = 0;
    virtual Slots currentSlots() const = 0;
    /** Runs one page command ("swap", "slot", "copy", ...) and answers the page's object. */
    virtual juce::var performAction (const juce::String& action, const juce::String& argument) = 0;
    /** Records one undoable step that moves between the two records and trees; `onlySlots` when the parameters
        did not change. The first perform does nothing, since the command has already run. */
    virtual void recordUndoableAction (const juce::String& name, const Slots& before, const Slots& after,
                                       const juce::ValueTree& beforeTree, const juce::ValueTree& afterTree,
                                       bool onlySlots) = 0;
};

}
