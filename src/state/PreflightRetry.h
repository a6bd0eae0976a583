#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Brennick
{

/** A history step that must be prepared before the undo manager may replay it.
    [message] Every function. */
class UndoRedoPreflightTarget
{
public:
    virtual ~UndoRedoPreflightTarget() = default;
    /** Non-zero; registrations with the same id belong to the same target. */
    virtual std::uintptr_t id() const = 0;
    virtual bool isAlive() const = 0;
    /** `replayPerformed`, prepared; `replayDeferred`, not ready yet; `replayFailed`, failed (as `HistoryController`
        names them). */
    virtual int preflight (bool redo, bool isRetry) = 0;
    virtual bool isPrepared (bool redo) const = 0;
    /** Gives up whatever the preflight prepared. */
    virtual void release() = 0;
};

/** Whose step a replay performs: this instance's, the pair's undo, or the redo that returns along the pair's chain. */
enum class HistoryReplayMode
{
    local = 0,
    pairUndo = 1,
    chainRedo = 2,
};

/** The step an undo or a redo would perform now, as the undo manager describes it. */
struct HistoryStepKey
{
    bool redo = false;
    juce::String name;
    std::int64_t timeMs = 0;
    juce::String undoNames;
    juce::String redoNames;
    int units = 0;

    bool operator== (const HistoryStepKey&) const = default;
};

/** The preflight targets registered against one history's transactions, and the one step that waits for its target
    to be ready. Registrations whose target is gone are dropped as they are found.
    [message] Every function. */
class PreflightRetry
{
public:
    /** A step whose target was not ready, and what its replay needs. */
    struct Retry
    {
        std::uint64_t generation = 0;
        HistoryStepKey key;
        std::weak_ptr<UndoRedoPreflightTarget> target;
        std::uintptr_t registrationId = 0;
        HistoryReplayMode mode = HistoryReplayMode::local;
        juce::String groupKey;
    };

    /** Binds `target` to the transaction called `name`, begun at `timeMs`. */
    void registerTarget (const std::shared_ptr<UndoRedoPreflightTarget>& target, const juce::String& name,
                         std::int64_t timeMs);
    /** The target bound to the step `key` names, with its registration id; null for none or one that is gone. Of
        several, an undo takes the one registered last, a redo the one undone last. */
    std::shared_ptr<UndoRedoPreflightTarget> bestTarget (const HistoryStepKey& key, std::uintptr_t& registrationId);
    /** The step of `registrationId` was performed: undone (a redo may now take it) or redone. */
    void markReplayed (std::uintptr_t registrationId, bool redo);
    void forgetTargets() noexcept { registrations.clear(); }

    bool retryPending() const noexcept { return pending.has_value(); }
    /** Keeps `retry` as the pending one under a new generation, which it returns. */
    std::uint64_t holdRetry (Retry retry);
    /** The pending retry, if `generation` is still its generation. It stays pending. */
    std::optional<Retry> retryOf (std::uint64_t generation) const;
    /** No retry is pending; its target keeps what it prepared. */
    void dropRetry() noexcept { pending.reset(); }
    /** A retry already posted will not run; the pending one's target gives up what it prepared. */
    void cancelRetry();

private:
    struct Registration
    {
        std::weak_ptr<UndoRedoPreflightTarget> target;
        std::uintptr_t registrationId = 0;
        juce::String name;
        std::int64_t timeMs = 0;
        std::uint64_t registrationSequence = 0;
        std::uint64_t undoSequence = 0;
        bool applied = true;
    };

    void dropExpired();

    std::vector<Registration> registrations;
    std::optional<Retry> pending;
    std::uint64_t registrationCounter = 0;
    std::uint64_t undoSequenceCounter = 0;
    std::uint64_t retryGeneration = 0;
};

}
