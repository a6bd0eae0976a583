#pragma once

#include "link/LinkRole.h"
#include "state/AbState.h"

namespace Brennick
{

/** The one prepared undo step an A/B state holds, from its preflight until it is committed or dropped. */
struct AbState::PendingUndo
{
    std::uint64_t actionId = 0;
    AbSlots target;
    juce::ValueTree targetTree;
    /** The record and the flushed tree at preparation: the step holds only while both are still so. */
    AbSlots expectedRecord;
    juce::ValueTree expectedTree;
    LinkRole role = LinkRole::unassigned;
    std::uint8_t group = 0;
    const void* block = nullptr;
    std::uint64_t epoch = 0;
    AbSlots newRecord;
    juce::String snapshot;
    SyncedRecall recall;
    AbSlots linkRecord;
    std::uint64_t transaction = 0; ///< the link's lane transaction, 0 none open
    bool notify = true;
    std::uint8_t kind = 0; ///< 1 slot texts only, 0 the parameters too
};

}
