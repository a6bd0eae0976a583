/*
 * Sends noise through a pretend chain with a known delay and lets ChainLatencyDetector compare the
 * two ends: the in end's output history in the shared block and the out end's own input ring. A
 * run yields an estimate only after passing a series of stages, and the last report names the
 * stage it reached. Estimates must agree over several runs before one is applied, so tests either
 * repeat run() or hand numbers straight to acceptEstimate(). Both histories have to be full first,
 * which takes 8192 samples.
 */
#include "link/realtime/ChainLatencyDetector.h"
#include "link/realtime/AudioHistory.h"
#include "link/realtime/ChainSignal.h"
#include "link/realtime/PlainBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace Brennick;
using Brennick::Testing::chainNoise;
using Brennick::Testing::PlainBlock;
using Stage = ChainLatencyDetector::Stage;

namespace
{
// The first switch lets the detector measure, the second lets it apply what it measured.
constexpr ChainSwitches bothOn{true, true};

/** The two ends around a chain that delays by `delay` samples: the in end's output history in the block, the out
    end's input ring. */
struct ChainEnds
{
    PlainBlock shared{PlainBlock::Layout::heldByBothRoles};
    ChainInputRing received;
    std::int64_t position = 0;

    // Plays whole blocks until at least `samples` are done, so 16384 samples are 64 blocks of 256.
    // The position carries on from call to call, which makes a second call continue the same
    // signal.
    void play (int delay, int samples, int blockSize = 256)
    {
        std::vector<float> sent (static_cast<std::size_t> (blockSize)), arrived (sent.size());
        auto& block = shared.block();
        for (int done = 0; done < samples; done += blockSize)
        {
            for (std::size_t i = 0; i < sent.size(); ++i)
            {
                const auto at = position + static_cast<std::int64_t> (i);
                sent[i] = chainNoise (0, at);
                // What arrives now was sent `delay` samples earlier.
                arrived[i] = chainNoise (0, at - delay);
            }
            // Appended before the capture below, which takes the write index as it stands after
            // this block and so ties the received samples to the sent ones.
            AudioHistory::append (AudioHistory::ringOf (block, LinkRole::in),
                                  AudioHistory::writeIndexOf (block, LinkRole::in), sent.data(), sent.data(),
                                  blockSize);
            received.capture (arrived.data(), arrived.data(), blockSize,
                              AudioHistory::writeIndexOf (block, LinkRole::in).load());
            position += blockSize;
        }
    }
};
}

TEST (ChainLatencyDetector, MeasuresTheDelayBetweenTheTwoHistories)
{
    for (const int delay : {0, 1, 300, 777, 5120})
    {
        ChainEnds ends;
        ends.play (delay, 16384);
        ChainLatencyDetector detector (bothOn);
        // The histories do not change between the runs, so the same estimate comes out four times,
        // which is just enough for it to be applied.
        for (int run = 0; run < 4; ++run)
            detector.run (&ends.shared.block(), true, ends.received, std::nullopt);
        EXPECT_EQ (detector.lastReport().stage, Stage::estimated) << delay;
        EXPECT_EQ (detector.lastReport().rawEstimate, delay);
        EXPECT_EQ (detector.appliedCompensation(), delay);
    }
}

TEST (ChainLatencyDetector, AppliesAnEstimateOnlyOnceFourRunsAgree)
{
    ChainLatencyDetector detector (bothOn);
    for (const std::int64_t estimate : {1000, 1010, 1005})
        detector.acceptEstimate (estimate);
    EXPECT_EQ (detector.appliedCompensation(), 0) << "the first run only sets the candidate";
    detector.acceptEstimate (1008);
    // 1000 is the smallest of the four estimates 1000, 1010, 1005 and 1008, not the latest or the
    // mean.
    EXPECT_EQ (detector.appliedCompensation(), 1000);

    // Pushes the 1000 out of the last four. 1010, 1005, 1008 and 2000 remain, and their smallest
    // becomes the candidate in spite of the outlier.
    detector.acceptEstimate (2000);
    EXPECT_EQ (detector.candidate(), 1005) << "the smallest of the last four, which still agrees";
    EXPECT_EQ (detector.appliedCompensation(), 1000) << "applied once, when the agreement was reached";
}

TEST (ChainLatencyDetector, ReplacesAnAppliedLatencyOnlyAfterEightAgreeingRuns)
{
    ChainLatencyDetector detector (bothOn);
    for (int run = 0; run < 4; ++run)
        detector.acceptEstimate (1000);
    ASSERT_EQ (detector.appliedCompensation(), 1000);

    // The candidate is the smallest of the last four, so it stays at 1000 until the fourth 1500
    // has driven out the last of the old estimates.
    for (int run = 0; run < 4; ++run)
        detector.acceptEstimate (1500);
    ASSERT_EQ (detector.candidate(), 1500) << "the older estimates have left the ring";
    // The count starts after the candidate has changed: seven more runs are not enough and the
    // eighth is, which makes twelve runs at 1500 in all.
    for (int run = 0; run < 7; ++run)
        detector.acceptEstimate (1500);
    EXPECT_EQ (detector.appliedCompensation(), 1000);
    detector.acceptEstimate (1500);
    EXPECT_EQ (detector.appliedCompensation(), 1500);
}

TEST (ChainLatencyDetector, KeepsToItsSwitchesAndItsRole)
{
    ChainEnds ends;
    ends.play (300, 16384);

    ChainLatencyDetector off ({false, false});
    off.run (&ends.shared.block(), true, ends.received, std::nullopt);
    EXPECT_EQ (off.lastReport().stage, Stage::notRun);

    // Six runs are more than the four that lead to a first application, so the 0 below is due to
    // the second switch and not to a lack of runs.
    ChainLatencyDetector measuresOnly ({true, false});
    for (int run = 0; run < 6; ++run)
        measuresOnly.run (&ends.shared.block(), true, ends.received, std::nullopt);
    EXPECT_EQ (measuresOnly.candidate(), 300);
    EXPECT_EQ (measuresOnly.appliedCompensation(), 0) << "measured, never applied";

    ChainLatencyDetector inEnd (bothOn);
    // The stage names the last gate a run got through. Without the out role it stops right after
    // the switches; with the role but no block, below, it gets one gate further.
    inEnd.run (&ends.shared.block(), false, ends.received, std::nullopt);
    EXPECT_EQ (inEnd.lastReport().stage, Stage::switchedOn);
    inEnd.run (nullptr, true, ends.received, std::nullopt);
    EXPECT_EQ (inEnd.lastReport().stage, Stage::outRole);
}

TEST (ChainLatencyDetector, WaitsForFullHistories)
{
    ChainEnds ends;
    // One block of 256 short of a full history. The block is mapped, but no search may start yet.
    ends.play (300, 8192 - 256);
    ChainLatencyDetector detector (bothOn);
    detector.run (&ends.shared.block(), true, ends.received, std::nullopt);
    EXPECT_EQ (detector.lastReport().stage, Stage::mapped);
    // Makes it exactly 8192 samples, so a history that is just full is enough.
    ends.play (300, 256);
    detector.run (&ends.shared.block(), true, ends.received, std::nullopt);
    EXPECT_EQ (detector.lastReport().stage, Stage::estimated);
}

TEST (ChainLatencyDetector, CountsThePeersTimelineOffsetAndRefusesOneItCannotTrust)
{
    constexpr auto huge = std::numeric_limits<std::int64_t>::max();
    constexpr auto tiny = std::numeric_limits<std::int64_t>::min();
    struct Case
    {
        PeerBlockTiming timing;
        Stage stage;
        std::int64_t estimate;
    };
    // The offset is the last value less the first, to which a finished block's length is added. In
    // the third row 10000 - 10100 = -100 turns the 3000 into 2900; in the fifth 2121 gives 5121,
    // one more than the largest latency of 5120. That sum is still reported, whereas an offset
    // that cannot be used leaves the estimate at -1.
    const Case cases[] = {
        {{10000, 256, true, 10256}, Stage::estimated, 3000},            // lined up: the peer's block is done
        {{10000, 256, false, 10000}, Stage::estimated, 3000},           // a started block's length does not count
        {{10100, 0, false, 10000}, Stage::estimated, 2900},             // the peer runs 100 samples ahead
        {{10000, 0, false, 10000 + 8193}, Stage::finePeak, -1},         // further apart than a history
        {{10000, 0, false, 10000 + 2121}, Stage::timelineOffset, 5121}, // beyond the largest latency
        {{huge, 256, true, 0}, Stage::finePeak, -1},                    // would overflow
        {{0, 0, false, tiny}, Stage::finePeak, -1},                     // would overflow
        {{0, -5, true, 0}, Stage::finePeak, -1},                        // a negative length
    };
    ChainEnds ends;
    ends.play (3000, 16384);
    for (const auto& c : cases)
    {
        ChainLatencyDetector detector (bothOn);
        detector.run (&ends.shared.block(), true, ends.received, c.timing);
        EXPECT_EQ (detector.lastReport().stage, c.stage)
            << c.timing.peerPosition << ' ' << c.timing.expectedNextPosition;
        EXPECT_EQ (detector.lastReport().rawEstimate, c.estimate);
    }
}

TEST (ChainLatencyDetector, SurvivesAScribbledHistory)
{
    ChainEnds ends;
    ends.play (500, 16384);
    auto& ring = AudioHistory::ringOf (ends.shared.block(), LinkRole::in);
    // Each third frame is spoilt: NaN on the left, and on the right infinity and a value near the
    // top of the float range in turn.
    for (std::size_t i = 0; i < SharedBlock::historyFrames; i += 3)
    {
        ring.frames[i].left.store (std::numeric_limits<float>::quiet_NaN());
        ring.frames[i].right.store (i % 2 == 0 ? std::numeric_limits<float>::infinity() : 3.0e38f);
    }
    // Every bit of the write index is set, so reading by it must still stay within the ring.
    ends.shared.block().roleStatus[0].historyWriteIndex.store (0xFFFFFFFFu);

    ChainLatencyDetector detector (bothOn);
    for (int run = 0; run < 8; ++run)
        detector.run (&ends.shared.block(), true, ends.received, std::nullopt);
    const auto& report = detector.lastReport();
    // One NaN or infinity let into the sums would spread to the scores, so finite scores show that
    // the bad frames were dealt with before.
    EXPECT_TRUE (std::isfinite (report.search.coarseScore));
    EXPECT_TRUE (std::isfinite (report.search.fineScore));
    EXPECT_GE (detector.appliedCompensation(), 0);
    EXPECT_LE (detector.appliedCompensation(), ChainLatencyDetector::maximumLatencySamples);
}

TEST (ChainInputRing, HearsTheMonoSumSoChannelsThatCancelAreSilence)
{
    PlainBlock shared{PlainBlock::Layout::heldByBothRoles};
    ChainInputRing received;
    std::vector<float> left (256), right (256);
    std::vector<float> sent (256);
    for (int block = 0; block < 64; ++block)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            sent[i] = chainNoise (0, block * 256 + static_cast<std::int64_t> (i));
            // Each channel alone is as loud as what was sent and would match it at once; only
            // their sum is zero.
            left[i] = sent[i];
            right[i] = -sent[i];
        }
        AudioHistory::append (shared.block().history[0], shared.block().roleStatus[0].historyWriteIndex, sent.data(),
                              sent.data(), 256);
        received.capture (left.data(), right.data(), 256, shared.block().roleStatus[0].historyWriteIndex.load());
    }
    ChainLatencyDetector detector (bothOn);
    detector.run (&shared.block(), true, received, std::nullopt);
    // The sent history is full of noise, so the silence found here is that of the received side.
    EXPECT_EQ (detector.lastReport().search.outcome, ChainLagSearch::Outcome::silent);
}

TEST (ChainLatencyDetector, RunsSafelyWhileTheAudioThreadsKeepWriting)
{
    ChainEnds ends;
    ends.play (777, 16384);
    std::atomic<bool> stop{false};
    // From here until the join, play() and the position belong to this thread alone, and the test
    // thread shares only the rings with it. Nothing in between may return early, because
    // destroying a thread that has not been joined ends the program.
    std::thread audio (
        [&]
        {
            while (! stop.load (std::memory_order_relaxed))
                ends.play (777, 256);
        });
    ChainLatencyDetector detector (bothOn);
    for (int run = 0; run < 40; ++run)
        detector.run (&ends.shared.block(), true, ends.received, std::nullopt);
    // Joined before `ends` goes out of scope, for the thread writes into it up to its last block.
    stop.store (true);
    audio.join();
    // Without the in end's block timing an estimate may be off by what the writers moved on between the two copies;
    // what is applied still comes from whole copies and lies in range.
    EXPECT_GE (detector.appliedCompensation(), 0);
    // 777 is the true delay, and the 1000 on top allows for blocks written between the two copies.
    EXPECT_LE (detector.appliedCompensation(), 777 + 1000);
}
