/*
 * Checks the rules under which parts of the exchange record may be read, mostly by writing a part,
 * changing single words in place and reading again. A writer stores fields under a sequence word
 * and checksums; a reader returns nothing unless all of them fit. Role 1's same-block values and
 * trajectory belong to one status, so their readers need the status that was read before. The
 * later tests go through the peer readers and a BlockPeerView, which answers from one read between
 * open() and close() and reuses a good read until the peer's words move.
 */
#include "link/realtime/BlockRecords.h"
#include "link/block/IpcSharedBlock.h"
#include "link/realtime/PeerRecordReaders.h"

#include <gtest/gtest.h>

#include <thread>

#include <limits>

#include <cstring>
#include <memory>

using namespace Brennick;

namespace
{
/** A zeroed block in plain memory, as a fresh mapping is. */
struct PlainBlock
{
    std::unique_ptr<std::byte[]> bytes = std::make_unique<std::byte[]> (SharedBlock::blockBytes);
    // Refers into `bytes`, which therefore has to be declared, and so allocated, before it.
    IpcSharedBlock& block = *sharedBlockAt (bytes.get());
};

// Builds a part that passes the readers' checks for the given role. Tests further down expect
// these very numbers back, such as 99, 4800 and the gains 2 and 0.5, so changing one here means
// changing it there.
BlockParamsFields someParams (std::uint32_t role)
{
    auto params = initBlockParams();
    params.role = role;
    params.state = BlockExchangeState::idle;
    // Must not be 0, for the peer readers refuse a part whose reset generation is 0.
    params.resetGeneration = 3;
    params.pairingEpoch = 7;
    // Entry i is i / 2 in all three sets, so entry 0 is 0.0 and entry 13 is 6.5. The sign-bit test
    // relies on that zero.
    for (std::size_t i = 0; i < params.setA.size(); ++i)
        params.setA[i] = params.setB[i] = params.setC[i] = 0.5f * static_cast<float> (i);
    // Replaces the 3.0 from the loop, so set B differs from the other two. The swap test below
    // asks with the same 1.0.
    params.setB[6] = 1.0f;
    // Hashed only after the last change to the sets, because a set checksum that does not fit
    // makes the whole part unreadable.
    params.setAChecksum = hashParameterWords (params.setA);
    params.setBChecksum = hashParameterWords (params.setB);
    params.setCChecksum = hashParameterWords (params.setC);
    params.swapLanding = 4800;
    params.ownershipWord = 2;
    params.abCoalescingWord = 99;
    params.appliedGains = {2.0f, 0.5f, 1.0f, 1.0f};
    return params;
}

/** Role 2's part as `someParams` has it, with its first applied gain raised from 2 to 4: a later write of the peer. */
BlockParamsFields louderParams()
{
    auto params = someParams (2);
    params.appliedGains[0] = 4.0f;
    return params;
}
}

TEST (BlockRecords, TheSequenceWordSkipsZeroWhenItWraps)
{
    PlainBlock memory;
    auto& status = memory.block.blockExchange[0].status;
    // Each write goes up by 2. From here the first reaches 0xFFFFFFFC, and the second starts again
    // at 2, passing over 0xFFFFFFFE and 0. Zero is what a part holds before its first write, so a
    // written one must not show it.
    status.sequence.store (0xFFFFFFFAu);
    BlockStatusFields fields;
    fields.role = 1;
    EXPECT_EQ (writeBlockStatus (status, fields, nullptr, nullptr, nullptr), 0xFFFFFFFCu);
    EXPECT_EQ (writeBlockStatus (status, fields, nullptr, nullptr, nullptr), 2u);
    ASSERT_TRUE (readBlockStatus (status).has_value());
    EXPECT_EQ (readBlockStatus (status)->sequence, 2u);

    status.sequence.store (5u); // a writer died inside
    // An odd word means that a write is under way. The writer hands it back unchanged, and the
    // part stays unreadable.
    EXPECT_EQ (writeBlockStatus (status, fields, nullptr, nullptr, nullptr), 5u);
    EXPECT_FALSE (readBlockStatus (status).has_value());
}

TEST (BlockRecords, BothPartsReadBackWhatWasWrittenAndNothingElse)
{
    PlainBlock memory;
    // Index 1 is role 2's record, which is why the fields written below carry role 2.
    auto& record = memory.block.blockExchange[1];
    EXPECT_FALSE (readBlockParams (record.params)) << "a part never written does not read";
    EXPECT_FALSE (readBlockStatus (record.status));

    const auto params = someParams (2);
    writeBlockParams (record.params, params);
    const auto read = readBlockParams (record.params);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->setB, params.setB);
    EXPECT_EQ (read->swapLanding, 4800);
    EXPECT_EQ (read->appliedGains, params.appliedGains);

    BlockStatusFields status;
    status.kind = BlockStatusKind::outBlockDone;
    status.role = 2;
    // The token uses its top bit, one position is negative and the other is 2 to the power of 40,
    // so a 64-bit field that lost its upper half or its sign would not compare equal below.
    status.token = 0x8000000100000002ull;
    status.position = -5;
    status.expectedPosition = 1ll << 40;
    writeBlockStatus (record.status, status, nullptr, nullptr, nullptr);
    ASSERT_TRUE (readBlockStatus (record.status).has_value());
    EXPECT_EQ (readBlockStatus (record.status)->fields, status);
}

TEST (BlockRecords, APartWithAnyFramingWordOrChecksumChangedNeverReads)
{
    PlainBlock memory;
    auto& part = memory.block.blockExchange[1].params;
    // One word of the part and what to store over it. The value has to differ from the one the
    // writer puts there, or nothing is damaged.
    struct Damage
    {
        const char* what;
        std::atomic<std::uint32_t>* word;
        std::uint32_t value;
    };
    const Damage damages[] = {
        {"magic", &part.magic, 0x534D5333},
        {"version", &part.layoutVersion, 138},
        {"size", &part.partSize, 511},
        {"entry count", &part.entryCount, 23},
        {"part checksum", &part.partChecksum, 1},
        {"set checksum", &part.setBChecksum, 12345},
        {"a covered word", &part.pairingId, 77},
    };
    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.what);
        // Writing the part again undoes the damage of the case before, so each case has exactly
        // one wrong word. The read below confirms it before the next word is spoilt.
        writeBlockParams (part, someParams (2));
        ASSERT_TRUE (readBlockParams (part));
        damage.word->store (damage.value);
        EXPECT_FALSE (readBlockParams (part));
    }

    // A value that compares equal but hashes apart: the part's checksum covers the bits.
    writeBlockParams (part, someParams (2));
    ASSERT_TRUE (readBlockParams (part));
    // Zero is the one value whose negative compares equal to it, so a check by value would miss
    // the change below.
    ASSERT_EQ (part.setA[0].load(), 0.0f);
    part.setA[0].store (-0.0f);
    EXPECT_FALSE (readBlockParams (part)) << "a set value's sign bit";
}

TEST (BlockRecords, RoleOnesExtrasReadOnlyUnderTheStatusTheyWereWrittenWith)
{
    PlainBlock memory;
    auto& status = memory.block.blockExchange[0].status;
    BlockStatusFields fields;
    fields.kind = BlockStatusKind::inBlockDone;
    fields.role = 1;
    fields.position = 512;
    fields.blockLength = 256;
    // These go in the status part itself, while the trajectory has a record of its own elsewhere
    // in the block; a single call writes both.
    const Trajectory::SameBlockValues values{
        {2.0f, 1.0f, 0.5f, 1.0f}, Trajectory::RecordFlags::present | Trajectory::RecordFlags::usable | 0xF00};
    Trajectory::MirrorTrajectoryRecord trajectory;
    trajectory.flags = 7;
    trajectory.entries[2].rampLength = 64;
    trajectory.entries[2].rampStartPosition = 600;

    writeBlockStatus (status, fields, &values, &memory.block.mirrorTrajectory, &trajectory);
    const auto read = readBlockStatus (status);
    ASSERT_TRUE (read);
    // The extras are asked for with the status just read. They count only while the part still
    // shows the sequence word of that read.
    ASSERT_TRUE (readSameBlockValues (status, *read));
    EXPECT_EQ (readSameBlockValues (status, *read)->gains, values.gains);
    ASSERT_TRUE (readMirrorTrajectory (status, memory.block.mirrorTrajectory, *read));
    EXPECT_EQ (readMirrorTrajectory (status, memory.block.mirrorTrajectory, *read)->entries[2].rampStartPosition, 600);

    // The next block's status without extras: last block's values must not be taken for it.
    writeBlockStatus (status, fields, nullptr, &memory.block.mirrorTrajectory, nullptr);
    EXPECT_FALSE (readSameBlockValues (status, *read)) << "the word has moved on";
    const auto next = readBlockStatus (status);
    ASSERT_TRUE (next);
    // A fresh status finds no values either, so the refusal does not depend on the caller holding
    // an old one.
    EXPECT_FALSE (readSameBlockValues (status, *next));
    EXPECT_FALSE (readMirrorTrajectory (status, memory.block.mirrorTrajectory, *next));
    // Given a record but no trajectory, the writer puts the record back to rest: ratio 1, and -1
    // where the ramp start of 600 stood.
    EXPECT_EQ (memory.block.mirrorTrajectory.ratio.load(), 1.0f);
    EXPECT_EQ (memory.block.mirrorTrajectory.rampStartPosition[2].load(), -1);
}

// A writer announces two kinds in turn, block after block, and now and then a head field moves: every status and
// trajectory it stores carries the checksum of exactly its own fields, and a covered word changed after the write
// still fails the read.
TEST (BlockRecords, EveryStatusWrittenBlockAfterBlockCarriesTheChecksumOfItsOwnFields)
{
    PlainBlock memory;
    auto& status = memory.block.blockExchange[0].status;
    auto& record = memory.block.mirrorTrajectory;
    BlockStatusFields fields;
    // The head fields from here to the group keep their values through the loop, while the kind,
    // the counter, the positions and the epochs move.
    fields.role = 1;
    fields.pairingId = 0x1234;
    fields.layoutSignature = 0xBEEF;
    fields.token = 0x0102030405060708ull;
    fields.group = 9;
    Trajectory::MirrorTrajectoryRecord trajectory;
    trajectory.flags = Trajectory::RecordFlags::present;
    for (std::uint32_t block = 1; block <= 12; ++block)
        for (const auto kind : {BlockStatusKind::blockStart, BlockStatusKind::inBlockDone})
        {
            SCOPED_TRACE (testing::Message() << "block " << block << " kind " << static_cast<int> (kind));
            fields.kind = kind;
            fields.blockCounter = block;
            // Runs from -936 at block 1 to -232 at block 12, so negative positions are hashed and
            // read back in each round.
            fields.position = 64 * static_cast<std::int64_t> (block) - 1000;
            fields.expectedPosition = fields.position + 64;
            // Moves only at blocks 5 and 10, while the epoch below is nonzero at 3, 6, 9 and 12
            // and falls back to 0 between them. Some writes thus change an epoch and others leave
            // both alone.
            fields.topologyEpoch = block / 5;
            fields.playbackEpoch = block % 3 == 0 ? block : 0;
            // One output changes per block and the others keep what earlier blocks gave them, so
            // the record builds up over the loop.
            trajectory.entries[block % 4].output = 0.25f * static_cast<float> (block);
            trajectory.entries[1].rampStartPosition = -static_cast<std::int64_t> (block);
            writeBlockStatus (status, fields, nullptr, &record, &trajectory);
            // Compared with a checksum worked out from the fields alone: anything wrongly carried
            // over from the write before would show here.
            EXPECT_EQ (status.statusChecksum.load(), statusChecksum (fields));
            // The checksum takes in the status fields as well, which ties a trajectory to the
            // status it was written with.
            EXPECT_EQ (record.checksum.load(), trajectoryChecksum (fields, trajectory));
            const auto read = readBlockStatus (status);
            ASSERT_TRUE (read);
            EXPECT_EQ (read->fields, fields);
            EXPECT_TRUE (readMirrorTrajectory (status, record, *read));
        }

    // Writes that move only words far behind the counter, with the counter and the head left as they were.
    fields.expectedPosition += 7;
    // The last entry's start moves together with the expected position above, so both checksums
    // have to change although the block counter does not.
    trajectory.entries[3].rampStartPosition = 4096;
    writeBlockStatus (status, fields, nullptr, &record, &trajectory);
    EXPECT_EQ (status.statusChecksum.load(), statusChecksum (fields));
    EXPECT_EQ (record.checksum.load(), trajectoryChecksum (fields, trajectory));
    // A head field changes on its own here, with the kind, counter and positions as in the write
    // before.
    fields.group = 10;
    writeBlockStatus (status, fields, nullptr, &record, &trajectory);
    EXPECT_EQ (status.statusChecksum.load(), statusChecksum (fields));

    // Stored past the writer, so the sequence word stays even and only the checksum can give the
    // change away. The write that follows repairs the part for the next damage.
    status.blockCounter.store (99);
    EXPECT_FALSE (readBlockStatus (status)) << "a tail word";
    writeBlockStatus (status, fields, nullptr, &record, &trajectory);
    status.writerRole.store (2);
    EXPECT_FALSE (readBlockStatus (status)) << "a head word";
    writeBlockStatus (status, fields, nullptr, &record, &trajectory);
    // Read before the damage below, which touches the trajectory alone: this status stays valid
    // and only the trajectory is refused.
    const auto read = readBlockStatus (status);
    ASSERT_TRUE (read);
    record.output[0].store (7.0f);
    EXPECT_FALSE (readMirrorTrajectory (status, record, *read)) << "a trajectory word";
}

TEST (BlockRecords, ParameterSetsAreFiniteUnlessAnyValueOfAnySetIsInfiniteOrNotANumber)
{
    using limits = std::numeric_limits<float>;
    // The largest values, the smallest denormal and negative zero are finite however odd they
    // look; infinities and both sorts of NaN are not, whatever their sign.
    const std::pair<float, bool> values[] = {
        {limits::max(), true},
        {-limits::max(), true},
        {limits::denorm_min(), true},
        {-0.0f, true},
        {limits::infinity(), false},
        {-limits::infinity(), false},
        {limits::quiet_NaN(), false},
        {-limits::quiet_NaN(), false},
        {limits::signaling_NaN(), false},
    };
    // Each value goes into each set at the first, a middle and the last entry, so a scan that left
    // out a set or stopped short would be caught.
    for (const auto& [value, finite] : values)
        for (auto set : {&BlockParamsFields::setA, &BlockParamsFields::setB, &BlockParamsFields::setC})
            for (const std::size_t index : {std::size_t{0}, std::size_t{13}, SharedBlock::parameterSetEntries - 1})
            {
                // Starts from fresh parameters, so the value under test is the only unusual one.
                auto params = someParams (1);
                (params.*set)[index] = value;
                // The checksum of the changed set no longer fits, which does not matter:
                // setsFinite() goes by the values alone.
                EXPECT_EQ (params.setsFinite(), finite) << value << " at " << index;
            }
}

TEST (BlockRecords, PeerReadersFailUnlessThePartIsThePeersAndHasBeenReset)
{
    PlainBlock memory;
    auto& peerPart = memory.block.blockExchange[1].params;
    // Role 2's part is still all zero, so the in end has no peer to read.
    EXPECT_FALSE (PeerRecords::readPeerBlockField (memory.block, LinkRole::in));

    writeBlockParams (peerPart, someParams (2));
    EXPECT_EQ (PeerRecords::readPeerBlockField (memory.block, LinkRole::in), 99u);
    // The applied gain comes back as it stands, 0.5 and not 2. Index 4 is one past the last of the
    // four gains and gives nothing.
    EXPECT_EQ (PeerRecords::readPeerReciprocalGain (memory.block, LinkRole::in, 1), 0.5f);
    EXPECT_FALSE (PeerRecords::readPeerReciprocalGain (memory.block, LinkRole::in, 4));
    auto loud = someParams (2);
    // A gain that is too large or too small is pulled to 24 dB either way, 10^(24/20) = 15.849 and
    // 10^(-24/20) = 0.0631. A NaN or a negative gain has no sensible limit and is refused.
    loud.appliedGains = {1.0e30f, 1.0e-30f, std::numeric_limits<float>::quiet_NaN(), -1.0f};
    writeBlockParams (peerPart, loud);
    EXPECT_FLOAT_EQ (*PeerRecords::readPeerReciprocalGain (memory.block, LinkRole::in, 0), 15.848932f);
    EXPECT_FLOAT_EQ (*PeerRecords::readPeerReciprocalGain (memory.block, LinkRole::in, 1), 0.0630957f);
    EXPECT_FALSE (PeerRecords::readPeerReciprocalGain (memory.block, LinkRole::in, 2));
    EXPECT_FALSE (PeerRecords::readPeerReciprocalGain (memory.block, LinkRole::in, 3));
    // Puts the ordinary part back, since the extreme gains above would otherwise still be in the
    // block.
    writeBlockParams (peerPart, someParams (2));
    const auto swap = PeerRecords::readPeerSwapState (memory.block, LinkRole::in, 1.0f);
    ASSERT_TRUE (swap);
    EXPECT_TRUE (swap->equal);
    EXPECT_EQ (swap->landing, 4800);
    const auto owner = PeerRecords::readPeerOwnershipWord (memory.block, LinkRole::in);
    EXPECT_TRUE (owner.valid && owner.ownsPair);
    // Asked as the out end, the reader turns to role 1's part, which was never written; the good
    // part in role 2's place must not be returned instead.
    EXPECT_FALSE (PeerRecords::readPeerBlockField (memory.block, LinkRole::out)) << "its own part is not a peer's";

    auto unreset = someParams (2);
    // The part is still well formed and its checksums fit, so the reset generation of 0 is the
    // only reason for the refusals below.
    unreset.resetGeneration = 0;
    writeBlockParams (peerPart, unreset);
    EXPECT_FALSE (PeerRecords::readPeerBlockField (memory.block, LinkRole::in));
    // This reader reports failure through a flag in its result, where the one above returns an
    // empty optional.
    EXPECT_FALSE (PeerRecords::readPeerOwnershipWord (memory.block, LinkRole::in).valid);
}

TEST (BlockRecords, TheLayoutSignatureSeparatesFormatsAndTimelinesButNotOfflineRendering)
{
    const auto base = layoutSignature (48000, 512, TimingMode::hostTimeline);
    // The offline bit leaves the signature alone, so an end that renders offline still matches one
    // that runs live at the same rate and size.
    EXPECT_EQ (base, layoutSignature (48000, 512, TimingMode::hostTimeline | TimingMode::offlineBit));
    EXPECT_NE (base, layoutSignature (44100, 512, TimingMode::hostTimeline));
    EXPECT_NE (base, layoutSignature (48000, 256, TimingMode::hostTimeline));
    EXPECT_NE (base, layoutSignature (48000, 512, TimingMode::noHostTimeline));
    // Zeroed memory shows a signature of 0, which a real format must not be mistaken for.
    EXPECT_NE (base, 0u);
}

// One block acts on one read of the peer's part: what the peer writes meanwhile waits for the next block, and a
// read that failed fails every question of the block.
TEST (BlockRecords, ABlocksViewAnswersEveryQuestionFromItsOneReadOfThePeersPart)
{
    // `remapped` stands for a second mapping and is never written, so a right answer from it is no
    // answer.
    PlainBlock memory, remapped;
    auto& peerPart = memory.block.blockExchange[1].params;
    writeBlockParams (peerPart, someParams (2));
    BlockPeerView view;

    view.open();
    // The first question of an open block does the reading, and later ones get the same record.
    EXPECT_EQ (PeerRecords::readPeerParams (memory.block, LinkRole::in, view)->appliedGains[0], 2.0f);
    const auto louder = louderParams();
    writeBlockParams (peerPart, louder);
    EXPECT_EQ (PeerRecords::readPeerParams (memory.block, LinkRole::in, view)->appliedGains[0], 2.0f);
    // What the view keeps belongs to one block of memory. Answering from it here would pass off
    // the first block's peer as this one's.
    EXPECT_FALSE (PeerRecords::readPeerParams (remapped.block, LinkRole::in, view)) << "another block's part is read";
    view.close();
    // With the view closed the part is read directly, and the peer's later write shows at once.
    EXPECT_EQ (PeerRecords::readPeerParams (memory.block, LinkRole::in, view)->appliedGains[0], 4.0f);

    // The read made while the view was closed is not kept for later blocks. The last good read of
    // an open view dates from before the louder write, so this block has to read again and meets
    // the scribble.
    view.open();
    peerPart.appliedGains[0].store (8.0f); // a scribble under an even sequence word: the checksum refuses it
    EXPECT_FALSE (PeerRecords::readPeerParams (memory.block, LinkRole::in, view));
    writeBlockParams (peerPart, someParams (2));
    // The part is good again by now, but one block must not see its peer both missing and present,
    // so the failure stands until close().
    EXPECT_FALSE (PeerRecords::readPeerParams (memory.block, LinkRole::in, view)) << "refused for the whole block";
    view.close();
    view.open();
    EXPECT_TRUE (PeerRecords::readPeerParams (memory.block, LinkRole::in, view)) << "the next block reads afresh";
    view.close();
}

// The peer's part is read and checked once per change: a later block that finds it under the sequence and checksum
// words of its last good read answers from that read.
TEST (BlockRecords, ABlocksViewReadsThePeersPartAgainOnlyOnceItsWordsMove)
{
    PlainBlock memory;
    auto& peerPart = memory.block.blockExchange[1].params;
    writeBlockParams (peerPart, someParams (2));
    BlockPeerView view;
    // Plays one whole block, open, one question, close, and gives the peer's first gain, or -1
    // when the part did not read.
    const auto gainOfABlock = [&]
    {
        view.open();
        const auto peer = PeerRecords::readPeerParams (memory.block, LinkRole::in, view);
        view.close();
        return peer ? peer->appliedGains[0] : -1.0f;
    };

    EXPECT_EQ (gainOfABlock(), 2.0f);
    // Neither the sequence word nor the part checksum moves with this store, so the view has no
    // cause to read again.
    peerPart.appliedGains[0].store (8.0f);
    EXPECT_EQ (gainOfABlock(), 2.0f) << "under the same words the checked record stands";
    const auto louder = louderParams();
    writeBlockParams (peerPart, louder);
    EXPECT_EQ (gainOfABlock(), 4.0f) << "a write moves the sequence word";
    // Flipping the lowest bit makes the word differ from the right one whatever that is, while the
    // sequence word stays as it was.
    peerPart.partChecksum.store (peerPart.partChecksum.load() ^ 1u);
    EXPECT_EQ (gainOfABlock(), -1.0f) << "a moved checksum word is read and refused";
    // The same fields as before, yet the sequence word moves on, so the part is read again and
    // passes.
    writeBlockParams (peerPart, louder);
    EXPECT_EQ (gainOfABlock(), 4.0f) << "a failed read is not kept";
}

TEST (BlockRecords, AnotherThreadAskingWhileABlockIsOpenReadsThePartAfreshAndLeavesTheBlocksCopy)
{
    PlainBlock memory;
    auto& peerPart = memory.block.blockExchange[1].params;
    writeBlockParams (peerPart, someParams (2));
    BlockPeerView view;
    // Opened on this thread, and the kept record answers this thread only.
    view.open();
    ASSERT_EQ (PeerRecords::readPeerParams (memory.block, LinkRole::in, view)->appliedGains[0], 2.0f);

    const auto louder = louderParams();
    writeBlockParams (peerPart, louder);
    float seenElsewhere = -1.0f;
    // Joined at once, so the two threads never use the view at the same moment. The only thing
    // that differs from a question asked here is the thread it comes from.
    std::thread (
        [&]
        {
            if (const auto peer = PeerRecords::readPeerParams (memory.block, LinkRole::in, view))
                seenElsewhere = peer->appliedGains[0];
        })
        .join();
    // The other thread got the write made after the block had begun, so its answer did not come
    // from the block's record.
    EXPECT_EQ (seenElsewhere, 4.0f);
    EXPECT_EQ (PeerRecords::readPeerParams (memory.block, LinkRole::in, view)->appliedGains[0], 2.0f)
        << "the block still acts on the record it read first";
    view.close();
}
