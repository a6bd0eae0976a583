#pragma once

#include "parameters/ChangeContext.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

namespace Brennick::State
{

/** What became of one store request. */
enum class StoreDecision : std::uint8_t
{
    Stored = 0,
    Unchanged = 1, ///< absorbed as an echo or as an equal value; nothing written
    Rejected = 2,  ///< a host write to a parameter the plug-in owns
    Conflict = 3,  ///< a value from the linked instance that lost against a newer local store
};

/** Holds one parameter's value and decides, for every store its `setValue` requests, whether it lands.

    Three situations need a decision: a host replaying the plug-in's own changes from its undo history (absorbed
    against the echo record), the "EchoSuppress" mode in which the plug-in owns its guarded parameters (host writes
    outside page edits refused), and values from the linked instance (a peer write prepared before a newer local store
    loses). The mode is one byte shared by every gate of an instance.

    [any] Lock-free and allocation-free: every request is a handful of atomic operations, safe on the audio thread.
    Any number of threads may request stores and read at once. */
class HostUndoEchoPreStoreGate
{
public:
    /** The instance's mode, shared by its 25 gates: 0 "Standard", non-zero "EchoSuppress".
        [any] Read and written whole, without a lock. */
    struct SharedModeState
    {
        std::atomic<std::uint8_t> echoSuppress{0};

        void setEchoSuppress (bool on) noexcept { echoSuppress.store (on ? 1 : 0, std::memory_order_relaxed); }
        bool isEchoSuppress() const noexcept { return echoSuppress.load (std::memory_order_relaxed) != 0; }
    };

    static constexpr std::uint64_t localStoreFlag = std::uint64_t{1} << 63;
    static constexpr std::uint64_t echoArmedFlag = std::uint64_t{1} << 63;
    static constexpr std::uint64_t echoOffMessageThreadFlag = std::uint64_t{1} << 62;
    static constexpr std::uint32_t sequenceMask = 0x7FFFFFFFu;

    /** Two values are close when both are finite and at most this far apart. */
    static constexpr float closeness = 5e-4f;

    HostUndoEchoPreStoreGate (std::shared_ptr<SharedModeState> mode, bool guardHostWrites, bool trackEchoes) noexcept;
    virtual ~HostUndoEchoPreStoreGate();

    HostUndoEchoPreStoreGate (const HostUndoEchoPreStoreGate&) = delete;
    HostUndoEchoPreStoreGate& operator= (const HostUndoEchoPreStoreGate&) = delete;

    /** [any] Decides a store of `value` (real units, or a choice index as a float) made by the calling thread under
        `source`; `offMessageThread` says a message manager exists and this is not its thread. Reads the thread's
        page-edit depth and peer-store frame. */
    StoreDecision preStore (float value, ChangeSource source, bool offMessageThread) noexcept;

    std::uint64_t valueWord() const noexcept { return word.load(); }
    std::uint64_t acknowledgedWord() const noexcept { return acknowledged.load (std::memory_order_acquire); }
    std::uint64_t echoRecord() const noexcept { return echo.load (std::memory_order_acquire); }
    std::uint64_t localStoreCount() const noexcept { return localStores.load(); }
    std::uint64_t seenStoreCount() const noexcept { return seenStores.load (std::memory_order_acquire); }

    /** [any] State management marks a local store as seen at its parameter listener. Only the current word is
        acknowledged: a listener that runs late for an older store leaves the newer one's acknowledgement standing. */
    void acknowledge (std::uint64_t localWord) noexcept;

    /** [any] Raises the seen-store count to at least `count` (an atomic maximum). */
    void raiseSeenStoreCount (std::uint64_t count) noexcept;

    float storedValue() const noexcept { return valueOf (valueWord()); }
    bool guardsHostWrites() const noexcept { return guarding; }
    bool tracksEchoes() const noexcept { return tracking; }
    bool isEchoSuppressMode() const noexcept { return mode->isEchoSuppress(); }
    const std::shared_ptr<SharedModeState>& sharedModeState() const noexcept { return mode; }

    std::uint64_t suppressedStores() const noexcept { return suppressed.load (std::memory_order_relaxed); }
    std::uint64_t rejectedStores() const noexcept { return rejected.load (std::memory_order_relaxed); }
    std::uint64_t conflictingStores() const noexcept { return conflicts.load (std::memory_order_relaxed); }

    static float valueOf (std::uint64_t valueOrEchoWord) noexcept
    {
        return std::bit_cast<float> (static_cast<std::uint32_t> (valueOrEchoWord));
    }
    static std::uint32_t sequenceOf (std::uint64_t valueWord) noexcept
    {
        return static_cast<std::uint32_t> (valueWord >> 32) & sequenceMask;
    }
    static bool isLocalStore (std::uint64_t valueWord) noexcept { return (valueWord & localStoreFlag) != 0; }
    static bool areClose (float a, float b) noexcept;

protected:
    /** [message] The parameter's constructor seeds its default before anyone else can see the gate. */
    void seed (float defaultValue) noexcept;

private:
    StoreDecision storeFromPeer (float value) noexcept;
    StoreDecision storeLocally (float value, ChangeSource source, bool offMessageThread, bool inUiEdit) noexcept;
    bool absorbsEcho (float value, ChangeSource source, bool offMessageThread, bool inUiEdit) const noexcept;
    std::uint32_t drawSequence() noexcept;

    std::shared_ptr<SharedModeState> mode;
    const bool guarding;
    const bool tracking;

    std::atomic<std::uint64_t> word{0};
    std::atomic<std::uint64_t> acknowledged{0};
    std::atomic<std::uint64_t> echo{0};
    std::atomic<std::uint32_t> storeSequence{1};
    std::atomic<std::uint64_t> localStores{0};
    std::atomic<std::uint64_t> seenStores{0};

    std::atomic<std::uint64_t> suppressed{0};
    std::atomic<std::uint64_t> rejected{0};
    std::atomic<std::uint64_t> conflicts{0};
};

}
