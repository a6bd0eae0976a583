#include "link/realtime/BlockRecords.h"

#include "support/Checksum.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint32_t lastBeforeWrap = 0xFFFFFFFCu;

/** Moves a record word from even to odd. The odd value on success, nothing when a writer is (or died) inside. */
std::optional<std::uint32_t> enterWrite (std::atomic<std::uint32_t>& word) noexcept
{
    auto seen = word.load (std::memory_order_acquire);
    for (;;)
    {
        if ((seen & 1u) != 0)
            return std::nullopt;
        const std::uint32_t odd = seen >= lastBeforeWrap ? 1u : seen + 1;
        if (word.compare_exchange_weak (seen, odd, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            std::atomic_thread_fence (std::memory_order_release);
            return odd;
        }
    }
}

std::uint32_t leaveWrite (std::atomic<std::uint32_t>& word, std::uint32_t odd) noexcept
{
    word.store (odd + 1, std::memory_order_release);
    return odd + 1;
}

/** Runs `copy` between two looks at `word` until both looks agree on an even, non-zero value and `copy` accepts. */
template <typename Copy> std::optional<std::uint32_t> readStable (const std::atomic<std::uint32_t>& word, Copy&& copy)
{
    for (int attempt = 0; attempt < BlockRecords::readAttempts; ++attempt)
    {
        const auto before = word.load (std::memory_order_acquire);
        if (before == 0 || (before & 1u) != 0)
            continue;
        const bool accepted = copy();
        std::atomic_thread_fence (std::memory_order_acquire);
        if (word.load (relaxed) == before && accepted)
            return before;
    }
    return std::nullopt;
}

constexpr Fnv1a& addFraming (Fnv1a& hash, std::uint32_t partBytes) noexcept
{
    return hash.add (SharedBlock::recordMagic).add (SharedBlock::layoutVersion).add (partBytes);
}

Fnv1a& addStatusHead (Fnv1a& hash, const BlockStatusFields& s) noexcept
{
    return addFraming (hash, BlockStatus::partBytes)
        .add (static_cast<std::uint32_t> (s.kind))
        .add (s.role)
        .add (s.pairingId)
        .add (s.blockCounter)
        .add (s.blockLength)
        .add (s.position);
}

template <std::size_t N> void storeAll (std::atomic<float> (&to)[N], const std::array<float, N>& from) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        to[i].store (from[i], relaxed);
}

template <std::size_t N> void loadAll (std::array<float, N>& to, const std::atomic<float> (&from)[N]) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        to[i] = from[i].load (relaxed);
}

bool framingMatches (const std::atomic<std::uint32_t>& magic, const std::atomic<std::uint32_t>& version,
                     const std::atomic<std::uint32_t>& size, std::uint32_t partBytes) noexcept
{
    return magic.load (relaxed) == SharedBlock::recordMagic && version.load (relaxed) == SharedBlock::layoutVersion &&
           size.load (relaxed) == partBytes;
}

/** Fills an image word by word; local, so that the cursor stays in a register. */
struct ImageWriter
{
    std::uint32_t* at;

    ImageWriter& add (std::uint32_t word) noexcept
    {
        *at++ = word;
        return *this;
    }
    ImageWriter& add (float value) noexcept { return add (std::bit_cast<std::uint32_t> (value)); }
    ImageWriter& add (std::uint64_t value) noexcept
    {
        return add (static_cast<std::uint32_t> (value)).add (static_cast<std::uint32_t> (value >> 32));
    }
    ImageWriter& add (std::int64_t value) noexcept { return add (static_cast<std::uint64_t> (value)); }
};

/** A status part's checksummed fields as the words they hash as, after the framing, in their order. */
struct StatusWords
{
    static constexpr std::size_t wordCount = 18;
    std::array<std::uint32_t, wordCount> words;
};

StatusWords statusWordsOf (const BlockStatusFields& s) noexcept
{
    StatusWords result;
    ImageWriter image{result.words.data()};
    image.add (static_cast<std::uint32_t> (s.kind))
        .add (s.role)
        .add (s.pairingId)
        .add (s.topologyEpoch)
        .add (s.playbackEpoch)
        .add (s.layoutSignature);
    image.add (s.blockCounter)
        .add (s.blockLength)
        .add (s.sampleRate)
        .add (s.timingMode)
        .add (s.token)
        .add (static_cast<std::uint64_t> (s.position))
        .add (s.group)
        .add (static_cast<std::uint64_t> (s.expectedPosition));
    assert (image.at == result.words.data() + StatusWords::wordCount);
    return result;
}

/** The words of what a trajectory checksum covers after the framing, in its order. */
struct TrajectoryWords
{
    static constexpr std::size_t entryWords = 7;
    static constexpr std::size_t wordCount = 7 + 2 + entryWords * SharedBlock::gainChannels;
    std::array<std::uint32_t, wordCount> words;
};

TrajectoryWords trajectoryWordsOf (const BlockStatusFields& s, const Trajectory::MirrorTrajectoryRecord& t) noexcept
{
    TrajectoryWords result;
    ImageWriter image{result.words.data()};
    image.add (static_cast<std::uint32_t> (s.kind))
        .add (s.role)
        .add (s.pairingId)
        .add (s.blockCounter)
        .add (s.blockLength)
        .add (static_cast<std::uint64_t> (s.position));
    image.add (t.flags).add (t.ratio);
    for (const auto& e : t.entries)
        image.add (e.output)
            .add (e.target)
            .add (e.rampStart)
            .add (e.rampEnd)
            .add (e.rampLength)
            .add (static_cast<std::uint64_t> (e.rampStartPosition));
    assert (image.at == result.words.data() + TrajectoryWords::wordCount);
    return result;
}

/** Whether `count` words agree, with no early exit, so that the loop vectorises. */
bool sameWords (const std::uint32_t* a, const std::uint32_t* b, std::size_t count) noexcept
{
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
        differ |= a[i] ^ b[i];
    return differ == 0;
}

/** The hash of a record's framing, where every checksum of a status part and its trajectory starts. */
constexpr std::uint32_t framedBasis = []
{
    Fnv1a hash;
    return addFraming (hash, BlockStatus::partBytes).raw();
}();

/** The words of one image that a memo entry last hashed, and the running hash after each of its first words: a new
    image that agrees with them up to one of those is hashed on from there. Each block moves the counter, which
    comes early in both records; the framing and the fields before it stay, and their hash is spared. */
template <typename Words> struct MemoEntry
{
    static constexpr std::size_t count = Words::wordCount;
    static constexpr std::size_t resumable = std::min<std::size_t> (count, 8);
    bool known = false; ///< `last`, `after` and `checksum` hold
    Words last{};
    std::array<std::uint32_t, resumable> after{};
    std::uint32_t checksum = 0; ///< the stored form of the hash of `last`

    std::uint32_t checksumFor (const Words& image) noexcept
    {
        // The first changed word, found among the first few: a writer's record moves early, a reader's not at all.
        std::size_t first = 0;
        while (known && first < resumable && image.words[first] == last.words[first])
            ++first;
        if (first == resumable &&
            sameWords (image.words.data() + resumable, last.words.data() + resumable, count - resumable))
            return checksum;
        auto hash = Fnv1a::resumedFrom (first == 0 ? framedBasis : after[first - 1]);
        for (std::size_t i = first; i < resumable; ++i)
        {
            hash.add (image.words[i]);
            after[i] = hash.raw();
        }
        for (std::size_t i = std::max (first, resumable); i < count; ++i)
            hash.add (image.words[i]);
        last = image;
        known = true;
        checksum = hash.stored();
        return checksum;
    }
};

/** The last checksums worked out for one writer's record, with the words they cover: the other end of a pair in
    this process reads what the writer stored, finds the same words and hashes nothing, and the writer's next
    record is hashed only from its first changed word. The entry is chosen by the record's kind (its first word),
    so that role 1's two statuses of a block do not displace each other. A slot another thread holds is passed by,
    and the checksum computed afresh.
    [any] Wait-free. */
template <typename Words> class ChecksumMemo
{
public:
    std::uint32_t checksumFor (const Words& image) noexcept
    {
        if (busy.test_and_set (std::memory_order_acquire))
            return hashOf (image);
        const auto found = entries[image.words[0] & 1u].checksumFor (image);
        busy.clear (std::memory_order_release);
        return found;
    }

private:
    static std::uint32_t hashOf (const Words& image) noexcept
    {
        auto hash = Fnv1a::resumedFrom (framedBasis);
        for (const auto word : image.words)
            hash.add (word);
        return hash.stored();
    }

    std::atomic_flag busy;
    std::array<MemoEntry<Words>, 2> entries{};
};

/** The memo slot of a writer's records: its group and role, not the record's address, since each instance maps the
    block at an address of its own and the reader is another instance than the writer. */
constexpr unsigned memoSlotBits = 6;
/** Initialised before anything runs, so that no first use waits on a guard. */
template <typename Memo> constinit Memo memoSlots[1u << memoSlotBits]{};

template <typename Memo> Memo& memoOf (const BlockStatusFields& writer) noexcept
{
    const auto key = (writer.group << 2) ^ writer.role;
    return memoSlots<Memo>[(key * 0x9E3779B97F4A7C15ull) >> (64 - memoSlotBits)];
}

using StatusMemo = ChecksumMemo<StatusWords>;
using TrajectoryMemo = ChecksumMemo<TrajectoryWords>;

std::uint32_t memoisedStatusChecksum (const BlockStatusFields& s) noexcept
{
    return memoOf<StatusMemo> (s).checksumFor (statusWordsOf (s));
}

std::uint32_t memoisedTrajectoryChecksum (const BlockStatusFields& s,
                                          const Trajectory::MirrorTrajectoryRecord& t) noexcept
{
    return memoOf<TrajectoryMemo> (s).checksumFor (trajectoryWordsOf (s, t));
}

void storeStatus (BlockStatus& part, const BlockStatusFields& s) noexcept
{
    part.magic.store (SharedBlock::recordMagic, relaxed);
    part.layoutVersion.store (SharedBlock::layoutVersion, relaxed);
    part.partSize.store (BlockStatus::partBytes, relaxed);
    part.kind.store (static_cast<std::uint32_t> (s.kind), relaxed);
    part.writerRole.store (s.role, relaxed);
    part.pairingId.store (s.pairingId, relaxed);
    part.topologyEpoch.store (s.topologyEpoch, relaxed);
    part.playbackEpoch.store (s.playbackEpoch, relaxed);
    part.layoutSignature.store (s.layoutSignature, relaxed);
    part.blockCounter.store (s.blockCounter, relaxed);
    part.blockLengthSamples.store (s.blockLength, relaxed);
    part.sampleRateHz.store (s.sampleRate, relaxed);
    part.timingMode.store (s.timingMode, relaxed);
    part.roleTokenLow.store (static_cast<std::uint32_t> (s.token), relaxed);
    part.roleTokenHigh.store (static_cast<std::uint32_t> (s.token >> 32), relaxed);
    part.position.store (s.position, relaxed);
    part.groupNumber.store (s.group, relaxed);
    part.expectedPosition.store (s.expectedPosition, relaxed);
    part.statusChecksum.store (memoisedStatusChecksum (s), relaxed);
}

BlockStatusFields loadStatus (const BlockStatus& part) noexcept
{
    BlockStatusFields s;
    s.kind = static_cast<BlockStatusKind> (part.kind.load (relaxed));
    s.role = part.writerRole.load (relaxed);
    s.pairingId = part.pairingId.load (relaxed);
    s.topologyEpoch = part.topologyEpoch.load (relaxed);
    s.playbackEpoch = part.playbackEpoch.load (relaxed);
    s.layoutSignature = part.layoutSignature.load (relaxed);
    s.blockCounter = part.blockCounter.load (relaxed);
    s.blockLength = part.blockLengthSamples.load (relaxed);
    s.sampleRate = part.sampleRateHz.load (relaxed);
    s.timingMode = part.timingMode.load (relaxed);
    s.token = part.roleTokenLow.load (relaxed) | (std::uint64_t{part.roleTokenHigh.load (relaxed)} << 32);
    s.position = part.position.load (relaxed);
    s.group = part.groupNumber.load (relaxed);
    s.expectedPosition = part.expectedPosition.load (relaxed);
    return s;
}

void storeTrajectory (MirrorTrajectoryRecord& record, const Trajectory::MirrorTrajectoryRecord& t,
                      std::uint32_t checksum) noexcept
{
    record.flags.store (t.flags, relaxed);
    record.checksum.store (checksum, relaxed);
    record.ratio.store (t.ratio, relaxed);
    for (std::size_t i = 0; i < SharedBlock::gainChannels; ++i)
    {
        const auto& e = t.entries[i];
        record.rampStartPosition[i].store (e.rampStartPosition, relaxed);
        record.output[i].store (e.output, relaxed);
        record.target[i].store (e.target, relaxed);
        record.rampStart[i].store (e.rampStart, relaxed);
        record.rampEnd[i].store (e.rampEnd, relaxed);
        record.rampLength[i].store (e.rampLength, relaxed);
    }
}

Trajectory::MirrorTrajectoryRecord loadTrajectory (const MirrorTrajectoryRecord& record) noexcept
{
    Trajectory::MirrorTrajectoryRecord t;
    t.flags = record.flags.load (relaxed);
    t.ratio = record.ratio.load (relaxed);
    for (std::size_t i = 0; i < SharedBlock::gainChannels; ++i)
    {
        auto& e = t.entries[i];
        e.rampStartPosition = record.rampStartPosition[i].load (relaxed);
        e.output = record.output[i].load (relaxed);
        e.target = record.target[i].load (relaxed);
        e.rampStart = record.rampStart[i].load (relaxed);
        e.rampEnd = record.rampEnd[i].load (relaxed);
        e.rampLength = record.rampLength[i].load (relaxed);
    }
    return t;
}

/** The fields a parameter part's checksum covers, in its order, as the little-endian 32-bit words they hash as. Two
    images with the same words have the same checksum, so a verdict can be kept and reused. */
struct ParamsImage
{
    static constexpr std::size_t wordCount = ParamsWriteNote::imageWords;
    std::array<std::uint32_t, wordCount> words;

    bool operator== (const ParamsImage& other) const noexcept { return words == other.words; }
};

ParamsImage imageOf (const BlockParamsFields& p) noexcept
{
    ParamsImage result;
    ImageWriter image{result.words.data()};
    image.add (p.role)
        .add (static_cast<std::uint32_t> (p.state))
        .add (p.pairingId)
        .add (p.pairingEpoch)
        .add (p.acknowledgedPeerEpoch)
        .add (p.resetGeneration)
        .add (p.topologyEpoch)
        .add (p.liveChecksum)
        .add (p.desiredChecksum)
        .add (p.abCoalescingWord)
        .add (p.ownershipWord);
    for (const float gain : p.appliedGains)
        image.add (gain);
    image.add (p.playbackEpoch).add (p.renderedChecksum).add (p.renderedChecksumCopy).add (p.token).add (p.group);
    image.add (p.layoutSignature)
        .add (p.setAChecksum)
        .add (p.setBChecksum)
        .add (p.setCChecksum)
        .add (p.scheduleGeneration)
        .add (p.switchIndex)
        .add (p.switchValue)
        .add (p.scheduleAcknowledged)
        .add (p.scheduleCommitted)
        .add (p.scheduleWindowBlocks);
    image.add (p.scheduleStart).add (p.committedLanding).add (p.scheduleEnd);
    for (const auto* set : {&p.setA, &p.setB, &p.setC})
        for (const float value : *set)
            image.add (value);
    image.add (p.entryCount)
        .add (p.scheduleChecksum)
        .add (p.scheduleChecksumAcknowledged)
        .add (p.schedulingRole)
        .add (p.offlineBit);
    image.add (p.swapLanding);
    assert (image.at == result.words.data() + ParamsImage::wordCount);
    return result;
}

std::uint32_t checksumOf (const ParamsImage& image) noexcept
{
    Fnv1a hash;
    addFraming (hash, BlockParams::partBytes);
    for (const auto word : image.words)
        hash.add (word);
    return hash.stored();
}

/** What a parameter part's checks found, for the image they ran on. */
struct ParamsVerdict
{
    std::uint32_t checksum = 0;
    bool setsMatch = false; ///< each set's checksum is the hash of its values
};

ParamsVerdict judge (const BlockParamsFields& p, const ParamsImage& image) noexcept
{
    return {checksumOf (image), p.setAChecksum == hashParameterWords (p.setA) &&
                                    p.setBChecksum == hashParameterWords (p.setB) &&
                                    p.setCChecksum == hashParameterWords (p.setC)};
}

/** The last verdict on one writer's part, so that the many reads of one record between two writes hash it once;
    the end that wrote it in this process has usually hashed it already. A slot that another thread holds is
    passed by, and the verdict computed afresh.
    [any] Wait-free. */
class VerdictSlot
{
public:
    ParamsVerdict verdictFor (const BlockParamsFields& p) noexcept
    {
        const auto image = imageOf (p);
        if (busy.test_and_set (std::memory_order_acquire))
            return judge (p, image);
        if (! known || ! (image == last))
        {
            last = image;
            verdict = judge (p, image);
            known = true;
        }
        const auto found = verdict;
        busy.clear (std::memory_order_release);
        return found;
    }

private:
    std::atomic_flag busy;
    bool known = false;
    ParamsImage last{};
    ParamsVerdict verdict;
};

constexpr unsigned verdictSlotBits = 6;
/** Initialised before anything runs, so that no first use waits on a guard. */
constinit VerdictSlot verdictSlots[1u << verdictSlotBits]{};

/** The slot of a writer's part is found by its group and role, not by the part's address: each instance maps the
    block at an address of its own, and the reader of a part is the other instance. */
ParamsVerdict verdictFor (const BlockParamsFields& p) noexcept
{
    const auto key = (p.group << 2) ^ p.role;
    return verdictSlots[(key * 0x9E3779B97F4A7C15ull) >> (64 - verdictSlotBits)].verdictFor (p);
}

std::uint32_t paramsChecksumOf (const BlockParamsFields& p) noexcept
{
    return verdictFor (p).checksum;
}

bool verdictMatches (const BlockParams& part, const BlockParamsFields& params) noexcept
{
    const auto verdict = verdictFor (params);
    return verdict.setsMatch && part.partChecksum.load (relaxed) == verdict.checksum;
}

void storeParams (BlockParams& part, const BlockParamsFields& p) noexcept
{
    part.magic.store (SharedBlock::recordMagic, relaxed);
    part.layoutVersion.store (SharedBlock::layoutVersion, relaxed);
    part.partSize.store (BlockParams::partBytes, relaxed);
    part.writerRole.store (p.role, relaxed);
    part.exchangeState.store (static_cast<std::uint32_t> (p.state), relaxed);
    part.pairingId.store (p.pairingId, relaxed);
    part.pairingEpoch.store (p.pairingEpoch, relaxed);
    part.acknowledgedPeerPairingEpoch.store (p.acknowledgedPeerEpoch, relaxed);
    part.resetGeneration.store (p.resetGeneration, relaxed);
    part.topologyEpoch.store (p.topologyEpoch, relaxed);
    part.liveSetChecksum.store (p.liveChecksum, relaxed);
    part.desiredSetChecksum.store (p.desiredChecksum, relaxed);
    part.playbackEpoch.store (p.playbackEpoch, relaxed);
    part.renderedSetChecksum.store (p.renderedChecksum, relaxed);
    part.renderedSetChecksumCopy.store (p.renderedChecksumCopy, relaxed);
    part.roleToken.store (p.token, relaxed);
    part.groupNumber.store (p.group, relaxed);
    part.layoutSignature.store (p.layoutSignature, relaxed);
    part.setAChecksum.store (p.setAChecksum, relaxed);
    part.setBChecksum.store (p.setBChecksum, relaxed);
    part.setCChecksum.store (p.setCChecksum, relaxed);
    part.switchScheduleGeneration.store (p.scheduleGeneration, relaxed);
    part.switchIndex.store (p.switchIndex, relaxed);
    part.switchValue.store (p.switchValue, relaxed);
    part.scheduleGenerationAcknowledged.store (p.scheduleAcknowledged, relaxed);
    part.scheduleGenerationCommitted.store (p.scheduleCommitted, relaxed);
    part.scheduleWindowBlocks.store (p.scheduleWindowBlocks, relaxed);
    part.scheduleStart.store (p.scheduleStart, relaxed);
    part.committedLanding.store (p.committedLanding, relaxed);
    part.scheduleEnd.store (p.scheduleEnd, relaxed);
    storeAll (part.setA, p.setA);
    storeAll (part.setB, p.setB);
    storeAll (part.setC, p.setC);
    part.entryCount.store (p.entryCount, relaxed);
    part.scheduleChecksum.store (p.scheduleChecksum, relaxed);
    part.scheduleChecksumAcknowledged.store (p.scheduleChecksumAcknowledged, relaxed);
    part.schedulingRole.store (p.schedulingRole, relaxed);
    part.partChecksum.store (paramsChecksumOf (p), relaxed);
    part.offlineBit.store (p.offlineBit, relaxed);
    storeAll (part.appliedGains, p.appliedGains);
    part.abCoalescingWord.store (p.abCoalescingWord, relaxed);
    part.ownershipWord.store (p.ownershipWord, relaxed);
    part.swapLanding.store (p.swapLanding, relaxed);
}

BlockParamsFields loadParams (const BlockParams& part) noexcept
{
    BlockParamsFields p;
    p.role = part.writerRole.load (relaxed);
    p.state = static_cast<BlockExchangeState> (part.exchangeState.load (relaxed));
    p.pairingId = part.pairingId.load (relaxed);
    p.pairingEpoch = part.pairingEpoch.load (relaxed);
    p.acknowledgedPeerEpoch = part.acknowledgedPeerPairingEpoch.load (relaxed);
    p.resetGeneration = part.resetGeneration.load (relaxed);
    p.topologyEpoch = part.topologyEpoch.load (relaxed);
    p.liveChecksum = part.liveSetChecksum.load (relaxed);
    p.desiredChecksum = part.desiredSetChecksum.load (relaxed);
    p.playbackEpoch = part.playbackEpoch.load (relaxed);
    p.renderedChecksum = part.renderedSetChecksum.load (relaxed);
    p.renderedChecksumCopy = part.renderedSetChecksumCopy.load (relaxed);
    p.token = part.roleToken.load (relaxed);
    p.group = part.groupNumber.load (relaxed);
    p.layoutSignature = part.layoutSignature.load (relaxed);
    p.setAChecksum = part.setAChecksum.load (relaxed);
    p.setBChecksum = part.setBChecksum.load (relaxed);
    p.setCChecksum = part.setCChecksum.load (relaxed);
    p.scheduleGeneration = part.switchScheduleGeneration.load (relaxed);
    p.switchIndex = part.switchIndex.load (relaxed);
    p.switchValue = part.switchValue.load (relaxed);
    p.scheduleAcknowledged = part.scheduleGenerationAcknowledged.load (relaxed);
    p.scheduleCommitted = part.scheduleGenerationCommitted.load (relaxed);
    p.scheduleWindowBlocks = part.scheduleWindowBlocks.load (relaxed);
    p.scheduleStart = part.scheduleStart.load (relaxed);
    p.committedLanding = part.committedLanding.load (relaxed);
    p.scheduleEnd = part.scheduleEnd.load (relaxed);
    loadAll (p.setA, part.setA);
    loadAll (p.setB, part.setB);
    loadAll (p.setC, part.setC);
    p.entryCount = part.entryCount.load (relaxed);
    p.scheduleChecksum = part.scheduleChecksum.load (relaxed);
    p.scheduleChecksumAcknowledged = part.scheduleChecksumAcknowledged.load (relaxed);
    p.schedulingRole = part.schedulingRole.load (relaxed);
    p.offlineBit = part.offlineBit.load (relaxed);
    loadAll (p.appliedGains, part.appliedGains);
    p.abCoalescingWord = part.abCoalescingWord.load (relaxed);
    p.ownershipWord = part.ownershipWord.load (relaxed);
    p.swapLanding = part.swapLanding.load (relaxed);
    return p;
}
}

namespace
{
constexpr std::uint32_t exponentBits = 0x7F800000u;
constexpr std::uint32_t exponentStep = 0x00800000u;
constexpr std::uint32_t carryBit = 0x80000000u;

/** The top bit when some value of the set is not finite, else 0. A value's exponent bits plus one step of the
    exponent carry into the top bit exactly when they are all ones (infinity or NaN), so the test is an AND, an ADD
    and an OR per value, with no branch and no select: the loop vectorises. */
std::uint32_t exponentCarries (const ParameterWords& set) noexcept
{
    std::uint32_t carries = 0;
    for (const float value : set)
        carries |= (std::bit_cast<std::uint32_t> (value) & exponentBits) + exponentStep;
    return carries & carryBit;
}
}

bool BlockParamsFields::setsFinite() const noexcept
{
    return (exponentCarries (setA) | exponentCarries (setB) | exponentCarries (setC)) == 0;
}

std::uint32_t layoutSignature (std::uint32_t sampleRate, std::uint32_t blockSize, std::uint32_t timingMode) noexcept
{
    return Fnv1a{}
        .add (SharedBlock::layoutVersion)
        .add (static_cast<std::uint32_t> (SharedBlock::blockBytes))
        .add (sampleRate)
        .add (blockSize)
        .add (BlockRecords::protocolWord)
        .add (timingMode & TimingMode::timelineBits)
        .stored();
}

std::uint32_t hashParameterWords (const ParameterWords& words) noexcept
{
    Fnv1a hash;
    for (const float value : words)
        hash.add (value);
    return hash.stored();
}

std::uint32_t statusChecksum (const BlockStatusFields& s) noexcept
{
    Fnv1a hash;
    return addFraming (hash, BlockStatus::partBytes)
        .add (static_cast<std::uint32_t> (s.kind))
        .add (s.role)
        .add (s.pairingId)
        .add (s.topologyEpoch)
        .add (s.playbackEpoch)
        .add (s.layoutSignature)
        .add (s.blockCounter)
        .add (s.blockLength)
        .add (s.sampleRate)
        .add (s.timingMode)
        .add (static_cast<std::uint32_t> (s.token))
        .add (static_cast<std::uint32_t> (s.token >> 32))
        .add (s.position)
        .add (s.group)
        .add (s.expectedPosition)
        .stored();
}

std::uint32_t sameBlockChecksum (const BlockStatusFields& status, const Trajectory::SameBlockValues& values) noexcept
{
    Fnv1a hash;
    addStatusHead (hash, status).add (values.flags);
    for (const float value : values.gains)
        hash.add (value);
    return hash.stored();
}

std::uint32_t trajectoryChecksum (const BlockStatusFields& status, const Trajectory::MirrorTrajectoryRecord& t) noexcept
{
    Fnv1a hash;
    addStatusHead (hash, status).add (t.flags).add (t.ratio);
    for (const auto& e : t.entries)
        hash.add (e.output)
            .add (e.target)
            .add (e.rampStart)
            .add (e.rampEnd)
            .add (e.rampLength)
            .add (e.rampStartPosition);
    return hash.stored();
}

BlockParamsFields initBlockParams() noexcept
{
    BlockParamsFields empty;
    empty.setA.fill (0.0f);
    empty.setB.fill (0.0f);
    empty.setC.fill (0.0f);
    empty.appliedGains.fill (0.0f);
    return empty;
}

std::uint32_t writeBlockStatus (BlockStatus& part, const BlockStatusFields& status,
                                const Trajectory::SameBlockValues* sameBlock, MirrorTrajectoryRecord* trajectoryTarget,
                                const Trajectory::MirrorTrajectoryRecord* trajectory) noexcept
{
    const auto odd = enterWrite (part.sequence);
    if (! odd)
        return part.sequence.load (relaxed);
    storeStatus (part, status);
    const Trajectory::SameBlockValues noValues{{0.0f, 0.0f, 0.0f, 0.0f}, 0};
    const auto& values = sameBlock != nullptr ? *sameBlock : noValues;
    part.sameBlockFlags.store (values.flags, relaxed);
    part.sameBlockChecksum.store (sameBlock != nullptr ? sameBlockChecksum (status, values) : 0u, relaxed);
    storeAll (part.sameBlockValues, values.gains);
    if (trajectoryTarget != nullptr)
    {
        const Trajectory::MirrorTrajectoryRecord unstaged;
        storeTrajectory (*trajectoryTarget, trajectory != nullptr ? *trajectory : unstaged,
                         trajectory != nullptr ? memoisedTrajectoryChecksum (status, *trajectory) : 0u);
    }
    return leaveWrite (part.sequence, *odd);
}

std::optional<StatusRead> readBlockStatus (const BlockStatus& part) noexcept
{
    StatusRead read;
    const auto sequence =
        readStable (part.sequence,
                    [&]
                    {
                        read.fields = loadStatus (part);
                        return framingMatches (part.magic, part.layoutVersion, part.partSize, BlockStatus::partBytes) &&
                               part.statusChecksum.load (relaxed) == memoisedStatusChecksum (read.fields);
                    });
    if (! sequence)
        return std::nullopt;
    read.sequence = *sequence;
    return read;
}

std::optional<Trajectory::SameBlockValues> readSameBlockValues (const BlockStatus& part,
                                                                const StatusRead& status) noexcept
{
    Trajectory::SameBlockValues values;
    values.flags = part.sameBlockFlags.load (relaxed);
    const auto checksum = part.sameBlockChecksum.load (relaxed);
    loadAll (values.gains, part.sameBlockValues);
    std::atomic_thread_fence (std::memory_order_acquire);
    if (part.sequence.load (relaxed) != status.sequence || (values.flags & Trajectory::RecordFlags::present) == 0 ||
        checksum != sameBlockChecksum (status.fields, values))
        return std::nullopt;
    return values;
}

std::optional<Trajectory::MirrorTrajectoryRecord>
readMirrorTrajectory (const BlockStatus& part, const MirrorTrajectoryRecord& record, const StatusRead& status) noexcept
{
    const auto trajectory = loadTrajectory (record);
    const auto checksum = record.checksum.load (relaxed);
    std::atomic_thread_fence (std::memory_order_acquire);
    if (part.sequence.load (relaxed) != status.sequence || (trajectory.flags & Trajectory::RecordFlags::present) == 0 ||
        checksum != memoisedTrajectoryChecksum (status.fields, trajectory))
        return std::nullopt;
    return trajectory;
}

std::uint32_t writeBlockParams (BlockParams& part, const BlockParamsFields& params) noexcept
{
    const auto odd = enterWrite (part.sequence);
    if (! odd)
        return part.sequence.load (relaxed);
    storeParams (part, params);
    return leaveWrite (part.sequence, *odd);
}

std::uint32_t publishBlockParams (BlockParams& part, const BlockParamsFields& params, ParamsWriteNote& note) noexcept
{
    const auto sequence = part.sequence.load (std::memory_order_acquire);
    if (note.part == &part && note.sequence != 0 && sequence == note.sequence &&
        part.partChecksum.load (relaxed) == note.checksum &&
        std::memcmp (&params, &note.fields, sizeof (BlockParamsFields)) == 0)
        return sequence;
    const auto left = writeBlockParams (part, params);
    if ((left & 1u) != 0)
    {
        note = {};
        return left;
    }
    note.part = &part;
    note.sequence = left;
    note.checksum = part.partChecksum.load (relaxed);
    note.fields = params;
    return left;
}

std::optional<BlockParamsFields> readBlockParams (const BlockParams& part) noexcept
{
    BlockParamsFields params;
    const auto read =
        readStable (part.sequence,
                    [&]
                    {
                        params = loadParams (part);
                        return framingMatches (part.magic, part.layoutVersion, part.partSize, BlockParams::partBytes) &&
                               params.entryCount == SharedBlock::parameterSetEntries && verdictMatches (part, params);
                    });
    if (! read)
        return std::nullopt;
    return params;
}
}
