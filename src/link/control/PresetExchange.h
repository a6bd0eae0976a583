#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/control/SeqlockExhaustion.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <thread>

namespace Brennick
{

/** The preset a pair shows: what this instance last published or adopted from its peer. */
struct PresetSharedState
{
    juce::String name;
    bool dirty = false;
    bool isFactory = true;
    std::int32_t index = 0; ///< factory presets first, then user presets

    bool operator== (const PresetSharedState&) const = default;
};

/** Encodes a preset into the block's record: the name cut to the longest run of whole UTF-8 characters that fits in
    64 bytes. The caller holds the main sequence word. */
void writePresetRecord (IpcSharedBlock& block, const PresetSharedState& state) noexcept;

/** Decodes the record; the caller checks the main sequence word around it. A name that is not whole UTF-8 reads as
    empty, which no one adopts. */
PresetSharedState readPresetRecord (const IpcSharedBlock& block);

/** This instance's side of the pair's one preset record: the preset the pair shows, and the peer's record it last
    adopted, so that a record this instance has moved on from is not taken back.
    [message, or a host thread that prepares, restores or destroys] Every call, under the link's control lock. */
class PresetRecordSync
{
public:
    using Listener = std::function<void (const PresetSharedState&)>;

    /** A write that cannot take the main sequence word is logged at once only on `controlThread`. */
    PresetRecordSync (SeqlockExhaustionLog& exhaustionLog, std::thread::id controlThread) noexcept
        : exhaustion (exhaustionLog)
        , loggingThread (controlThread)
    {
    }

    const PresetSharedState& shown() const noexcept { return sharedPreset; }
    /** Stores the preset the pair shows; `write` puts it into a block. */
    void show (const PresetSharedState& preset) { sharedPreset = preset; }
    /** Told of every peer preset adopted. */
    void setListener (Listener listener) { presetListener = std::move (listener); }

    /** A new pair: any record of the peer may be adopted again. */
    void forgetPeer() noexcept;

    /** Adopts a changed preset record of the peer as the preset shown and tells the listener; true when it did. A
        record that is empty, cannot be read whole, equals the preset shown or is the one last adopted changes
        nothing. */
    bool adoptPeer (const IpcSharedBlock& block);

    /** Writes the preset shown into the block under the main sequence word; false when the word could not be taken. */
    bool write (IpcSharedBlock& block, SeqlockUser user);

private:
    SeqlockExhaustionLog& exhaustion;
    const std::thread::id loggingThread;
    PresetSharedState sharedPreset;
    PresetSharedState lastAdoptedPeerPreset;
    bool lastAdoptedValid = false;
    Listener presetListener;
};

}
