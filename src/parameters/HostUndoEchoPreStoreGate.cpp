#include "parameters/HostUndoEchoPreStoreGate.h"

#include <cmath>

namespace Brennick::State
{

namespace
{
std::uint64_t floatBits (float value) noexcept
{
    return std::bit_cast<std::uint32_t> (value);
}

bool isHostEdit (ChangeSource source) noexcept
{
    return source == ChangeSource::User || source == ChangeSource::Automation;
}

void count (std::atomic<std::uint64_t>& counter) noexcept
{
    counter.fetch_add (1, std::memory_order_relaxed);
}
}

HostUndoEchoPreStoreGate::HostUndoEchoPreStoreGate (std::shared_ptr<SharedModeState> modeState, bool guard,
                                                    bool track) noexcept
    : mode (std::move (modeState))
    , guarding (guard)
    , tracking (track)
{
}

HostUndoEchoPreStoreGate::~HostUndoEchoPreStoreGate() = default;

void HostUndoEchoPreStoreGate::seed (float defaultValue) noexcept
{
    word.store (floatBits (defaultValue));
    if (tracking)
        echo.store (floatBits (defaultValue) | echoArmedFlag | echoOffMessageThreadFlag, std::memory_order_release);
}

bool HostUndoEchoPreStoreGate::areClose (float a, float b) noexcept
{
    return std::isfinite (a) && std::isfinite (b) && std::fabs (a - b) <= closeness;
}

void HostUndoEchoPreStoreGate::acknowledge (std::uint64_t localWord) noexcept
{
    // A newer store's listener may acknowledge between our look at the word and our write; the exchange then fails
    // and the word, no longer ours, stops the loop.
    auto seen = acknowledged.load (std::memory_order_acquire);
    while (seen != localWord && word.load() == localWord)
        if (acknowledged.compare_exchange_weak (seen, localWord, std::memory_order_acq_rel))
            return;
}

void HostUndoEchoPreStoreGate::raiseSeenStoreCount (std::uint64_t target) noexcept
{
    auto seen = seenStores.load (std::memory_order_relaxed);
    while (seen < target && ! seenStores.compare_exchange_weak (seen, target, std::memory_order_acq_rel))
    {
    }
}

std::uint32_t HostUndoEchoPreStoreGate::drawSequence() noexcept
{
    // 31 bits that wrap; 0 is kept for the seeded default.
    for (;;)
        if (const auto sequence = storeSequence.fetch_add (1) & sequenceMask; sequence != 0)
            return sequence;
}

StoreDecision HostUndoEchoPreStoreGate::preStore (float value, ChangeSource source, bool offMessageThread) noexcept
{
    if (source == ChangeSource::IPC)
        return storeFromPeer (value);

    const bool inUiEdit = isInUiEdit();
    const auto before = word.load();

    if (absorbsEcho (value, source, offMessageThread, inUiEdit))
    {
        count (suppressed);
        return StoreDecision::Unchanged;
    }

    // In EchoSuppress mode the plug-in owns its guarded parameters: only the page and its own writers move them.
    if (guarding && mode->isEchoSuppress() && ! isProgrammaticSource (source) && ! inUiEdit)
    {
        if (areClose (valueOf (before), value))
        {
            count (suppressed);
            return StoreDecision::Unchanged;
        }
        count (rejected);
        return StoreDecision::Rejected;
    }

    return storeLocally (value, source, offMessageThread, inUiEdit);
}

bool HostUndoEchoPreStoreGate::absorbsEcho (float value, ChangeSource source, bool offMessageThread,
                                            bool inUiEdit) const noexcept
{
    if (! tracking || inUiEdit || ! isHostEdit (source))
        return false;

    const auto record = echo.load (std::memory_order_acquire);
    if ((record & echoArmedFlag) == 0 || ! areClose (valueOf (record), value))
        return false;

    // A repeat that arrives the way the recorded store did (both off the message thread) is the host's echo of it.
    const bool bothOffMessageThread = offMessageThread && (record & echoOffMessageThreadFlag) != 0;
    return mode->isEchoSuppress() || bothOffMessageThread;
}

StoreDecision HostUndoEchoPreStoreGate::storeLocally (float value, ChangeSource source, bool offMessageThread,
                                                      bool inUiEdit) noexcept
{
    // The count rises before the word changes, so a peer write prepared earlier fails at one check or the other.
    localStores.fetch_add (1);
    const std::uint64_t sequence = drawSequence() | 0x80000000u;
    word.exchange ((sequence << 32) | floatBits (value));

    if (tracking)
    {
        if (inUiEdit || isHostEdit (source))
        {
            const auto offThread = (offMessageThread && ! inUiEdit) ? echoOffMessageThreadFlag : 0;
            echo.store (floatBits (value) | echoArmedFlag | offThread, std::memory_order_release);
        }
        else
        {
            echo.store (0, std::memory_order_release);
        }
    }
    return StoreDecision::Stored;
}

StoreDecision HostUndoEchoPreStoreGate::storeFromPeer (float value) noexcept
{
    auto before = word.load();
    auto* frame = currentChangeContext().peerStoreFrame;
    const bool framed = frame != nullptr && frame->gate == this;

    if (framed && (frame->expectedStoreCount != localStores.load() || frame->expectedWord != before))
    {
        count (conflicts);
        return StoreDecision::Conflict;
    }

    const std::uint64_t sequence = drawSequence();
    const auto stored = (sequence << 32) | floatBits (value);
    if (word.compare_exchange_strong (before, stored))
    {
        // The host's next write of what it stored before is a real change now, not an echo.
        if (tracking)
            echo.store (0, std::memory_order_release);
        if (framed)
        {
            frame->accepted = true;
            frame->storedWord = stored;
        }
        return StoreDecision::Stored;
    }

    if (framed)
    {
        frame->accepted = false;
        frame->storedWord = 0;
    }
    count (conflicts);
    return StoreDecision::Conflict;
}

}
