/*
 * Checks the two stages of reading bounded XML. checkXmlText walks the raw bytes and gives a
 * verdict on size, depth, encoding, markup and document type declarations; parseBoundedXml and
 * readBoundedXmlFile return a parsed root, or nullptr when the input is refused. The file tests
 * add the size check before reading, paths that are not readable files, and a leading byte order
 * mark.
 */
#include "support/BoundedXml.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>

#include <string>

using Brennick::XmlLimits;
using Brennick::XmlTextVerdict;

namespace
{
// The depth equals the argument: 2 gives <e><e></e></e>.
std::string nested (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<e>";
    for (int i = 0; i < levels; ++i)
        text += "</e>";
    return text;
}

// Passes the length along with the pointer, so the text's extent does not depend on a terminating
// zero.
XmlTextVerdict check (const std::string& text, const XmlLimits& limits = {})
{
    return Brennick::checkXmlText (text.data(), text.size(), limits);
}
}

TEST (BoundedXml, LetsThroughOnlyBoundedTextWithoutADocumentType)
{
    // 200 bytes and 4 levels, small enough for short literals to cross either limit: nested (5) is
    // only 35 bytes long, so it can fail on depth alone.
    const XmlLimits small{200, 4};
    // A > inside a quoted value does not end its tag, but a < there is malformed. Comments and
    // CDATA sections are passed over whole, so the tags and the DOCTYPE in them neither add depth
    // nor count as a declaration; the same text outside them is refused.
    const struct
    {
        std::string text;
        XmlTextVerdict verdict;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\r\n<a x=\"1\"><b/><b></b></a>", XmlTextVerdict::ok},
        {"", XmlTextVerdict::empty},
        {"<a>" + std::string (200, ' ') + "</a>", XmlTextVerdict::tooLarge},
        {nested (4), XmlTextVerdict::ok},
        {nested (5), XmlTextVerdict::tooDeep},
        {"<a><b/><b/><b/><b/><b/><b/></a>", XmlTextVerdict::ok}, // siblings and empty elements add no depth
        {"<a v='/>' w=\">>\"><b/></a>", XmlTextVerdict::ok},
        {"<a w=\"<b>\"/>", XmlTextVerdict::malformed},
        {"<!DOCTYPE a [<!ENTITY x \"xx\">]><a>&x;</a>", XmlTextVerdict::declaresDocumentType},
        {"<a><!ENTITY x \"y\"></a>", XmlTextVerdict::declaresDocumentType},
        {"<!-- <!DOCTYPE a> <b><c><d><e><f> --><a/>", XmlTextVerdict::ok},
        {"<a><![CDATA[<b><c><d><e><f><!DOCTYPE>]]></a>", XmlTextVerdict::ok},
        {"<a><!-- never closed </a>", XmlTextVerdict::unterminated},
        {"<a x=\"never closed/>", XmlTextVerdict::unterminated},
        {"<?xml version=\"1.0\"", XmlTextVerdict::unterminated},
        {"<a v=\"\xc3\xa4\"/>", XmlTextVerdict::ok},
        {"<S<?x?><a/>", XmlTextVerdict::malformed},
        {"<a><?pi?></a>", XmlTextVerdict::malformed},
        {"<a>< b/></a>", XmlTextVerdict::malformed},
        {"<a><1/></a>", XmlTextVerdict::malformed},
        {"<a v=\"\xde\xd0\xc1\xcb\"/>", XmlTextVerdict::notUtf8}, // lead bytes without their continuations
        {"<a/>\xe2\x82", XmlTextVerdict::notUtf8},
        {"<a v=\"\xe9\xe9\xe9\"/>", XmlTextVerdict::notUtf8},
        {"<a v=\"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80\"/>", XmlTextVerdict::notUtf8}, // overlong, surrogate, too high
        {"<a v=\"\xe2\x9c\x93 \xf0\x9f\x8e\x9b\"/>", XmlTextVerdict::ok},
    };
    for (const auto& [text, verdict] : cases)
        EXPECT_EQ (check (text, small), verdict) << text;
}

TEST (BoundedXml, ParsesWhatPassesAndNothingElse)
{
    EXPECT_EQ (Brennick::parseBoundedXml (juce::String ("<a x=\"1\"><b/></a>"))->getNumChildElements(), 1);
    EXPECT_EQ (Brennick::parseBoundedXml (juce::String (nested (17))), nullptr) << "deeper than the default 16";
    EXPECT_NE (Brennick::parseBoundedXml (juce::String (nested (16))), nullptr);
    // The end tag does not match the open element. Callers get the same nullptr for this as for a
    // crossed limit, so the result does not tell them which stage refused.
    EXPECT_EQ (Brennick::parseBoundedXml (juce::String ("<a><b></a>")), nullptr) << "passes the walk, not the parser";
}

TEST (BoundedXml, LooksAtAFilesSizeBeforeReadingIt)
{
    const ScratchHome home;
    const juce::File folder (juce::String (home.path().string()));
    const auto file = folder.getChildFile ("doc.xml");
    // The file holds 107 bytes, 100 spaces and 7 of tags, so it fits the limit of 200 below and
    // exceeds the limit of 100.
    ASSERT_TRUE (file.replaceWithText ("<a>" + juce::String::repeatedString (" ", 100) + "</a>"));

    EXPECT_NE (Brennick::readBoundedXmlFile (file, {200, 4}), nullptr);
    EXPECT_EQ (Brennick::readBoundedXmlFile (file, {100, 4}), nullptr);
    EXPECT_EQ (Brennick::readBoundedXmlFile (folder.getChildFile ("missing.xml")), nullptr);
    EXPECT_EQ (Brennick::readBoundedXmlFile (folder), nullptr) << "a folder";
}

TEST (BoundedXml, ReadsAFileSavedWithAByteOrderMark)
{
    const ScratchHome home;
    const auto file = juce::File (juce::String (home.path().string())).getChildFile ("marked.xml");
    // The mark takes three bytes ahead of the root element. Writing the text as raw data puts
    // exactly these bytes in the file, with no text conversion in between.
    const std::string text = "\xEF\xBB\xBF<a><b/></a>";
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
    const auto root = Brennick::readBoundedXmlFile (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumChildElements(), 1);
}
