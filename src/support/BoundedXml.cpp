#include "support/BoundedXml.h"

#include <cstring>

#include <string_view>

namespace Brennick
{
namespace
{
bool isContinuation (unsigned char byte) noexcept
{
    return byte >= 0x80 && byte <= 0xbf;
}

/** Well-formed UTF-8: no stray continuation, no overlong form, no surrogate, nothing above U+10FFFF, and no sequence
    cut short. The framework's own check lets lead bytes pass without their continuation bytes. */
bool isWellFormedUtf8 (std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                                   : lead >= 0xe0 && lead <= 0xef ? 3
                                   : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                                  : 0;
        if (length == 0 || i + length > text.size())
            return false;
        const auto second = static_cast<unsigned char> (text[i + 1]);
        const unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (! isContinuation (static_cast<unsigned char> (text[i + k])))
                return false;
        i += length;
    }
    return true;
}

/** Walks markup: every construct is skipped whole, and only element tags change the depth. */
class MarkupWalk
{
public:
    MarkupWalk (std::string_view markup, const XmlLimits& bounds) noexcept
        : text (markup)
        , limits (bounds)
    {
    }

    XmlTextVerdict run() noexcept
    {
        while ((position = text.find ('<', position)) != std::string_view::npos)
            if (const auto verdict = readConstruct(); verdict != XmlTextVerdict::ok)
                return verdict;
        return XmlTextVerdict::ok;
    }

private:
    XmlTextVerdict readConstruct() noexcept
    {
        const auto rest = text.substr (position);
        if (rest.starts_with ("<!--"))
            return skipPast ("-->", 4);
        if (rest.starts_with ("<![CDATA["))
            return skipPast ("]]>", 9);
        if (rest.starts_with ("<!"))
            return XmlTextVerdict::declaresDocumentType;
        if (rest.starts_with ("<?"))
            return depth == 0 ? skipPast ("?>", 2) : XmlTextVerdict::malformed;
        if (rest.starts_with ("</"))
        {
            depth = depth > 0 ? depth - 1 : 0;
            return skipPast (">", 2);
        }
        return readStartTag();
    }

    XmlTextVerdict skipPast (std::string_view terminator, std::size_t openingLength) noexcept
    {
        const auto end = text.find (terminator, position + openingLength);
        if (end == std::string_view::npos)
            return XmlTextVerdict::unterminated;
        position = end + terminator.size();
        return XmlTextVerdict::ok;
    }

    static bool startsName (char c) noexcept
    {
        const auto byte = static_cast<unsigned char> (c);
        return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte == '_' || byte == ':' ||
               byte >= 0x80;
    }

    /** Attribute values may hold '>' and "/>", so quotes are followed to the tag's real end. A tag must start with a
        name and hold no '<' of its own, not even in a value: the parser does not always recover from one. */
    XmlTextVerdict readStartTag() noexcept
    {
        if (position + 1 >= text.size() || ! startsName (text[position + 1]))
            return XmlTextVerdict::malformed;
        char quote = 0;
        for (auto i = position + 1; i < text.size(); ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                // Well-formed XML keeps '<' out of attribute values.
                if (c == '<')
                    return XmlTextVerdict::malformed;
                quote = c == quote ? 0 : quote;
                continue;
            }
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '<')
                return XmlTextVerdict::malformed;
            else if (c == '>')
            {
                position = i + 1;
                if (text[i - 1] != '/' && ++depth > limits.maxDepth)
                    return XmlTextVerdict::tooDeep;
                return XmlTextVerdict::ok;
            }
        }
        return XmlTextVerdict::unterminated;
    }

    std::string_view text;
    const XmlLimits& limits;
    std::size_t position = 0;
    int depth = 0;
};
}

XmlTextVerdict checkXmlText (const char* utf8, std::size_t size, const XmlLimits& limits)
{
    if (utf8 == nullptr || size == 0)
        return XmlTextVerdict::empty;
    if (size > limits.maxBytes)
        return XmlTextVerdict::tooLarge;
    // The parser trusts every lead byte and reads on past the end of a broken sequence.
    if (! isWellFormedUtf8 ({utf8, size}))
        return XmlTextVerdict::notUtf8;
    return MarkupWalk ({utf8, size}, limits).run();
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const void* utf8, std::size_t size, const XmlLimits& limits)
{
    if (checkXmlText (static_cast<const char*> (utf8), size, limits) != XmlTextVerdict::ok)
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (utf8), static_cast<int> (size)));
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, const XmlLimits& limits)
{
    const auto utf8 = text.toRawUTF8();
    return parseBoundedXml (utf8, text.getNumBytesAsUTF8(), limits);
}

std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, const XmlLimits& limits)
{
    if (! file.existsAsFile() || file.getSize() <= 0 || file.getSize() > static_cast<juce::int64> (limits.maxBytes))
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;
    // A text editor may save UTF-8 with a byte-order mark in front.
    const auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && std::memcmp (text, "\xEF\xBB\xBF", 3) == 0)
    {
        text += 3;
        size -= 3;
    }
    return parseBoundedXml (text, size, limits);
}

}
