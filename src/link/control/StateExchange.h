#pragma once

#include "link/LinkRole.h"
#include "link/block/IpcSharedBlock.h"
#include "link/control/ConnectionStatus.h"
#include "link/control/LocalChangeJournal.h"
#include "link/control/PeerFlagsApplier.h"
#include "link/control/PeerLivenessTracker.h"
#include "link/control/PeerSnapshot.h"
#include "link/control/PresetExchange.h"
#include "link/control/SeqlockExhaustion.h"
#include "parameters/ParameterHandles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace Brennick
{

/** One instance's side of the per-tick state exchange: the writer of this role's fields into the block's state
    area and the reader of the peer's, both under the main sequence word, with the copy of the peer's state the
    appliers work from and the last good copy that stands in when a read fails.

    The writer publishes what the journal holds: the gain slots with their generations, the marked switches and
    trims, the write generation, the structure epoch and the gesture mask. The reader tells the journal every peer
    generation it sees, so that later local generations are newer.

    [message] Every function (the link's control thread). */
class StateExchange
{
public:
    /** How the last read ended. */
    enum class Read
    {
        peerAbsent,   ///< no role, or the peer's token is 0
        mismatch,     ///< sample rate or block size differ
        notPaired,    ///< the peer's heartbeats say it is not usable
        failed,       ///< no consistent copy; the last good one stands in when there is one
        epochChanged, ///< the peer restructured; the next read starts afresh
        accepted,
    };

    /** `arrival` is where the reader marks a peer that has just turned usable; the flags applier consumes it. */
    StateExchange (juce::AudioProcessorValueTreeState& parameters, LocalChangeJournal& journal,
                   PeerFlagsApplier::Arrival& arrival, PeerLivenessTracker& liveness, ConnectionStatus& status,
                   SeqlockExhaustionLog& exhaustion);

    /** Publishes this role's gains, switches, trims and generations, and the preset record during a full flush.
        Nothing is written, and no mark is taken, when the main word cannot be entered. */
    void writeLocalState (IpcSharedBlock& block, LinkRole role, std::uint64_t systemHeartbeat,
                          const PresetSharedState& preset);

    /** Copies the peer's state, feeds the liveness tracker and the format overrides. */
    Read readRemoteSnapshot (IpcSharedBlock& block, LinkRole role);

    /** Forgets every copy, generation and flag: connect. */
    void reset() noexcept;

    void setLocalFormat (AudioFormat format) noexcept { localFormat = format; }

    bool snapshotValid() const noexcept { return valid; }
    bool hasLastGood() const noexcept { return lastGoodKept; }
    /** The peer's fields as of the last accepted read (or the last good copy after a failed one). */
    const PeerSnapshot& peerSnapshot() const noexcept { return snapshot; }
    std::uint32_t peerGestureMask() const noexcept { return gestureMask; }
    /** The peer's write generation as of the last accepted read. */
    std::uint32_t lastPeerWriteGeneration() const noexcept { return lastPeerWriteGen; }
    /** The peer's write generation that this side echoes: only that of a read whose values have been applied, so
        that a peer never counts this side as caught up while it still shows what it showed before. */
    std::uint32_t echoedPeerWriteGeneration() const noexcept { return echoedPeerWriteGen; }
    /** The appliers have taken in the last accepted read, links included; its write generation may be echoed. */
    void notePeerStateApplied() noexcept { echoedPeerWriteGen = lastPeerWriteGen; }

private:
    bool gainChannelIsDue (int channel);
    void writeFields (IpcSharedBlock& block, LinkRole role, const PresetSharedState& preset);
    void writeAfterRelease (IpcSharedBlock& block, LinkRole role, std::uint64_t systemHeartbeat);
    bool switchOn (Param param) const;
    float valueOf (Param param) const;

    void notePeerHeartbeats (std::uint32_t audioHeartbeat, std::uint64_t systemHeartbeat);
    bool readConsistentCopy (const IpcSharedBlock& block, LinkRole role);
    Read acceptCopy (std::uint32_t peerMask);
    void peerGone();
    bool formatsDisagree (const RoleStatusBlock& peerStatus);

    const ParameterHandles parameters;
    LocalChangeJournal& journal;
    PeerFlagsApplier::Arrival& arrival;
    PeerLivenessTracker& liveness;
    ConnectionStatus& status;
    SeqlockExhaustionLog& exhaustion;

    AudioFormat localFormat;
    PeerSnapshot read;
    PeerSnapshot snapshot;
    PeerSnapshot lastGood;
    std::uint32_t peerStructureEpoch = 0;
    std::uint32_t lastPeerWriteGen = 0;
    std::uint32_t echoedPeerWriteGen = 0;
    std::uint32_t gestureMask = 0;
    std::uint32_t lastGoodGestureMask = 0;
    std::uint32_t appearedAudioHeartbeat = 0;
    std::uint64_t appearedSystemHeartbeat = 0;
    /** What this end last stored to each shared switch byte since it connected, -1 for nothing yet. */
    static constexpr std::size_t numSharedSwitches = 4;
    std::array<std::int8_t, numSharedSwitches> storedSwitches{-1, -1, -1, -1};
    bool valid = false;
    bool lastGoodKept = false;
    bool forceThisWrite = false;
};

}
