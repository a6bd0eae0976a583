#pragma once

#include "link/ConnectionState.h"
#include "link/realtime/DueBypassChange.h"
#include "parameters/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Brennick::State
{

/** What the state coordinator asks of the instance link. The processor hands it the link of its instance; the
    operations keep the link's names. Generations are the link's 32-bit counters, 0 meaning none.
    [any] unless marked: plain reads and lock-free publications, safe on the audio thread. */
class CoordinatorLink
{
public:
    virtual ~CoordinatorLink() = default;

    virtual bool hasSharedBlock() const noexcept = 0;
    /** 0 unassigned, 1 in, 2 out. */
    virtual std::uint8_t role() const noexcept = 0;
    virtual Enums::ConnectionState connectionState() const noexcept = 0;
    /** The position on the pair's shared timeline, in samples. */
    virtual std::int64_t timelinePosition() const noexcept = 0;
    /** The peer generation last taken into account for a journal slot. */
    virtual std::uint32_t lastSeenPeerGeneration (int journalSlot) const noexcept = 0;
    /** The generation of the gain's local slot value (the high half of its slot word). */
    virtual std::uint32_t localGainGeneration (const juce::String& gainId) const noexcept = 0;

    virtual std::uint32_t publishGainValue (const juce::String& id, float valueDb, bool linked) noexcept = 0;
    virtual void publishLinkedGainValues (const juce::String& id, float valueDb, const juce::String& partnerId,
                                          float partnerValueDb, std::uint32_t generation) noexcept = 0;
    virtual void acknowledgeGain (const juce::String& id, std::uint32_t generation) noexcept = 0;
    /** A gain set without being published: the link offers the value it now holds, under its old generation. */
    virtual void holdGainValue (const juce::String& id, float valueDb) noexcept = 0;
    virtual void onLocalParameterChanged (const juce::String& id) noexcept = 0;
    virtual void onLocalParameterChangedNewGeneration (const juce::String& id) noexcept = 0;
    virtual void noteLocalGesture (int exchangeIndex, bool begin) noexcept = 0;
    virtual void publishTrimStateImmediate (const juce::String& id, float valueDb) noexcept = 0;
    virtual void publishSwapChannels (bool on) noexcept = 0;
    virtual void publishBypass (bool on) noexcept = 0;
    virtual void publishStereoChainBypass (bool on) noexcept = 0;
    virtual void publishMidSideChainBypass (bool on) noexcept = 0;
    /** A gain or trim changed here: its lane lands `linearGain` on both ends, one lead after `position`. */
    virtual void publishLaneChange (Param param, float linearGain, std::int64_t position) noexcept = 0;
    /** A bypass switch change that lands on the pair's shared timeline at `position` plus the link's lead
        (negative: the present position). */
    virtual void publishBypassChange (BypassFlagKind kind, bool on, std::int64_t position) noexcept = 0;
    /** The next tick rewrites this instance's whole state area. */
    virtual void forceFullFlush() noexcept = 0;
};

}
