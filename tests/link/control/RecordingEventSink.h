/*
 * Takes the journal's place behind IpcEventSink, so a test can compare the calls and their
 * arguments as plain strings. slotGeneration leaves no text, being a query that is answered from
 * the generations array.
 */
#pragma once

#include "link/control/IpcEventSink.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace Brennick::Testing
{

/** Writes down every journal operation the event channel performs, in order, as readable text. */
class RecordingEventSink final : public IpcEventSink
{
public:
    std::vector<std::string> calls;
    /* Filled by the test: registerLocalChange does not store its generation here. */
    std::array<std::uint32_t, numJournalSlots> generations{};

    void registerLocalChange (int journalSlot, std::int64_t timeMs, std::uint32_t generation) override
    {
        write ("registerLocalChange", journalSlot, timeMs, generation);
    }
    std::uint32_t slotGeneration (int journalSlot) const override
    {
        /* The slot must lie in 0 to numJournalSlots - 1, as the index is not checked. */
        return generations[static_cast<std::size_t> (journalSlot)];
    }
    void armUngroupEchoHold (bool isStereo, bool expectedUngroup) override
    {
        write ("armUngroupEchoHold", isStereo, expectedUngroup);
    }
    void setExpectedPeerValue (Param toggle, bool value) override
    {
        calls.push_back ("setExpectedPeerValue(" + std::string (idOf (toggle)) + "," + std::to_string (value) + ")");
    }
    void setHoldState (BypassKind kind, bool value) override { write ("setHoldState", static_cast<int> (kind), value); }
    void armRegroupHolds (bool stereo, bool midSide) override { write ("armRegroupHolds", stereo, midSide); }
    void captureGainBaseline (bool stereo, bool midSide) override { write ("captureGainBaseline", stereo, midSide); }
    /* Spelled out because write needs at least one argument to end its text properly. */
    void bumpStructureEpoch() override { calls.push_back ("bumpStructureEpoch()"); }

    /* Empties the list, so the next take holds just the calls made since this one. */
    std::vector<std::string> takeCalls() { return std::exchange (calls, {}); }

private:
    template <typename... Args> void write (const char* name, Args... args)
    {
        /* Each argument adds its number and a comma, and the last comma becomes the bracket:
           armRegroupHolds with true and false gives "armRegroupHolds(1,0)". */
        std::string text = std::string (name) + "(";
        ((text += std::to_string (static_cast<long long> (args)) + ","), ...);
        text.back() = ')';
        calls.push_back (text);
    }
};

}
