#pragma once

#include <atomic>
#include <cstdint>

namespace Brennick
{

/** The notice that a bulk change of the parameters (a restore, a preset, a paste, an undo) must be landed by the
    block path: one 64-bit token, id in bits 0-31, the flags' low byte in bits 32-33 upwards and a 30-bit generation
    above them, so that every post is told apart from the one before.
    [any] `post` from any thread that changes parameters; [audio] `take`. Lock-free; many posters, one taker. */
class PendingChange
{
public:
    using Token = std::uint64_t;

    /** Posts a new token and answers it. Generations wrap at 2^30 to 1, never 0. */
    Token post (std::uint32_t id, std::uint32_t flags) noexcept;

    /** Takes the token when it is still `expected`: false for 0 or when another has replaced it. */
    bool take (Token expected) noexcept;

    /** Takes the token only when its id and flags are 0; answers what is left behind. */
    Token takeBarrierToken() noexcept;

    Token current() const noexcept { return token.load (std::memory_order_acquire); }
    /** The id of the last post, kept after its token is taken: the instance's local recall key. */
    std::uint32_t lastPostedId() const noexcept { return lastId.load (std::memory_order_acquire); }
    bool isPresent() const noexcept { return present.load (std::memory_order_acquire); }

    static constexpr std::uint32_t idOf (Token t) noexcept { return static_cast<std::uint32_t> (t); }
    static constexpr std::uint32_t flagsOf (Token t) noexcept { return static_cast<std::uint32_t> (t >> 32) & 0x3u; }
    static constexpr std::uint32_t generationOf (Token t) noexcept { return static_cast<std::uint32_t> (t >> 34); }

private:
    void settlePresence (Token taken) noexcept;

    std::atomic<std::uint32_t> generation{0};
    std::atomic<Token> token{0};
    std::atomic<bool> present{false};
    std::atomic<std::uint32_t> lastId{0};
};

}
