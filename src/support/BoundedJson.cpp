#include "support/BoundedJson.h"

namespace Brennick
{
namespace
{
bool nestsWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    // The framework's parser takes strings in single quotes as well as double ones; a quote of the other kind
    // inside a string must not hide the brackets that follow it.
    juce::juce_wchar openQuote = 0;
    bool escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (openQuote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == openQuote)
                openQuote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            openQuote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}
}

std::optional<juce::var> parseBoundedJson (const juce::String& text, const JsonLimits& limits)
{
    if (text.trim().isEmpty() || text.getNumBytesAsUTF8() > limits.maxBytes || ! nestsWithin (text, limits.maxDepth))
        return std::nullopt;
    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return std::nullopt;
    return parsed;
}

}
