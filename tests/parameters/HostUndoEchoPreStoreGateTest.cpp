/*
 * Drives the pre-store gates of real parameters directly and checks how they answer a requested
 * value: Stored, Unchanged, Rejected or Conflict. The answer depends on the echo-suppress mode
 * shared by an instance's gates, on the write's source and thread, and on the echo record left by
 * earlier stores. A local store also produces a new value word, which the later tests use to make
 * an outdated peer store lose and to tell whether listeners have acknowledged the newest store.
 */
#include "parameters/ParameterStateRig.h"
#include "parameters/PeerStore.h"

#include <gtest/gtest.h>

using namespace Brennick;
using namespace Brennick::State;

namespace
{
// Names for the last argument of preStore(), which is true for a write from off the message
// thread.
constexpr bool onMessageThread = false;
constexpr bool offMessageThread = true;

/** One instance's real parameters; the gates are driven directly. */
struct Instance
{
    HostUndoEchoPreStoreGate& gate (Param param) const
    {
        // A cast to a reference throws std::bad_cast if the parameter is no gate, so a wrong
        // layout fails the test at once.
        return dynamic_cast<HostUndoEchoPreStoreGate&> (processor.parameter (param));
    }

    Testing::LayoutProcessor processor;
    // Must stay below processor: members are initialised in order of declaration, and gate() reads
    // the processor. Any parameter would do, as the gates of one processor share this state.
    SharedModeState& mode = *gate (Param::dummy).sharedModeState();
};

// One call to preStore(), with the value in the parameter's real units. inUiEdit stands last with
// a default so that most rows can leave it out.
struct Request
{
    ChangeSource source;
    float value;
    bool offThread;
    bool inUiEdit = false;
};

StoreDecision request (HostUndoEchoPreStoreGate& gate, const Request& r)
{
    if (r.inUiEdit)
    {
        // The guard lives until the return, so the gate decides while the UI edit depth is raised.
        // This is what marks a User write as the page's own.
        const ScopedUiEdit edit;
        return gate.preStore (r.value, r.source, r.offThread);
    }
    return gate.preStore (r.value, r.source, r.offThread);
}
}

TEST (HostUndoEchoPreStoreGate, DecidesEachRequestByModeSourceAndRecord)
{
    struct Case
    {
        const char* what;
        bool echoSuppress;
        Param param;
        std::vector<Request> before; ///< requests that set the scene, all expected to be stored
        Request request;
        StoreDecision expected;
    };
    const auto automation = ChangeSource::Automation;
    const auto user = ChangeSource::User;
    // With echo suppress off, a repeat is absorbed only off the message thread and while the
    // record is armed; a new gate's record already covers its default, so 0.0 is Unchanged there.
    // With it on, closeness to the stored value wins over refusal: for trim at 0.0, a host's
    // 0.0004 is Unchanged but 2.0 is Rejected. Page edits, preset loads and the dummy parameter
    // get through, and so does a differing write to a switch whose host writes are not guarded.
    const Case cases[] = {
        {"fresh gain, host repeats its default off the message thread",
         false,
         Param::gainInL,
         {},
         {user, 0.0f, offMessageThread},
         StoreDecision::Unchanged},
        {"fresh gain, the same write on the message thread",
         false,
         Param::gainInL,
         {},
         {user, 0.0f, onMessageThread},
         StoreDecision::Stored},
        {"automation repeats a value it stored off the message thread",
         false,
         Param::gainInL,
         {{automation, 3.0f, offMessageThread}},
         {automation, 3.0f, offMessageThread},
         StoreDecision::Unchanged},
        {"the same repeat on the message thread",
         false,
         Param::gainInL,
         {{automation, 3.0f, onMessageThread}},
         {automation, 3.0f, onMessageThread},
         StoreDecision::Stored},
        {"echo suppress absorbs a repeat on the message thread too",
         true,
         Param::gainInL,
         {},
         {user, 0.0f, onMessageThread},
         StoreDecision::Unchanged},
        {"echo suppress refuses a host write to a gain",
         true,
         Param::gainInL,
         {},
         {automation, 2.0f, onMessageThread},
         StoreDecision::Rejected},
        {"echo suppress absorbs a host write close to the stored value",
         true,
         Param::trim,
         {},
         {automation, 0.0004f, onMessageThread},
         StoreDecision::Unchanged},
        {"echo suppress stores the page's write",
         true,
         Param::gainInL,
         {},
         {user, 2.0f, onMessageThread, true},
         StoreDecision::Stored},
        {"echo suppress refuses a host write to a trim",
         true,
         Param::trim,
         {},
         {automation, 2.0f, offMessageThread},
         StoreDecision::Rejected},
        {"echo suppress stores a differing host write to an unguarded switch",
         true,
         Param::remBypass,
         {},
         {user, 1.0f, onMessageThread},
         StoreDecision::Stored},
        {"echo suppress absorbs its repeat",
         true,
         Param::remBypass,
         {{user, 1.0f, onMessageThread}},
         {user, 1.0f, onMessageThread},
         StoreDecision::Unchanged},
        {"dummy always stores", true, Param::dummy, {}, {automation, 0.0f, offMessageThread}, StoreDecision::Stored},
        {"a preset load stores in echo suppress",
         true,
         Param::gainInL,
         {},
         {ChangeSource::PresetLoad, 5.0f, onMessageThread},
         StoreDecision::Stored},
        {"a preset load disarms the record, so the host's repeat is stored",
         false,
         Param::gainInL,
         {{ChangeSource::PresetLoad, 0.0f, offMessageThread}},
         {user, 0.0f, offMessageThread},
         StoreDecision::Stored},
        {"a peer store disarms the record, so the host writing its old value again is stored",
         false,
         Param::gainInL,
         {{automation, 2.0f, offMessageThread}, {ChangeSource::IPC, 5.0f, onMessageThread}},
         {automation, 2.0f, offMessageThread},
         StoreDecision::Stored},
        {"an unknown source byte is refused like a host write",
         true,
         Param::gainInL,
         {},
         {static_cast<ChangeSource> (9), 2.0f, onMessageThread},
         StoreDecision::Rejected},
    };

    for (const auto& c : cases)
    {
        // A new instance for each case, so neither a record nor the mode carries over from the row
        // before.
        Instance instance;
        auto& gate = instance.gate (c.param);
        for (const auto& scene : c.before)
            ASSERT_EQ (request (gate, scene), StoreDecision::Stored) << c.what;
        // Switched on only after the scene has played, so the scene's host writes are stored and
        // leave the record that the request then meets.
        instance.mode.setEchoSuppress (c.echoSuppress);

        const auto wordBefore = gate.valueWord();
        const auto recordBefore = gate.echoRecord();
        const auto decision = request (gate, c.request);
        EXPECT_EQ (decision, c.expected) << c.what;
        // A request that is not stored must leave no trace: a changed word would pass for a new
        // store, and a changed record would alter what is absorbed next.
        if (decision != StoreDecision::Stored)
        {
            EXPECT_EQ (gate.valueWord(), wordBefore) << c.what;
            EXPECT_EQ (gate.echoRecord(), recordBefore) << c.what;
        }
    }
}

TEST (HostUndoEchoPreStoreGate, EveryLocalStoreWritesANewFlaggedWordAndCountsIt)
{
    Instance instance;
    auto& gate = instance.gate (Param::gainOutR);
    // Before any store the word holds just the float bits of the default, without the local flag
    // or a sequence number.
    EXPECT_EQ (gate.valueWord(), std::uint64_t{std::bit_cast<std::uint32_t> (0.0f)});

    ASSERT_EQ (gate.preStore (3.0f, ChangeSource::User, onMessageThread), StoreDecision::Stored);
    const auto first = gate.valueWord();
    ASSERT_EQ (gate.preStore (3.0f, ChangeSource::User, onMessageThread), StoreDecision::Stored);
    const auto second = gate.valueWord();

    // Both stores hold 3.0, yet their words differ, because the word carries a sequence number
    // beside the value. Without it the second store could not be told from the first.
    EXPECT_NE (first, second);
    EXPECT_TRUE (HostUndoEchoPreStoreGate::isLocalStore (second));
    EXPECT_NE (HostUndoEchoPreStoreGate::sequenceOf (second), 0u);
    EXPECT_EQ (HostUndoEchoPreStoreGate::valueOf (second), 3.0f);
    EXPECT_EQ (gate.localStoreCount(), 2u);
    // The record is the value's bits with the armed flag added; the off-message-thread flag is
    // absent because the store came on the message thread.
    EXPECT_EQ (gate.echoRecord(), std::bit_cast<std::uint32_t> (3.0f) | HostUndoEchoPreStoreGate::echoArmedFlag);
}

TEST (HostUndoEchoPreStoreGate, APageEditRecordsItsValueAsOnTheMessageThread)
{
    Instance instance;
    auto& gate = instance.gate (Param::stereoLink);
    {
        const ScopedUiEdit edit;
        // The call says off the message thread, but the open UI edit outweighs that when the
        // record is written.
        ASSERT_EQ (gate.preStore (0.0f, ChangeSource::User, offMessageThread), StoreDecision::Stored);
    }
    EXPECT_EQ (gate.echoRecord() & HostUndoEchoPreStoreGate::echoOffMessageThreadFlag, 0u);
    // So the host's playback of the same change off the message thread is not taken for an echo.
    EXPECT_EQ (gate.preStore (0.0f, ChangeSource::Automation, offMessageThread), StoreDecision::Stored);
}

TEST (HostUndoEchoPreStoreGate, APeerStoreWithoutAFrameLeavesTheLocalBookkeepingAlone)
{
    Instance instance;
    auto& gate = instance.gate (Param::gainInS);
    // The record is armed from the start, so the zero expected further down proves that the peer
    // store cleared it.
    ASSERT_NE (gate.echoRecord(), 0u);

    // With no frame in the context there is no earlier state to compare with, so the peer's value
    // is stored unconditionally.
    EXPECT_EQ (gate.preStore (6.0f, ChangeSource::IPC, onMessageThread), StoreDecision::Stored);
    EXPECT_FALSE (HostUndoEchoPreStoreGate::isLocalStore (gate.valueWord()));
    EXPECT_EQ (gate.storedValue(), 6.0f);
    EXPECT_EQ (gate.echoRecord(), 0u) << "what the host stored before is no longer the value to absorb";
    EXPECT_EQ (gate.localStoreCount(), 0u);

    instance.mode.setEchoSuppress (true);
    // Echo suppress refuses host writes to this gain, but a value from the peer still passes.
    EXPECT_EQ (gate.preStore (-6.0f, ChangeSource::IPC, onMessageThread), StoreDecision::Stored);
}

TEST (HostUndoEchoPreStoreGate, APeerStorePreparedBeforeALocalStoreLoses)
{
    Instance instance;
    auto& gate = instance.gate (Param::gainInL);
    PeerStoreFrame frame;
    frame.gate = &gate;
    // The frame notes the gate's state at the time the peer's value was prepared. The store may go
    // ahead only if no local store has happened since.
    frame.expectedStoreCount = gate.localStoreCount();
    frame.expectedWord = gate.valueWord();
    // The gate finds the frame through the thread's context, not through an argument. The frame is
    // a local variable, so the pointer has to be cleared before the test ends.
    currentChangeContext().peerStoreFrame = &frame;

    // This moves the local store count from 0 to 1 and changes the word, so the frame's
    // expectations no longer hold and the peer's -4.0 is turned away.
    ASSERT_EQ (gate.preStore (4.0f, ChangeSource::User, onMessageThread), StoreDecision::Stored);
    EXPECT_EQ (gate.preStore (-4.0f, ChangeSource::IPC, onMessageThread), StoreDecision::Conflict);
    currentChangeContext().peerStoreFrame = nullptr;

    EXPECT_FALSE (frame.accepted);
    EXPECT_EQ (gate.storedValue(), 4.0f);
    EXPECT_EQ (gate.conflictingStores(), 1u);
}

TEST (HostUndoEchoPreStoreGate, ValuesAreCloseUpToHalfAThousandth)
{
    // The limit itself counts as close.
    EXPECT_TRUE (HostUndoEchoPreStoreGate::areClose (0.0005f, 0.0f));
    EXPECT_FALSE (HostUndoEchoPreStoreGate::areClose (0.00051f, 0.0f));
    EXPECT_FALSE (HostUndoEchoPreStoreGate::areClose (std::numeric_limits<float>::quiet_NaN(), 0.0f));
    // Infinity minus infinity is NaN, and comparisons with NaN are false, so even two equal
    // infinities are not close.
    EXPECT_FALSE (HostUndoEchoPreStoreGate::areClose (std::numeric_limits<float>::infinity(),
                                                      std::numeric_limits<float>::infinity()));
}

TEST (HostUndoEchoPreStoreGate, TheSeenStoreCountOnlyRises)
{
    Instance instance;
    auto& gate = instance.gate (Param::trim);
    gate.raiseSeenStoreCount (5);
    // A lower count arriving late must not undo the higher one.
    gate.raiseSeenStoreCount (3);
    EXPECT_EQ (gate.seenStoreCount(), 5u);
}

TEST (HostUndoEchoPreStoreGate, AListenerRunningLateForAnOlderStoreLeavesTheNewerOneAcknowledged)
{
    // Two threads store in turn; the first store's listener read its word, then ran only after the second store's
    // listener had acknowledged. Taking the older word would leave the newer store unconfirmed for good, and an
    // unconfirmed local store makes every value from the peer lose.
    Instance instance;
    auto& gate = instance.gate (Param::gainInL);
    ASSERT_EQ (gate.preStore (2.0f, ChangeSource::Automation, offMessageThread), StoreDecision::Stored);
    const auto older = gate.valueWord();
    ASSERT_EQ (gate.preStore (3.0f, ChangeSource::User, onMessageThread), StoreDecision::Stored);
    const auto newer = gate.valueWord();

    // Acknowledged in the reverse order of the stores, as when the first listener is held up.
    gate.acknowledge (newer);
    gate.acknowledge (older);
    EXPECT_EQ (gate.acknowledgedWord(), newer);
    EXPECT_FALSE (hasUnconfirmedLocalStore (gate));

    // The acknowledged word still belongs to the store of 3.0, so this one stays unconfirmed until
    // its own word is acknowledged.
    ASSERT_EQ (gate.preStore (4.0f, ChangeSource::User, onMessageThread), StoreDecision::Stored);
    EXPECT_TRUE (hasUnconfirmedLocalStore (gate)) << "a store nobody has heard yet";
    gate.acknowledge (gate.valueWord());
    EXPECT_FALSE (hasUnconfirmedLocalStore (gate));
}
