#include "support/BoundedJson.h"

namespace Brennick
{
namespace
{
bool nestsWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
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
