/*
 * Exercises values that arrive from a peer, written first into a parameter and then into the state
 * tree. During a parameter write the current change context points to a frame, and the parameter's
 * gate holds that frame against its own store count and value word to tell whether the peer's
 * value still stands. Listeners read the outcome through peerStoreStatus while the write is under
 * way. The tests that depend on the gate set the IPC change source before they write, and a local
 * store has to win over the peer's value.
 */
#include "parameters/PeerStore.h"

#include "parameters/ParameterStateRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>

using namespace Brennick;
using namespace Brennick::State;

namespace
{
// Hands over only the character pointer, so the id has to be null-terminated.
juce::String idText (Param param)
{
    return juce::String (idOf (param).data());
}

HostUndoEchoPreStoreGate& gateOf (Testing::LayoutProcessor& rig, Param param)
{
    return *storeGateOf (&rig.parameter (param));
}
}

// 1.7 is cut to 1.0 and -0.2 to 0.0, and both calls still report success. The listener hears the
// clamped values, two per source, which gives the four entries expected at the end.
TEST (SetParameterFromPeer, ClampsAndWritesUnconditionallyOutsideIpc)
{
    Testing::LayoutProcessor rig;
    auto& gain = rig.parameter (Param::gainInR);
    Testing::RecordingListener listener (gain);

    for (const auto source : {ChangeSource::User, ChangeSource::IPC})
    {
        const ScopedChangeSource scope (source);
        EXPECT_TRUE (setParameterFromPeer (rig.parameters, idText (Param::gainInR), 1.7f));
        EXPECT_EQ (gain.getValue(), 1.0f);
        EXPECT_TRUE (setParameterFromPeer (rig.parameters, idText (Param::gainInR), -0.2f));
        EXPECT_EQ (gain.getValue(), 0.0f);
    }
    EXPECT_EQ (listener.heard, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ (currentChangeContext().peerStoreFrame, nullptr);
}

TEST (SetParameterFromPeer, AnUnknownIdWritesNothing)
{
    Testing::LayoutProcessor rig;
    const ScopedChangeSource ipc (ChangeSource::IPC);
    EXPECT_FALSE (setParameterFromPeer (rig.parameters, "gainInX", 0.3f));
}

TEST (SetParameterFromPeer, ListenersReadTheValueBeingWrittenOnTheirThreadOnly)
{
    Testing::LayoutProcessor rig;
    auto& toggle = rig.parameter (Param::stereoLink);
    Testing::RecordingListener listener (toggle);
    float readHere = -1.0f;
    float readElsewhere = -1.0f;
    PeerStoreStatus status{};
    listener.onChange = [&] (float)
    {
        readHere = toggle.getValue();
        status = peerStoreStatus (gateOf (rig, Param::stereoLink));
        // Joining inside the callback keeps the peer's write in progress while the other thread
        // reads. That thread gets the stored index 1.0, to which the toggle rounds 0.7; the raw
        // 0.7 shows only on the writing thread, and only until the write ends.
        std::thread ([&] { readElsewhere = toggle.getValue(); }).join();
    };

    const ScopedChangeSource ipc (ChangeSource::IPC);
    EXPECT_TRUE (setParameterFromPeer (rig.parameters, idText (Param::stereoLink), 0.7f));
    EXPECT_EQ (readHere, 0.7f);
    EXPECT_EQ (readElsewhere, 1.0f);
    EXPECT_EQ (status, PeerStoreStatus::holding);
    EXPECT_EQ (toggle.getValue(), 1.0f);
    EXPECT_EQ (peerStoreStatus (gateOf (rig, Param::stereoLink)), PeerStoreStatus::none);
}

TEST (SetParameterFromPeer, ALocalStoreDuringTheNotificationMakesTheWriteFail)
{
    Testing::LayoutProcessor rig;
    auto& gain = rig.parameter (Param::gainOutL);
    Testing::RecordingListener listener (gain);
    PeerStoreStatus status{};
    listener.onChange = [&] (float)
    {
        // The inner scope makes this store count as local although it runs within the peer's
        // write. The outer frame then no longer matches the gate, so the peer write returns false
        // and 0.25 stays instead of 0.75.
        const ScopedChangeSource user (ChangeSource::User);
        gain.setValue (0.25f);
        status = peerStoreStatus (gateOf (rig, Param::gainOutL));
    };

    const ScopedChangeSource ipc (ChangeSource::IPC);
    EXPECT_FALSE (setParameterFromPeer (rig.parameters, idText (Param::gainOutL), 0.75f));
    EXPECT_EQ (status, PeerStoreStatus::superseded);
    EXPECT_EQ (gain.getValue(), 0.25f);
}

TEST (SetParameterFromPeer, ARefusedStoreNotifiesNobody)
{
    // The same race as a local store landing between taking the frame and the gate's decision: the frame no longer
    // matches the gate when the store arrives.
    Testing::LayoutProcessor rig;
    auto& gain = rig.parameter (Param::gainInM);
    auto& gate = gateOf (rig, Param::gainInM);
    Testing::RecordingListener listener (gain);
    PeerStoreFrame stale;
    stale.gate = &gate;
    // One more than the gate's real count, while the word below is right, so the count alone has
    // to cause the refusal.
    stale.expectedStoreCount = gate.localStoreCount() + 1;
    stale.expectedWord = gate.valueWord();

    const ScopedChangeSource ipc (ChangeSource::IPC);
    currentChangeContext().peerStoreFrame = &stale;
    gain.setValue (0.9f);
    // Read before the frame is taken out, because the status is judged against the current frame.
    EXPECT_EQ (peerStoreStatus (gate), PeerStoreStatus::refused);
    // The context holds a bare pointer to a local object, so it must be cleared before that object
    // goes out of scope.
    currentChangeContext().peerStoreFrame = nullptr;

    EXPECT_EQ (gain.getValue(), 0.5f);
    EXPECT_TRUE (listener.heard.empty());
}

// Writing gainInL calls the outer listener, which writes gainOutL and so calls the inner one.
// While the inner frame is current, the gate of gainInL reports none, because that frame names
// another gate; once the inner call returns, the outer frame is current again and reports holding.
TEST (SetParameterFromPeer, NestedWritesPutTheOuterFrameBack)
{
    Testing::LayoutProcessor rig;
    Testing::RecordingListener outer (rig.parameter (Param::gainInL));
    Testing::RecordingListener inner (rig.parameter (Param::gainOutL));
    PeerStoreStatus outerSeenFromInner{};
    PeerStoreStatus outerAfterInner{};
    bool innerResult = false;

    inner.onChange = [&] (float) { outerSeenFromInner = peerStoreStatus (gateOf (rig, Param::gainInL)); };
    outer.onChange = [&] (float)
    {
        innerResult = setParameterFromPeer (rig.parameters, idText (Param::gainOutL), 0.25f);
        outerAfterInner = peerStoreStatus (gateOf (rig, Param::gainInL));
    };

    const ScopedChangeSource ipc (ChangeSource::IPC);
    EXPECT_TRUE (setParameterFromPeer (rig.parameters, idText (Param::gainInL), 0.75f));
    EXPECT_TRUE (innerResult);
    EXPECT_EQ (outerSeenFromInner, PeerStoreStatus::none);
    EXPECT_EQ (outerAfterInner, PeerStoreStatus::holding);
    EXPECT_EQ (currentChangeContext().peerStoreFrame, nullptr);
}

TEST (SetParameterFromPeer, AThrowingListenerLeavesNoFrameBehind)
{
    Testing::LayoutProcessor rig;
    Testing::RecordingListener listener (rig.parameter (Param::remTrim));
    listener.onChange = [] (float) { throw std::runtime_error ("listener failed"); };

    {
        // The block ends the IPC scope before the checks below, which expect both the frame and
        // the change source to be back where they started.
        const ScopedChangeSource ipc (ChangeSource::IPC);
        EXPECT_THROW (setParameterFromPeer (rig.parameters, idText (Param::remTrim), 0.6f), std::runtime_error);
    }
    EXPECT_EQ (currentChangeContext().peerStoreFrame, nullptr);
    EXPECT_EQ (currentChangeSource(), ChangeSource::User);
}

TEST (SetStateTreeValueFromPeer, NeverTakesBackALocalStoreThatLandsAfterThePeerValue)
{
    // The framework copies a tree value that differs from what its listeners last heard back into the parameter:
    // a tree write of the peer's value after a local store, or while one lands, would take that store back.
    struct Case
    {
        const char* name;
        bool storeDuringTheTreeWrite;
    };
    for (const auto& [name, storeDuringTheTreeWrite] :
         {Case{"stored and heard before", false}, Case{"stored and heard during the tree write", true}})
    {
        SCOPED_TRACE (name);
        Testing::LayoutProcessor rig;
        auto& gain = rig.parameter (Param::gainOutR);
        const auto id = idText (Param::gainOutR);
        const auto peerDb = gain.convertFrom0to1 (0.75f);
        {
            const ScopedChangeSource ipc (ChangeSource::IPC);
            ASSERT_TRUE (setParameterFromPeer (rig.parameters, id, 0.75f));
        }
        const auto storeLocally = [&gain]
        {
            // Notifies the host as well as storing, because the raw value checked at the end
            // follows the parameter's listeners.
            const ScopedChangeSource automation (ChangeSource::Automation);
            gain.setValueNotifyingHost (0.25f);
        };

        // Lands a local store in the middle of the tree write. The function is swapped for null
        // before it runs, so it runs once even if it changes the tree and brings the callback
        // back; while it is empty the listener does nothing.
        struct StoreOnChange : juce::ValueTree::Listener
        {
            std::function<void()> store;
            void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
            {
                if (auto once = std::exchange (store, nullptr))
                    once();
            }
        } listener;
        // JUCE ties listeners to this ValueTree object and not to the data it shares, so node has
        // to stay alive until the write is done.
        auto node = rig.parameters.state.getChildWithProperty ("id", id);
        ASSERT_TRUE (node.isValid());
        node.addListener (&listener);
        if (storeDuringTheTreeWrite)
            listener.store = storeLocally;
        else
            storeLocally();

        setStateTreeValueFromPeer (rig.parameters, id, peerDb);
        node.removeListener (&listener);
        EXPECT_EQ (gain.getValue(), 0.25f);
        EXPECT_FLOAT_EQ (rig.parameters.getRawParameterValue (id)->load(), gain.convertFrom0to1 (0.25f));
    }
}

TEST (SetStateTreeValueFromPeer, WritesTheTreeWhileThePeerValueHolds)
{
    Testing::LayoutProcessor rig;
    auto& gain = rig.parameter (Param::gainInS);
    const auto id = idText (Param::gainInS);
    const ScopedChangeSource ipc (ChangeSource::IPC);
    ASSERT_TRUE (setParameterFromPeer (rig.parameters, id, 0.6f));
    // The tree holds the real value and not the normalised one, hence the conversion of 0.6.
    setStateTreeValueFromPeer (rig.parameters, id, gain.convertFrom0to1 (0.6f));
    EXPECT_FLOAT_EQ (static_cast<float> (rig.parameters.state.getChildWithProperty ("id", id).getProperty ("value")),
                     gain.convertFrom0to1 (0.6f));
    EXPECT_EQ (gain.getValue(), 0.6f);
}
