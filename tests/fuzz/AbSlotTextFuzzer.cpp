#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "state/AbSnapshot.h"
#include "state/AbState.h"

#include <cmath>
#include <cstdint>
#include <memory>

// An A/B slot text from a project or the peer's block. Whatever it holds, applying it leaves every parameter at a
// legal value, the recall built from it carries only switches of 0 or 1 and gains the parameters can take, and the
// slots restored from it are saved and restored again unchanged.

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

namespace
{
void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

const float lowestGain = static_cast<float> (std::pow (10.0, -24.0 * 0.05)) * 0.999f;
const float highestGain = static_cast<float> (std::pow (10.0, 24.0 * 0.05)) * 1.001f;

void checkRecall (const Brennick::SyncedRecall& recall)
{
    for (std::size_t i = 0; i < recall.entries.size(); ++i)
    {
        const auto value = recall.entries[i].value;
        check (recall.entries[i].target == i);
        if (i < 3)
            check (value == 0.0f || value == 1.0f);
        else
            check (value >= lowestGain && value <= highestGain);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto length = static_cast<int> (std::min<std::size_t> (size, 1 << 16));
    if (! juce::CharPointer_UTF8::isValidString (bytes, length))
        return 0;
    const auto text = juce::String::fromUTF8 (bytes, length);

    const auto processor = std::make_unique<BrennickWrapperAudioProcessor>();
    auto& ab = *processor->getOrCreateAbState();
    ab.applyAbSnapshotXml (text, 1, false, true);
    for (const auto param : Brennick::AbSnapshot::order)
    {
        auto* parameter = processor->parameterState().getParameter (Brennick::parameterId (param));
        const auto value = Brennick::AbSnapshot::realValueOf (*parameter);
        check (std::isfinite (value) && Brennick::AbSnapshot::snapped (*parameter, value) == value);
    }

    Brennick::AbSlots target;
    target.slotA = text;
    target.loadRequest = 1;
    target.recallGeneration = 1;
    Brennick::SyncedRecall recall;
    Brennick::AbSlots link;
    if (ab.buildRecallEntries (target, text, false, recall, link))
        checkRecall (recall);

    ab.restore (text, {}, 1);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    const auto again = std::make_unique<BrennickWrapperAudioProcessor>();
    again->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    if (saved.getSize() <= static_cast<std::size_t> (Brennick::SavedProcessorState::maxStateBytes))
        check (again->getOrCreateAbState()->currentSlots().slotA == ab.currentSlots().slotA);
    return 0;
}
