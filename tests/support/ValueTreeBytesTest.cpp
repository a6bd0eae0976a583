/*
 * Checks the code that inspects the bytes of a stored juce::ValueTree. Trees that the framework
 * can write are built normally and turned into bytes, to show what is accepted and where the
 * limits lie. Counts, lengths and names that its writer would not produce are put together piece
 * by piece with StreamBuilder. checkValueTreeBytes names the reason for a refusal, while
 * readBoundedValueTree gives the tree, or an invalid one when the bytes are refused.
 */
#include "support/ValueTreeBytes.h"

#include "rig/StateBytes.h"

#include <gtest/gtest.h>

using namespace Brennick;
using Rig::StreamBuilder;
using Verdict = ValueTreeBytesVerdict;

namespace
{
Verdict verdictOf (const juce::MemoryBlock& block, const ValueTreeLimits& limits = {})
{
    return checkValueTreeBytes (block.getData(), block.getSize(), limits);
}

// One level is a single empty array, and each turn of the loop wraps the value in another. For 64
// levels the loop runs 63 times.
juce::var nestedArrays (int levels)
{
    juce::var value = juce::Array<juce::var>{};
    for (int level = 1; level < levels; ++level)
        value = juce::Array<juce::var>{value};
    return value;
}

juce::ValueTree everyKindOfValue()
{
    juce::ValueTree root ("PARAMETERS");
    root.setProperty ("int", -7, nullptr);
    // Too large for a signed 32-bit int: a reader that narrowed it would get -1.
    root.setProperty ("int64", juce::int64{0xFFFFFFFF}, nullptr);
    root.setProperty ("double", -6.5, nullptr);
    root.setProperty ("on", true, nullptr);
    root.setProperty ("off", false, nullptr);
    root.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("gr\xc3\xbcn")), nullptr);
    // The empty text, the void value and the empty binary are the cases with little or no payload,
    // where a length check is easily one off.
    root.setProperty ("emptyText", juce::String(), nullptr);
    root.setProperty ("void", juce::var(), nullptr);
    // The length is given explicitly because the data starts with a zero byte.
    root.setProperty ("binary", juce::var (juce::MemoryBlock ("\0\1\2", 3)), nullptr);
    root.setProperty ("emptyBinary", juce::var (juce::MemoryBlock()), nullptr);
    // Mixes element kinds and ends in an empty array two levels further in, so the check has to
    // follow arrays inside arrays.
    root.setProperty ("array", juce::Array<juce::var>{1, "x", juce::Array<juce::var>{2.5, juce::Array<juce::var>{}}},
                      nullptr);
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", "gainInL", nullptr);
    child.setProperty ("value", 3.0, nullptr);
    child.appendChild (juce::ValueTree ("leaf"), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("AbState"), nullptr);
    return root;
}
}

TEST (ValueTreeBytes, TakesEveryValueKindTheWriterWrites)
{
    const auto tree = everyKindOfValue();
    const auto bytes = Rig::bytesOf (tree);

    EXPECT_EQ (verdictOf (bytes), Verdict::ok);
    // Compared as the bytes it writes again: the framework's own tree comparison hands an empty binary value's null
    // pointer to memcmp.
    EXPECT_EQ (Rig::bytesOf (readBoundedValueTree (bytes.getData(), bytes.getSize())), bytes);
}

TEST (ValueTreeBytes, RefusesEveryTruncationOfAWholeTree)
{
    const auto bytes = Rig::bytesOf (everyKindOfValue());
    // Starts at 1 because a size of 0 has a verdict of its own, `empty`. Wherever the cut falls,
    // even inside a number or a name, the verdict must be `truncated` and not `malformed`.
    for (std::size_t size = 1; size < bytes.getSize(); ++size)
        ASSERT_EQ (checkValueTreeBytes (bytes.getData(), size), Verdict::truncated) << size << " bytes";
}

TEST (ValueTreeBytes, LeavesBytesAfterTheRootUnread)
{
    auto bytes = Rig::bytesOf (everyKindOfValue());
    // The counts inside the tree say where the root ends, so these three bytes are never
    // interpreted.
    bytes.append ("\xff\xff\xff", 3);
    EXPECT_EQ (verdictOf (bytes), Verdict::ok);
}

TEST (ValueTreeBytes, KeepsTheTreeWithinItsLimits)
{
    ValueTreeLimits fewProperties;
    fewProperties.maxProperties = 3;
    juce::ValueTree threeProperties ("PARAMETERS");
    for (const auto* key : {"a", "b", "c"})
        threeProperties.setProperty (key, 1, nullptr);
    // A juce::ValueTree refers to shared data. Without createCopy the child would be added to
    // threeProperties as well, and the case meant to stay within the limit would exceed it.
    auto fourProperties = threeProperties.createCopy();
    // Three properties on the root and one on the child make four, so the limit holds for the
    // whole tree and not for each node.
    fourProperties.appendChild (juce::ValueTree ("n").setProperty ("d", 1, nullptr), nullptr);

    juce::ValueTree arrays64 ("PARAMETERS"), arrays65 ("PARAMETERS");
    arrays64.setProperty ("a", nestedArrays (64), nullptr);
    arrays65.setProperty ("a", nestedArrays (65), nullptr);

    // The cases come in pairs, one exactly at a limit and one just past it, so a comparison that
    // is off by one fails. Empty braces take the default limits.
    const struct
    {
        const char* name;
        juce::ValueTree tree;
        ValueTreeLimits limits;
        Verdict expected;
    } cases[]{
        {"64 levels", Rig::chainOfDepth (64), {}, Verdict::ok},
        {"65 levels", Rig::chainOfDepth (65), {}, Verdict::tooDeep},
        {"4096 nodes", Rig::treeOfNodes (4096), {}, Verdict::ok},
        {"4097 nodes", Rig::treeOfNodes (4097), {}, Verdict::tooManyNodes},
        {"3 properties", threeProperties, fewProperties, Verdict::ok},
        {"4 properties over two nodes", fourProperties, fewProperties, Verdict::tooManyProperties},
        {"64 nested arrays", arrays64, {}, Verdict::ok},
        {"65 nested arrays", arrays65, {}, Verdict::arraysTooDeep},
    };
    for (const auto& c : cases)
        EXPECT_EQ (verdictOf (Rig::bytesOf (c.tree), c.limits), c.expected) << c.name;
}

TEST (ValueTreeBytes, RefusesCountsAndLengthsTheBytesCannotHold)
{
    // The largest signed 32-bit value, 2147483647. As a count or length it is legal in form but
    // far beyond the few bytes that follow.
    constexpr int huge = 0x7FFFFFFF;
    // Child and property counts are refused by their limits although no child or property follows.
    // String, binary and array lengths have no such limit here and fail because they exceed the
    // bytes that are left.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        Verdict expected;
    } cases[]{
        {"1 MiB of nesting", Rig::mebibyteOfNesting(), Verdict::tooDeep},
        {"two billion array elements", Rig::twoBillionArrayElements(), Verdict::truncated},
        {"two billion children", StreamBuilder().node ("PARAMETERS", huge).block(), Verdict::tooManyNodes},
        {"two billion properties", StreamBuilder().name ("PARAMETERS").count (huge).block(),
         Verdict::tooManyProperties},
        {"a 2 GiB string", StreamBuilder().nodeWithValueHead ("PARAMETERS", huge, 5).raw ({'x', 0}).block(),
         Verdict::truncated},
        {"a 2 GiB binary", StreamBuilder().nodeWithValueHead ("PARAMETERS", huge, 8).block(), Verdict::truncated},
        {"a 2 GiB array", StreamBuilder().nodeWithValueHead ("PARAMETERS", huge, 7).count (0).block(),
         Verdict::truncated},
        {"a type without its zero byte", StreamBuilder().raw ({'P', 'A'}).block(), Verdict::truncated},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (verdictOf (c.bytes), c.expected) << c.name;
        // The reader must refuse whatever the check refuses, so both are asked about the same
        // bytes.
        EXPECT_FALSE (readBoundedValueTree (c.bytes.getData(), c.bytes.getSize()).isValid()) << c.name;
    }
}

TEST (ValueTreeBytes, RefusesWhatTheWriterNeverWrites)
{
    // The length of a value includes its marker byte: the 3-byte int states 4, the bool with one
    // byte of payload 2, and the string "ab" without its zero byte 3. In the array cases the
    // elements end before the stated length or run past it.
    const struct
    {
        const char* name;
        // Two names break UTF-8 in different ways. 0xCE announces a two-byte character but 'x'
        // follows it, and 0xC0 0x80 is an overlong form of the zero character.
        juce::MemoryBlock bytes;
    } cases[]{
        {"an empty root type", StreamBuilder().node ("", 0).block()},
        {"an empty child type", StreamBuilder().node ("PARAMETERS", 1).node ("", 0).block()},
        {"an empty property name", StreamBuilder().name ("PARAMETERS").count (1).name ("").count (0).count (0).block()},
        {"a type that is not UTF-8", StreamBuilder().raw ({'P', 0xCE, 'x', 0x80, 0}).count (0).count (0).block()},
        {"a property name that is not UTF-8",
         StreamBuilder().name ("PARAMETERS").count (1).raw ({'a', 0xC0, 0x80, 0}).count (0).count (0).block()},
        {"a negative property count", StreamBuilder().name ("PARAMETERS").count (-1).count (0).block()},
        {"a negative child count", StreamBuilder().node ("PARAMETERS", -1).block()},
        {"a negative value length",
         StreamBuilder().name ("PARAMETERS").count (1).name ("p").count (-5).count (0).block()},
        {"an unknown value marker", StreamBuilder().nodeWithValueHead ("PARAMETERS", 1, 10).count (0).block()},
        {"an int of 3 bytes", StreamBuilder().nodeWithValueHead ("PARAMETERS", 4, 1).raw ({1, 2, 3}).count (0).block()},
        {"a bool with a payload", StreamBuilder().nodeWithValueHead ("PARAMETERS", 2, 2).raw ({1}).count (0).block()},
        {"a string without its zero byte",
         StreamBuilder().nodeWithValueHead ("PARAMETERS", 3, 5).raw ({'a', 'b'}).count (0).block()},
        {"an array shorter than its length",
         StreamBuilder().nodeWithValueHead ("PARAMETERS", 5, 7).count (1).count (0).raw ({0}).count (0).block()},
        {"an array longer than its length", StreamBuilder()
                                                .nodeWithValueHead ("PARAMETERS", 4, 7)
                                                .count (1)
                                                .count (5)
                                                .raw ({1, 1, 2, 3, 4})
                                                .count (0)
                                                .block()},
        {"a compressed int of 5 bytes", StreamBuilder().name ("PARAMETERS").raw ({5, 0, 0, 0, 0, 0}).count (0).block()},
    };
    // The zero counts that close a case are the ones a reader would still expect, so the verdict
    // comes from the one wrong item and not from bytes running out.
    for (const auto& c : cases)
        EXPECT_EQ (verdictOf (c.bytes), Verdict::malformed) << c.name;
}

TEST (ValueTreeBytes, RefusesNothingAndTooMuch)
{
    const auto bytes = Rig::bytesOf (everyKindOfValue());
    ValueTreeLimits exact;
    exact.maxBytes = bytes.getSize();
    // A null pointer counts as empty whatever size comes with it, so nothing is read through it.
    EXPECT_EQ (checkValueTreeBytes (nullptr, 4), Verdict::empty);
    EXPECT_EQ (checkValueTreeBytes (bytes.getData(), 0), Verdict::empty);
    // The byte limit is inclusive: a block of exactly maxBytes passes, and with the limit one
    // lower the same whole tree is too large.
    EXPECT_EQ (verdictOf (bytes, exact), Verdict::ok);
    exact.maxBytes -= 1;
    EXPECT_EQ (verdictOf (bytes, exact), Verdict::tooLarge);
}
