/*
 * Answers what the staged recalls and the saved-state code ask of the processor. The link and the
 * preset manager may be absent, so they are tested at each use, and a query without them gives no
 * value, false or 0. A host restore is bracketed: `beginHostRecall` marks it, and `endHostRecall`
 * asks for a fresh render before it clears the mark.
 */
#include "plugin/BrennickWrapperAudioProcessor.h"

#include "link/IpcGroupName.h"
#include "state/PresetManager.h"

std::optional<std::int64_t>
BrennickWrapperAudioProcessor::LinkStagedRecalls::recallLanding (std::uint32_t generation) noexcept
{
    return processor.link != nullptr ? processor.link->getRecallLanding (generation) : std::nullopt;
}

bool BrennickWrapperAudioProcessor::LinkStagedRecalls::relandLocal (std::uint32_t generation,
                                                                    std::int64_t position) noexcept
{
    // The null test comes first and short-circuits, so without a link nothing is committed and the
    // caller sees false.
    return processor.link != nullptr && processor.link->commitBarrierLocal (generation, position);
}

bool BrennickWrapperAudioProcessor::LinkStagedRecalls::relandShared (std::uint32_t generation,
                                                                     std::int64_t position) noexcept
{
    return processor.link != nullptr && processor.link->commitBarrierShared (generation, position);
}

std::uint32_t BrennickWrapperAudioProcessor::LinkStagedRecalls::localRecallGeneration() noexcept
{
    // The acquire load pairs with a release store of the generation: whoever reads the new number
    // also sees what was written before it. Without a link the answer is 0.
    return processor.link != nullptr
               ? processor.link->flagSlots().localRecallGeneration.load (std::memory_order_acquire)
               : 0u;
}

std::uint32_t BrennickWrapperAudioProcessor::LinkStagedRecalls::armedRecallGeneration() noexcept
{
    return processor.link != nullptr
               ? processor.link->flagSlots().armedRecallGeneration.load (std::memory_order_acquire)
               : 0u;
}

bool BrennickWrapperAudioProcessor::LinkStagedRecalls::blockMapped() noexcept
{
    // A link can exist without a mapped block, so both are tested.
    return processor.link != nullptr && processor.link->hasMappedBlock();
}

/** A re-landed recall lands one lane lead after the block, as a lane change published now would. */
std::int64_t BrennickWrapperAudioProcessor::LinkStagedRecalls::laneLeadSamples() noexcept
{
    return processor.link != nullptr ? processor.link->leadSamples (Brennick::LaneLead::laneChangeMinimum) : 0;
}

std::optional<Brennick::SavedPresetIdentity> BrennickWrapperAudioProcessor::StateHooks::currentPreset()
{
    const auto* manager = processor.presets.get();
    if (manager == nullptr)
        return std::nullopt;
    return Brennick::SavedPresetIdentity{manager->getCurrentName(), manager->getCurrentPresetIndex(),
                                         manager->isCurrentFactory(), manager->getSavedHash()};
}

void BrennickWrapperAudioProcessor::StateHooks::applyPresetIdentity (const Brennick::SavedPresetIdentity& preset)
{
    // Without a manager the identity is dropped here, not kept for later.
    if (auto* manager = processor.presets.get())
        manager->setCurrentPreset (preset.name, preset.linearIndex, preset.isFactory, preset.loadedHash);
}

std::optional<Brennick::MsRoutingRecord> BrennickWrapperAudioProcessor::StateHooks::readRoutingRecord()
{
    const auto record = processor.readMsRoutingRecord();
    // An invalid record becomes no record, so the caller has one case to test instead of two.
    return record.valid() ? std::optional (record) : std::nullopt;
}

void BrennickWrapperAudioProcessor::StateHooks::beginHostRecall()
{
    // The mark stands until `endHostRecall` clears it, so the two calls belong together.
    processor.parameterSets.markRecall (Brennick::RecallKind::hostRestore);
}

void BrennickWrapperAudioProcessor::StateHooks::seedPairSyncSets (
    const std::optional<Brennick::MsRoutingRecord>& restoredRecord)
{
    // The snapshot is read at this moment, so the restored parameter values must be in place
    // before the call.
    processor.parameterSets.seedFromRestore (readSnapshot (processor.snapshotValues), restoredRecord);
}

/** The restored gains go to the peer as this side's newest values. Without a fresh generation, an instance that
    joined its group before the restore (a host may prepare first) takes back the gains its peer held then. */
void BrennickWrapperAudioProcessor::StateHooks::stampLinkGains()
{
    if (processor.link != nullptr)
        processor.link->changes().publishAllGains();
}

// Passing true for `skipRelink` keeps the restored out gains. With an in gain of 3 and an out gain
// of -1, a first join would otherwise set the out gain to -3.
void BrennickWrapperAudioProcessor::StateHooks::applyIpcGroup (const juce::String& groupText)
{
    // The restore that calls this holds the group lock.
    if (processor.link != nullptr)
        processor.groupMembership.applyLocked (Brennick::parseIpcGroup (groupText), true);
}

void BrennickWrapperAudioProcessor::StateHooks::endHostRecall()
{
    // The render request and the pending change are made while the recall is still marked;
    // clearing the mark first would make them look like ordinary changes.
    processor.parameterSets.requestFreshRender();
    processor.postPendingChange (0, 0);
    processor.parameterSets.clearRecall();
    processor.meters.requestReset();
}
