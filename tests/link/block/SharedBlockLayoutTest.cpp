/*
 * Pins the binary layout of the shared block from two directions. One test stores through the
 * typed fields and reads raw bytes at literal offsets, while the others initialise a block and
 * then read or damage single bytes to see whether the layout check accepts it. Both views alias
 * the same zeroed heap memory, so no real shared memory is needed until the last test. That one
 * opens two mappings under one name and checks that a store through the first is visible through
 * the second.
 */
#include "link/block/SharedBlockLayout.h"
#include "link/block/SharedBlockMapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

using namespace Brennick;

namespace
{
/** A zeroed block in ordinary memory, seen both as the layout and as raw bytes. */
struct RawBlock
{
    // The extra alignment's worth of bytes leaves room to move the start forward, because plain
    // new of a byte array need not honour the block's own alignment. The trailing parentheses zero
    // the array.
    RawBlock()
        : storage (new std::byte[sizeof (IpcSharedBlock) + alignof (IpcSharedBlock)]())
    {
    }

    std::byte* bytes() const
    {
        const auto address = reinterpret_cast<std::uintptr_t> (storage.get());
        // Rounds the address up to the next multiple of the alignment. With an alignment of 64,
        // address 0x1010 becomes 0x104F after the addition and 0x1040 after the mask, so 48 bytes
        // are skipped.
        const auto aligned = (address + alignof (IpcSharedBlock) - 1) & ~(alignof (IpcSharedBlock) - 1);
        return storage.get() + (aligned - address);
    }
    IpcSharedBlock& block() const { return *sharedBlockAt (bytes()); }

    template <typename T> T at (std::size_t offset) const
    {
        // Copying into a local keeps the read valid at an offset that is not aligned for T.
        T value;
        std::memcpy (&value, bytes() + offset, sizeof (T));
        return value;
    }

    template <typename T> void put (std::size_t offset, T value) const
    {
        std::memcpy (bytes() + offset, &value, sizeof (T));
    }

    std::unique_ptr<std::byte[]> storage;
};

// Returning by value moves only the pointer, so the heap address, and with it the aligned start,
// stays the same for the caller.
RawBlock initialisedBlock()
{
    RawBlock raw;
    raw.block().header.layoutVersion.store (SharedBlock::layoutVersion);
    // The 3 is the group number, read back below at offset 141464.
    initSharedBlock (raw.block(), 3);
    return raw;
}
}

TEST (SharedBlockLayout, FieldsLandAtTheirDocumentedOffsets)
{
    RawBlock raw;
    auto& block = raw.block();
    // The values differ from one another and from zero, so a field that moved would not match by
    // chance in the zeroed block.
    block.header.roleToken[1].store (0x8000000700001234ull);
    block.header.recallGenerationHigh.store (-1);
    block.header.trim.store (-3.5f);
    block.header.abTextLength[1].store (4096);
    block.abSlotText[1][0].store ('B');
    block.roleStatus[1].structureEpoch.store (77);
    block.roleStatus[0].peerMeterSequence.store (5);
    block.bypassFlags[2].word.store (0x15);
    block.lanes[9].generation.store (-9);
    block.history[1].frames[8191].right.store (0.25f);
    block.preset.index.store (12);
    block.meterHold[1].ownerTokenHigh.store (0x80000001u);
    block.blockExchange[1].params.swapLanding.store (-1);
    block.blockExchange[0].status.expectedPosition.store (48000);
    block.meterResetCounter[1].store (6);
    block.groupNumber.store (26);
    block.meterEpochRecord[1].maxRmsSum.store (0.5f);
    block.mirrorTrajectory.rampLength[3].store (480);

    // The offsets are written as literals instead of being taken from the struct, so moving a
    // field fails here even though both sides of the program would still compile.
    EXPECT_EQ (raw.at<std::uint64_t> (24), 0x8000000700001234ull);
    EXPECT_EQ (raw.at<std::uint16_t> (104), 0xFFFFu);
    EXPECT_EQ (raw.at<float> (112), -3.5f);
    EXPECT_EQ (raw.at<std::uint16_t> (126), 4096u);
    EXPECT_EQ (raw.at<char> (4224), 'B');
    EXPECT_EQ (raw.at<std::uint32_t> (8448 + 52), 77u);
    EXPECT_EQ (raw.at<std::uint32_t> (8320 + 124), 5u);
    EXPECT_EQ (raw.at<std::uint32_t> (8608 + 8), 0x15u);
    // Lanes are 32 bytes apart from 8624, so the generation of lane 9 sits at 8624 + 288 + 28 =
    // 8940.
    EXPECT_EQ (raw.at<std::int32_t> (8624 + 9 * 32 + 28), -9);
    // The last frame of the second history: 74488 + 8 + 65528 + 4 = 140028.
    EXPECT_EQ (raw.at<float> (74488 + 8 + 8191 * 8 + 4), 0.25f);
    EXPECT_EQ (raw.at<std::int32_t> (140036), 12);
    EXPECT_EQ (raw.at<std::uint32_t> (140132 + 8), 0x80000001u);
    EXPECT_EQ (raw.at<std::int64_t> (140800 + 608), -1);
    EXPECT_EQ (raw.at<std::int64_t> (140160 + 80), 48000);
    EXPECT_EQ (raw.at<std::uint32_t> (141460), 6u);
    EXPECT_EQ (raw.at<std::uint64_t> (141464), 26u);
    EXPECT_EQ (raw.at<float> (141696 + 64), 0.5f);
    EXPECT_EQ (raw.at<std::uint32_t> (141824 + 112 + 12), 480u);
}

TEST (SharedBlockLayout, OnlyAnInitialisedBlockPassesTheLayoutTest)
{
    RawBlock raw;
    EXPECT_FALSE (hasSharedBlockLayout (raw.block())) << "fresh zeros";
    raw.block().header.layoutVersion.store (SharedBlock::layoutVersion);
    EXPECT_FALSE (hasSharedBlockLayout (raw.block())) << "version written, headers not yet";

    const auto ready = initialisedBlock();
    EXPECT_TRUE (hasSharedBlockLayout (ready.block()));
    // The two role records are 640 bytes apart and must carry the same header values.
    for (const std::size_t record : {140160u, 140800u})
    {
        EXPECT_EQ (ready.at<std::uint32_t> (record + 4), 0x534D5332u);
        EXPECT_EQ (ready.at<std::uint32_t> (record + 140), 512u);
        EXPECT_EQ (ready.at<std::uint32_t> (record + 148), 4u);
        EXPECT_EQ (ready.at<std::uint32_t> (record + 560), 24u);
    }
    EXPECT_EQ (ready.at<std::uint32_t> (141440), 0x534D5332u);
    EXPECT_EQ (ready.at<std::uint32_t> (141444), 139u);
    EXPECT_EQ (ready.at<std::uint32_t> (141448), 128u);
    EXPECT_EQ (ready.at<std::uint32_t> (141696 + 4), 139u);
    EXPECT_EQ (ready.at<std::uint32_t> (141696 + 8), 128u);
    EXPECT_EQ (ready.at<std::uint64_t> (141464), 3u);
}

TEST (SharedBlockLayout, ADamagedVersionTrailerOrRecordHeaderFailsTheLayoutTest)
{
    const struct
    {
        const char* damage;
        std::size_t offset;
        // The type sets the width of the damage: put deduces T from it, so exactly one byte
        // changes.
        std::uint8_t byte;
    } cases[] = {
        {"layout version", 4, 138},
        {"role 1 status magic", 140160 + 4, 0},
        {"role 1 status part size", 140160 + 12, 64},
        {"role 2 parameter magic", 140800 + 132, 1},
        {"role 2 parameter version", 140800 + 136, 140},
        {"role 1 entry count", 140160 + 560, 23},
        {"role 2 status reserved byte", 140800 + 103, 1},
        {"role 1 parameter reserved byte", 140160 + 639, 1},
        {"trailer magic", 141440, 0},
        {"trailer version", 141444, 0},
        {"trailer size", 141448, 0},
    };
    for (const auto& [damage, offset, byte] : cases)
    {
        SCOPED_TRACE (damage);
        // A fresh block for each case keeps one damage from hiding whether the next is noticed.
        const auto raw = initialisedBlock();
        raw.put (offset, byte);
        EXPECT_FALSE (hasSharedBlockLayout (raw.block()));
    }
}

TEST (SharedBlockMapping, MapsTheWholeBlockNamedByThePathsLastElement)
{
    // The random number keeps a mapping left by another run from making the first open a
    // non-creator.
    const auto name = "brnnck_test_mapping_" + std::to_string (std::random_device{}()) + ".bin";
    auto first = createSharedMemory ("C:\\Users\\someone\\BrennickWrapper\\" + name);
    auto second = createSharedMemory (name);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (first->isCreator());
    EXPECT_FALSE (second->isCreator());

    // The trailer lies near the end of the block, so the store also shows that the mapping reaches
    // that far.
    sharedBlockAt (first->data())->trailer.size.store (SharedBlock::trailerSize);
    EXPECT_EQ (sharedBlockAt (second->data())->trailer.size.load(), SharedBlock::trailerSize);
}
