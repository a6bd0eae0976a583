#pragma once

#include <cstdint>

namespace Brennick::State
{

/** The processor's change transactions, as a preset apply holds one so that the processor, its audio path and the
    peer see one coherent recall rather than 25 separate changes. A token carries the transaction id in its low 32
    bits and the transaction generation (odd while open) in its high 32 bits; 0 means refused.
    [message] Every call. */
class ChangeTransactions
{
public:
    virtual ~ChangeTransactions() = default;

    /** Opens a transaction, or 0 when another one or a commit holds the processor. */
    virtual std::uint64_t beginChangeTransaction() = 0;

    /** Ends the transaction without a recall. With `verifyValues` it ends cleanly when the synchronised values are
        back where they were when it opened; otherwise the processor holds its pair exchange for a while. False for
        a token that is no longer the open one. */
    virtual bool commitChangeTransaction (std::uint64_t token, bool verifyValues) = 0;

    /** Ends the transaction as one synchronised recall of the values now set. False for a stale token. */
    virtual bool commitRecallTransaction (std::uint64_t token) = 0;
};

}
