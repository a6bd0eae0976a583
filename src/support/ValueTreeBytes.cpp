#include "support/ValueTreeBytes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Brennick
{
namespace
{
using Verdict = ValueTreeBytesVerdict;

/** The byte in front of each property value that names its kind. */
enum class Marker : std::uint8_t
{
    int32 = 1,
    boolTrue = 2,
    boolFalse = 3,
    float64 = 4,
    string = 5,
    int64 = 6,
    array = 7,
    binary = 8,
    undefined = 9,
};

/** Walks the bytes node by node in the framework's reading order, keeping one counter per open level. */
class TreeWalk
{
public:
    TreeWalk (const std::uint8_t* bytesToRead, std::size_t numBytes, const ValueTreeLimits& limitsToKeep)
        : bytes (bytesToRead)
        , size (numBytes)
        , limits (limitsToKeep)
    {
        childrenLeft.reserve (static_cast<std::size_t> (limits.maxDepth));
        openArrays.reserve (static_cast<std::size_t> (limits.maxArrayDepth));
    }

    Verdict run()
    {
        if (bytes == nullptr || size == 0)
            return Verdict::empty;
        if (size > limits.maxBytes)
            return Verdict::tooLarge;
        if (! readNode())
            return verdict;

        while (! childrenLeft.empty())
        {
            if (childrenLeft.back() == 0)
            {
                childrenLeft.pop_back();
                continue;
            }
            --childrenLeft.back();
            if (childrenLeft.size() >= static_cast<std::size_t> (limits.maxDepth))
                return Verdict::tooDeep;
            if (! readNode())
                return verdict;
        }
        return Verdict::ok;
    }

private:
    struct OpenArray
    {
        std::int64_t elementsLeft;
        std::size_t end;
    };

    bool fail (Verdict why)
    {
        verdict = why;
        return false;
    }

    std::size_t remaining() const { return size - position; }

    bool skip (std::int64_t count)
    {
        if (count < 0 || static_cast<std::uint64_t> (count) > remaining())
            return fail (Verdict::truncated);
        position += static_cast<std::size_t> (count);
        return true;
    }

    bool readByte (std::uint8_t& out)
    {
        if (remaining() == 0)
            return fail (Verdict::truncated);
        out = bytes[position++];
        return true;
    }

    /** A size byte (bit 7 the sign, bits 0-6 the number of bytes that follow, at most 4), then the magnitude
        lowest byte first. */
    bool readCompressedInt (std::int64_t& out)
    {
        std::uint8_t sizeByte = 0;
        if (! readByte (sizeByte))
            return false;
        const int numBytes = sizeByte & 0x7F;
        if (numBytes > 4)
            return fail (Verdict::malformed);
        if (static_cast<std::size_t> (numBytes) > remaining())
            return fail (Verdict::truncated);

        std::uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= static_cast<std::uint32_t> (bytes[position++]) << (8 * i);
        const auto value = static_cast<std::int64_t> (static_cast<std::int32_t> (magnitude));
        out = (sizeByte & 0x80) != 0 ? -value : value;
        return true;
    }

    bool readCount (std::int64_t& out)
    {
        if (! readCompressedInt (out))
            return false;
        return out >= 0 || fail (Verdict::malformed);
    }

    /** A name or type: UTF-8 up to and including its zero byte, never empty. The framework keeps the bytes of a
        name as it read them but writes back only as many as they decode to, up to the first character that
        decodes to nothing; a name whose bytes are not the UTF-8 of their own text would come back from the next
        save without its zero byte, and that stream would no longer read. */
    bool readName()
    {
        const auto* start = bytes + position;
        const auto* zero = static_cast<const std::uint8_t*> (std::memchr (start, 0, remaining()));
        if (zero == nullptr)
            return fail (Verdict::truncated);
        const auto length = static_cast<std::size_t> (zero - start);
        if (length == 0 || ! writesBackUnchanged (start, length))
            return fail (Verdict::malformed);
        position += length + 1;
        return true;
    }

    static bool writesBackUnchanged (const std::uint8_t* text, std::size_t length)
    {
        const auto* chars = reinterpret_cast<const char*> (text);
        const juce::String decoded (juce::CharPointer_UTF8 (chars), juce::CharPointer_UTF8 (chars + length));
        return decoded.getNumBytesAsUTF8() == length;
    }

    bool readNode()
    {
        if (! readName())
            return false;

        std::int64_t propertyCount = 0;
        if (! readCount (propertyCount))
            return false;
        propertiesSeen += propertyCount;
        if (propertiesSeen > limits.maxProperties)
            return fail (Verdict::tooManyProperties);
        for (std::int64_t i = 0; i < propertyCount; ++i)
            if (! readName() || ! readValue())
                return false;

        std::int64_t childCount = 0;
        if (! readCount (childCount))
            return false;
        nodesAnnounced += childCount;
        if (nodesAnnounced > limits.maxNodes)
            return fail (Verdict::tooManyNodes);
        childrenLeft.push_back (childCount);
        return true;
    }

    /** One property value; the elements of its arrays are walked with a stack of their own. */
    bool readValue()
    {
        openArrays.clear();
        if (! readValueHead())
            return false;

        while (! openArrays.empty())
        {
            auto& array = openArrays.back();
            if (array.elementsLeft == 0)
            {
                if (position != array.end)
                    return fail (Verdict::malformed);
                openArrays.pop_back();
                continue;
            }
            --array.elementsLeft;
            if (! readValueHead())
                return false;
        }
        return true;
    }

    /** The length of what follows, the marker, and the payload; an array's elements are left to `readValue`. */
    bool readValueHead()
    {
        std::int64_t length = 0;
        if (! readCount (length))
            return false;
        if (length == 0)
            return true;

        std::uint8_t marker = 0;
        if (! readByte (marker))
            return false;
        const auto payload = length - 1;

        switch (static_cast<Marker> (marker))
        {
        case Marker::int32:
            return payload == 4 ? skip (payload) : fail (Verdict::malformed);
        case Marker::int64:
        case Marker::float64:
            return payload == 8 ? skip (payload) : fail (Verdict::malformed);
        case Marker::boolTrue:
        case Marker::boolFalse:
        case Marker::undefined:
            return payload == 0 || fail (Verdict::malformed);
        case Marker::string:
            if (payload == 0)
                return fail (Verdict::malformed);
            if (! skip (payload))
                return false;
            return bytes[position - 1] == 0 || fail (Verdict::malformed);
        case Marker::binary:
            return skip (payload);
        case Marker::array:
            return openArray (payload);
        }
        return fail (Verdict::malformed);
    }

    bool openArray (std::int64_t contentBytes)
    {
        if (static_cast<std::uint64_t> (contentBytes) > remaining())
            return fail (Verdict::truncated);
        if (openArrays.size() >= static_cast<std::size_t> (limits.maxArrayDepth))
            return fail (Verdict::arraysTooDeep);

        const auto end = position + static_cast<std::size_t> (contentBytes);
        std::int64_t elementCount = 0;
        if (! readCount (elementCount))
            return false;
        if (position > end)
            return fail (Verdict::malformed);
        // Every element takes at least its length byte.
        if (static_cast<std::uint64_t> (elementCount) > end - position)
            return fail (Verdict::truncated);
        openArrays.push_back ({elementCount, end});
        return true;
    }

    const std::uint8_t* bytes;
    std::size_t size;
    const ValueTreeLimits& limits;
    std::size_t position = 0;
    std::int64_t nodesAnnounced = 1;
    std::int64_t propertiesSeen = 0;
    std::vector<std::int64_t> childrenLeft;
    std::vector<OpenArray> openArrays;
    Verdict verdict = Verdict::ok;
};

}

ValueTreeBytesVerdict checkValueTreeBytes (const void* data, std::size_t size, const ValueTreeLimits& limits)
{
    return TreeWalk (static_cast<const std::uint8_t*> (data), size, limits).run();
}

juce::ValueTree readBoundedValueTree (const void* data, std::size_t size, const ValueTreeLimits& limits)
{
    if (checkValueTreeBytes (data, size, limits) != ValueTreeBytesVerdict::ok)
        return {};
    return juce::ValueTree::readFromData (data, size);
}

}
