#pragma once

#include "state/CoordinatorLink.h"

class IpcCoordinator;

namespace Brennick::State
{

/** The state coordinator's port to a real instance link: every operation goes to the link or to its journal of
    local changes, under the parameter that the ID names. IDs of no parameter do nothing and answer 0.
    [any] As `CoordinatorLink` says: what the link and its journal offer there is lock-free. */
class InstanceLink final : public CoordinatorLink
{
public:
    /** `link` must outlive this port. */
    explicit InstanceLink (IpcCoordinator& instanceLink) noexcept
        : link (instanceLink)
    {
    }

    bool hasSharedBlock() const noexcept override;
    std::uint8_t role() const noexcept override;
    Enums::ConnectionState connectionState() const noexcept override;
    std::int64_t timelinePosition() const noexcept override;
    std::uint32_t lastSeenPeerGeneration (int journalSlot) const noexcept override;
    std::uint32_t localGainGeneration (const juce::String& gainId) const noexcept override;

    std::uint32_t publishGainValue (const juce::String& id, float valueDb, bool linked) noexcept override;
    void publishLinkedGainValues (const juce::String& id, float valueDb, const juce::String& partnerId,
                                  float partnerValueDb, std::uint32_t generation) noexcept override;
    void acknowledgeGain (const juce::String& id, std::uint32_t generation) noexcept override;
    void holdGainValue (const juce::String& id, float valueDb) noexcept override;
    void onLocalParameterChanged (const juce::String& id) noexcept override;
    void onLocalParameterChangedNewGeneration (const juce::String& id) noexcept override;
    void noteLocalGesture (int exchangeIndex, bool begin) noexcept override;
    void publishTrimStateImmediate (const juce::String& id, float valueDb) noexcept override;
    void publishSwapChannels (bool on) noexcept override;
    void publishBypass (bool on) noexcept override;
    void publishStereoChainBypass (bool on) noexcept override;
    void publishMidSideChainBypass (bool on) noexcept override;
    void publishLaneChange (Param param, float linearGain, std::int64_t position) noexcept override;
    void publishBypassChange (BypassFlagKind kind, bool on, std::int64_t position) noexcept override;
    void forceFullFlush() noexcept override;

private:
    IpcCoordinator& link;
};

}
