#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

/** A bounded reader for a `juce::ValueTree` in the binary form that `ValueTree::writeToStream` writes.

    The framework's reader recurses once per level and believes every count and length it reads: deep nesting runs
    the stack out, and a handful of bytes that announce two billion children or array elements keep it allocating
    for minutes. So the bytes are walked first, without recursion, the way the framework will read them; they reach
    the framework only when every node, property and value lies whole inside them and inside the limits. Anything the
    framework's writer would not produce (an empty name, a name that is not UTF-8, an unknown value marker, a length
    that disagrees with its marker, a negative count) is refused too. Bytes after the root are left unread, as the
    framework leaves them.
    [any] Reentrant; the check allocates only its walk stack and throws only when memory runs out. */
namespace Brennick
{

struct ValueTreeLimits
{
    std::size_t maxBytes = 1u << 20;
    int maxDepth = 64;         ///< levels of nodes, the root being level 1
    int maxNodes = 4096;       ///< nodes of the whole tree, the root included
    int maxProperties = 16384; ///< properties of all nodes together
    int maxArrayDepth = 64;    ///< arrays nested inside one property value
};

enum class ValueTreeBytesVerdict
{
    ok,
    empty,
    tooLarge,
    truncated, ///< a read would run past the last byte
    malformed, ///< bytes the framework's writer never produces
    tooDeep,
    tooManyNodes,
    tooManyProperties,
    arraysTooDeep,
};

/** [any] Whether the bytes begin with one whole tree inside the limits. */
ValueTreeBytesVerdict checkValueTreeBytes (const void* data, std::size_t size, const ValueTreeLimits& limits = {});

/** [any] The tree the bytes hold, or an invalid tree when `checkValueTreeBytes` refuses them. */
juce::ValueTree readBoundedValueTree (const void* data, std::size_t size, const ValueTreeLimits& limits = {});

}
