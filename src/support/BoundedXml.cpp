#include "support/BoundedXml.h"

#include <string_view>

namespace Brennick
{
namespace
{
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
            return skipPast ("?>", 2);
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

    /** Attribute values may hold '>' and "/>", so quotes are followed to the tag's real end. */
    XmlTextVerdict readStartTag() noexcept
    {
        char quote = 0;
        for (auto i = position + 1; i < text.size(); ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                quote = c == quote ? 0 : quote;
                continue;
            }
            if (c == '"' || c == '\'')
                quote = c;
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
    return parseBoundedXml (bytes.getData(), bytes.getSize(), limits);
}

}
