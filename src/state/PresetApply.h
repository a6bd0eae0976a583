#pragma once

#include "parameters/ChangeContext.h"
#include "state/ChangeTransactions.h"
#include "state/CoordinatorLink.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

/** Writing a preset into the live parameters as one transaction: every value under change source PresetLoad inside
    one change transaction of the processor, reported to the instance link and committed as one recall, or rolled
    back when anything on the way fails.
    [message] Every function. */
namespace Brennick::State
{

/** Why an apply failed. `what()` is "preset transaction ownership unavailable" or "stale preset transaction commit"
    for the processor's refusals; an error that escaped from a write reaches the caller as it was thrown. */
class PresetApplyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* ownershipUnavailableMessage = "preset transaction ownership unavailable";
inline constexpr const char* staleCommitMessage = "stale preset transaction commit";

/** The live root takes no more attributes beyond a preset document's own once its attributes pass this budget, so
    that loading preset after preset cannot grow the saved state without end. */
inline constexpr int liveRootAttributeBudgetBytes = 64 * 1024;

/** One change transaction of the processor, held for one apply. Without a processor (a parameter state of another
    processor type) there is nothing to hold and it commits at once. */
class PresetTransactionToken
{
public:
    /** Opens the transaction on `processor` (may be null). */
    explicit PresetTransactionToken (ChangeTransactions* processor);
    ~PresetTransactionToken() { release(); }

    PresetTransactionToken (const PresetTransactionToken&) = delete;
    PresetTransactionToken& operator= (const PresetTransactionToken&) = delete;

    /** Both halves of the token are non-zero, or there is no processor. */
    bool isGranted() const noexcept;

    /** As one recall of the values now set. False once finished or when the token went stale. */
    bool commit();
    /** With the value check: the transaction ends cleanly when the values are back. False once finished or stale. */
    bool abort();
    /** Ends a token left neither committed nor aborted, without the value check. */
    void release() noexcept;

private:
    bool isValid() const noexcept;

    ChangeTransactions* processor;
    std::uint64_t token = 0;
    bool finished = false;
};

/** The pair's half of a preset load: the processor commits the open transaction as one recall, which its instance
    link lands on both ends. */
bool commitPresetRecall (ChangeTransactions& processor, std::uint64_t token);

/** Writes the "PARAM" children of `tree` into the parameters under `source`: a child whose "id" names a parameter
    and whose "value" is a number is clamped and snapped, set (with listeners told) when it differs by more than
    1e-6 normalised, and always written into the live tree. Answers the IDs written, each once, or only those that
    changed with `onlyChanged`. Children without "id", without "value", with an unknown ID or a value that is not a
    number (NaN, infinity) are skipped. */
juce::StringArray applyTreeValuesWithSource (juce::AudioProcessorValueTreeState& parameterState,
                                             const juce::ValueTree& tree, ChangeSource source, bool onlyChanged);

/** Keeps the instance's group and role across a load: whatever "ipcGroup" and "ipcRole" `tree` brings is dropped,
    and the live values (where the live tree has them) take their place. */
void copyIpcGroupRole (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterState);

/** Applies a tree that `migratePresetTree` normalised and `copyIpcGroupRole` passed: the live root takes over the
    tree's attributes, every value is written and reported to `link` (may be null), and the transaction on
    `processor` (may be null) is committed as one recall. On failure the previous state is back (values, root
    attributes; the parameter state's undo history is cleared), `link` has heard of every restored value, and the
    error is thrown: a `PresetApplyError`, or whatever escaped from a write. */
void applyPresetTree (juce::AudioProcessorValueTreeState& parameterState, const juce::ValueTree& tree,
                      ChangeTransactions* processor, CoordinatorLink* link);

}
