#pragma once

#include "link/control/IpcEventChannel.h"
#include "link/control/IpcEventSink.h"
#include "link/control/LinkHolds.h"
#include "link/control/LinkPresence.h"
#include "link/control/PeerSnapshot.h"
#include "parameters/ParameterTable.h"
#include "support/Clock.h"
#include "support/Generation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace Brennick
{

/** A gain slot's word: the value in dB and the generation it was published under. */
struct GainSlotValue
{
    float valueDb = 0.0f;
    Generation::Value generation = Generation::none;

    static std::uint64_t pack (float valueDb, Generation::Value generation) noexcept;
    static GainSlotValue unpack (std::uint64_t word) noexcept;
};

/** What this instance changed, when and under which generation: the writer publishes what it marks pending, and
    the appliers ask it before a peer value may replace a local one.

    Changes arrive on any thread through the intake operations, which touch only atomics and hand the rest to the
    message thread through the journal's event channel; the message thread drains that channel first thing every
    tick. Time is the injected clock's milliseconds and microseconds.

    [any] The intake operations, `storeGainSlot`, the gain-slot and pair words, `noteLocalGesture`, the queries of
    pending writes and gestures: lock-free. [message] Everything marked so below, the holds and the baseline. */
class LocalChangeJournal final : public IpcEventSink
{
public:
    static constexpr std::int64_t recentSwitchEditMs = 40;
    static constexpr std::int64_t recentEditMs = 10;
    static constexpr std::int64_t recentIntakeMicros = 50000;
    static constexpr std::int64_t openGestureLimitMs = 60000;
    static constexpr std::int64_t pairSettleMs = 249;
    static constexpr int gestureBits = 32;

    /** The parameters, the presence and the clock must outlive the journal. Constructed on the message thread:
        the gain slots hold the current gains under no generation. */
    LocalChangeJournal (juce::AudioProcessorValueTreeState& parameters, const LinkPresence& presence,
                        const Clock& clock);

    static int slotIndexOf (std::string_view id) noexcept;
    static int gainSlotOf (std::string_view id) noexcept;
    /** The exchange index, also the bit of the gesture masks; 255 for every other ID. */
    static int exchangeIndexOf (std::string_view id) noexcept;

    std::int64_t nowMs() const noexcept { return clock.nowMs(); }
    /** [any] When `param` last changed here, in the clock's milliseconds; 0 never, or a parameter of no slot. */
    std::int64_t lastLocalChangeMs (Param param) const noexcept;
    std::int64_t nowMicros() const noexcept { return clock.nowMicros(); }
    bool isMessageThread() const noexcept { return events.isMessageThread(); }

    /** [message] The channel that carries other threads' changes; the tick drains it first. */
    IpcEventChannel& eventChannel() noexcept { return events; }

    // Intake [any]

    void onLocalParameterChanged (Param param);
    void onLocalParameterChangedNewGeneration (Param param);
    /** The intake after an undo or redo replay: stamps the gain intake time, publishes a grouped gain together
        with its partner under one generation, and marks the slot pending. */
    void stampLocalChange (Param param);
    /** A change whose generation is already stored. */
    void noteLocalChange (int journalSlot, Generation::Value generation);

    /** Answers the new generation, or none for anything but a gain. */
    Generation::Value publishGainValue (Param gain, float valueDb, bool pairPending);
    void publishLinkedGainValues (Param gain, float valueDb, Param partner, float partnerValueDb,
                                  Generation::Value generation);
    void acknowledgeGain (Param gain, Generation::Value generation) noexcept;
    /** After a state restore: every gain under one new generation, every pair pending until confirmed. */
    void publishAllGains();
    void storeGainSlot (int gainSlot, float valueDb, Generation::Value generation) noexcept;
    std::optional<std::uint64_t> gainSlotValueOf (Param param) const noexcept;
    GainSlotValue gainSlot (int gainSlot) const noexcept;
    /** A value applied from the peer becomes the slot's value: under the peer's generation when it has one,
        otherwise in place of a value that has none, so a later peer is offered what this side really holds. A
        slot that changed is marked for the next write, which publishes it under the peer's own generation. */
    void adoptPeerGain (int gainSlot, float valueDb, Generation::Value peerGeneration) noexcept;
    /** A gain this side set without publishing it (the out gain relinked to its in gain, a pair repaired): the
        slot offers the value it now holds, under the generation it had, and the next write publishes it: a later
        full flush must send the peer what this side plays rather than what it played before. */
    void holdGainValue (Param gain, float valueDb) noexcept;

    void publishStereoLinkValue (bool on) { events.deliver (IpcEvent::linkValue (LinkSwitch::stereo, on)); }
    void publishMidSideLinkValue (bool on) { events.deliver (IpcEvent::linkValue (LinkSwitch::midSide, on)); }
    void publishSwapChannels (bool on) { events.deliver (IpcEvent::swapValue (on)); }
    void publishBypass (bool on) { events.deliver (IpcEvent::bypassValue (BypassKind::bypass, on)); }
    void publishStereoChainBypass (bool on) { events.deliver (IpcEvent::bypassValue (BypassKind::stereoChain, on)); }
    void publishMidSideChainBypass (bool on) { events.deliver (IpcEvent::bypassValue (BypassKind::midSideChain, on)); }
    void requestUngroupEchoHold (bool isStereo) { events.deliver (IpcEvent::ungroupEchoHold (isStereo, true)); }
    void requestGainBaselineCapture() { events.deliver (IpcEvent::gainBaseline (true, true)); }
    void requestRegroupHolds() { events.deliver (IpcEvent::regroupHolds (true, true)); }
    void setMirrorFlag (BypassKind kind, bool on) noexcept { events.setMirrorFlag (kind, on); }

    /** Every begin and end of a local change gesture. Gestures made under change source IPC mirror the peer's and
        are not this side's: they are ignored. */
    void noteLocalGesture (int exchangeIndex, bool begin) noexcept;

    /** The journal's half of publishing a trim at once: registers the change (queued off the message thread, with
        a generation taken now) and answers the generation to write beside the value, none when there is nothing to
        write. Only `trim` and `remTrim`, and only while a role is held. */
    Generation::Value stampTrimChange (Param trim);

    // Queries

    /** [any] The peer has echoed every write generation of this side, or there is none. */
    bool isPeerCaughtUp() const noexcept;
    /** [any] A peer holds the other role and has echoed `generation` of this side's writes, or a later one. */
    bool hasPeerSeenWrite (Generation::Value generation) const noexcept;
    /** [any] A local change the peer has not yet seen, within 40 ms for the links, swap and bypasses with their
        twins and 10 ms for everything else. */
    bool isRecentLocalEdit (Param param) const noexcept;
    /** [any] A gain intake within the last 50 ms. */
    bool isRecentIntake (Param param) const noexcept;
    /** [any] An open gesture (for at most 60 s after it began), or one that ended less than `graceMs` ago. */
    bool isGestureProtected (Param param, std::int64_t graceMs) const noexcept;
    /** [any] Takes the slot's pending-write mark. */
    bool consumePendingWrite (Param param) noexcept;
    /** [any] The slot is marked for the next write. */
    bool isPendingWrite (Param param) const noexcept;
    void markPendingWrite (Param param) noexcept;
    /** [any] Some slot is marked for the next write. */
    bool hasPendingWrite() const noexcept;

    Generation::Value localWriteGen() const noexcept { return writeGeneration.load (std::memory_order_acquire); }
    /** [message] Something this side publishes changed outside the journal's slots (the preset identity). */
    void raiseLocalWriteGen() noexcept { writeGeneration.store (Generation::after (writeGeneration.load())); }
    Generation::Value slotGeneration (int journalSlot) const override;
    Generation::Value pairGeneration (int channel) const noexcept;
    Generation::Value pairCompleted (int channel) const noexcept;
    bool isPairPending (int channel) const noexcept { return pairGeneration (channel) != pairCompleted (channel); }
    /** [any] Completes the pair only while `seen` is still its completed value and `generation` its generation. */
    bool completePair (int channel, Generation::Value seen, Generation::Value generation) noexcept;
    /** [any] Every pending pair counts as complete: a pair that waited for a peer which has gone would otherwise
        keep its channel from being written. */
    void completePendingPairs() noexcept;
    std::uint32_t gestureMask() const noexcept { return localGestureMask.load (std::memory_order_acquire); }

    /** [message] The peer generation the appliers last took into account for a slot. */
    Generation::Value lastSeenPeerGeneration (int journalSlot) const noexcept;
    void setLastSeenPeerGeneration (int journalSlot, Generation::Value generation) noexcept;
    /** [message] The peer has gone: no slot remembers a peer generation. */
    void forgetPeerGenerations() noexcept;

    // Generations of the peer [message]

    /** After every consistent read of the peer: raises the gain counter past the peer's gain generations and the
        trim counter past its trim generations, so that a generation taken afterwards is newer than any seen. */
    void observePeerGenerations (const PeerSnapshot& snapshot) noexcept;
    Generation::Value gainGenerationCounter() const noexcept { return gainCounter.load(); }
    static Generation::Value switchGenerationCounter() noexcept;

    // Message-thread operations of the drain and the appliers [message]

    void registerLocalChange (int journalSlot, std::int64_t timeMs, Generation::Value generation) override;
    void armUngroupEchoHold (bool isStereo, bool expectedUngroup) override;
    void setExpectedPeerValue (Param toggle, bool value) override;
    void setHoldState (BypassKind kind, bool value) override;
    void armRegroupHolds (bool stereo, bool midSide) override;
    void captureGainBaseline (bool stereo, bool midSide) override;
    void bumpStructureEpoch() override;
    void armRelinkHold();
    void onLocalRegroup (bool isStereo);
    void settlePendingPairs (std::int64_t wallClockMs);
    void initGainSlots();
    /** A connection starts clean: write generation, epoch, holds, expectations and every slot's times,
        generations and marks. Gain slots, pairs, counters and gestures survive. */
    void resetForConnect();

    LinkHolds& holds() noexcept { return linkHolds; }
    const LinkHolds& holds() const noexcept { return linkHolds; }

    /** The peer's gains last applied or captured, per channel: what counts as no change. */
    struct GainBaseline
    {
        std::array<float, numGainChannels> inputDb{};
        std::array<float, numGainChannels> outputDb{};
    };
    GainBaseline& gainBaseline() noexcept { return baseline; }

    /** [message] The valid peer snapshot, or null while none is held; the baseline capture reads it. */
    void setValidPeerSnapshot (const PeerSnapshot* snapshot) noexcept { validSnapshot = snapshot; }

    std::uint32_t structureEpoch() const noexcept { return epoch; }
    /** [message] Takes the structure-epoch-changed mark. */
    bool consumeStructureEpochChanged() noexcept { return std::exchange (epochChanged, false); }
    /** [message] Called on every structure epoch change, right where the structure changed: whatever was built on
        the structure before must hear of it before anything that follows the change is published. */
    void onStructureEpochChange (std::function<void()> listener) { structureListener = std::move (listener); }

    /** The next write republishes everything; the appliers re-apply every peer value. */
    std::atomic<bool> forceFullFlush{false};
    /** A forced apply held back by a local gesture this tick: the flush stays for the next. */
    std::atomic<bool> flushBlockedByGesture{false};
    /** A peer change held back only by a hold or the gain guard: flush once they end. */
    std::atomic<bool> flushAfterHold{false};

private:
    struct Slot
    {
        std::atomic<std::int64_t> lastLocalChangeMs{0};
        std::atomic<std::int64_t> intakeMicros{0};
        std::atomic<std::uint8_t> pendingWrite{0};
        std::atomic<Generation::Value> generation{0};
        Generation::Value lastSeenPeerGeneration = 0;
    };

    struct Gesture
    {
        std::atomic<std::uint32_t> depth{0};
        std::atomic<std::int64_t> startMs{0};
        std::atomic<std::int64_t> endMs{0};
    };

    struct PairCandidate
    {
        Generation::Value generation = 0;
        std::int64_t sinceMs = 0;
    };

    float currentValue (Param param) const noexcept;
    bool exists (Param param) const noexcept { return rawValues[static_cast<std::size_t> (param)] != nullptr; }
    Slot& slot (int journalSlot) noexcept { return slots[static_cast<std::size_t> (journalSlot)]; }
    const Slot& slot (int journalSlot) const noexcept { return slots[static_cast<std::size_t> (journalSlot)]; }
    void registerSideEffects (int journalSlot, std::int64_t timeMs);
    void onLocalChange (Param param, bool takeGenerationNow);
    void stampGainIntake (Param gain);
    void captureStageBaseline (int firstChannel);
    std::int64_t stampMs() const noexcept;

    juce::AudioProcessorValueTreeState& parameters;
    const LinkPresence& presence;
    const Clock& clock;
    std::array<std::atomic<float>*, numParams> rawValues{};

    std::array<Slot, numJournalSlots> slots;
    std::atomic<Generation::Value> writeGeneration{0};
    std::atomic<Generation::Value> gainCounter{0};
    std::array<std::atomic<std::uint64_t>, numGainSlots> gainSlots;
    std::array<std::atomic<Generation::Value>, numGainChannels> pairGenerations;
    std::array<std::atomic<Generation::Value>, numGainChannels> pairCompletions;
    std::array<PairCandidate, numGainChannels> pairCandidates;

    std::array<Gesture, gestureBits> gestures;
    std::atomic<std::uint32_t> localGestureMask{0};

    LinkHolds linkHolds;
    GainBaseline baseline;
    const PeerSnapshot* validSnapshot = nullptr;
    std::uint32_t epoch = 0;
    bool epochChanged = false;
    std::function<void()> structureListener;

    IpcEventChannel events;
};

}
