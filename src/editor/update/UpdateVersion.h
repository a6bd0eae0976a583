#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Brennick::UI
{
/** [any] major.minor.patch: digits and two dots only, each number without a leading zero (a lone 0 is fine) and
    at most 65535, the whole at most 20 characters with no surrounding white space. */
bool isStrictVersion (const juce::String& text);

/** [any] Negative, 0 or positive as `a` is older than, equal to or newer than `b`; nothing when either is not a
    strict version. */
std::optional<int> compareVersions (const juce::String& a, const juce::String& b);
}
