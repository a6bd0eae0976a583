#include "support/BoundedXml.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>

using Brennick::XmlLimits;
using Brennick::XmlTextVerdict;

namespace
{
std::string nested (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<e>";
    for (int i = 0; i < levels; ++i)
        text += "</e>";
    return text;
}

XmlTextVerdict check (const std::string& text, const XmlLimits& limits = {})
{
    return Brennick::checkXmlText (text.data(), text.size(), limits);
}
}

TEST (BoundedXml, LetsThroughOnlyBoundedTextWithoutADocumentType)
{
    const XmlLimits small{200, 4};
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
        {"<a v='/>' w=\"<b><c><d><e>\"><b/></a>", XmlTextVerdict::ok},
        {"<!DOCTYPE a [<!ENTITY x \"xx\">]><a>&x;</a>", XmlTextVerdict::declaresDocumentType},
        {"<a><!ENTITY x \"y\"></a>", XmlTextVerdict::declaresDocumentType},
        {"<!-- <!DOCTYPE a> <b><c><d><e><f> --><a/>", XmlTextVerdict::ok},
        {"<a><![CDATA[<b><c><d><e><f><!DOCTYPE>]]></a>", XmlTextVerdict::ok},
        {"<a><!-- never closed </a>", XmlTextVerdict::unterminated},
        {"<a x=\"never closed/></a>", XmlTextVerdict::unterminated},
        {"<?xml version=\"1.0\"", XmlTextVerdict::unterminated},
    };
    for (const auto& [text, verdict] : cases)
        EXPECT_EQ (check (text, small), verdict) << text;
}

TEST (BoundedXml, ParsesWhatPassesAndNothingElse)
{
    EXPECT_EQ (Brennick::parseBoundedXml (juce::String ("<a x=\"1\"><b/></a>"))->getNumChildElements(), 1);
    EXPECT_EQ (Brennick::parseBoundedXml (juce::String (nested (17))), nullptr) << "deeper than the default 16";
    EXPECT_NE (Brennick::parseBoundedXml (juce::String (nested (16))), nullptr);
    EXPECT_EQ (Brennick::parseBoundedXml (juce::String ("<a><b></a>")), nullptr) << "passes the walk, not the parser";
}

TEST (BoundedXml, LooksAtAFilesSizeBeforeReadingIt)
{
    const ScratchHome home;
    const juce::File folder (juce::String (home.path().string()));
    const auto file = folder.getChildFile ("doc.xml");
    ASSERT_TRUE (file.replaceWithText ("<a>" + juce::String::repeatedString (" ", 100) + "</a>"));

    EXPECT_NE (Brennick::readBoundedXmlFile (file, {200, 4}), nullptr);
    EXPECT_EQ (Brennick::readBoundedXmlFile (file, {100, 4}), nullptr);
    EXPECT_EQ (Brennick::readBoundedXmlFile (folder.getChildFile ("missing.xml")), nullptr);
    EXPECT_EQ (Brennick::readBoundedXmlFile (folder), nullptr) << "a folder";
}
