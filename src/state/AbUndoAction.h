#pragma once

#include "state/AbState.h"
#include "state/HistoryController.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace Brennick::WebViewInternal
{

/** One A/B command in the undo history. Its control prepares a replay through the history controller's preflight,
    so that an undo lands on both ends of the pair at once; without a preparation the step applies directly.
    The action and its control outlive the A/B state safely: they reach it only through its undo lifetime.
    [message] Every function. */
class AbStateUndoableAction final : public juce::UndoableAction
{
public:
    class Control final : public HistoryController::UndoRedoPreflightTarget
    {
    public:
        Control (const std::shared_ptr<AbState::UndoLifetime>& lifetime, const AbSlots& before, const AbSlots& after,
                 const juce::ValueTree& beforeTree, const juce::ValueTree& afterTree, std::uint8_t kind);

        std::uintptr_t id() const override { return static_cast<std::uintptr_t> (actionId); }
        bool isAlive() const override { return true; }
        int preflight (bool isRedo, bool isRetry) override;
        bool isPrepared (bool isRedo) const override;
        void release() override;

        /** The step in one direction: the prepared commit when it was prepared for it, else a direct apply. */
        bool apply (bool isRedo);

        std::uint64_t stepId() const noexcept { return actionId; }
        std::uint8_t stepKind() const noexcept { return kind; }

    private:
        const std::weak_ptr<AbState::UndoLifetime> lifetime;
        const std::uint64_t actionId;
        const AbSlots before;
        const AbSlots after;
        const juce::ValueTree beforeTree;
        const juce::ValueTree afterTree;
        const std::uint8_t kind;
        bool prepared = false;
        bool preparedForRedo = false;
    };

    /** `kind` 1 when the step changes only the slot record, 0 when it changes the parameters too. */
    AbStateUndoableAction (AbState& abState, const AbSlots& before, const AbSlots& after,
                           const juce::ValueTree& beforeTree, const juce::ValueTree& afterTree, std::uint8_t kind);

    /** The first perform does nothing: the command has already run. */
    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 32; }

    const std::shared_ptr<Control>& control() const noexcept { return stepControl; }

private:
    std::shared_ptr<Control> stepControl;
    bool firstPerformPending = true;
};

}
