#pragma once

#include "link/control/LinkPresence.h"
#include "link/control/LocalChangeJournal.h"
#include "link/control/PeerSnapshot.h"
#include "parameters/ParameterHandles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

namespace Brennick
{

/** Keeps the pair's switches, trims and change gestures in step with the peer's, once per tick with a valid
    snapshot, under change source IPC.

    Switches carry no generations: a peer value is taken when it differs from the one last applied, unless this side
    changed the switch within its recent-edit window or still expects the peer to show a value it published. Trims
    carry generations, compared unsigned. Every write here marks the slot pending, so the writer republishes it.
    Mirrored gestures open and close only when the peer's really do, so the host always sees them balanced, and
    they are never taken for this side's own. [message] Every function. */
class PeerFlagsApplier
{
public:
    static constexpr std::int64_t gestureGraceMs = 100;
    /** The ticks that two settled ends may show different groupings of a stage before role 1 takes role 2's: well
        past an ungroup echo hold and the retry after it, so that the peer has long had its say. */
    static constexpr std::uint32_t groupingsApartTicks = 3 * LinkHolds::ungroupEchoTicks;

    PeerFlagsApplier (juce::AudioProcessorValueTreeState& parameters, LocalChangeJournal& journal,
                      const LinkPresence& presence);

    /** Opens and closes mirrored gestures so that exactly those the peer's mask names are open. */
    void applyPeerGestureMask (std::uint32_t peerMask, bool stereoGrouped, bool midSideGrouped);
    /** Ends every mirrored gesture still open: the peer has gone or is no longer usable. The host hears a gesture
        only on the message thread, so elsewhere (a host's thread that connects or leaves) the release waits for
        `releaseDeferredGestures`. */
    void releaseMirroredGestures();
    /** [message] Performs a release that was asked for on another thread. */
    void releaseDeferredGestures();
    /** Ends the mirrored gestures and forgets every value applied and seen: a connection starts clean. */
    void reset();
    /** Brackets a tick, opened before the tick drains the journal's channel: a local store that lands later has not
        been registered when the appliers decide, so none of their switch writes may overwrite it. */
    void beginTick();
    void endTick() noexcept { storesAtTickStart.fill (std::nullopt); }
    void applyPeerFlags (const PeerSnapshot& snapshot);
    void setSwitchFromPeer (Param toggle, bool on);
    void mergeLinksAfterRegroup (bool isStereo);
    void applyPeerTrim (Param trim, float peerValueDb, Generation::Value peerGeneration, float& lastSeenDb);

    std::uint32_t lastAppliedPeerGestureMask() const noexcept { return appliedGestureMask; }

    /** Set by the snapshot reader when the peer's liveness first turns Connected or Recovering; `awaitingChange`
        stays until its heartbeats move. */
    struct Arrival
    {
        bool peerAppeared = false;
        bool awaitingChange = false;
    };
    Arrival arrival;

    /** The values last applied from the peer; zero at construction, so a first snapshot applies what is on. */
    struct Applied
    {
        bool stereoLink = false, midSideLink = false, remStereoLink = false, remMidSideLink = false;
        bool swapChannels = false, bypass = false, bypassStereoChain = false, bypassMidSideChain = false;
        std::uint8_t ungroupBits = 0;
    };
    const Applied& applied() const noexcept { return last; }

    /** The tick's last-seen peer trims, `trim` then `remTrim`. */
    std::array<float, 2> lastSeenTrimDb{};

private:
    void runUngroupEchoHolds (std::int64_t nowMs);
    void requestEchoHoldsForArrival (std::uint8_t peerBits);
    void applyUngroupBits (std::uint8_t peerBits);
    void holdGainsAfterRegroup();
    void settleGroupingsApart (std::uint8_t peerBits);
    void applyLink (bool ungrouped, bool peerLink, bool peerRemLink, Param link, Param remLink, bool& lastLink,
                    bool& lastRemLink, LinkHolds::Expectation& expectation);
    void applySharedSwitch (bool peerOn, Param toggle, std::optional<Param> twin, bool& lastApplied,
                            LinkHolds::Expectation& expectation, std::uint32_t& apart);
    bool isOverwritten (bool peerOn, Param toggle, const LinkHolds::Expectation& expectation) const;
    void putBackStaleTwin (bool peerOn, Param toggle, Param twin, const LinkHolds::Expectation& expectation);
    bool showsOldNews (Param param, bool peerOn, bool lastApplied) const;
    void mirrorGesture (Param param, bool open);
    bool isOn (Param param) const;
    juce::RangedAudioParameter* parameterOf (Param param) const;

    juce::AudioProcessorValueTreeState& parameters;
    const ParameterHandles handles;
    LocalChangeJournal& journal;
    const LinkPresence& presence;
    Applied last;
    /** The stages whose moved peer bit an ungroup echo hold kept from the local switch. The bit was the peer's own
        write, not an echo, when the peer still shows it after the hold has ended and it has caught up with this
        side's writes; it is taken then, so that the two ends never settle on different groupings. */
    std::uint8_t heldUngroupBits = 0;
    /** Per stage (stereo, mid-side): the grouping this side showed at the last tick, the write generation that
        carried it to the peer (taken the tick after it changed, once a local edit of it is registered), and the
        ticks the two ends have shown different groupings since the peer saw that write. */
    struct ShownGrouping
    {
        std::optional<bool> ungrouped;
        std::optional<Generation::Value> writtenAt;
        std::uint32_t ticksApart = 0;
    };
    std::array<ShownGrouping, 2> shownGroupings{};
    /** Per shared switch (swap, bypass and the two chain bypasses), the ticks this side has shown another value than
        the shared byte that its peer overwrote. */
    std::array<std::uint32_t, 4> ticksApart{};
    std::uint32_t appliedGestureMask = 0;
    std::uint32_t currentPeerGestureMask = 0;
    std::array<bool, numParams> mirroredOpen{};
    std::array<std::optional<std::uint64_t>, numParams> storesAtTickStart{};
    std::atomic<bool> releaseDeferred{false};
};

}
