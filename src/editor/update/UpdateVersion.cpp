#include "editor/update/UpdateVersion.h"

#include <array>

namespace Brennick::UI
{
namespace
{
constexpr int maximumLength = 20;
constexpr int maximumPart = 65535;

std::optional<int> partOf (const juce::String& piece)
{
    if (piece.isEmpty() || piece.length() > 5 || ! piece.containsOnly ("0123456789"))
        return std::nullopt;
    if (piece.length() > 1 && piece[0] == '0')
        return std::nullopt;
    const auto value = piece.getIntValue();
    return value <= maximumPart ? std::optional<int> (value) : std::nullopt;
}

std::optional<std::array<int, 3>> partsOf (const juce::String& text)
{
    if (text.isEmpty() || text.length() > maximumLength)
        return std::nullopt;

    std::array<int, 3> parts{};
    int start = 0;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto dot = text.indexOfChar (start, '.');
        const auto last = i + 1 == parts.size();
        if (last == (dot >= 0))
            return std::nullopt;
        const auto part = partOf (text.substring (start, last ? text.length() : dot));
        if (! part)
            return std::nullopt;
        parts[i] = *part;
        start = dot + 1;
    }
    return parts;
}
}

bool isStrictVersion (const juce::String& text)
{
    return partsOf (text).has_value();
}

std::optional<int> compareVersions (const juce::String& a, const juce::String& b)
{
    const auto left = partsOf (a);
    const auto right = partsOf (b);
    if (! left || ! right)
        return std::nullopt;
    for (size_t i = 0; i < 3; ++i)
        if ((*left)[i] != (*right)[i])
            return (*left)[i] < (*right)[i] ? -1 : 1;
    return 0;
}
}
