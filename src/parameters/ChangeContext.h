#pragma once

#include <cstdint>
#include <string_view>

/** The reason of a parameter write, and the small per-thread record that carries it.

    A writer does not pass the reason along: it sets it on its own thread just before it writes and restores it right
    after. Everything that observes the write synchronously on that thread (store gates, the coordinator, the echo
    policy, the bridge's listener, the instance link) reads it from here.
    [any] Every function works on the calling thread's own record: no locks, no atomics, never blocks. */
namespace Brennick::State
{

class HostUndoEchoPreStoreGate;

/** One unsigned byte. Values 7..255 never occur; every reader treats them as not programmatic. */
enum class ChangeSource : std::uint8_t
{
    User = 0,           ///< host automation, host undo/redo, editor and page edits: every thread's default
    IPC = 1,            ///< a value from the linked instance, a mirrored partner, the relinking of the gain pairs
    AbLoad = 2,         ///< recalling an A/B slot
    PresetLoad = 3,     ///< applying a preset, restoring the host's saved state
    UndoReplay = 4,     ///< the history's own undo or redo
    Automation = 5,     ///< the link merge when an ungroup switch is turned off
    EchoSuppressed = 6, ///< putting a parameter back after a host-undo echo
};

/** A conditional write from the linked instance, in progress on this thread. Lives on the stack of
    `setParameterFromPeer`; frames nest through `previous`. `accepted` and `storedWord` are written only by `gate`. */
struct PeerStoreFrame
{
    const HostUndoEchoPreStoreGate* gate = nullptr;
    std::int32_t generation = 0; ///< the link generation of the value, 0 when the caller has none
    std::uint64_t expectedStoreCount = 0;
    std::uint64_t expectedWord = 0;
    std::uint64_t storedWord = 0;
    float requestedValue = 0.0f; ///< normalised, 0..1
    bool countsAsLocalEdit = false;
    bool accepted = false;
    PeerStoreFrame* previous = nullptr;
};

/** One per thread, all zero when the thread starts, never freed. */
struct ChangeContext
{
    ChangeSource source = ChangeSource::User;
    bool mirroringPartner = false;
    bool reconcilingReplay = false;
    bool forwardingGesture = false;
    /** The link is writing the peer's gains. A write that its listeners hear may still lose to a host store that
        lands before it returns, so the link itself names the values it took, once a channel's writes are over. */
    bool takingPeerGains = false;
    PeerStoreFrame* peerStoreFrame = nullptr;
    std::int32_t uiEditDepth = 0; ///< never below 0
    std::int32_t bridgeRequestSource = 0;
};

/** [any] The calling thread's record. */
ChangeContext& currentChangeContext() noexcept;

/** [any] Sets this thread's source and answers the previous one, which the caller keeps for `restoreChangeSource`. */
inline ChangeSource setCurrentChangeSource (ChangeSource source) noexcept
{
    auto& context = currentChangeContext();
    const auto previous = context.source;
    context.source = source;
    return previous;
}

inline void restoreChangeSource (ChangeSource saved) noexcept
{
    currentChangeContext().source = saved;
}

inline ChangeSource currentChangeSource() noexcept
{
    return currentChangeContext().source;
}

/** Sets a source for its own lifetime and puts the previous one back, also when the write throws. */
class ScopedChangeSource
{
public:
    explicit ScopedChangeSource (ChangeSource source) noexcept
        : saved (setCurrentChangeSource (source))
    {
    }
    ~ScopedChangeSource() { restoreChangeSource (saved); }

    ScopedChangeSource (const ScopedChangeSource&) = delete;
    ScopedChangeSource& operator= (const ScopedChangeSource&) = delete;

private:
    ChangeSource saved;
};

/** Sets one of the context's flags for its own lifetime and puts the previous value back. */
class ScopedContextFlag
{
public:
    ScopedContextFlag (bool ChangeContext::*field, bool value) noexcept
        : flag (currentChangeContext().*field)
        , saved (flag)
    {
        flag = value;
    }
    ~ScopedContextFlag() { flag = saved; }

    ScopedContextFlag (const ScopedContextFlag&) = delete;
    ScopedContextFlag& operator= (const ScopedContextFlag&) = delete;

private:
    bool& flag;
    bool saved;
};

/** True for IPC, AbLoad, PresetLoad, UndoReplay and EchoSuppressed; false for User, Automation and unknown bytes. */
constexpr bool isProgrammaticSource (ChangeSource source) noexcept
{
    switch (source)
    {
    case ChangeSource::IPC:
    case ChangeSource::AbLoad:
    case ChangeSource::PresetLoad:
    case ChangeSource::UndoReplay:
    case ChangeSource::EchoSuppressed:
        return true;
    default:
        return false;
    }
}

namespace detail
{
constexpr std::string_view changeSourceName (ChangeSource source, std::string_view unknown) noexcept
{
    switch (source)
    {
    case ChangeSource::User:
        return "User";
    case ChangeSource::IPC:
        return "IPC";
    case ChangeSource::AbLoad:
        return "AbLoad";
    case ChangeSource::PresetLoad:
        return "PresetLoad";
    case ChangeSource::UndoReplay:
        return "UndoReplay";
    case ChangeSource::Automation:
        return "Automation";
    case ChangeSource::EchoSuppressed:
        return "EchoSuppressed";
    }
    return unknown;
}
}

/** The source's name for logs and traces; "Unknown" for a byte outside the table. */
constexpr std::string_view getChangeSourceName (ChangeSource source) noexcept
{
    return detail::changeSourceName (source, "Unknown");
}

/** The same names, with "unknown" for a byte outside the table. */
constexpr std::string_view describeChangeSource (ChangeSource source) noexcept
{
    return detail::changeSourceName (source, "unknown");
}

/** Page edits this thread is inside. */
inline void enterUiEdit() noexcept
{
    ++currentChangeContext().uiEditDepth;
}

/** Answers the new depth; stays at 0 when called outside any edit. */
inline std::int32_t leaveUiEdit() noexcept
{
    auto& depth = currentChangeContext().uiEditDepth;
    if (depth > 0)
        --depth;
    return depth;
}

inline bool isInUiEdit() noexcept
{
    return currentChangeContext().uiEditDepth > 0;
}

/** Holds one page edit open for its own lifetime. */
class ScopedUiEdit
{
public:
    ScopedUiEdit() noexcept { enterUiEdit(); }
    ~ScopedUiEdit() { leaveUiEdit(); }

    ScopedUiEdit (const ScopedUiEdit&) = delete;
    ScopedUiEdit& operator= (const ScopedUiEdit&) = delete;
};

}
