#include "support/ValueTreeBytes.h"

#include <cstdint>

// Whatever the bounded reader lets through, the framework reads whole; and the tree it reads, written again,
// passes the check again.

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto tree = Brennick::readBoundedValueTree (data, size);
    if (! tree.isValid())
        return 0;

    juce::MemoryOutputStream rewritten;
    tree.writeToStream (rewritten);
    if (Brennick::checkValueTreeBytes (rewritten.getData(), rewritten.getDataSize()) !=
        Brennick::ValueTreeBytesVerdict::ok)
        __builtin_trap();
    return 0;
}
