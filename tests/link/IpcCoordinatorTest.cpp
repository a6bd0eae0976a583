/*
 * Drives several link coordinators in one test process over a shared memory block per group, and
 * checks how they claim roles, refuse or repair a block, report their state and let go again. The
 * coordinator tests build a ScopedIpcNamespace first, then a stepped clock, then the instances, so
 * the instances are destroyed before the names and the clock they were built on. A test moves
 * things on by hand: connect claims a role, tick picks up what changed in the block, and waits
 * need clock.advance as well. Results are read both from the coordinator and from the raw words of
 * the block. Log checks compare a count taken before with one taken after.
 */
#include "link/IpcCoordinator.h"
#include "ChildProcess.h"
#include "LinkInstance.h"
#include "link/block/SharedBlockLayout.h"
#include "parameters/ParameterStateRig.h"
#include "platform/SharedMemory.h"
#include "rig/IpcNamespace.h"
#include "support/SupportLog.h"

#include <gtest/gtest.h>

#include <string>

using Brennick::LinkRole;
using State = Brennick::Enums::ConnectionState;

namespace
{
// Group numbers start at 1, so this is the block that blockName ('A') names; connecting to group 0
// asks for the automatic join instead.
constexpr std::uint8_t groupA = 1;

using Instance = Brennick::Testing::LinkInstance;

// Counts matches in the whole log file, including lines that earlier tests left there, so callers
// compare against a count taken beforehand. A log file that does not exist reads as empty text and
// gives 0.
int supportLogCount (const juce::String& text)
{
    const auto log = Brennick::supportLogFolder().getChildFile ("support.log").loadFileAsString();
    int count = 0;
    // The search resumes one character after the start of the last match, so it moves forward on
    // every round and ends when indexOf answers -1.
    for (int from = log.indexOf (text); from >= 0; from = log.indexOf (from + 1, text))
        ++count;
    return count;
}

// Counts every line whatever its text. The trailing line break is trimmed first, because fromLines
// would turn it into one more, empty line.
int supportLogLineCount()
{
    return juce::StringArray::fromLines (
               Brennick::supportLogFolder().getChildFile ("support.log").loadFileAsString().trimEnd())
        .size();
}

// Ticks the instances in list order, one full round after another. The clock stays where it is, so
// a test that depends on elapsed time has to advance it itself.
void tickAll (std::initializer_list<Instance*> instances, int times = 1)
{
    for (int tick = 0; tick < times; ++tick)
        for (auto* instance : instances)
            instance->link.tick();
}

/** Another process opens group "A" and writes itself in as the holder of role 2, as a writer that dies in the middle
    of its work would have left it. Answers the token it wrote. */
std::uint64_t takeOutRoleByHand (ChildProcess& holder)
{
    // Both callers have connected an instance to group A beforehand, so the other process is
    // expected to join an existing block. The size must be that of the whole shared block, as the
    // instances use it.
    EXPECT_EQ (holder.ask ("open " + ScopedIpcNamespace::blockName ('A') + " " +
                           std::to_string (sizeof (Brennick::IpcSharedBlock))),
               "joined");
    // The token is built from the other process's own id, which ties the role to that process:
    // once it is killed, the token names a dead holder.
    const auto token = Brennick::makeRoleToken (LinkRole::out, holder.id(), 7);
    // Role 2 is the second entry of roleToken, one 64-bit word after the first. The offset within
    // the header serves as an offset within the block, so this relies on the header being at the
    // block's start.
    const auto offset = offsetof (Brennick::SharedHeader, roleToken) + sizeof (std::uint64_t);
    // Sends the token one byte at a time, lowest byte first, which is how a little-endian machine
    // stores the word. A token of 0x0102 would go out as 2, then 1, then six zeros. The word is
    // complete only after the eighth write.
    for (std::size_t byte = 0; byte < sizeof (token); ++byte)
        holder.ask ("write " + std::to_string (offset + byte) + " " + std::to_string ((token >> (8 * byte)) & 0xff));
    return token;
}
}

// The first connect finds no block, so it creates one and lays it out. The second states no
// preference and gets the role that is left over.
TEST (IpcCoordinator, TwoInstancesMeetInAnEmptyGroupAndTakeBothRoles)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance first (clock), second (clock);

    first.link.connectToGroup (groupA, LinkRole::out);
    second.link.connectToGroup (groupA, LinkRole::unassigned);

    EXPECT_EQ (first.link.role(), LinkRole::out) << "a free preferred role is taken first";
    EXPECT_EQ (second.link.role(), LinkRole::in);
    EXPECT_TRUE (Brennick::hasSharedBlockLayout (second.block())) << "the creator laid the block out";
    EXPECT_EQ (first.link.group(), groupA);

    second.link.disconnect();
    // The word is read through the first instance's mapping, since the second has just given up
    // its own. Index 0 belongs to the in role, and 0 means that nobody holds it.
    EXPECT_EQ (first.block().header.roleToken[0].load(), 0u) << "leaving gives the role back";
    EXPECT_FALSE (second.link.hasMappedBlock());
}

// With both roles held, a third instance still connects but stays unassigned. It reports the full
// group only after a run of ticks without a role, and goes on trying while it does so.
TEST (IpcCoordinator, AThirdInstanceReadsGroupFullAfterTwentyTicksAndTakesTheRoleThatFrees)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance in (clock), out (clock), third (clock);
    in.link.connectToGroup (groupA, LinkRole::in);
    out.link.connectToGroup (groupA, LinkRole::out);
    third.link.connectToGroup (groupA, LinkRole::unassigned);
    ASSERT_TRUE (third.link.isConnected());
    ASSERT_EQ (third.link.role(), LinkRole::unassigned);

    // The threshold counts ticks, not time, as the clock stands still here: 19 ticks are one too
    // few, and the single tick that follows makes 20.
    tickAll ({&third}, 19);
    EXPECT_NE (third.link.connectionState(), State::GroupFull);
    tickAll ({&third});
    EXPECT_EQ (third.link.connectionState(), State::GroupFull);

    out.link.disconnect();
    // One tick has to be enough both to claim the freed role and to leave the GroupFull state.
    tickAll ({&third});
    EXPECT_EQ (third.link.role(), LinkRole::out);
    EXPECT_NE (third.link.connectionState(), State::GroupFull);
}

// An odd sequence word marks a write in progress. A writer that dies there would leave readers
// waiting for an even value that nobody is going to store, so whoever reaps the role must also
// move the words on.
TEST (IpcCoordinator, AHolderKilledInsideAWriteIsReapedAndItsWordsRepaired)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance in (clock), survivor (clock);
    in.link.connectToGroup (groupA, LinkRole::in);

    // The other process takes role 2 by hand and dies halfway through a write of the state area.
    ChildProcess holder;
    takeOutRoleByHand (holder);
    // Byte 0 is the low byte of the main sequence word, so a 1 there makes the word odd whatever
    // its other bytes hold. The next write does the same to the sequence word of the out role's
    // own exchange area.
    holder.ask ("write 0 1");
    holder.ask ("write " + std::to_string (offsetof (Brennick::IpcSharedBlock, blockExchange[1])) + " 1");

    // The holder still runs at this point, so both roles count as taken. Connecting only after the
    // kill would not show that a live holder is left alone.
    survivor.link.connectToGroup (groupA, LinkRole::unassigned);
    ASSERT_EQ (survivor.link.role(), LinkRole::unassigned) << "a live holder keeps its role";

    holder.kill();
    // This single tick has to notice the death, free the role, claim it and bring both sequence
    // words back to even.
    survivor.link.tick();

    EXPECT_EQ (survivor.link.role(), LinkRole::out);
    EXPECT_EQ (survivor.block().header.mainSequence.load() % 2, 0u) << "the dead writer's main word moved on";
    EXPECT_EQ (survivor.block().blockExchange[1].status.sequence.load() % 2, 0u);

    // Two seconds of ticks with both playing: the newcomer pairs with the instance that outlived the holder, and
    // the holder's death costs the support log no more than a few lines.
    const auto linesBefore = supportLogLineCount();
    // 400 rounds at one tick interval each make the two seconds, so an interval is 5 ms. Both ends
    // publish a new block number before they tick, so that each shows the other a heartbeat that
    // goes on rising.
    for (std::uint32_t block = 1; block <= 400; ++block)
    {
        in.link.publishAudioHeartbeat (block);
        survivor.link.publishAudioHeartbeat (block);
        tickAll ({&in, &survivor});
        clock.advance (std::chrono::milliseconds (IpcCoordinator::tickIntervalMs));
    }
    EXPECT_EQ (in.link.connectionState(), State::Connected);
    EXPECT_EQ (survivor.link.connectionState(), State::Connected);
    // All lines are counted, not one known text. A message repeated on each of the 400 rounds
    // would go far beyond the four allowed.
    EXPECT_LE (supportLogLineCount() - linesBefore, 4);
}

// Here the reaping instance already has its own role and is not looking for one, so the check on
// the peer's role must also run in the tick of a settled instance.
TEST (IpcCoordinator, AnInstanceHoldingARoleReapsAPeerKilledInsideAWrite)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance survivor (clock);
    survivor.link.connectToGroup (groupA, LinkRole::in);
    ASSERT_EQ (survivor.link.role(), LinkRole::in);

    ChildProcess holder;
    const auto token = takeOutRoleByHand (holder);
    // Proves that the bytes sent from the other process landed in the right word. Without this,
    // the later check for 0 would also pass if the token had gone elsewhere.
    ASSERT_EQ (survivor.block().header.roleToken[1].load(), token);
    holder.ask ("write 0 1");
    holder.kill();

    const auto linesBefore = supportLogLineCount();
    tickAll ({&survivor}, 3);
    EXPECT_EQ (survivor.block().header.roleToken[1].load(), 0u) << "the dead peer's role is free again";
    EXPECT_EQ (survivor.block().header.mainSequence.load() % 2, 0u) << "the dead writer's main word moved on";

    // The newcomer connects after the repair, so it must find the out role free at once, without a
    // tick of its own.
    Instance newcomer (clock);
    newcomer.link.connectToGroup (groupA, LinkRole::unassigned);
    EXPECT_EQ (newcomer.link.role(), LinkRole::out);
    for (std::uint32_t block = 1; block <= 200; ++block)
    {
        survivor.link.publishAudioHeartbeat (block);
        newcomer.link.publishAudioHeartbeat (block);
        tickAll ({&survivor, &newcomer});
        clock.advance (std::chrono::milliseconds (IpcCoordinator::tickIntervalMs));
    }
    EXPECT_EQ (survivor.link.connectionState(), State::Connected);
    EXPECT_LE (supportLogLineCount() - linesBefore, 4);
}

// Runs the reaping on a private block with a made-up answer about the process. An unknown answer
// must count like a running one: freeing the role of a holder that may still live could leave two
// instances in the same role.
TEST (RoleReaping, OnlyAHolderKnownToBeGoneLosesItsRole)
{
    struct Case
    {
        Brennick::Platform::ProcessLiveness answer;
        bool reaped;
    };
    for (const auto [answer, reaped] : {Case{Brennick::Platform::ProcessLiveness::running, false},
                                        Case{Brennick::Platform::ProcessLiveness::unknown, false},
                                        Case{Brennick::Platform::ProcessLiveness::gone, true}})
    {
        // Being static, the variable can be read by the lambda without a capture. It is
        // initialised only once, so each round assigns its answer separately.
        static Brennick::Platform::ProcessLiveness told;
        told = answer;
        auto block = std::make_unique<Brennick::IpcSharedBlock>();
        // The token and the process word name the same process, 4242, and have to go together:
        // both are cleared when the holder is gone, and both stay otherwise.
        block->header.roleToken[0].store (Brennick::makeRoleToken (LinkRole::in, 4242, 1));
        block->header.processWord[0].store (4242);

        const bool freed = Brennick::reapDeadRoleHolder (*block, LinkRole::in, [] (std::uint32_t) { return told; });

        EXPECT_EQ (freed, reaped);
        EXPECT_EQ (block->header.roleToken[0].load() == 0, reaped);
        EXPECT_EQ (block->header.processWord[0].load() == 0, reaped);
    }
}

// A process word can be left alone in the block without a token beside it. It is wiped, yet the
// answer is false, because no role was held and so none was freed.
TEST (RoleReaping, AProcessWordLeftWithoutItsTokenIsCleared)
{
    auto block = std::make_unique<Brennick::IpcSharedBlock>();
    block->header.processWord[1].store (99);
    EXPECT_FALSE (Brennick::reapDeadRoleHolder (*block, LinkRole::out));
    EXPECT_EQ (block->header.processWord[1].load(), 0u);
}

TEST (IpcCoordinator, ABlockOfAnotherLayoutIsRefusedWithItsLogLineAndRetriedWithBackOff)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    auto foreign = Brennick::Platform::makeSharedMemory();
    // Opening the block before the instance connects makes the instance meet memory it did not
    // create. The foreign mapping stays open throughout, so the same block is there for each
    // retry.
    ASSERT_TRUE (foreign->open (ScopedIpcNamespace::blockName ('A'), sizeof (Brennick::IpcSharedBlock)));
    auto& block = *Brennick::sharedBlockAt (foreign->data());
    block.header.layoutVersion.store (138);

    Instance instance (clock);
    const juce::String line ("IPC protocol mismatch for group A: expected 139, found 138");
    const auto before = supportLogCount (line);
    instance.link.connectToGroup (groupA, LinkRole::unassigned);

    EXPECT_FALSE (instance.link.isConnected());
    EXPECT_EQ (supportLogCount (line), before + 1);
    EXPECT_TRUE (instance.link.isBackingOff());

    // The answer tells whether an attempt was made, not whether it succeeded: it is false during a
    // wait, and true further down although the instance is still not connected.
    EXPECT_FALSE (instance.link.retryFailedConnect()) << "not before the first wait has passed";
    clock.advance (Brennick::ConnectBackoff::firstWait);
    EXPECT_TRUE (instance.link.retryFailedConnect());
    EXPECT_FALSE (instance.link.isConnected());
    EXPECT_EQ (supportLogCount (line), before + 1) << "a retry that fails again stays quiet";

    // After the second failure the wait is twice firstWait, so this advance covers only half of
    // it. The advance after the block has been made good covers the other half and lets the retry
    // through.
    clock.advance (Brennick::ConnectBackoff::firstWait);
    EXPECT_FALSE (instance.link.retryFailedConnect()) << "the second wait is twice as long";

    block.header.layoutVersion.store (Brennick::SharedBlock::layoutVersion);
    Brennick::initSharedBlock (block, groupA);
    clock.advance (Brennick::ConnectBackoff::firstWait);
    EXPECT_TRUE (instance.link.retryFailedConnect());
    EXPECT_TRUE (instance.link.isConnected());
    EXPECT_EQ (instance.link.role(), LinkRole::in);
    EXPECT_FALSE (instance.link.isBackingOff());
}

// Newly created shared memory reads as zeros, so its version is 0. The instance must back off as
// it does for a foreign layout, but without reporting a mismatch.
TEST (IpcCoordinator, ABlockItsCreatorHasNotMadeYetIsRetriedWithoutALogLine)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    auto creator = Brennick::Platform::makeSharedMemory();
    ASSERT_TRUE (creator->open (ScopedIpcNamespace::blockName ('A'), sizeof (Brennick::IpcSharedBlock)));
    auto& block = *Brennick::sharedBlockAt (creator->data());

    Instance instance (clock);
    // The text stops before the version numbers, so a mismatch line for this group would be
    // counted whatever version it gave.
    const juce::String line ("IPC protocol mismatch for group A");
    const auto before = supportLogCount (line);
    instance.link.connectToGroup (groupA, LinkRole::unassigned);
    EXPECT_FALSE (instance.link.isConnected());
    EXPECT_TRUE (instance.link.isBackingOff());
    EXPECT_EQ (supportLogCount (line), before) << "a block still at version 0 is being made, not foreign";

    // The contents are filled in before the version is stored, as version 0 is what tells a
    // joining instance that the block is still being made.
    Brennick::initSharedBlock (block, groupA);
    block.header.layoutVersion.store (Brennick::SharedBlock::layoutVersion);
    clock.advance (Brennick::ConnectBackoff::firstWait);
    EXPECT_TRUE (instance.link.retryFailedConnect());
    EXPECT_TRUE (instance.link.isConnected());
}

// An episode starts with the first failure and ends with the next success; the failures in between
// add no further line.
TEST (IpcCoordinator, AMainWordStuckOddIsLoggedOncePerEpisode)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance instance (clock);
    instance.link.connectToGroup (groupA, LinkRole::in);
    const juce::String line ("IPC seqlock read exhausted in writeLocalState.writer");
    const auto before = supportLogCount (line);
    auto& word = instance.block().header.mainSequence;

    // Setting the lowest bit makes the word odd, and adding 1 later makes it even again. Starting
    // from 4, the word goes to 5, then 6, then 7.
    word.store (word.load() | 1u);
    tickAll ({&instance}, 5);
    EXPECT_EQ (supportLogCount (line), before + 1);

    word.store (word.load() + 1);
    // This tick must run while the word is even. Without a success here the second stuck phase
    // would belong to the first episode and add no line.
    tickAll ({&instance});
    word.store (word.load() | 1u);
    tickAll ({&instance}, 3);
    EXPECT_EQ (supportLogCount (line), before + 2) << "a success ends the episode";

    // The A/B poll comes back every 16 ms: it gives up at once, without waiting, and says so once per episode.
    const juce::String abLine ("IPC A/B seqlock read exhausted 32 retries; keeping previous A/B state");
    const auto abBefore = supportLogCount (abLine);
    Brennick::RecallHeader record;
    // The word is still odd from the ticks above, so each of the three polls fails.
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_FALSE (instance.link.readAbState (record));
    EXPECT_EQ (supportLogCount (abLine), abBefore + 1);
    word.store (word.load() + 1);
    EXPECT_TRUE (instance.link.readAbState (record));
    word.store (word.load() | 1u);
    EXPECT_FALSE (instance.link.readAbState (record));
    EXPECT_EQ (supportLogCount (abLine), abBefore + 2) << "a success ends the episode";
}

// The mismatch is judged from the peer's status in the block, so it may only be shown while that
// peer holds its role.
TEST (IpcCoordinator, AFormatMismatchIsShownOnlyWhileThatPeerIsThere)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance in (clock), out (clock);
    in.link.setAudioFormat (48000.0, 512);
    out.link.setAudioFormat (44100.0, 512);
    in.link.connectToGroup (groupA, LinkRole::in);
    out.link.connectToGroup (groupA, LinkRole::out);
    // The audio path publishes the format; here the test stands in for it.
    in.block().roleStatus[1].sampleRateHz.store (44100);

    in.link.tick();
    EXPECT_EQ (in.link.connectionState(), State::SampleRateMismatch);

    out.link.disconnect();
    in.link.tick();
    // The instance is still joined to its group here; without a peer its state nevertheless reads
    // Disconnected.
    EXPECT_EQ (in.link.connectionState(), State::Disconnected);
}

TEST (IpcCoordinator, WhileConnectedOnlyTheOwnGroupIsLookedAt)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance inB (clock), alone (clock), prober (clock);
    inB.link.connectToGroup (2, LinkRole::in);
    alone.link.connectToGroup (3, LinkRole::in);

    // The result is indexed by group number minus one, so group 2 is entry 1. It holds one
    // instance waiting for a peer, while entry 0, group 1, is empty.
    const auto unjoined = prober.link.getGroupOccupancy();
    EXPECT_EQ (unjoined[1], (Brennick::GroupOccupancy{1, 1, false}));
    EXPECT_EQ (unjoined[0], Brennick::GroupOccupancy{});

    // Groups 2 and 3 each have an instance waiting in the in role, and the automatic join settles
    // on group 2 and takes the role missing there.
    prober.link.connectToGroup (0, LinkRole::unassigned);
    EXPECT_EQ (prober.link.group(), 2) << "the automatic join finds the instance waiting for its peer";
    EXPECT_EQ (prober.link.role(), LinkRole::out);

    const auto joined = prober.link.getGroupOccupancy();
    EXPECT_EQ (joined[1], (Brennick::GroupOccupancy{2, 0, true}));
    // Group 3 still has its instance, so the empty entry shows that the group was not looked at,
    // not that nobody is there.
    EXPECT_EQ (joined[2], Brennick::GroupOccupancy{}) << "other groups read empty while connected";
}

// Leaving happens in two steps. Disconnecting hides the block from new leases, while the memory
// stays mapped for a lease already taken; finishDeparture then lets it go once the lease has
// ended.
TEST (IpcCoordinator, ABlockStillLeasedWhenItsInstanceLeavesStaysMapped)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance instance (clock);
    instance.link.connectToGroup (groupA, LinkRole::in);

    {
        const Brennick::BlockLease lease (instance.link.blockAccess());
        ASSERT_TRUE (lease);
        instance.link.disconnect();
        EXPECT_FALSE (instance.link.hasMappedBlock());
        EXPECT_EQ (lease->header.layoutVersion.load(), Brennick::SharedBlock::layoutVersion)
            << "the audio thread's view is still mapped";
    }
    EXPECT_FALSE (Brennick::BlockLease (instance.link.blockAccess())) << "a new lease finds no block";
    // Called after the inner scope has closed and released the lease. Only then can the instance
    // give up the mapping that the lease was reading through.
    instance.link.finishDeparture();
    Brennick::Platform::SharedMemoryReadOnlyView view;
    EXPECT_FALSE (view.open (ScopedIpcNamespace::blockName ('A'), sizeof (Brennick::IpcSharedBlock)))
        << "once the audio thread has left, the instance no longer holds the group's block";
    instance.link.connectToGroup (groupA, LinkRole::in);
    EXPECT_TRUE (instance.link.isConnected());
}

// Shutdown is final: a later connect is ignored, even though the group is free.
TEST (IpcCoordinator, ConnectAfterShutdownDoesNothing)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance instance (clock);
    instance.link.shutdown();
    instance.link.connectToGroup (groupA, LinkRole::in);
    EXPECT_FALSE (instance.link.isConnected());
}

TEST (IpcCoordinator, AFullFlushNeverPutsAnOlderPresetBackOverThePeers)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance in (clock), out (clock);
    in.link.connectToGroup (groupA, LinkRole::in);
    out.link.connectToGroup (groupA, LinkRole::out);
    const Brennick::PresetSharedState init{"Init", false, true, 0}, warm{"Warm", false, false, 6};
    in.link.publishPresetState (init);
    out.link.publishPresetState (init);

    // Out does not tick after this, so its own copy is still Init when the flush is requested.
    // Writing that copy out without reading first would replace Warm in the block.
    in.link.publishPresetState (warm);
    out.link.requestFullFlush();
    // Out ticks before in on purpose, since the flushing end is the one that could overwrite the
    // newer record.
    out.link.tick();
    in.link.tick();

    EXPECT_EQ (out.link.presetState(), warm) << "the flushing end takes the newer record first";
    EXPECT_EQ (in.link.presetState(), warm);
}

TEST (IpcCoordinator, APublishedPresetReachesThePeerOnceAndCountsAsAWrite)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance in (clock), out (clock);
    in.link.connectToGroup (groupA, LinkRole::in);
    out.link.connectToGroup (groupA, LinkRole::out);

    std::vector<Brennick::PresetSharedState> heard;
    out.link.setPresetListener ([&] (const Brennick::PresetSharedState& preset) { heard.push_back (preset); });

    const auto writesBefore = in.link.changes().localWriteGen();
    // The two escaped bytes form one UTF-8 letter. The explicit CharPointer_UTF8 is needed because
    // a juce::String made from a plain char pointer expects ASCII.
    const Brennick::PresetSharedState warm{juce::String (juce::CharPointer_UTF8 ("W\xc3\xa4rme")), true, false, 7};
    in.link.publishPresetState (warm);
    EXPECT_NE (in.link.changes().localWriteGen(), writesBefore) << "the peer sees that something was written";

    // Both calls see the same record. The first hands it to the listener, and the second must
    // recognise it as already delivered.
    out.link.applyRemotePresetState();
    out.link.applyRemotePresetState();
    ASSERT_EQ (heard.size(), 1u) << "an unchanged record is not handed on again";
    EXPECT_EQ (heard.front(), warm);
}

TEST (IpcCoordinator, APeersPresetNameThatIsNotUtf8IsNotAdopted)
{
    const ScopedIpcNamespace names;
    Brennick::SteppedClock clock;
    Instance in (clock), out (clock);
    in.link.connectToGroup (groupA, LinkRole::in);
    out.link.connectToGroup (groupA, LinkRole::out);
    const Brennick::PresetSharedState init{"Init", false, true, 0};
    out.link.publishPresetState (init);

    // What a damaged or hostile peer leaves in the record: a lone continuation byte inside the name.
    auto peer = Brennick::Platform::makeSharedMemory();
    // Opens the group's block a second time by name, so the test can write raw bytes that
    // publishPresetState would not produce.
    ASSERT_TRUE (peer->open (ScopedIpcNamespace::blockName ('A'), sizeof (Brennick::IpcSharedBlock)));
    auto& record = Brennick::sharedBlockAt (peer->data())->preset;
    const unsigned char name[] = {'W', 0x80, 'r', 'm'};
    for (std::size_t index = 0; index < sizeof (name); ++index)
        record.name[index].store (name[index]);
    record.nameLength.store (sizeof (name));
    out.link.tick();
    // Out keeps the whole preset it had, and does not end up with a shortened or empty name.
    EXPECT_EQ (out.link.presetState(), init);
}
