#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace Brennick
{

/** Lets callbacks posted to the message thread outlive their owner safely: each enters before it touches the owner
    and leaves after; the owner closes the gate and waits until the last callback in flight has left. A closed gate
    refuses entry for good.
    [any] `enter` and `leave` are lock-free; `closeAndDrain` blocks, so never call it from inside a callback. */
class CallbackLifetimeGate
{
public:
    bool enter() noexcept;
    void leave() noexcept;
    void closeAndDrain() noexcept;
    bool isClosed() const noexcept { return count.load (std::memory_order_acquire) < 0; }

    /** Enters for its own lifetime; test it before use. */
    class Pass
    {
    public:
        explicit Pass (CallbackLifetimeGate& lifetimeGate) noexcept
            : gate (lifetimeGate)
            , entered (gate.enter())
        {
        }
        ~Pass()
        {
            if (entered)
                gate.leave();
        }
        explicit operator bool() const noexcept { return entered; }

        Pass (const Pass&) = delete;
        Pass& operator= (const Pass&) = delete;

    private:
        CallbackLifetimeGate& gate;
        const bool entered;
    };

private:
    static constexpr std::int32_t closedBit = std::numeric_limits<std::int32_t>::min();

    std::atomic<std::int32_t> count{0}; ///< callbacks in flight; bit 31 closed
    juce::WaitableEvent drained{true};
};

}
