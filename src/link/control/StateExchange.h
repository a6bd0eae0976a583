#pragma once

#include "link/LinkRole.h"
#include "link/block/IpcSharedBlock.h"
#include "link/control/ConnectionStatus.h"
#include "link/control/PeerLivenessTracker.h"
#include "link/control/PresetExchange.h"
#include "link/control/SeqlockExhaustion.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstring>

namespace Brennick
{

/** What the state writer asks of the local change journal. [message] */
class LocalChanges
{
public:
    struct GainSlot
    {
        float valueDb = 0.0f;
        std::uint32_t generation = 0;
    };

    virtual ~LocalChanges() = default;

    /** Gain slots 0-7: gainInL .. gainInS, gainOutL .. gainOutS. */
    virtual GainSlot gainSlot (int gainSlot) const = 0;
    /** The pair of channel 0-3 (L, R, M, S) waits for its second half. */
    virtual bool isPairPending (int channel) const = 0;
    virtual bool isRecentLocalEdit (Param param) const = 0;
    /** Takes the parameter's pending-write mark. */
    virtual bool consumePendingWrite (Param param) = 0;
    virtual std::uint32_t slotGeneration (Param param) const = 0;
    virtual std::uint32_t localWriteGeneration() const = 0;
    virtual std::uint32_t structureEpoch() const = 0;
    virtual std::uint32_t gestureMask() const = 0;

    /** A consistent read saw this peer gain generation; later local generations must be newer. */
    virtual void notePeerGainGeneration (std::uint32_t generation) = 0;
    /** The peer has gone: every slot forgets the peer generation it last took into account. */
    virtual void forgetPeerGenerations() = 0;
};

/** A copy of the block's state area (the header and both A/B texts) as the peer last left it. */
class StateSnapshot
{
public:
    static constexpr std::size_t bytes = SharedBlock::stateAreaBytes;

    void copyFrom (const IpcSharedBlock& block) noexcept;

    /** The field at `offset`, as stored. */
    template <typename Value> Value read (std::size_t offset) const noexcept
    {
        static_assert (std::is_trivially_copyable_v<Value>);
        Value value;
        std::memcpy (&value, area.data() + offset, sizeof (Value));
        return value;
    }

    float inputGainDb (LinkRole role, int channel) const noexcept;
    float outputGainDb (LinkRole role, int channel) const noexcept;
    std::uint8_t ungroupBits (LinkRole role) const noexcept;

private:
    alignas (64) std::array<std::byte, bytes> area{};
};

/** One instance's side of the per-tick state exchange: the writer of this role's fields into the block's state
    area and the reader of the peer's, both under the main sequence word, with the copy of the peer's state the
    appliers work from and the last good copy that stands in when a read fails.

    [message] Every function (the link's control thread). */
class StateExchange
{
public:
    /** The fields the peer's status block gave at the last consistent read. */
    struct PeerGenerations
    {
        std::uint32_t writeGeneration = 0;
        std::uint32_t structureEpoch = 0;
        std::array<std::uint32_t, 8> gains{};
        std::uint32_t trim = 0;
        std::uint32_t remTrim = 0;
    };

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

    StateExchange (juce::AudioProcessorValueTreeState& parameters, LocalChanges& changes,
                   std::atomic<bool>& forceFullFlush, PeerLivenessTracker& liveness, ConnectionStatus& status,
                   SeqlockExhaustionLog& exhaustion);

    /** Publishes this role's gains, switches, trims and generations, and the preset record during a full flush.
        Nothing is written when the main word cannot be entered. */
    void writeLocalState (IpcSharedBlock& block, LinkRole role, std::uint64_t systemHeartbeat,
                          const PresetSharedState& preset);

    /** Copies the peer's state, feeds the liveness tracker and the format overrides. */
    Read readRemoteSnapshot (IpcSharedBlock& block, LinkRole role);

    /** Forgets every copy, generation and flag: connect. */
    void reset() noexcept;

    void setLocalFormat (AudioFormat format) noexcept { localFormat = format; }

    bool snapshotValid() const noexcept { return valid; }
    bool hasLastGood() const noexcept { return lastGoodKept; }
    const StateSnapshot& peerSnapshot() const noexcept { return snapshot; }
    std::uint32_t peerGestureMask() const noexcept { return gestureMask; }
    const PeerGenerations& peerGenerations() const noexcept { return peer; }
    std::uint32_t lastPeerWriteGeneration() const noexcept { return lastPeerWriteGen; }

    /** Set when the peer first turned usable; the appliers take them. */
    bool peerJustAppeared = false;
    bool awaitingChange = false;

private:
    bool gainChannelIsDue (int channel);
    void writeFields (IpcSharedBlock& block, LinkRole role, const PresetSharedState& preset);
    void writeAfterRelease (IpcSharedBlock& block, LinkRole role, std::uint64_t systemHeartbeat);
    bool switchOn (Param param) const;
    float valueOf (Param param) const;

    bool readConsistentCopy (const IpcSharedBlock& block, const RoleStatusBlock& peerStatus,
                             PeerGenerations& generations);
    Read acceptCopy (const PeerGenerations& generations, std::uint32_t peerMask);
    void peerGone();
    bool formatsDisagree (const RoleStatusBlock& peerStatus);

    juce::AudioProcessorValueTreeState& parameters;
    LocalChanges& changes;
    std::atomic<bool>& forceFullFlush;
    PeerLivenessTracker& liveness;
    ConnectionStatus& status;
    SeqlockExhaustionLog& exhaustion;

    AudioFormat localFormat;
    StateSnapshot snapshot;
    StateSnapshot lastGood;
    PeerGenerations peer;
    std::uint32_t lastPeerWriteGen = 0;
    std::uint32_t gestureMask = 0;
    std::uint32_t lastGoodGestureMask = 0;
    std::uint32_t appearedAudioHeartbeat = 0;
    std::uint64_t appearedSystemHeartbeat = 0;
    bool valid = false;
    bool lastGoodKept = false;
    bool forceThisWrite = false;
};

}
