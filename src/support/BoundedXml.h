#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** A bounded reader for XML that comes from outside: preset files, the texts of a host project, the peer's block
    and the clipboard.

    The framework's parser recurses once per element level and honours a document type declaration, whose entities
    can make a few bytes expand without end. So the text is walked first, without recursion: it reaches the parser
    only when it fits the size, its elements nest no deeper than the limit, every tag, comment, section and
    processing instruction is closed, every tag is plainly formed (the parser loops on some broken ones), and it
    declares no document type (nor any other "<!" construct outside comments and character data), and it is whole UTF-8.
    [any] Reentrant; allocates only what the parser itself builds. */
namespace Brennick
{

struct XmlLimits
{
    std::size_t maxBytes = 64 * 1024; ///< of the UTF-8 text
    int maxDepth = 16;                ///< element levels, the root being level 1
};

enum class XmlTextVerdict
{
    ok,
    empty,
    tooLarge,
    notUtf8,
    tooDeep,
    declaresDocumentType, ///< "<!DOCTYPE", or any other "<!" that is neither a comment nor character data
    unterminated,         ///< a tag, comment, section or instruction that never closes
    malformed, ///< a tag without a name or with a '<' inside (values included), an instruction inside an element
};

/** [any] Whether the UTF-8 text may be handed to the parser. */
XmlTextVerdict checkXmlText (const char* utf8, std::size_t size, const XmlLimits& limits = {});

/** [any] The parsed root element, or null when the check refuses the text or it does not parse. */
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::String& text, const XmlLimits& limits = {});
std::unique_ptr<juce::XmlElement> parseBoundedXml (const void* utf8, std::size_t size, const XmlLimits& limits = {});

/** [any] The file's root element, or null when it is missing, a folder, larger than the limit (its size is looked at
    before anything is read), unreadable or refused. UTF-8 only, with or without a byte-order mark. */
std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, const XmlLimits& limits = {});

}
