#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Brennick::Platform
{
/** Two deliveries of Space this close together are one press that several editors saw. */
constexpr std::uint64_t spaceClaimWindowMs = 120;

/** How long a claim waits for another process that is looking at the record. */
constexpr std::uint64_t spaceClaimWaitMs = 100;

/** [any] The rule on the record: grants (and stores `nowMs`) unless the last grant lies at most the claim window
    back. `lastGrantMs` 0 means no grant yet. */
bool grantSpaceClaim (std::uint64_t& lastGrantMs, std::uint64_t nowMs);

/** [any] The clock the claim record is kept in, one for all processes of the machine, in milliseconds. */
std::uint64_t spaceClaimClockMs();

/** The record of the last granted Space, shared by every editor of every process of this user's session, so that
    one press of Space that several editors each try to deliver reaches the host once. A process that dies while
    it looks at the record does not block the others. [message] All operations. */
class SpaceClaim
{
public:
    /** The record every editor shares. */
    static SpaceClaim& shared();

    /** `name` picks a record of its own (the default one is "brnnck-host-space-claim-v1"). */
    explicit SpaceClaim (const std::string& name);
    ~SpaceClaim();
    SpaceClaim (const SpaceClaim&) = delete;
    SpaceClaim& operator= (const SpaceClaim&) = delete;

    /** True when this editor may deliver Space now; refused when another delivery was granted within the window
        or the record stayed taken longer than the wait. */
    bool claim (std::uint64_t nowMs);

    /** Takes the record's lock and keeps it until the process ends, as a process that dies while it holds the
        record would. */
    bool holdUntilExit();

    class Record;

private:
    std::unique_ptr<Record> record;
};

/** [message] `SpaceClaim::shared().claim (spaceClaimClockMs())`. */
bool claimGlobalSpace();
}
