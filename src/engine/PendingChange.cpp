/*
 * Publishes a bulk change as one atomic word, so that id, flags and generation are compared and
 * removed together. Posting stores the token before it raises the presence flag; both ways of
 * taking swap the token to 0 and then settle that flag.
 */
#include "engine/PendingChange.h"

namespace Brennick
{
namespace
{
constexpr std::uint32_t generationMask = 0x3FFFFFFFu;
}

PendingChange::Token PendingChange::post (std::uint32_t id, std::uint32_t flags) noexcept
{
    std::uint32_t next = (generation.fetch_add (1, std::memory_order_acq_rel) + 1) & generationMask;
    if (next == 0)
        next = (generation.fetch_add (1, std::memory_order_acq_rel) + 1) & generationMask;
    // The generation is never 0, so id 0 with flags 0 still gives a nonzero token. Id 7, flags 1
    // and generation 1 make the upper word 5.
    const Token posted = (static_cast<Token> ((flags & 0xFFu) | (next << 2)) << 32) | id;
    lastId.store (id, std::memory_order_release);
    token.store (posted, std::memory_order_release);
    present.store (true, std::memory_order_release);
    return posted;
}

bool PendingChange::take (Token expected) noexcept
{
    // An empty slot holds 0, so an expected 0 would match it and count as a take.
    if (expected == 0 || ! token.compare_exchange_strong (expected, 0, std::memory_order_acq_rel))
        return false;
    settlePresence (expected);
    return true;
}

PendingChange::Token PendingChange::takeBarrierToken() noexcept
{
    Token seen = token.load (std::memory_order_acquire);
    if (seen != 0 && idOf (seen) == 0 && flagsOf (seen) == 0 && token.compare_exchange_strong (seen, 0))
    {
        settlePresence (seen);
        return 0;
    }
    return token.load (std::memory_order_acquire);
}

void PendingChange::settlePresence (Token taken) noexcept
{
    present.store (false, std::memory_order_release);
    // A post that landed between the swap and the store above must stay visible.
    const Token now = token.load (std::memory_order_acquire);
    if (now != 0 && now != taken)
        present.store (true, std::memory_order_release);
}

}
