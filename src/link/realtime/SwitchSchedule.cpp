/*
 * Moves a switch schedule between its plain struct and the atomic parameter part, and computes the
 * checksum that ties it to one pairing. SyncedSwitches puts that checksum into each schedule it
 * makes and recomputes it under its own pairing before it accepts one.
 */
#include "link/realtime/SwitchSchedule.h"

#include "support/Checksum.h"

namespace Brennick
{

// Both instances must add the same fields in the same order to get equal sums. The acknowledged
// and committed fields stay out, so a schedule can be acknowledged and committed without a new
// checksum; `end` and `window` are out too, and SyncedSwitches::isValid checks them separately.
std::uint32_t scheduleChecksum (const SwitchSchedule& schedule, const SchedulePairing& pairing) noexcept
{
    return Fnv1a{}
        .add (schedule.schedulingRole)
        .add (schedule.generation)
        .add (schedule.index)
        .add (schedule.value)
        .add (pairing.pairingId)
        .add (pairing.topologyEpoch)
        .add (pairing.layoutSignature)
        .add (schedule.start)
        .stored();
}

SwitchSchedule loadSwitchSchedule (const BlockParams& params) noexcept
{
    // Relaxed loads set no order among the fields, so only the caller's check of the sequence word
    // can rule out a mix of two writes.
    constexpr auto relaxed = std::memory_order_relaxed;
    SwitchSchedule schedule;
    schedule.generation = params.switchScheduleGeneration.load (relaxed);
    schedule.index = params.switchIndex.load (relaxed);
    schedule.value = params.switchValue.load (relaxed);
    schedule.acknowledgedGeneration = params.scheduleGenerationAcknowledged.load (relaxed);
    schedule.committedGeneration = params.scheduleGenerationCommitted.load (relaxed);
    schedule.window = params.scheduleWindowBlocks.load (relaxed);
    schedule.start = params.scheduleStart.load (relaxed);
    schedule.committedLanding = params.committedLanding.load (relaxed);
    schedule.end = params.scheduleEnd.load (relaxed);
    schedule.checksum = params.scheduleChecksum.load (relaxed);
    schedule.acknowledgedChecksum = params.scheduleChecksumAcknowledged.load (relaxed);
    schedule.schedulingRole = params.schedulingRole.load (relaxed);
    return schedule;
}

// Mirrors loadSwitchSchedule field for field; a field added to one must be added to the other, or
// it is lost on the way to the peer.
void storeSwitchSchedule (BlockParams& params, const SwitchSchedule& schedule) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    params.switchScheduleGeneration.store (schedule.generation, relaxed);
    params.switchIndex.store (schedule.index, relaxed);
    params.switchValue.store (schedule.value, relaxed);
    params.scheduleGenerationAcknowledged.store (schedule.acknowledgedGeneration, relaxed);
    params.scheduleGenerationCommitted.store (schedule.committedGeneration, relaxed);
    params.scheduleWindowBlocks.store (schedule.window, relaxed);
    params.scheduleStart.store (schedule.start, relaxed);
    params.committedLanding.store (schedule.committedLanding, relaxed);
    params.scheduleEnd.store (schedule.end, relaxed);
    params.scheduleChecksum.store (schedule.checksum, relaxed);
    params.scheduleChecksumAcknowledged.store (schedule.acknowledgedChecksum, relaxed);
    params.schedulingRole.store (schedule.schedulingRole, relaxed);
}

}
