#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>

/** Saved-state bytes for tests: whole trees as the framework writes them, and hand-laid streams for the shapes it
    never writes. */
namespace Brennick::Rig
{

inline juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        tree.writeToStream (stream);
    }
    return block;
}

inline juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

/** A stream laid out piece by piece: names end in a zero byte, counts and lengths are compressed ints. */
class StreamBuilder
{
public:
    StreamBuilder& name (const char* text)
    {
        stream.writeString (text);
        return *this;
    }
    StreamBuilder& count (int value)
    {
        stream.writeCompressedInt (value);
        return *this;
    }
    StreamBuilder& raw (std::initializer_list<int> bytes)
    {
        for (const auto byte : bytes)
            stream.writeByte (static_cast<char> (byte));
        return *this;
    }
    /** A node with no properties that announces `children` children. */
    StreamBuilder& node (const char* type, int children) { return name (type).count (0).count (children); }
    /** A node whose one property "p" has a value of `length` bytes after the length, starting with `marker`. */
    StreamBuilder& nodeWithValueHead (const char* type, int length, int marker)
    {
        return name (type).count (1).name ("p").count (length).raw ({marker});
    }

    juce::MemoryBlock block() const { return stream.getMemoryBlock(); }

private:
    juce::MemoryOutputStream stream;
};

/** `levels` nodes, each the only child of the one before. */
inline juce::ValueTree chainOfDepth (int levels, const juce::Identifier& rootType = "PARAMETERS")
{
    juce::ValueTree root (rootType);
    auto parent = root;
    for (int level = 1; level < levels; ++level)
    {
        juce::ValueTree child ("n");
        parent.appendChild (child, nullptr);
        parent = child;
    }
    return root;
}

/** A root with `nodes - 1` children. */
inline juce::ValueTree treeOfNodes (int nodes, const juce::Identifier& rootType = "PARAMETERS")
{
    juce::ValueTree root (rootType);
    for (int i = 1; i < nodes; ++i)
        root.appendChild (juce::ValueTree ("n"), nullptr);
    return root;
}

/** The 1 MiB of nesting that runs the framework's recursive reader out of stack. */
inline juce::MemoryBlock mebibyteOfNesting()
{
    StreamBuilder builder;
    for (int level = 0; level < (1 << 20) / 5; ++level)
        builder.node ("a", 1);
    return builder.block();
}

/** A few bytes whose one property promises 2^31 - 1 array elements. */
inline juce::MemoryBlock twoBillionArrayElements()
{
    return StreamBuilder().name ("PARAMETERS").count (1).name ("v").count (6).raw ({7}).count (0x7FFFFFFF).block();
}

}
