#include "engine/ParameterSets.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Brennick;

namespace
{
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
    EXPECT_EQ (sets.swapLandingPosition(), -1);
}

TEST (ParameterSets, AnOfflineRenderKeepsTheSetItLatched)
{
    ParameterSnapshot values;
    values[Param::gainInL] = 3.0f;
    ParameterSets sets (values);
    auto offline = realtimeBlock (0);
    offline.offline = true;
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
    sets.commitBypassFlags (true, false, true);
    sets.writeRoutingRecord();

    const auto record = sets.readRoutingRecord();
    ASSERT_TRUE (record.valid());
    EXPECT_EQ (record.committedWords[15], std::bit_cast<std::uint32_t> (-4.5f));
    EXPECT_EQ (record.committedWords[7], std::bit_cast<std::uint32_t> (1.0f));
    EXPECT_EQ (record.committedWords[8], 0u);
    EXPECT_EQ (record.committedChecksum, hashParameterWords (sets.committed()));
}
