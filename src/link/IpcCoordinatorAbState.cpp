/*
 * Moves the A/B texts, active slot, load request and recall generation between a RecallHeader and
 * the shared block, guarded by one sequence word that is odd while a write is under way. Both
 * directions first lease the block and need the in or out role plus a matching layout version. A
 * read copies the area into plain memory, tries again if the word changed meanwhile, and builds
 * strings once the copy has passed its checks. Landed recall generations are also taken in here
 * and handed on to the pair exchange.
 */
#include "link/IpcCoordinator.h"

#include "support/MainSequenceLock.h"
#include "support/SupportLog.h"

using namespace Brennick;

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr int abReadPasses = 32; ///< attempts
// Upper bound on loads of an odd word within one attempt, counting the first load, so a writer
// that never finishes cannot hang the reader.
constexpr int abReadOddLoads = 100000;

bool speaksThisLayout (const IpcSharedBlock& block) noexcept
{
    return block.header.layoutVersion.load (std::memory_order_acquire) == SharedBlock::layoutVersion;
}

struct RawAbArea
{
    std::array<std::array<char, SharedBlock::abTextBytes>, 2> texts{};
    std::array<std::uint16_t, 2> lengths{};
    std::uint8_t activeSlot = 0;
    std::uint8_t loadRequest = 0;
    std::uint16_t sequenceLow = 0;
    std::int16_t sequenceHigh = 0;
};

enum class AbCopy
{
    whole,
    torn,
    held, ///< the word stayed odd: a writer is inside, or died there
    tooLong,
};

/** One attempt: the area copied between two loads of the same even word. */
AbCopy copyAbArea (const IpcSharedBlock& block, RawAbArea& raw) noexcept
{
    const auto& word = block.header.mainSequence;
    auto before = word.load (std::memory_order_acquire);
    for (int load = 1; (before & 1u) != 0 && load < abReadOddLoads; ++load)
        before = word.load (std::memory_order_acquire);
    if ((before & 1u) != 0)
        return AbCopy::held;
    const auto& fields = block.header;
    raw.activeSlot = fields.abActiveSlot.load (relaxed);
    raw.loadRequest = fields.abLoadRequest.load (relaxed);
    raw.sequenceLow = fields.recallGenerationLow.load (relaxed);
    raw.sequenceHigh = fields.recallGenerationHigh.load (relaxed);
    for (std::size_t slot = 0; slot < 2; ++slot)
    {
        raw.lengths[slot] = fields.abTextLength[slot].load (relaxed);
        // The length comes from shared memory and bounds the copy loop below, so it must be
        // checked before any byte is copied. A length equal to abTextBytes still fits.
        if (raw.lengths[slot] > SharedBlock::abTextBytes)
            return AbCopy::tooLong;
    }
    for (std::size_t slot = 0; slot < 2; ++slot)
        for (std::size_t i = 0; i < raw.lengths[slot]; ++i)
            raw.texts[slot][i] = static_cast<char> (block.abSlotText[slot][i].load (relaxed));
    // Keeps the relaxed loads above ahead of the final load of the word. Without the fence, fields
    // from a newer write could be paired with an unchanged word and pass as whole.
    std::atomic_thread_fence (std::memory_order_acquire);
    return word.load (relaxed) == before ? AbCopy::whole : AbCopy::torn;
}

/** The peer's bytes reach the framework's strings only when each text fits and is whole UTF-8. */
bool holdsValidTexts (const RawAbArea& raw) noexcept
{
    for (std::size_t slot = 0; slot < 2; ++slot)
        if (! juce::CharPointer_UTF8::isValidString (raw.texts[slot].data(), raw.lengths[slot]))
            return false;
    return true;
}

}

bool IpcCoordinator::holdsRoleInLayout (const IpcSharedBlock& block) const noexcept
{
    const auto held = role();
    return (held == LinkRole::in || held == LinkRole::out) && speaksThisLayout (block);
}

bool IpcCoordinator::readAbState (RecallHeader& record)
{
    const BlockLease lease (blocks);
    if (! lease || ! holdsRoleInLayout (*lease))
        return false;
    // Reused by later attempts, so bytes of a torn copy may remain past the current lengths.
    // Whatever reads the texts must stop at those lengths.
    RawAbArea raw;
    for (int attempt = 0; attempt < abReadPasses; ++attempt)
    {
        const auto copy = copyAbArea (*lease, raw);
        if (copy == AbCopy::tooLong)
            return false;
        // A word that stays odd through a whole attempt is not let go by the next one: the read gives up at once.
        if (copy == AbCopy::held)
            break;
        if (copy == AbCopy::whole)
        {
            if (! holdsValidTexts (raw))
                return false;
            record.slotA = juce::String::fromUTF8 (raw.texts[0].data(), raw.lengths[0]);
            record.slotB = juce::String::fromUTF8 (raw.texts[1].data(), raw.lengths[1]);
            // Values other than 1 fall back to slot 0, so a stray byte such as 7 cannot become an
            // index outside the two slots.
            record.activeSlot = raw.activeSlot == 1 ? 1 : 0;
            record.loadRequest = raw.loadRequest != 0 ? 1 : 0;
            // The signed high half goes through uint16 to keep its bit pattern: high 2 and low 5
            // give 131077, and high -32768 with low 5 gives 0x80000005.
            const auto high = static_cast<std::uint32_t> (static_cast<std::uint16_t> (raw.sequenceHigh));
            record.recallGeneration = (high << 16) | raw.sequenceLow;
            exhaustion.succeeded (SeqlockUser::readAbState);
            return true;
        }
    }
    // The poll comes back in 16 ms: it neither sleeps here nor logs again until a read has succeeded.
    exhaustion.exhausted (SeqlockUser::readAbState, onControlThread());
    return false;
}

bool IpcCoordinator::writeAbState (const RecallHeader& record)
{
    const BlockLease lease (blocks);
    // The record's fit is tested before the word is entered, so a refused record leaves the shared
    // area and its sequence untouched.
    if (! lease || ! holdsRoleInLayout (*lease) || ! headerFits (record))
        return false;
    auto writer = MainSequence::SeqlockWriteGuard::enter (lease->header.mainSequence);
    if (! writer)
    {
        exhaustion.exhausted (SeqlockUser::writeAbState, onControlThread());
        return false;
    }
    exhaustion.succeeded (SeqlockUser::writeAbState);
    writeRecallHeader (*lease, record);
    writer->release();
    return true;
}

void IpcCoordinator::noteLandedRecallGeneration (std::int32_t generation) noexcept
{
    const auto sequence = static_cast<std::uint32_t> (generation);
    landedSequence.store (sequence, std::memory_order_release);
    pairExchange.setAbCoalescingWord (sequence);
    clearRecallGeneration (sequence);
}
