/*
 * Builds the page's first state after ending gestures and dropping queued changes and old echoes.
 */
#include "bridge/BridgeNatives.h"

namespace Brennick
{

juce::var BridgeNatives::requestInitialState (WebViewBridge& bridge)
{
    bridge.endAllGestures();
    bridge.initialStateInProgress = true;
    auto values = bridge.currentPageValues();
    {
        const juce::ScopedLock scoped (bridge.lock);
        bridge.pageReady = true;
        bridge.echoValues.clear();
        bridge.pendingChanges.clear();
        bridge.lastSentValues.swap (values);
    }
    bridge.stopPatchFlow();
    auto state = bridge.buildFullState();
    bridge.initialStateInProgress = false;
    // Changes flagged in the meantime follow as an asynchronous update, after this answer.
    if (bridge.consumeDirtyBits())
        bridge.triggerAsyncUpdate();
    return state;
}

}
