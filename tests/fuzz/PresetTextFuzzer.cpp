#include "parameters/ParameterStateRig.h"
#include "state/PresetApply.h"
#include "state/PresetDocument.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>

// A preset text from a file, a project or the clipboard. Whatever it holds, the reader either refuses it or gives a
// whole document: every parameter once, every value finite and legal, root attributes within their budget. Applied,
// it leaves every parameter at the value the document names, and the document, written and read again, reads the
// same.

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

namespace
{
using namespace Brennick::State;

void check (bool condition)
{
    if (! condition)
        __builtin_trap();
}

void checkDocument (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& tree)
{
    check (tree.getNumChildren() == Brennick::numParams);
    for (const auto& child : tree)
    {
        auto* parameter = state.getParameter (child[PresetKeys::id].toString());
        check (parameter != nullptr);
        const auto value = static_cast<double> (child[PresetKeys::value]);
        check (std::isfinite (value));
        check (legalRealValue (*parameter, value) == static_cast<float> (value));
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Brennick::Testing::LayoutProcessor processor;
    auto& state = processor.parameters;

    const auto input = parsePresetText (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)size));
    auto tree = migratePresetTree (state, input);
    if (! tree.isValid())
        return 0;
    checkDocument (state, tree);

    copyIpcGroupRole (tree, state);
    applyPresetTree (state, tree, nullptr, nullptr);
    for (const auto& child : tree)
    {
        const auto& parameter = *state.getParameter (child[PresetKeys::id].toString());
        const auto& range = parameter.getNormalisableRange();
        // A continuous value within a millionth of the range of the live one is not written again.
        const auto tolerance = 2.0e-6 * (range.end - range.start);
        check (std::abs (liveRealValue (parameter) - static_cast<double> (child[PresetKeys::value])) <= tolerance);
    }

    const auto again = migratePresetTree (state, parsePresetText (presetDocumentText (tree)));
    check (again.isValid());
    check (presetDocumentText (again) == presetDocumentText (tree));
    return 0;
}
