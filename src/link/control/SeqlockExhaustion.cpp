/*
 * Reduces repeated failures on the main sequence word to one log line per episode, with one bit
 * per user in two atomic masks. The call that first sets a user's bit in `failing` reports it, and
 * a success clears the bit. Reports from other threads wait in `unwritten` until `flush` writes
 * them.
 */
#include "link/control/SeqlockExhaustion.h"

#include "support/SupportLog.h"

namespace Brennick
{

const char* seqlockTag (SeqlockUser user) noexcept
{
    switch (user)
    {
    case SeqlockUser::writeLocalState:
        return "writeLocalState.writer";
    case SeqlockUser::readRemoteSnapshot:
        return "readRemoteSnapshot";
    case SeqlockUser::publishPresetState:
        return "publishPresetState.writer";
    case SeqlockUser::applyRemotePresetState:
        return "applyRemotePresetState.writer";
    case SeqlockUser::publishTrimStateImmediate:
        return "publishTrimStateImmediate.writer";
    case SeqlockUser::writeAbState:
        return "writeAbState.writer";
    case SeqlockUser::readAbState:
        return "readAbState";
    case SeqlockUser::count:
        break;
    }
    return "";
}

void SeqlockExhaustionLog::exhausted (SeqlockUser user, bool onControlThread)
{
    // `fetch_or` returns the mask as it was, so of several threads that fail at once for one user
    // a single one goes on. `publishPresetState` has value 2 and bit 4; if `failing` already holds
    // 4, the call ends here.
    const auto bit = bitOf (user);
    if ((failing.fetch_or (bit, std::memory_order_acq_rel) & bit) != 0)
        return;
    if (onControlThread)
        write (user);
    else
        unwritten.fetch_or (bit, std::memory_order_acq_rel);
}

void SeqlockExhaustionLog::succeeded (SeqlockUser user) noexcept
{
    // `unwritten` is left alone, so a failure marked earlier is still logged after the user has
    // recovered.
    failing.fetch_and (~bitOf (user), std::memory_order_acq_rel);
}

void SeqlockExhaustionLog::flush()
{
    // Taking and clearing the marks in one step keeps a mark that arrives during the loop for the
    // next flush.
    const auto bits = unwritten.exchange (0, std::memory_order_acq_rel);
    for (unsigned index = 0; index < static_cast<unsigned> (SeqlockUser::count); ++index)
        if ((bits & (1u << index)) != 0)
            write (static_cast<SeqlockUser> (index));
}

void SeqlockExhaustionLog::reset() noexcept
{
    failing.store (0, std::memory_order_release);
    unwritten.store (0, std::memory_order_release);
}

void SeqlockExhaustionLog::write (SeqlockUser user)
{
    if (user == SeqlockUser::readAbState)
    {
        logSupportLineFromAnyThread ("IPC A/B seqlock read exhausted 32 retries; keeping previous A/B state");
        return;
    }
    logSupportLineFromAnyThread (juce::String ("IPC seqlock read exhausted in ") + seqlockTag (user) +
                                 "; using last-known-good state");
}

}
