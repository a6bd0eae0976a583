/*
 * Builds the A/B controller on the first request made once the link exists, and hands it the slots
 * a restore left waiting in `savedState`. Those slots are delivered once, at creation or by a
 * later push. The suspend flag lives in the processor, so it can be set before there is a
 * controller.
 */
#include "plugin/BrennickWrapperAudioProcessor.h"

#include "state/AbState.h"

Brennick::AbState* BrennickWrapperAudioProcessor::getOrCreateAbState()
{
    if (abState != nullptr)
        return abState.get();
    if (link == nullptr)
        return nullptr;
    abState = std::make_unique<Brennick::AbState> (parameters, *link, coordinator.get(), &abHooks);
    // The new controller takes over the flag first, because the push that follows may lift it
    // again.
    abState->setIpcSuspended (abIpcSuspended);
    pushPendingAbState();
    return abState.get();
}

void BrennickWrapperAudioProcessor::pushPendingAbState()
{
    const auto& restored = savedState.restoredAbSlots();
    if (! restored.pending || abState == nullptr)
        return;
    // In a group but without a role, the slots stay pending, so a later call can deliver them.
    const bool mappedWithoutRole = link != nullptr && link->hasMappedBlock() && link->group() != 0 &&
                                   link->role() == Brennick::LinkRole::unassigned;
    if (mappedWithoutRole)
        return;
    abState->restore (restored.slots.slotA, restored.slots.slotB, restored.slots.activeSlot);
    postPendingChange (0, 0);
    savedState.clearRestoredAbPending();
    abIpcSuspended = false;
    abState->setIpcSuspended (false);
}

std::uint32_t BrennickWrapperAudioProcessor::landedRecallSequence() const noexcept
{
    return link != nullptr ? link->landedRecallSequence() : 0u;
}

void BrennickWrapperAudioProcessor::destroyAbState()
{
    abState.reset();
}

void BrennickWrapperAudioProcessor::invalidateAbPending()
{
    if (abState != nullptr)
        abState->invalidatePending();
}

std::optional<Brennick::AbSlotTexts> BrennickWrapperAudioProcessor::StateHooks::abControllerSlots()
{
    // Without controller slots, `buildAbStateChild` falls back to the restored ones.
    if (processor.abState == nullptr)
        return std::nullopt;
    const auto slots = processor.abState->currentSlots();
    return Brennick::AbSlotTexts{slots.slotA, slots.slotB, slots.activeSlot};
}

void BrennickWrapperAudioProcessor::StateHooks::setAbIpcSuspended (bool suspended)
{
    processor.abIpcSuspended = suspended;
    if (processor.abState != nullptr)
        processor.abState->setIpcSuspended (suspended);
}
