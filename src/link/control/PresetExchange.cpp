/*
 * Carries the pair's preset between this instance and the single record in the shared block.
 * Writing encodes the shown preset with separate relaxed stores inside the main sequence word;
 * reading repeats the whole decode until that word shows that no writer was inside. The sync
 * object keeps the preset shown and the record last adopted, and compares a fresh read with both
 * before it adopts anything.
 */
#include "link/control/PresetExchange.h"

#include "support/MainSequenceLock.h"

namespace Brennick
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

/** The preset reader spins without sleeping: 8 passes, each over at most 100000 looks at an odd word. */
constexpr MainSequence::ReadLimits presetRead{8, 100000, false};

/** The byte length of the longest prefix of whole characters that fits. */
std::size_t fittingLength (const char* utf8, std::size_t length, std::size_t limit) noexcept
{
    if (length <= limit)
        return length;
    // With a limit of 64 and a three-byte character at bytes 62 to 64, bytes 64 and 63 are
    // continuation bytes, so the cut steps back to 62 and that character is left out whole.
    auto cut = limit;
    // A continuation byte (10xxxxxx) belongs to the character before it.
    while (cut > 0 && (static_cast<unsigned char> (utf8[cut]) & 0xc0u) == 0x80u)
        --cut;
    return cut;
}
}

void writePresetRecord (IpcSharedBlock& block, const PresetSharedState& state) noexcept
{
    auto& record = block.preset;
    const auto utf8 = state.name.toRawUTF8();
    const auto length = fittingLength (utf8, std::strlen (utf8), SharedBlock::presetNameBytes);

    // Bytes past the name are zeroed, so that no tail of a longer earlier name stays in the
    // record.
    for (std::size_t index = 0; index < SharedBlock::presetNameBytes; ++index)
        record.name[index].store (index < length ? static_cast<std::uint8_t> (utf8[index]) : 0, relaxed);
    record.nameLength.store (static_cast<std::uint8_t> (length), relaxed);
    record.dirty.store (state.dirty ? 1 : 0, relaxed);
    record.factory.store (state.isFactory ? 1 : 0, relaxed);
    record.reserved.store (0, relaxed);
    record.index.store (state.index, relaxed);
}

PresetSharedState readPresetRecord (const IpcSharedBlock& block)
{
    const auto& record = block.preset;
    char name[SharedBlock::presetNameBytes];
    // The length comes from shared memory and may be torn, so it is capped before it bounds the
    // writes into the local array.
    const auto length = std::min<std::size_t> (record.nameLength.load (relaxed), SharedBlock::presetNameBytes);
    for (std::size_t index = 0; index < length; ++index)
        name[index] = static_cast<char> (record.name[index].load (relaxed));

    PresetSharedState state;
    if (juce::CharPointer_UTF8::isValidString (name, static_cast<int> (length)))
        state.name = juce::String::fromUTF8 (name, static_cast<int> (length));
    state.dirty = record.dirty.load (relaxed) != 0;
    state.isFactory = record.factory.load (relaxed) != 0;
    state.index = record.index.load (relaxed);
    return state;
}

void PresetRecordSync::forgetPeer() noexcept
{
    lastAdoptedPeerPreset = {};
    lastAdoptedValid = false;
}

bool PresetRecordSync::adoptPeer (const IpcSharedBlock& block)
{
    // An empty record is turned away here, before a read that may spin.
    if (block.preset.nameLength.load (std::memory_order_acquire) == 0)
        return false;
    PresetSharedState read;
    if (! MainSequence::readConsistent (
            block.header.mainSequence, [&] { read = readPresetRecord (block); }, presetRead))
        return false;
    if (read.name.isEmpty())
        return false;
    if (read == sharedPreset)
    {
        // The record already matches, yet it is remembered: if this instance then shows another
        // preset before its write gets through, the old record is not taken back.
        lastAdoptedPeerPreset = read;
        lastAdoptedValid = true;
        return false;
    }
    // This instance has moved on since it adopted that record.
    if (lastAdoptedValid && read == lastAdoptedPeerPreset)
        return false;

    // Both copies are stored before the listener runs, so a listener that asks for the shown
    // preset gets the new one.
    lastAdoptedPeerPreset = read;
    lastAdoptedValid = true;
    sharedPreset = read;
    if (presetListener)
        presetListener (read);
    return true;
}

bool PresetRecordSync::write (IpcSharedBlock& block, SeqlockUser user)
{
    auto writer = MainSequence::SeqlockWriteGuard::enter (block.header.mainSequence);
    if (! writer)
    {
        exhaustion.exhausted (user, std::this_thread::get_id() == loggingThread);
        return false;
    }
    exhaustion.succeeded (user);
    writePresetRecord (block, sharedPreset);
    writer->release();
    return true;
}

}
