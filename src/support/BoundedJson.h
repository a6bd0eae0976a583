#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** A bounded reader for JSON that comes from outside (the clipboard). The framework's parser recurses once per
    array or object level, so the text is walked first without recursion and reaches the parser only when it fits
    the size and nests no deeper than the limit. [any] Reentrant. */
namespace Brennick
{

struct JsonLimits
{
    std::size_t maxBytes = 256 * 1024; ///< of the UTF-8 text
    int maxDepth = 32;                 ///< array and object levels
};

/** [any] The parsed value, or nothing when the text is empty, refused or not valid JSON. */
std::optional<juce::var> parseBoundedJson (const juce::String& text, const JsonLimits& limits = {});

}
