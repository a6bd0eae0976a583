/*
 * Checks that a recall is complete and consistent, and stores its A/B header in the shared block.
 * The three checks are separate: one looks at the entries alone, one at the header alone, and one
 * ties the two together. Writing repeats none of them; it clips what does not fit, so a caller
 * that wants the texts stored whole has to ask `headerFits` first.
 */
#include "link/control/SyncedRecall.h"

#include <cmath>
#include <cstring>

namespace Brennick
{

namespace
{
std::size_t utf8Bytes (const juce::String& text) noexcept
{
    return text.getNumBytesAsUTF8();
}

void writeSlotText (std::atomic<std::uint8_t> (&area)[SharedBlock::abTextBytes], const juce::String& text) noexcept
{
    // Clears the whole area first, so that a short text leaves no tail of a longer one behind it.
    for (auto& byte : area)
        byte.store (0, std::memory_order_relaxed);
    const auto* bytes = text.toRawUTF8();
    // The limit counts bytes, so clipping may cut a multi-byte character in two.
    const auto length = std::min (utf8Bytes (text), SharedBlock::abTextBytes);
    for (std::size_t i = 0; i < length; ++i)
        area[i].store (static_cast<std::uint8_t> (bytes[i]), std::memory_order_relaxed);
}
}

bool entriesAreWhole (const RecallEntries& entries) noexcept
{
    // Comparing the two flags for equality refuses both cases at once: neither set and both set.
    if (entries.generation == 0 || entries.kind != 1 || entries.activeSlot > 1 ||
        (entries.isAb != 0) == (entries.isPreset != 0))
        return false;
    std::array<bool, RecallEntries::targetCount> seen{};
    for (const auto& entry : entries.entries)
    {
        // The range test must come first, as it guards the index into `seen`. There are as many
        // entries as targets, so without repeats none can be missing.
        if (entry.target >= seen.size() || seen[entry.target] || ! std::isfinite (entry.value))
            return false;
        seen[entry.target] = true;
    }
    return true;
}

bool headerFits (const RecallHeader& header) noexcept
{
    return header.activeSlot <= 1 && utf8Bytes (header.slotA) <= SharedBlock::abTextBytes &&
           utf8Bytes (header.slotB) <= SharedBlock::abTextBytes;
}

bool headerMatches (const RecallEntries& entries, const RecallHeader& header) noexcept
{
    if (header.recallGeneration != entries.generation || header.activeSlot != entries.activeSlot ||
        (header.loadRequest != 0) != (entries.isAb != 0))
        return false;
    // Only the active slot's text is compared; the other slot may hold anything.
    if (entries.isAb != 0)
        return entries.text == (entries.activeSlot == 0 ? header.slotA : header.slotB);
    return entries.text.isEmpty();
}

void writeRecallHeader (IpcSharedBlock& block, const RecallHeader& header) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    writeSlotText (block.abSlotText[0], header.slotA);
    writeSlotText (block.abSlotText[1], header.slotB);
    auto& fields = block.header;
    fields.abTextLength[0].store (
        static_cast<std::uint16_t> (std::min (utf8Bytes (header.slotA), SharedBlock::abTextBytes)), relaxed);
    fields.abTextLength[1].store (
        static_cast<std::uint16_t> (std::min (utf8Bytes (header.slotB), SharedBlock::abTextBytes)), relaxed);
    fields.abActiveSlot.store (header.activeSlot, relaxed);
    fields.abLoadRequest.store (header.loadRequest != 0 ? 1 : 0, relaxed);
    // The generation travels in two halves: 0x00028001 is stored as low 0x8001 and high 2. The
    // high half is signed, so a reader must turn it back to unsigned before joining them.
    fields.recallGenerationLow.store (static_cast<std::uint16_t> (header.recallGeneration & 0xFFFFu), relaxed);
    fields.recallGenerationHigh.store (static_cast<std::int16_t> (header.recallGeneration >> 16), relaxed);
}

}
