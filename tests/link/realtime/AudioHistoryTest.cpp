/*
 * Checks how AudioHistory starts a role's ring over and how it appends frames, looking straight
 * into a shared block. The first test works with byte offsets and so also pins the block's layout;
 * the second uses the block's members.
 */
#include "link/realtime/AudioHistory.h"
#include "link/realtime/PlainBlock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Brennick;
using Brennick::Testing::PlainBlock;

TEST (AudioHistory, StartsARolesHistoryOverWithOneBlockOfSilence)
{
    struct Case
    {
        LinkRole role;
        std::size_t ownIndexAt, peerMarkAt, ringAt;
        std::uint32_t sampleRate, blockSize, expectedRate;
    };
    // The zeros are the edge inputs: a sample rate of 0 becomes 48000, and a block size of 0
    // leaves the write index at 0.
    for (const auto& c :
         {Case{LinkRole::in, 8340, 8472, 8944, 0, 256, 48000}, Case{LinkRole::out, 8468, 8344, 74488, 44100, 0, 44100}})
    {
        PlainBlock shared{PlainBlock::Layout::heldByBothRoles};
        shared.put<std::uint32_t> (c.ownIndexAt, 777);
        shared.put<std::uint32_t> (c.peerMarkAt, 5);
        // Eight bytes precede the frames and each frame takes eight, so this marks frame 100,
        // which the start must silence.
        shared.put<float> (c.ringAt + 8 + 100 * 8, 0.5f);
        AudioHistory::start (shared.block(), c.role, c.sampleRate, c.blockSize);
        EXPECT_EQ (shared.at<std::uint32_t> (c.ownIndexAt), c.blockSize);
        EXPECT_EQ (shared.at<std::uint32_t> (c.peerMarkAt), 0u);
        EXPECT_EQ (shared.at<std::uint32_t> (c.ringAt), c.expectedRate);
        EXPECT_EQ (shared.at<std::uint32_t> (c.ringAt + 4), 2u);
        EXPECT_EQ (shared.at<float> (c.ringAt + 8 + 100 * 8), 0.0f);
    }
}

TEST (AudioHistory, AppendsAtMostOneRingOfFramesAndCountsThem)
{
    PlainBlock shared{PlainBlock::Layout::heldByBothRoles};
    auto& ring = shared.block().history[0];
    auto& index = shared.block().roleStatus[0].historyWriteIndex;
    std::vector<float> left (10000), right (10000);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float> (i);
        right[i] = -static_cast<float> (i);
    }
    index.store (0xFFFFFFFFu - 10); // the count wraps as the stream passes 2^32 frames
    AudioHistory::append (ring, index, left.data(), right.data(), 100);
    // 4294967285 + 100 is 4294967385, which is 89 modulo 2^32.
    EXPECT_EQ (index.load(), 89u);
    EXPECT_EQ (ring.frames[(0xFFFFFFFFu - 10 + 50) & AudioHistory::slotMask].left.load(), 50.0f);

    AudioHistory::append (ring, index, left.data(), right.data(), 10000);
    EXPECT_EQ (index.load(), 89u + 8192) << "at most one ring's worth at a time";
    AudioHistory::append (ring, index, left.data(), nullptr, 100);
    AudioHistory::append (ring, index, left.data(), right.data(), -5);
    EXPECT_EQ (index.load(), 89u + 8192);
    // The first 8192 of the 10000 frames are kept, so the last one written is number 8191. The
    // missing channel and the negative count added nothing.
    EXPECT_EQ (ring.frames[(89u + 8191) & AudioHistory::slotMask].right.load(), -8191.0f);
}
