/*
 * Writes a preset tree into the live parameters as one transaction and rolls back if any step
 * throws or the commit is refused. applyPresetTree takes a backup, opens the token, adopts root
 * attributes, writes the values and commits; a failure after the token is granted goes through
 * restoreBackup, which reuses the same value writer and then aborts. The token's finished flag
 * lets a transaction end once, and its destructor ends one that neither commit nor abort could
 * close.
 */
#include "state/PresetApply.h"

#include "parameters/StateTreeWrites.h"
#include "state/PresetDocument.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace Brennick::State
{
namespace
{
constexpr float changedThreshold = 1.0e-6f;

// Keys listed here bypass the live root's size budget; ipcGroup and ipcRole are not among them, so
// they count like foreign attributes.
bool isPresetDocumentKey (const juce::Identifier& key)
{
    for (const auto* known :
         {&PresetKeys::schemaVersion, &PresetKeys::presetFormatVersion, &PresetKeys::pluginVersion,
          &PresetKeys::presetName, &PresetKeys::factoryId, &PresetKeys::minPluginVersion, &PresetKeys::description})
        if (key == *known)
            return true;
    return false;
}

int attributeBytes (const juce::Identifier& key, const juce::var& value)
{
    return static_cast<int> (key.toString().getNumBytesAsUTF8() + value.toString().getNumBytesAsUTF8());
}

int rootAttributeBytes (const juce::ValueTree& root)
{
    int bytes = 0;
    for (int i = 0; i < root.getNumProperties(); ++i)
        bytes += attributeBytes (root.getPropertyName (i), root.getProperty (root.getPropertyName (i)));
    return bytes;
}

/** The live root takes over the preset's attributes; others than the document's own only within the budget. */
void adoptRootAttributes (juce::ValueTree& live, const juce::ValueTree& tree)
{
    const ScopedChangeSource source (ChangeSource::PresetLoad);
    auto bytes = rootAttributeBytes (live);
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto key = tree.getPropertyName (i);
        const auto& value = tree.getProperty (key);
        const auto previous = live.hasProperty (key) ? attributeBytes (key, live.getProperty (key)) : 0;
        const auto after = bytes - previous + attributeBytes (key, value);
        // A foreign attribute is refused only if it leaves the root both over budget and larger
        // than before. At 65530 bytes, growing one from 10 to 30 gives 65550, above 65536, and is
        // skipped; shrinking one in a root already over budget still passes.
        if (! isPresetDocumentKey (key) && after > liveRootAttributeBudgetBytes && after > bytes)
            continue;
        live.setProperty (key, value, nullptr);
        bytes = after;
    }
}

void reportChanges (CoordinatorLink* link, const juce::StringArray& ids)
{
    if (link != nullptr)
        for (const auto& id : ids)
            link->onLocalParameterChanged (id);
}

bool isReplaying (const juce::AudioProcessorValueTreeState& parameterState)
{
    return parameterState.undoManager != nullptr && parameterState.undoManager->isPerformingUndoRedo();
}

void restoreRootAttributes (juce::ValueTree& live, const juce::ValueTree& backup)
{
    // Runs backwards because removing a property shifts the indices after it.
    for (int i = live.getNumProperties(); --i >= 0;)
        if (const auto key = live.getPropertyName (i); ! backup.hasProperty (key))
            live.removeProperty (key, nullptr);
    for (int i = 0; i < backup.getNumProperties(); ++i)
        live.setProperty (backup.getPropertyName (i), backup.getProperty (backup.getPropertyName (i)), nullptr);
}

/** Puts the backup back; any error on the way is swallowed, the caller rethrows the one that started it. */
void restoreBackup (juce::AudioProcessorValueTreeState& parameterState, const juce::ValueTree& backup,
                    PresetTransactionToken& token, CoordinatorLink* link) noexcept
{
    // Three separate try blocks keep the steps independent: if restoring the tree throws, the
    // values are still written back and the transaction still gets its abort. The function is
    // noexcept, so an escaping exception would terminate the process.
    try
    {
        const ScopedChangeSource source (ChangeSource::PresetLoad);
        // Replacing the state clears the undo history, which during an undo or redo would free the very step that
        // is being replayed; then only the root's attributes go back, and the values below.
        if (isReplaying (parameterState))
            restoreRootAttributes (parameterState.state, backup);
        else
            parameterState.replaceState (backup.createCopy());
    }
    catch (...)
    {
    }
    try
    {
        // With onlyChanged false the link hears every restored value, including those that the
        // tree replacement already put back.
        reportChanges (link, applyTreeValuesWithSource (parameterState, backup, ChangeSource::PresetLoad, false));
    }
    catch (...)
    {
    }
    try
    {
        // Comes last because abort asks for the value check, which needs the old values in place.
        token.abort();
    }
    catch (...)
    {
    }
}
}

PresetTransactionToken::PresetTransactionToken (ChangeTransactions* owner)
    : processor (owner)
{
    if (processor != nullptr)
        token = processor->beginChangeTransaction();
}

bool PresetTransactionToken::isValid() const noexcept
{
    // The token packs two 32-bit halves, and either being zero makes it invalid:
    // 0x0000000100000000 fails on its low half.
    return static_cast<std::uint32_t> (token) != 0 && static_cast<std::uint32_t> (token >> 32) != 0;
}

bool PresetTransactionToken::isGranted() const noexcept
{
    return processor == nullptr || isValid();
}

bool PresetTransactionToken::commit()
{
    if (finished)
        return false;
    if (processor == nullptr)
        return finished = true;
    // A refused commit leaves finished false, so abort or the destructor can still close the
    // transaction.
    if (! isValid() || ! commitPresetRecall (*processor, token))
        return false;
    return finished = true;
}

bool PresetTransactionToken::abort()
{
    if (finished)
        return false;
    if (processor != nullptr && (! isValid() || ! processor->commitChangeTransaction (token, true)))
        return false;
    return finished = true;
}

void PresetTransactionToken::release() noexcept
{
    // Called from the destructor, so it must not throw. It marks the token finished whatever the
    // processor answers, since no later attempt follows.
    if (finished || processor == nullptr || ! isValid())
        return;
    try
    {
        processor->commitChangeTransaction (token, false);
    }
    catch (...)
    {
    }
    finished = true;
}

bool commitPresetRecall (ChangeTransactions& processor, std::uint64_t token)
{
    return processor.commitRecallTransaction (token);
}

juce::StringArray applyTreeValuesWithSource (juce::AudioProcessorValueTreeState& parameterState,
                                             const juce::ValueTree& tree, ChangeSource source, bool onlyChanged)
{
    juce::StringArray ids;
    for (const auto& child : tree)
    {
        const auto id = child.getProperty (PresetKeys::id).toString();
        if (id.isEmpty() || ! child.hasProperty (PresetKeys::value))
            continue;
        auto* parameter = parameterState.getParameter (id);
        if (parameter == nullptr)
            continue;
        // Yields the value after clamping and snapping, so the parameter and the tree below both
        // receive a legal number.
        const auto real = legalRealValue (*parameter, child.getProperty (PresetKeys::value));
        if (! real)
            continue;

        const auto target = std::clamp (parameter->convertTo0to1 (*real), 0.0f, 1.0f);
        const bool changes = std::abs (parameter->getValue() - target) > changedThreshold;
        if (changes)
        {
            // The scope must enclose both calls, so that listeners told synchronously see this
            // source rather than the one outside.
            const ScopedChangeSource scoped (source);
            parameter->setValue (target);
            parameter->sendValueChangedMessageToListeners (target);
        }
        // Written even when the parameter did not move, so the tree child matches the parameter
        // after every accepted entry.
        setParameterValueInStateTree (parameterState, id, *real);
        if (! onlyChanged || changes)
            ids.addIfNotAlreadyThere (id);
    }
    return ids;
}

void copyIpcGroupRole (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterState)
{
    for (const auto* key : {&PresetKeys::ipcGroup, &PresetKeys::ipcRole})
    {
        // Whatever a preset says, it never moves the instance to another group or role.
        tree.removeProperty (*key, nullptr);
        // A key the live tree lacks stays absent, even if the preset brought one.
        if (parameterState.state.hasProperty (*key))
            tree.setProperty (*key, parameterState.state.getProperty (*key), nullptr);
    }
}

void applyPresetTree (juce::AudioProcessorValueTreeState& parameterState, const juce::ValueTree& tree,
                      ChangeTransactions* processor, CoordinatorLink* link)
{
    // Must precede every write below, since it is the state a rollback returns to.
    const auto backup = parameterState.copyState();
    PresetTransactionToken token (processor);
    // Thrown outside the try block: nothing has been written yet, so no rollback is needed.
    if (! token.isGranted())
        throw PresetApplyError (ownershipUnavailableMessage);

    try
    {
        adoptRootAttributes (parameterState.state, tree);
        reportChanges (link, applyTreeValuesWithSource (parameterState, tree, ChangeSource::PresetLoad, false));
        // A refused commit is turned into an exception to share the rollback path with errors
        // thrown by the writes.
        if (! token.commit())
            throw PresetApplyError (staleCommitMessage);
    }
    catch (...)
    {
        // Keeps the original error alive across the rollback, which catches and discards
        // exceptions of its own.
        const auto error = std::current_exception();
        restoreBackup (parameterState, backup, token, link);
        std::rethrow_exception (error);
    }
}

}
