/*
 * Serves the application menu: the settings it shows, the switches it sets, the build details and
 * the two links. The host undo setting lives in two places, the settings file and the running
 * state coordinator, and a change is written to both. Debug capture is reported as off throughout
 * and cannot be turned on from here.
 */
#include "bridge/BridgeNatives.h"

#include "BuildInfo.h"
#include "MakerLinks.h"
#include "link/block/SharedBlockFormat.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "state/StateCoordinator.h"
#include "support/UISettings.h"

namespace Brennick
{
namespace
{
constexpr auto sharedBlockProtocol = static_cast<int> (SharedBlock::layoutVersion);

juce::String behaviourFor (bool suppress)
{
    return suppress ? "pluginOwnsParams" : "dawDefault";
}
}

juce::var BridgeNatives::getSettingsState (WebViewBridge& bridge)
{
    // The file's value counts only when there is no processor. With one, the coordinator's live
    // mode decides, and a processor without a coordinator gives false whatever the file says.
    auto suppress = UI::UiSettings::getHostUndoEchoSuppress (UI::UiSettings::getSettingsFile(), false);
    if (auto* owner = bridge.processor())
        suppress = owner->stateCoordinator() != nullptr && owner->stateCoordinator()->isHostUndoEchoSuppressed();
    return answerObject ({{"ok", true},
                          {"debugCaptureEnabled", false},
                          {"rapidKnobCaptureEnabled", false},
                          {"debugCaptureRuntimeToggle", false},
                          {"hostUndoEchoSuppress", suppress},
                          {"hostUndoBehaviour", behaviourFor (suppress)},
                          {"brandColorOverride", "deferred"}});
}

juce::var BridgeNatives::setDebugCaptureEnabled (bool enabled)
{
    // Turning capture off succeeds because it is off already; turning it on is refused with
    // "restartRequired".
    auto answer = answerObject ({{"ok", ! enabled},
                                 {"debugCaptureEnabled", false},
                                 {"rapidKnobCaptureEnabled", false},
                                 {"debugCaptureRuntimeToggle", false}});
    if (enabled)
        answer.getDynamicObject()->setProperty ("error", "restartRequired");
    return answer;
}

juce::var BridgeNatives::setHostUndoEchoSuppress (WebViewBridge& bridge, bool enabled)
{
    // The result is kept for later, because the running mode changes even if the file could not be
    // written.
    const bool saved = UI::UiSettings::setHostUndoEchoSuppress (UI::UiSettings::getSettingsFile(), enabled);
    if (auto* owner = bridge.processor(); owner != nullptr && owner->stateCoordinator() != nullptr)
        owner->stateCoordinator()->setHostUndoEchoMode (enabled);
    auto answer =
        answerObject ({{"ok", true}, {"hostUndoEchoSuppress", enabled}, {"hostUndoBehaviour", behaviourFor (enabled)}});
    if (! saved)
    {
        // The mode holds for this run, but the next one would not find it: say so.
        answer.getDynamicObject()->setProperty ("ok", false);
        answer.getDynamicObject()->setProperty ("error", "settingsWriteFailed");
    }
    return answer;
}

juce::var BridgeNatives::getAboutInfo()
{
    const juce::String commit (BuildInfo::commit);
    const juce::String dirty (BuildInfo::dirty);
    // Twelve characters of the commit, a mark for a dirty build, then the protocol number: with
    // "0123456789abcdef", "true" and 3 this gives "0123456789ab+dirty ipc3".
    const auto fingerprint =
        commit.substring (0, 12) + (dirty == "true" ? "+dirty" : "") + " ipc" + juce::String (sharedBlockProtocol);
    return answerObject ({{"ok", true},
                          {"version", "1.0.0"},
                          {"buildCommit", commit},
                          {"buildDirty", dirty},
                          {"ipcProtocol", sharedBlockProtocol},
                          {"buildFingerprint", fingerprint}});
}

juce::var BridgeNatives::openOfficialLink (const juce::String& linkId)
{
    juce::String address;
    // The page sends an ID, never an address, so it can open nothing but the two targets named
    // here.
    if (linkId == "website")
        address = MakerLinks::website;
    else if (linkId == "support")
        address = juce::String ("mailto:") + MakerLinks::supportAddress;
    else
        return failure ("officialLinkNotAllowed");
    // A launch that fails is told through "ok" alone, without an error text.
    return answerObject ({{"ok", juce::URL (address).launchInDefaultBrowser()}, {"linkId", linkId}});
}

}
