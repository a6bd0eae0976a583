#include "engine/SharedBarrier.h"

#include "support/EnvToggles.h"

#include <algorithm>

namespace Brennick
{
namespace
{
constexpr std::uint32_t recallTokenFlags = 1;

/** Blocks in a row without a landing after which a recall has none left, as a lane change that has not landed
    within eight blocks of its landing is dropped. */
constexpr int blocksUntilLandingLost = 8;

bool reachedBy (std::optional<std::int64_t> landing, std::int64_t position, std::int64_t length) noexcept
{
    return ! landing || *landing == StagedRecalls::anyTime || (*landing >= 0 && *landing < position + length);
}
}

bool SharedBarrier::commitSharedBarrier (const BarrierQuestion& question, StagedRecalls& landings) noexcept
{
    const auto g = question.generation;
    if (g == 0 || ! question.linked)
        return false;

    // Without the shared barrier switch a recall this instance has landed already is not held again.
    if (! EnvToggles::t301Sharedbarrier() && g == question.lastLanded)
    {
        disarm (g);
        return false;
    }

    const bool recallToken = PendingChange::idOf (question.pendingToken) == g &&
                             PendingChange::flagsOf (question.pendingToken) == recallTokenFlags;
    const auto landing = landings.recallLanding (g);
    if (landingLost (g, landing))
    {
        giveUp (g);
        return false;
    }
    if (question.commitNow)
        return commitWhenReady (question, landings, landing, recallToken);
    return armAndHold (question, landings, landing, recallToken);
}

bool SharedBarrier::commitWhenReady (const BarrierQuestion& question, StagedRecalls& landings,
                                     std::optional<std::int64_t> landing, bool recallToken) noexcept
{
    const auto g = question.generation;
    const std::int64_t length = std::max (1, question.numSamples);
    const auto armedNow = armed.load (std::memory_order_acquire);
    const bool ready = armedNow == g || (recallToken && EnvToggles::t245Symarm() && landing == StagedRecalls::anyTime);
    if (ready)
    {
        if (! landing)
            return true;
        const bool parkedHere = parked == g && landing == StagedRecalls::anyTime;
        if (reachedBy (landing, question.position, length) && (recallToken || parkedHere))
        {
            const auto at = question.position + landings.laneLeadSamples();
            if (reland (g, at, landing, landings))
            {
                parked = 0;
                if (onRelanded != nullptr)
                    onRelanded (onRelandedContext, g);
            }
        }
        if (reachedBy (landings.recallLanding (g), question.position, length))
            return true;
    }
    else if (armedNow != 0)
        lastConflict = {true, armedNow, g};

    disarm (armedNow);
    return false;
}

bool SharedBarrier::armAndHold (const BarrierQuestion& question, StagedRecalls& landings,
                                std::optional<std::int64_t> landing, bool recallToken) noexcept
{
    const auto g = question.generation;
    const std::int64_t length = std::max (1, question.numSamples);
    const bool holdsIt = recallToken || armed.load (std::memory_order_acquire) == g || ! landing ||
                         *landing == StagedRecalls::anyTime || *landing >= question.position - length;
    if (! holdsIt)
        return false;

    armed.store (g, std::memory_order_release);
    if (landing && *landing >= 0 && reland (g, StagedRecalls::anyTime, landing, landings))
        relanded = parked = g;
    return true;
}

/** A landing that cannot be read for a block or two is a writer inside the recall's slots. One that stays away is
    gone for good: a recall left on a timeline the transport has left (a seek or loop back, a stopped transport that
    ran on) has its slots overwritten one by one as stray ones, and no slot of it can land the whole recall again. */
bool SharedBarrier::landingLost (std::uint32_t generation, std::optional<std::int64_t> landing) noexcept
{
    if (landing)
    {
        withoutLanding = {};
        return false;
    }
    if (withoutLanding.generation != generation)
        withoutLanding = {generation, 0};
    withoutLanding.blocks = std::min (withoutLanding.blocks + 1, blocksUntilLandingLost);
    return withoutLanding.blocks >= blocksUntilLandingLost;
}

/** Held or committed for good, the recall would keep every later lane change from landing: the barrier lets it go
    and the block takes the lane changes as they come. */
void SharedBarrier::giveUp (std::uint32_t generation) noexcept
{
    if (parked == generation)
        parked = 0;
    disarm (generation);
}

/** The instance's own recall moves locally; the pair's staged one through the block. */
bool SharedBarrier::reland (std::uint32_t generation, std::int64_t position, std::optional<std::int64_t> landing,
                            StagedRecalls& landings) noexcept
{
    ++relands;
    if (generation == landings.localRecallGeneration())
        return landings.relandLocal (generation, position);
    const bool shared = landings.blockMapped() && (generation == landings.armedRecallGeneration() ||
                                                   (EnvToggles::t245Symarm() && landing == StagedRecalls::anyTime));
    return shared && landings.relandShared (generation, position);
}

void SharedBarrier::disarm (std::uint32_t generation) noexcept
{
    if (generation != 0)
        armed.compare_exchange_strong (generation, 0, std::memory_order_acq_rel);
}

}
