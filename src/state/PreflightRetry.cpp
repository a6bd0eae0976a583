/*
 * Matches undo and redo steps to the targets registered for them and holds at most one step that
 * waits to be retried. Registering and looking up both purge dead targets first. The id a lookup
 * hands out is what markReplayed needs to flip the matching entries between applied and undone,
 * which decides what the next lookup can find.
 */
#include "state/PreflightRetry.h"

#include <algorithm>

namespace Brennick
{

void PreflightRetry::registerTarget (const std::shared_ptr<UndoRedoPreflightTarget>& target, const juce::String& name,
                                     std::int64_t timeMs)
{
    dropExpired();
    Registration registration;
    registration.target = target;
    registration.registrationId = target->id();
    registration.name = name;
    registration.timeMs = timeMs;
    registration.registrationSequence = ++registrationCounter;
    registrations.push_back (std::move (registration));
}

std::shared_ptr<UndoRedoPreflightTarget> PreflightRetry::bestTarget (const HistoryStepKey& key,
                                                                     std::uintptr_t& registrationId)
{
    dropExpired();
    const Registration* best = nullptr;
    for (const auto& registration : registrations)
    {
        // An undo needs an entry still applied, a redo one already undone, so applied equal to
        // key.redo means the wrong side.
        if (registration.name != key.name || registration.timeMs != key.timeMs || registration.applied == key.redo)
            continue;
        const auto rank = key.redo ? registration.undoSequence : registration.registrationSequence;
        if (best == nullptr || rank > (key.redo ? best->undoSequence : best->registrationSequence))
            best = &registration;
    }
    if (best == nullptr)
        return nullptr;
    registrationId = best->registrationId;
    return best->target.lock();
}

void PreflightRetry::markReplayed (std::uintptr_t registrationId, bool redo)
{
    // A redo clears the rank to 0; each undo takes the next number, so the latest undone ranks
    // highest for redo.
    const auto sequence = redo ? 0 : ++undoSequenceCounter;
    for (auto& registration : registrations)
    {
        if (registration.registrationId != registrationId)
            continue;
        registration.applied = redo;
        registration.undoSequence = sequence;
    }
}

void PreflightRetry::dropExpired()
{
    std::erase_if (registrations, [] (const Registration& registration) { return registration.target.expired(); });
}

std::uint64_t PreflightRetry::holdRetry (Retry retry)
{
    retry.generation = ++retryGeneration;
    pending = std::move (retry);
    return pending->generation;
}

std::optional<PreflightRetry::Retry> PreflightRetry::retryOf (std::uint64_t generation) const
{
    // A callback holding generation 3 gets nothing once a newer retry has become 4.
    if (! pending || pending->generation != generation)
        return std::nullopt;
    return pending;
}

void PreflightRetry::cancelRetry()
{
    ++retryGeneration;
    if (! pending)
        return;
    // The target is held weakly, so release runs only if it still exists.
    if (const auto held = pending->target.lock())
        held->release();
    pending.reset();
}

}
