/*
 * Turns the parameter table into the parameter objects the host sees. `createParameterLayout`
 * walks the rows, and `makeParameter` picks a maker by each row's kind. The gain and trim makers
 * fix range, default and flags themselves instead of reading them from the row, so a compile-time
 * check ties the table to what they hard-code. One mode state, created per layout, goes to all its
 * parameters.
 */
#include "parameters/ParameterLayout.h"

#include "parameters/ParameterTable.h"

namespace Brennick
{

namespace
{
constexpr int parameterVersionHint = 1;

juce::ParameterID parameterIdOf (const juce::String& id)
{
    return {id, parameterVersionHint};
}

juce::String textOf (std::string_view text)
{
    // A `string_view` promises no terminating zero, so the length goes along.
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

juce::NormalisableRange<float> gainRange()
{
    return {GainRange::minDb, GainRange::maxDb, GainRange::stepDb};
}

juce::AudioParameterFloatAttributes decibelAttributes()
{
    return juce::AudioParameterFloatAttributes{}.withLabel ("dB");
}

std::unique_ptr<SafeFloatParameter> makeDecibelParameter (std::shared_ptr<SharedModeState> modeState,
                                                          const juce::String& id, const juce::String& name,
                                                          bool trackEchoes)
{
    // Gains and trims are both guarded here whatever the table says, so a row of either kind has
    // to carry `true` for its guard.
    constexpr bool guardHostWrites = true;
    return std::make_unique<SafeFloatParameter> (parameterIdOf (id), name, gainRange(), GainRange::defaultDb,
                                                 std::move (modeState), guardHostWrites, trackEchoes,
                                                 decibelAttributes());
}

// The makers fix what a kind of parameter is; the table must agree with them.
constexpr bool tableAgreesWithTheMakers()
{
    // Evaluated at compile time: a row that contradicts its maker stops the build instead of
    // giving a parameter that differs from its table entry. Columns that `makeParameter` passes
    // on, such as a switch's guard, need no check.
    for (const auto& row : parameterTable)
    {
        const bool agrees = [&row]
        {
            switch (row.kind)
            {
            case ParamKind::gain:
                return row.guardHostWrites && row.trackEchoes && row.defaultValue == GainRange::defaultDb;
            case ParamKind::trim:
                return row.guardHostWrites && ! row.trackEchoes && row.defaultValue == GainRange::defaultDb;
            case ParamKind::toggle:
                // The default becomes a choice index by a cast to int, so only exactly 0 or 1 will
                // do; 0.5 would silently turn into 0.
                return row.trackEchoes && (row.defaultValue == 0.0f || row.defaultValue == 1.0f);
            case ParamKind::unused:
                return ! row.trackEchoes;
            }
            // Reached only by a kind without a case, which then fails the build.
            return false;
        }();
        if (! agrees)
            return false;
    }
    return true;
}
static_assert (tableAgreesWithTheMakers());

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParamInfo& row,
                                                           const std::shared_ptr<SharedModeState>& modeState,
                                                           const juce::StringArray& switchChoices)
{
    const auto id = textOf (row.id);
    switch (row.kind)
    {
    case ParamKind::gain:
        return makeGainParameter (modeState, id, textOf (row.name));
    case ParamKind::trim:
        return makeTrimParameter (modeState, id, textOf (row.name));
    case ParamKind::toggle:
        // `stereoLink`, with default 1.0, gets index 1 and so starts as "On". The guard comes from
        // the row: true for `bypass`, false for `remBypass`.
        return makeSwitchParameter (parameterIdOf (id), textOf (row.name), switchChoices,
                                    static_cast<int> (row.defaultValue), modeState, row.guardHostWrites);
    case ParamKind::unused:
        break;
    }
    // The row's name is not passed on, as the maker sets "Unused" itself. The range 0..1 is given
    // here because the table has no range column.
    return makeUnusedParameter (parameterIdOf (id), {0.0f, 1.0f}, row.defaultValue, modeState, row.guardHostWrites);
}
}

std::unique_ptr<SafeFloatParameter> makeGainParameter (std::shared_ptr<SharedModeState> modeState,
                                                       const juce::String& id, const juce::String& name)
{
    constexpr bool trackEchoes = true;
    return makeDecibelParameter (std::move (modeState), id, name, trackEchoes);
}

std::unique_ptr<SafeFloatParameter> makeTrimParameter (std::shared_ptr<SharedModeState> modeState,
                                                       const juce::String& id, const juce::String& name)
{
    constexpr bool trackEchoes = false;
    return makeDecibelParameter (std::move (modeState), id, name, trackEchoes);
}

std::unique_ptr<SafeChoiceParameter> makeSwitchParameter (const juce::ParameterID& id, const juce::String& name,
                                                          const juce::StringArray& choices, int defaultIndex,
                                                          std::shared_ptr<SharedModeState> modeState,
                                                          bool guardHostWrites)
{
    return std::make_unique<SafeChoiceParameter> (id, name, choices, defaultIndex, std::move (modeState),
                                                  guardHostWrites);
}

std::unique_ptr<SafeFloatParameter> makeUnusedParameter (const juce::ParameterID& id,
                                                         juce::NormalisableRange<float> range, float defaultValue,
                                                         std::shared_ptr<SharedModeState> modeState,
                                                         bool guardHostWrites)
{
    constexpr bool trackEchoes = false;
    return std::make_unique<SafeFloatParameter> (id, "Unused", std::move (range), defaultValue, std::move (modeState),
                                                 guardHostWrites, trackEchoes);
}

}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace Brennick;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (parameterTable.size());

    // Created outside the loop, so that all parameters of this layout get the same object and a
    // second layout gets another.
    const auto modeState = std::make_shared<SharedModeState>();
    const juce::StringArray switchChoices{"Off", "On"};
    // Table order becomes host order: the row at position 5 is `trim`, so it must be the sixth one
    // added.
    for (const auto& row : parameterTable)
        parameters.push_back (makeParameter (row, modeState, switchChoices));

    // The layout takes the objects over from the vector, whose pointers are empty afterwards.
    return {parameters.begin(), parameters.end()};
}
