/*
 * Drives a sequence lock kept in a bare atomic word that is odd while a writer is inside and even
 * at rest. Each test owns its word, enters writers through SeqlockWriteGuard and reads through
 * readConsistent, then checks the word and how often the copy callback ran. The first four tests
 * use one thread and stage any overlap inside the copy callback; the last runs a real writer
 * thread against a reading loop.
 */
#include "support/MainSequenceLock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace Brennick::MainSequence;

TEST (MainSequenceLock, AWriteAdvancesTheWordByTwoAndABackedOutOneLeavesItAsItWas)
{
    std::atomic<std::uint32_t> word{40};
    {
        auto writer = SeqlockWriteGuard::enter (word);
        ASSERT_TRUE (writer.has_value());
        // Entering takes the word from 40 to 41, and release takes it on to 42.
        EXPECT_EQ (writer->enteredValue(), 41u);
        EXPECT_EQ (word.load(), 41u);
        writer->release();
    }
    EXPECT_EQ (word.load(), 42u);

    auto writer = SeqlockWriteGuard::enter (word);
    ASSERT_TRUE (writer.has_value());
    // The guard is still alive at the next check, so backOut itself, not the destructor, has to
    // bring 43 back to 42.
    writer->backOut();
    EXPECT_EQ (word.load(), 42u);
}

TEST (MainSequenceLock, AWriterLeftByAnExceptionStillReleasesTheWord)
{
    std::atomic<std::uint32_t> word{8};
    try
    {
        // The guard lives inside the try block, so unwinding destroys it before the handler runs:
        // 8 becomes 9 on entry and 10 on the way out.
        auto writer = SeqlockWriteGuard::enter (word);
        ASSERT_TRUE (writer.has_value());
        throw std::runtime_error ("left half-way");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ (word.load(), 10u);
}

TEST (MainSequenceLock, AWordThatStaysOddRefusesWritersAndReaders)
{
    // No other thread will ever make this word even, so both calls have to give up by themselves
    // instead of waiting.
    std::atomic<std::uint32_t> word{7};
    EXPECT_FALSE (SeqlockWriteGuard::enter (word).has_value());
    EXPECT_FALSE (SeqlockWriteGuard::enter (word, 1).has_value());
    EXPECT_EQ (word.load(), 7u);

    int copies = 0;
    EXPECT_FALSE (readConsistent (word, [&] { ++copies; }));
    EXPECT_EQ (copies, 0);

    // A reader that only ends its attempt on an odd word tries again, and still copies nothing.
    EXPECT_FALSE (readConsistent (word, [&] { ++copies; }, {3, 10, false}));
    EXPECT_EQ (copies, 0);
}

TEST (MainSequenceLock, AReaderRetriesWhileWritersMoveTheWordAndGivesUpAfterItsAttempts)
{
    std::atomic<std::uint32_t> word{2};
    int copies = 0;
    EXPECT_TRUE (readConsistent (word, [&] { ++copies; }));
    EXPECT_EQ (copies, 1);

    copies = 0;
    auto writeDuringCopy = [&]
    {
        ++copies;
        // The callback runs only on an even word, so enter has a guard to hand out. The word is
        // even again when the copy ends, but two higher, and that difference is what spoils the
        // attempt.
        SeqlockWriteGuard::enter (word)->release();
    };
    EXPECT_FALSE (readConsistent (word, writeDuringCopy));
    EXPECT_EQ (copies, stateAreaRead.attempts);

    copies = 0;
    // The first copy is spoiled, the second is left alone and accepted, hence two copies.
    auto writeOnlyOnce = [&]
    {
        if (++copies == 1)
            SeqlockWriteGuard::enter (word)->release();
    };
    EXPECT_TRUE (readConsistent (word, writeOnlyOnce));
    EXPECT_EQ (copies, 2);
}

TEST (MainSequenceLock, ReadersNeverAcceptAHalfWrittenPair)
{
    std::atomic<std::uint32_t> word{0};
    std::atomic<std::uint32_t> first{0}, second{0};
    std::atomic<bool> done{false};

    std::thread writer (
        [&]
        {
            for (std::uint32_t value = 1; value <= 200000; ++value)
                if (auto guard = SeqlockWriteGuard::enter (word))
                {
                    // Relaxed stores give the pair no order of its own, so the guard and
                    // readConsistent have to supply it.
                    first.store (value, std::memory_order_relaxed);
                    second.store (value, std::memory_order_relaxed);
                    guard->release();
                }
            done = true;
        });

    int consistentReads = 0, tornReads = 0;
    while (! done)
    {
        std::uint32_t a = 0, b = 0;
        const bool consistent = readConsistent (word,
                                                [&]
                                                {
                                                    // Loaded in the opposite order to the stores, which
                                                    // gives a write in between more chance to show as a
                                                    // mismatch.
                                                    b = second.load (std::memory_order_relaxed);
                                                    a = first.load (std::memory_order_relaxed);
                                                });
        consistentReads += consistent ? 1 : 0;
        // A refused read may well hold a torn pair; only a mismatch in an accepted one counts.
        tornReads += consistent && a != b ? 1 : 0;
    }
    writer.join();

    // A writer that never pauses may starve every read on a loaded machine; once it stops, a read must succeed.
    std::uint32_t a = 0, b = 0;
    EXPECT_TRUE (readConsistent (word,
                                 [&]
                                 {
                                     a = first.load();
                                     b = second.load();
                                 }));
    EXPECT_EQ (a, 200000u);
    EXPECT_EQ (b, 200000u);
    EXPECT_EQ (tornReads, 0) << "after " << consistentReads << " reads that succeeded during the writes";
    EXPECT_EQ (word.load() % 2, 0u);
}
