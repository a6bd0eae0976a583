/*
 * Checks how ParameterSets turns live parameter values into the sets an end works with: the
 * rendered set, the desired set a pair agrees on, and the committed set stored in the routing
 * record. Values enter through publish, and its PublishContext decides what they may change,
 * depending on offline rendering, preparing, pairing and what the peer shows. For the record, the
 * order of calls is publish, commitBypassFlags, writeRoutingRecord. Checksums over the raw float
 * words let two ends, or a record and its set, be compared.
 */
#include "engine/ParameterSets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace Brennick;

namespace
{
// A second FNV-1a written out byte by byte, so the tests do not check the engine's hash against
// itself. Shifting the word takes the low byte first whatever the byte order of the machine. A
// result of 0 becomes 1, so no set ever hashes to 0.
std::uint32_t referenceFnv (const ParameterSnapshot& set)
{
    std::uint32_t hash = 2166136261u;
    for (float value : set.values)
    {
        unsigned char bytes[4];
        std::uint32_t word;
        std::memcpy (&word, &value, 4);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<unsigned char> (word >> (8 * i));
        for (unsigned char b : bytes)
            hash = (hash ^ b) * 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

PublishContext realtimeBlock (std::int64_t position)
{
    PublishContext context;
    context.position = position;
    context.nowMs = 1000.0 + static_cast<double> (position) / 48.0;
    return context;
}
}

TEST (ParameterSnapshot, HashesItsWordsWithFnv1a)
{
    ParameterSnapshot zeros;
    EXPECT_NE (hashParameterWords (zeros), 0u);
    EXPECT_EQ (hashParameterWords (zeros), referenceFnv (zeros));
    ParameterSnapshot some;
    some[Param::gainInL] = 6.0f;
    some[Param::swapChannels] = 1.0f;
    EXPECT_EQ (hashParameterWords (some), referenceFnv (some));
}

TEST (ParameterSets, AStandAloneStageOrderChangeCommitsInItsFirstBlock)
{
    ParameterSnapshot values;
    ParameterSets sets (values);
    EXPECT_FALSE (sets.stageOrderFlag());

    values[Param::swapChannels] = 1.0f;
    sets.publish (values, realtimeBlock (512));
    EXPECT_TRUE (sets.stageOrderFlag());
    EXPECT_EQ (sets.desired()[Param::swapChannels], 1.0f);
    // Without a peer there is nobody to switch together with, so the change commits with no
    // landing, which is written as -1.
    EXPECT_EQ (sets.swapLandingPosition(), -1);
}

TEST (ParameterSets, AnOfflineRenderKeepsTheSetItLatched)
{
    ParameterSnapshot values;
    values[Param::gainInL] = 3.0f;
    ParameterSets sets (values);
    auto offline = realtimeBlock (0);
    offline.offline = true;
    // This first offline block latches the values; the second publish brings an edit and a swap,
    // and neither gets through.
    sets.publish (values, offline);

    values[Param::gainInL] = -9.0f;
    values[Param::swapChannels] = 1.0f;
    sets.publish (values, offline);
    EXPECT_EQ (sets.rendered()[Param::gainInL], 3.0f);
    EXPECT_FALSE (sets.stageOrderFlag()) << "the order comes from the latched set";
}

TEST (ParameterSets, TheRoutingRecordCarriesTheCommittedSet)
{
    ParameterSnapshot values;
    ParameterSets sets (values);
    EXPECT_EQ (sets.topologyEpoch(), 1u) << "the topology epoch starts at 1, so a peer never reads it as none";

    values[Param::gainOutS] = -4.5f;
    auto resync = realtimeBlock (0);
    resync.commitAll = true;
    sets.publish (values, resync);
    // The flags are committed after publish and before the record is written, so the record and
    // its checksum include them. They show up as words in the same set: the first flag is word 7,
    // stored as 1.0, and the second is word 8, stored as 0.
    sets.commitBypassFlags (true, false, true);
    sets.writeRoutingRecord();

    const auto record = sets.readRoutingRecord();
    ASSERT_TRUE (record.valid());
    EXPECT_EQ (record.committedWords[15], std::bit_cast<std::uint32_t> (-4.5f));
    EXPECT_EQ (record.committedWords[7], std::bit_cast<std::uint32_t> (1.0f));
    EXPECT_EQ (record.committedWords[8], 0u);
    EXPECT_EQ (record.committedChecksum, hashParameterWords (sets.committed()));
}

TEST (ParameterSnapshot, SameWordsComparesEveryWordBitForBit)
{
    ParameterSnapshot base;
    base[Param::gainInL] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (base.sameWords (base)) << "a NaN is its own word";
    // The changed values are ones a float comparison could miss: -0.0 equals 0.0 and differs in
    // the sign bit alone, and 1.0e-45 is the smallest denormal, one bit away from zero. The NaN in
    // base is the opposite case, unequal as a float but the same word.
    for (int i = 0; i < numSnapshotParams; ++i)
        for (const float changed : {-0.0f, 1.0e-45f, 1.0f})
        {
            auto other = base;
            other[i] = changed;
            EXPECT_FALSE (base.sameWords (other)) << "word " << i << " set to " << changed;
            EXPECT_FALSE (other.sameWords (base)) << "word " << i << " set to " << changed;
        }
}

TEST (ParameterSets, TheRoutingRecordFollowsEveryBlockThatChangesIt)
{
    // Most blocks leave the record as it is; each of these moves one of its words, and a value that comes back must
    // come back in the record too.
    struct Step
    {
        const char* name;
        float gainInL;
        bool recall;
        bool bypass;
    };
    const Step steps[] = {
        {"an edit", -6.0f, false, false},
        {"the edit undone", 0.0f, false, false},
        {"the bypass switched on", 0.0f, false, true},
        {"the bypass switched off", 0.0f, false, false},
        {"a live edit while a recall holds the committed set", 2.5f, true, false},
        {"the recall done", 2.5f, false, false},
    };
    ParameterSnapshot values;
    ParameterSets sets (values);
    for (const auto& step : steps)
    {
        values[Param::gainInL] = step.gainInL;
        if (step.recall)
            sets.markRecall (RecallKind::presetOrTransaction);
        else
            sets.clearRecall();
        // The first block brings the change and the second repeats it with nothing new, so the
        // record is checked after a write that had nothing to alter.
        for (int block = 0; block < 2; ++block)
        {
            sets.publish (values, realtimeBlock (64 * block));
            sets.commitBypassFlags (step.bypass, false, false);
            sets.writeRoutingRecord();
        }
        const auto record = sets.readRoutingRecord();
        ASSERT_TRUE (record.valid()) << step.name;
        for (int i = 0; i < numSnapshotParams; ++i)
            EXPECT_EQ (record.committedWords[static_cast<std::size_t> (i)], sets.committed().word (i)) << step.name;
        EXPECT_EQ (record.liveChecksum, sets.liveSetChecksum()) << step.name;
        // The live checksum covers the published values, which never contain the bypass, so
        // switching the bypass leaves it alone. The committed checksum below does move with it.
        EXPECT_EQ (record.liveChecksum, referenceFnv (values)) << step.name;
        EXPECT_EQ (record.committedChecksum, referenceFnv (sets.committed())) << step.name;
        EXPECT_EQ (record.topologyEpoch, sets.topologyEpoch()) << step.name;
    }
}

TEST (ParameterSets, AnOfflineRenderStartsFromTheValuesOfItsStart)
{
    // A render that begins right after an edit, with no real-time block in between, must render the edit; once it
    // runs, later edits wait for the next render.
    ParameterSnapshot values;
    ParameterSets sets (values);
    sets.publish (values, realtimeBlock (0));

    values[Param::gainInL] = 6.0f;
    auto start = realtimeBlock (-1);
    start.offline = true;
    // Preparing is what lets an offline publish latch again. The block at 512 is offline without
    // it and keeps 6.0, while publishing the same start context once more takes over -3.0.
    start.preparing = true;
    sets.publish (values, start);
    EXPECT_EQ (sets.rendered()[Param::gainInL], 6.0f);

    values[Param::gainInL] = -3.0f;
    auto during = realtimeBlock (512);
    during.offline = true;
    sets.publish (values, during);
    EXPECT_EQ (sets.rendered()[Param::gainInL], 6.0f) << "the render keeps the values of its start";

    sets.publish (values, start);
    EXPECT_EQ (sets.rendered()[Param::gainInL], -3.0f) << "the next render starts from the values of its own start";
}

TEST (ParameterSets, AStateRestoredBeforeTheFirstPrepareIsWhatAnOfflineRenderPlays)
{
    ParameterSnapshot defaults;
    ParameterSets sets (defaults);
    MsRoutingRecord saved; // a routing record of an instance that never played: its committed set is the defaults
    // The record is consistent in itself but describes the defaults, not the restored values. The
    // live values given to seedFromRestore must win over it, and the result must be the same with
    // no record at all.
    saved.liveChecksum = saved.committedChecksum = hashParameterWords (defaults);
    saved.topologyEpoch = 1;

    ParameterSnapshot restored;
    restored[Param::gainOutM] = -7.5f;
    for (const auto& record : {std::optional<MsRoutingRecord> (saved), std::optional<MsRoutingRecord>()})
    {
        sets.seedFromRestore (restored, record);
        auto start = realtimeBlock (-1);
        start.offline = true;
        start.preparing = true;
        sets.publish (restored, start);
        EXPECT_EQ (sets.rendered()[Param::gainOutM], -7.5f) << "record " << (record ? "valid" : "absent");
    }
}

TEST (ParameterSets, EndsPreparedWithDifferentValuesAgreeOnceTheOutEndTakesTheInEndsDesiredSet)
{
    ParameterSnapshot early, late;
    late[Param::gainInS] = 4.0f;
    ParameterSets in (early), out (late);
    auto prepare = realtimeBlock (-1);
    prepare.commitAll = true;
    in.publish (early, prepare);
    out.publish (late, prepare);
    ASSERT_NE (in.desiredSetChecksum(), out.desiredSetChecksum());

    // The out end takes over what the in end would agree to, and keeps it through its own blocks.
    out.adoptDesired (in.desired(), in.desiredSetChecksum(), in.topologyEpoch());
    auto block = realtimeBlock (0);
    in.publish (early, block);
    out.publish (late, block);
    EXPECT_EQ (in.desiredSetChecksum(), out.desiredSetChecksum());
    EXPECT_TRUE (in.desired().sameWords (out.desired()));

    // While the pair runs the desired set stays what was agreed.
    block.pairRunning = true;
    ParameterSnapshot edited = early;
    edited[Param::gainInS] = -2.0f;
    in.publish (edited, block);
    EXPECT_EQ (in.desired()[Param::gainInS], 0.0f);
}

TEST (ParameterSets, AStageOrderChangeCommitsWhenThePeerShowsIt)
{
    struct Case
    {
        const char* name;
        int role;
        PeerSetView peer;
        bool commits;
        std::int64_t landing;
    };
    // Blocks of 256 samples at position 10000; the peer's landing is 20000.
    const Case cases[] = {
        {"role 1 waits for the peer's live order", 1, {2, false, false, 20000, false}, false, -1},
        {"role 1 lands two blocks ahead", 1, {2, true, false, 20000, false}, true, 10512},
        {"role 2 follows role 1's commit at its landing", 2, {1, false, true, 20000, false}, true, 20000},
        {"role 2 without a landing from role 1 has none", 2, {1, false, true, -1, false}, true, -1},
        {"role 2 waits while role 1 has not committed", 2, {1, true, false, 20000, false}, false, -1},
    };
    for (const auto& c : cases)
    {
        ParameterSnapshot values;
        ParameterSets sets (values);
        values[Param::swapChannels] = 1.0f;
        auto block = realtimeBlock (10000);
        block.preparedBlockSize = 256;
        block.role = c.role;
        block.peer = &c.peer;
        sets.publish (values, block);
        EXPECT_EQ (sets.desired().on (Param::swapChannels), c.commits) << c.name;
        EXPECT_EQ (sets.swapLandingPosition(), c.landing) << c.name;
    }
}
