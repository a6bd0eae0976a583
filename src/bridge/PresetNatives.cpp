/*
 * Carries out the page's preset requests (load, step, save, pick a file) and turns each result
 * into an answer object. Loads run through `loadWith`, which opens the apply guard before the load
 * and pushes the new state after a success; saves run through `saveTo`. The two requests that need
 * a file share one asynchronous chooser held in the bridge's slots, so they answer later through a
 * completion. Since the bridge or its processor may be gone by then, the callbacks look both up
 * again instead of keeping pointers.
 */
#include "bridge/BridgeNatives.h"

#include "plugin/BrennickWrapperAudioProcessor.h"
#include "state/PresetFiles.h"
#include "state/PresetManager.h"
#include "support/EnvToggles.h"

namespace Brennick
{
namespace
{
const juce::String presetExtension = ".brennick";
const juce::String autoRigFileName = "__auto_rig_menu_roundtrip.brennick";

// During an auto-rig run `savePresetAs` writes this fixed file and `loadPresetFromDisk` reads it
// back, so the round trip needs no dialog.
juce::File autoRigFile()
{
    return State::presetsFolder().getChildFile (autoRigFileName);
}

// A cancel has `ok` false like a failure, but carries `cancelled` and no `error` key, which is how
// the two are told apart.
juce::var cancelledAnswer (const juce::var& preset)
{
    return answerObject ({{"ok", false}, {"cancelled", true}, {"preset", preset}});
}

/** Runs one load under the bridge's apply guard, answers the page's object and, on success, resets the meters and
    pushes the new state. */
template <typename Load>
juce::var loadWith (WebViewBridge& bridge, BrennickWrapperAudioProcessor& owner, PresetManager& presets,
                    const char* error, const juce::String& path, Load&& load)
{
    // The guard and the notification come before `load()`, because the load itself changes state;
    // opened afterwards, they would miss those changes.
    bridge.openApplyGuard();
    owner.notifyProgrammaticStateChange();
    const bool ok = load();
    auto answer = answerObject ({{"ok", ok}});
    // Only loads from a file pass a path; for index, step and init loads it is empty and the key
    // is left out.
    if (path.isNotEmpty())
        answer.getDynamicObject()->setProperty ("path", path);
    // Read after the load, so the answer describes the presets as the load left them, on failure
    // as well.
    answer.getDynamicObject()->setProperty ("preset", presets.getPresetListJson());
    if (! ok)
    {
        // A failed load returns here: no meter reset and no state push, so the page keeps the
        // state it already shows.
        answer.getDynamicObject()->setProperty ("error", error);
        return answer;
    }
    owner.noteMeterResetRequest();
    owner.requestMeterReset();
    return bridge.pushStateAfterLoad (answer);
}

// Saves under the name with the preset extension added and reports that final path, which may
// differ from the one chosen. The path is in the answer even when the save fails.
juce::var saveTo (PresetManager& presets, const juce::File& chosen)
{
    const auto file = State::ensurePresetExtension (chosen);
    const bool ok = presets.saveUserPreset (file, {});
    auto answer =
        answerObject ({{"ok", ok}, {"path", file.getFullPathName()}, {"preset", presets.getPresetListJson()}});
    if (! ok)
        answer.getDynamicObject()->setProperty ("error", "savePresetFailed");
    return answer;
}

juce::String defaultSaveName (const PresetManager& presets)
{
    auto name = presets.getCurrentName().isEmpty() ? juce::String ("Untitled") : presets.getCurrentName();
    name = juce::File::createLegalFileName (name);
    return name.isEmpty() ? juce::String ("Untitled") : name;
}
}

// Gives the page the loaded state twice, inside the answer and as a full-state script, both from
// the same built object. The answer's object is reference-counted, so the property set here is
// seen through the caller's `var` too.
juce::var WebViewBridge::pushStateAfterLoad (juce::var answer)
{
    // The load may have used up part of the first guard window, so a fresh one starts here.
    openApplyGuard();
    if (auto* owner = processor())
        owner->notifyProgrammaticStateChange();
    const auto state = buildFullState();
    // An answer that is not an object passes through without a `state` key; the full state is
    // still sent.
    if (auto* object = answer.getDynamicObject())
        object->setProperty ("state", state);
    snapshotLastSentValues();
    sendFullState (state, true);
    return answer;
}

juce::var BridgeNatives::getPresetState (WebViewBridge& bridge)
{
    return bridge.presetObject();
}

juce::var BridgeNatives::loadPresetByIndex (WebViewBridge& bridge, int index)
{
    auto* owner = bridge.processor();
    if (owner == nullptr || owner->presetManager() == nullptr)
        return failure ("missingProcessor");
    auto& presets = *owner->presetManager();
    // The index is not checked here; the result of `loadPresetAtIndex` decides between success and
    // `loadPresetFailed`. Capturing by reference works because `loadWith` runs the lambda before
    // it returns.
    return loadWith (bridge, *owner, presets, "loadPresetFailed", {},
                     [&] { return presets.loadPresetAtIndex (index); });
}

juce::var BridgeNatives::loadPresetRelative (WebViewBridge& bridge, int step)
{
    auto* owner = bridge.processor();
    if (owner == nullptr || owner->presetManager() == nullptr)
        return failure ("missingProcessor");
    auto& presets = *owner->presetManager();
    return loadWith (bridge, *owner, presets, "loadPresetFailed", {}, [&] { return presets.stepPreset (step); });
}

juce::var BridgeNatives::loadInitPreset (WebViewBridge& bridge)
{
    auto* owner = bridge.processor();
    if (owner == nullptr || owner->presetManager() == nullptr)
        return failure ("missingProcessor");
    auto& presets = *owner->presetManager();
    // The init preset is factory preset 0; a failure has its own error name, so the page can tell
    // it from an ordinary load.
    return loadWith (bridge, *owner, presets, "loadInitFailed", {}, [&] { return presets.loadFactoryPreset (0); });
}

// Closes the open chooser, if there is one, and answers its waiting call as cancelled. With
// nothing pending it only empties the slots.
void BridgeNatives::cancelFileChooser (WebViewBridge& bridge)
{
    // The completion is taken out and both slots are emptied before it is called. If it opens
    // another chooser, that one finds free slots, and this call cannot be answered twice.
    auto pending = std::move (bridge.fileChooserCompletion);
    // A moved-from `std::function` has an unspecified value, so it is cleared explicitly.
    bridge.fileChooserCompletion = nullptr;
    bridge.fileChooser.reset();
    if (pending != nullptr)
    {
        auto* owner = bridge.processor();
        auto* presets = owner != nullptr ? owner->presetManager() : nullptr;
        pending (cancelledAnswer (presets != nullptr ? presets->getPresetListJson() : bridge.presetObject()));
    }
}

namespace
{
/** Opens the bridge's one chooser; a chooser still open is answered as cancelled first, so its call ends. */
void launchChooser (WebViewBridge& bridge, std::unique_ptr<juce::FileChooser>& slot, NativeCompletion& pendingSlot,
                    std::uint64_t& opened, std::unique_ptr<juce::FileChooser> chooser, int flags,
                    NativeCompletion completion,
                    std::function<void (WebViewBridge&, const juce::File&, NativeCompletion)> onChosen)
{
    BridgeNatives::cancelFileChooser (bridge);
    slot = std::move (chooser);
    pendingSlot = std::move (completion);
    // Each launch gets its own number. If chooser 1 is replaced by chooser 2, a late callback from
    // the first still holds 1 while `opened` is 2, and is ignored.
    const auto generation = ++opened;
    // This holds references to members of the bridge, so it may be called only after the weak
    // reference has shown that the bridge is alive.
    const auto isStillOpen = [&slot, &opened, generation] (const juce::FileChooser& shown)
    { return opened == generation && slot.get() == &shown; };
    slot->launchAsync (flags,
                       [weak = juce::WeakReference<WebViewBridge> (&bridge), &slot, &pendingSlot, &opened, generation,
                        isStillOpen, onChosen = std::move (onChosen)] (const juce::FileChooser& closed)
                       {
                           auto* live = weak.get();
                           if (live == nullptr || ! isStillOpen (closed))
                               return;
                           // Emptied before `onChosen` runs, so a cancel or a new chooser started
                           // from there does not answer this call a second time.
                           auto done = std::move (pendingSlot);
                           pendingSlot = nullptr;
                           // A copy, because `onChosen` may lead to the chooser being destroyed.
                           const auto result = closed.getResult();
                           onChosen (*live, result, std::move (done));
                           // `onChosen` may have ended the bridge or opened another chooser, so
                           // both are checked again. The reset is posted because destroying the
                           // chooser here would delete it inside its own callback.
                           if (weak.get() != nullptr && isStillOpen (closed))
                               juce::MessageManager::callAsync (
                                   [weak, &slot, &opened, generation]
                                   {
                                       if (weak.get() != nullptr && opened == generation)
                                           slot.reset();
                                   });
                       });
}
}

// The completion is called before returning when the processor is missing or an auto-rig run is
// active; otherwise it waits for the chooser, and perhaps for a second question about replacing a
// file.
void BridgeNatives::savePresetAs (WebViewBridge& bridge, NativeCompletion completion)
{
    auto* owner = bridge.processor();
    if (owner == nullptr || owner->presetManager() == nullptr)
    {
        completion (failure ("missingProcessor"));
        return;
    }
    if (EnvToggles::autoRigRunActive())
    {
        // Writes straight over the round-trip file, with no chooser and no overwrite question.
        completion (saveTo (*owner->presetManager(), autoRigFile()));
        return;
    }
    const auto initial =
        State::presetsFolder().getChildFile (defaultSaveName (*owner->presetManager()) + presetExtension);
    auto chooser = std::make_unique<juce::FileChooser> ("Save Brennick preset", initial, "*" + presetExtension);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                       juce::FileBrowserComponent::warnAboutOverwriting;
    launchChooser (bridge, bridge.fileChooser, bridge.fileChooserCompletion, bridge.fileChooserGeneration,
                   std::move (chooser), flags, std::move (completion),
                   [] (WebViewBridge& live, const juce::File& chosen, NativeCompletion done)
                   {
                       auto* presets = processorOf (live) != nullptr ? processorOf (live)->presetManager() : nullptr;
                       if (presets == nullptr)
                       {
                           done (failure ("missingProcessor"));
                           return;
                       }
                       // An empty `File` is how the chooser reports that nothing was picked.
                       if (chosen == juce::File())
                       {
                           done (cancelledAnswer (presets->getPresetListJson()));
                           return;
                       }
                       const auto file = State::ensurePresetExtension (chosen);
                       // Saves at once if the chooser already asked about this very file, or if
                       // there is nothing to replace. If "Lead" was typed and the save would go to
                       // an existing "Lead.brennick", the user has not yet been asked about that
                       // file.
                       if (file == chosen || ! file.exists())
                       {
                           done (saveTo (*presets, chosen));
                           return;
                       }
                       // The chooser asked about the name as typed; the file with the extension is another one.
                       confirmReplace (live, file, std::move (done));
                   });
}

void BridgeNatives::confirmReplace (WebViewBridge& bridge, const juce::File& file, NativeCompletion done)
{
    const auto options = juce::MessageBoxOptions::makeOptionsOkCancel (
        juce::MessageBoxIconType::WarningIcon, "Replace preset?",
        "\"" + file.getFileName() + "\" already exists. Do you want to replace it?", "Replace", "Cancel");
    // The box is asynchronous, so the lambda owns the file and the completion and holds the bridge
    // weakly. Button 0 is the first label, "Replace"; any other result counts as a cancel. It is
    // `mutable` so that `done` can be moved out.
    juce::NativeMessageBox::showAsync (options, [weak = juce::WeakReference<WebViewBridge> (&bridge), file,
                                                 done = std::move (done)] (int button) mutable
                                       { answerReplace (weak.get(), file, button == 0, std::move (done)); });
}

// Ends a save that had to ask first. A missing processor is reported before the user's choice is
// looked at.
void BridgeNatives::answerReplace (WebViewBridge* live, const juce::File& file, bool replace, NativeCompletion done)
{
    // A gone bridge took its page with it: there is no one left to answer.
    if (live == nullptr)
        return;
    auto* presets = processorOf (*live) != nullptr ? processorOf (*live)->presetManager() : nullptr;
    if (presets == nullptr)
    {
        done (failure ("missingProcessor"));
        return;
    }
    if (! replace)
    {
        done (cancelledAnswer (presets->getPresetListJson()));
        return;
    }
    done (saveTo (*presets, file));
}

void BridgeNatives::loadPresetFromDisk (WebViewBridge& bridge, NativeCompletion completion)
{
    auto* owner = bridge.processor();
    if (owner == nullptr || owner->presetManager() == nullptr)
    {
        completion (failure ("missingProcessor"));
        return;
    }
    if (EnvToggles::autoRigRunActive())
    {
        auto& presets = *owner->presetManager();
        const auto file = autoRigFile();
        // With no earlier save in the folder, one is made first, so the load has a file to read.
        if (! file.existsAsFile())
            presets.saveUserPreset (file, "Auto Rig Roundtrip");
        completion (loadWith (bridge, *owner, presets, "loadPresetFailed", file.getFullPathName(),
                              [&] { return presets.loadUserPresetFile (file); }));
        return;
    }
    auto chooser =
        std::make_unique<juce::FileChooser> ("Load Brennick preset", State::presetsFolder(), "*" + presetExtension);
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    launchChooser (bridge, bridge.fileChooser, bridge.fileChooserCompletion, bridge.fileChooserGeneration,
                   std::move (chooser), flags, std::move (completion),
                   [] (WebViewBridge& live, const juce::File& chosen, NativeCompletion done)
                   {
                       auto* liveOwner = processorOf (live);
                       auto* presets = liveOwner != nullptr ? liveOwner->presetManager() : nullptr;
                       if (presets == nullptr)
                       {
                           done (failure ("missingProcessor"));
                           return;
                       }
                       // A cancelled chooser must stop here, before `loadWith` opens the guard and
                       // notifies the processor.
                       if (chosen == juce::File())
                       {
                           done (cancelledAnswer (presets->getPresetListJson()));
                           return;
                       }
                       done (loadWith (live, *liveOwner, *presets, "loadPresetFailed", chosen.getFullPathName(),
                                       [&] { return presets->loadUserPresetFile (chosen); }));
                   });
}

}
