#pragma once

#include <chrono>
#include <cstdint>

namespace Brennick
{

/** When a connect that failed (no mapping, or a block of another layout) is tried again: after `firstWait`, then
    twice as long after each further failure, never longer than `longestWait`. A success starts over.
    [message] A plain value of the link's control thread; times in milliseconds on the link's clock. */
class ConnectBackoff
{
public:
    static constexpr std::chrono::milliseconds firstWait{100};
    static constexpr std::chrono::milliseconds longestWait{10000};

    /** Returns whether this failure starts a new episode (the first since a success): only that one is logged. */
    bool failed (std::int64_t nowMs) noexcept;
    void succeeded() noexcept { *this = {}; }

    bool isFailing() const noexcept { return failures > 0; }
    bool isDue (std::int64_t nowMs) const noexcept { return isFailing() && nowMs >= nextAttemptMs; }
    std::int64_t nextAttemptAtMs() const noexcept { return nextAttemptMs; }

private:
    std::uint32_t failures = 0;
    std::int64_t waitMs = 0;
    std::int64_t nextAttemptMs = 0;
};

}
