#pragma once

#include "link/LinkRole.h"
#include "plugin/SavedProcessorState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <mutex>

class IpcCoordinator;

namespace Brennick
{

/** What the group membership reaches of its instance. [message, or a host thread that restores or prepares] Every
    call, under the group lock. */
class GroupMembershipHooks
{
public:
    virtual ~GroupMembershipHooks() = default;

    /** The link to the peer instance; null before it is built and once it is gone. */
    virtual IpcCoordinator* link() = 0;
    /** Joining or leaving a group starts the pair over. */
    virtual void resetLink() = 0;
    /** A first join: every out gain takes minus its in gain, and the link holds the values so set. */
    virtual void mirrorOutGains() = 0;
    /** The mirror rule measures the next move of a gain from the gains as they now stand. */
    virtual void snapshotGains() = 0;
};

/** The group the instance plays in (1-26, "A"-"Z", or none) and the role it prefers, kept in step with the link and
    with the state tree's "ipcGroup". The group lock guards the group number, the automatic-join switch and the group
    text; a save or a restore holds it too, and the tick only takes it when it is free. */
class GroupMembership
{
public:
    GroupMembership (juce::AudioProcessorValueTreeState& parameterState, juce::AudioProcessor::WrapperType wrapper,
                     GroupMembershipHooks& instance) noexcept
        : parameters (parameterState)
        , host (wrapper)
        , hooks (instance)
    {
    }

    /** [any] The group lock. */
    std::mutex& mutex() const noexcept { return groupMutex; }
    /** The preference as the saved state carries it. [any] its preferred role; [message] its text. */
    GroupPreference& preference() noexcept { return groupPreference; }
    const GroupPreference& preference() const noexcept { return groupPreference; }

    /** [message] The tick, when the group lock is free: the tree's "ipcGroup" leads. A changed text is joined;
        otherwise a failed connect is retried once its back-off has passed, the automatic join gets its chance, and
        the role the link holds becomes the role the state saves. */
    void syncWithTree();
    /** [a host thread that prepares] The standalone application always plays in group "A"; a plug-in instance
        without a group may join one. Takes the group lock. */
    void joinOnPrepare();

    /** [message, or a host thread that restores] Joins group 1-26, or leaves the group with 0 (which also stops the
        automatic join). A first join relinks the out gains to the in gains unless `skipRelink` (a restored state).
        Keeps the group number, the group text and the tree's "ipcGroup" in step. Takes the group lock. */
    void apply (std::uint8_t group, bool skipRelink);
    /** As `apply`, for a caller that holds the group lock. */
    void applyLocked (std::uint8_t group, bool skipRelink);

    /** [any] The group text the saved state keeps: "A"-"Z", or empty. */
    juce::String text() const;
    /** [any] Sets the group text a save writes, without joining it; `apply (parseIpcGroup (text), true)` then joins
        it. */
    void setText (const juce::String& text);
    /** [any] The group joined, 0 none. */
    std::uint8_t number() const;

    /** [any] The role the saved state keeps as "ipcRole": the role the link holds, else the preferred one. */
    LinkRole preferredRole() const noexcept;
    /** [any] The role a restored state asks for; every later connect prefers it. */
    void setPreferredRole (LinkRole role) noexcept;

    /** [message] The instance runs as the standalone application. */
    bool isStandaloneApplication() const;

private:
    void autoJoinLocked();
    void adoptJoinedGroup();
    void holdPeerGainsAfterFirstJoin();
    juce::String groupProperty (const juce::String& fallback) const;
    void writeGroupProperty();

    juce::AudioProcessorValueTreeState& parameters;
    const juce::AudioProcessor::WrapperType host;
    GroupMembershipHooks& hooks;

    mutable std::mutex groupMutex;
    GroupPreference groupPreference;
    std::uint8_t groupNumber = 0;
    /** Group 0 was chosen: the automatic join stays off. */
    bool explicitNone = false;
};

}
