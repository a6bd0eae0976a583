/*
 * Checks that parseBoundedJson returns a value only for JSON text within its limits on size and
 * nesting, where brackets inside strings do not count as nesting.
 */
#include "support/BoundedJson.h"

#include <gtest/gtest.h>

using Brennick::parseBoundedJson;

namespace
{
// Nests exactly as deep as asked: 2 gives [[]].
juce::String nested (int levels)
{
    return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
}
}

TEST (BoundedJson, RefusesTextsNestedTooDeepWhateverQuotesComeFirst)
{
    // A quote of the other kind, or an escaped one, must not end a string. A scan that lost track
    // there would take the 20000 brackets that follow for string content and miss their depth.
    const struct
    {
        const char* what;
        juce::String text;
        bool parsed;
    } cases[] = {
        {"plain object", R"({"format": "x", "list": [1, [2]]})", true},
        {"brackets inside a string", "[\"" + juce::String::repeatedString ("[", 5000) + "\"]", true},
        {"brackets inside a single-quoted string", "['" + juce::String::repeatedString ("{", 5000) + "']", true},
        {"at the limit", nested (32), true},
        {"one level too deep", nested (33), false},
        {"deep after a double quote in single quotes", "['\"', " + nested (20000) + "]", false},
        {"deep after a single quote in double quotes", "[\"'\", " + nested (20000) + "]", false},
        {"deep after an escaped quote", R"(["\"", )" + nested (20000) + "]", false},
        {"empty", "", false},
        {"blank", "  \r\n", false},
        {"plain text", "Gain In L", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseBoundedJson (c.text).has_value(), c.parsed) << c.what;
}

TEST (BoundedJson, RefusesATextLargerThanItsLimit)
{
    // With its brackets and quotes the text has 307204 bytes: too many for the default limit, but
    // within the 409600 allowed below.
    const auto text = "[\"" + juce::String::repeatedString ("x", 300 * 1024) + "\"]";
    EXPECT_FALSE (parseBoundedJson (text).has_value());
    EXPECT_TRUE (parseBoundedJson (text, {.maxBytes = 400 * 1024, .maxDepth = 32}).has_value());
}
