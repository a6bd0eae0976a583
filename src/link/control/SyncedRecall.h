#pragma once

#include "link/block/IpcSharedBlock.h"
#include "link/realtime/RecallTables.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace Brennick
{

/** What is landed on both instances at one sample when an A/B slot or a preset is recalled: the three bypass
    switches and the ten gain lanes. Targets 0-2 are the switches (on at 0.5 or more), 3-12 the lanes 0-9 (linear
    gains). */
struct RecallEntries
{
    static constexpr std::size_t targetCount = SharedBlock::bypassFlagCount + SharedBlock::laneCount;

    struct Entry
    {
        std::uint8_t target = 0;
        float value = 0.0f;
    };

    std::uint32_t generation = 0; ///< the recall's, never 0
    std::uint8_t kind = 0;        ///< 1
    std::uint8_t activeSlot = 0;  ///< 0 A, 1 B
    std::uint8_t isAb = 0;
    std::uint8_t isPreset = 0;
    juce::String text; ///< an A/B recall: the snapshot text of the active slot; a preset: empty
    std::array<Entry, targetCount> entries{};
};

/** The A/B fields the block carries with a recall. */
struct RecallHeader
{
    juce::String slotA;
    juce::String slotB;
    std::uint8_t activeSlot = 0;
    std::uint8_t loadRequest = 0;
    std::uint32_t recallGeneration = 0;

    bool operator== (const RecallHeader&) const = default;
};

/** Every target once, with a finite value; kind 1; one slot; exactly one of A/B and preset. */
bool entriesAreWhole (const RecallEntries& entries) noexcept;
/** Both texts fit the block and the active slot is A or B. */
bool headerFits (const RecallHeader& header) noexcept;
/** The header names the recall: its generation, its slot, its load request and, for an A/B recall, its text. */
bool headerMatches (const RecallEntries& entries, const RecallHeader& header) noexcept;

/** Writes the header into the block's A/B fields. The caller holds the main sequence word. */
void writeRecallHeader (IpcSharedBlock& block, const RecallHeader& header) noexcept;

/** A lane transaction: what it holds of the shared tables (none when local) and the words it found. */
struct LaneTransaction
{
    std::uint64_t id = 0; ///< 0 none open
    IpcSharedBlock* block = nullptr;
    std::uint32_t savedMainWord = 0;
    HeldRecallSlots saved;
    bool local = false;
};

}
