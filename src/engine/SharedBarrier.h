#pragma once

#include "engine/PendingChange.h"

#include <atomic>
#include <cstdint>
#include <optional>

/** Holds a synchronised recall (an A/B load or a preset that both instances land) until both ends can apply it at
    the same sample. The block path asks once per block whether the recall may land now; the barrier arms itself
    while the answer is no, moves the recall's landing out of reach, and lets it through once the pair is ready. A
    recall whose landing stays missing is given up: it is neither held nor landed any more.
    [audio] `commitSharedBarrier`; [any] the readouts. Wait-free. */
namespace Brennick
{

/** Where the link keeps the staged recalls, as the barrier needs them. */
class StagedRecalls
{
public:
    virtual ~StagedRecalls() = default;

    static constexpr std::int64_t anyTime = -2;

    /** [audio] The recall's landing: none, `anyTime`, or a timeline position. */
    virtual std::optional<std::int64_t> recallLanding (std::uint32_t generation) noexcept = 0;
    /** [audio] Moves the whole recall to `position` (`anyTime` parks it); false when it could not. */
    virtual bool relandLocal (std::uint32_t generation, std::int64_t position) noexcept = 0;
    virtual bool relandShared (std::uint32_t generation, std::int64_t position) noexcept = 0;
    virtual std::uint32_t localRecallGeneration() noexcept = 0;
    virtual std::uint32_t armedRecallGeneration() noexcept = 0;
    virtual bool blockMapped() noexcept = 0;
    /** How far ahead of the present a lane change lands, in samples. */
    virtual std::int64_t laneLeadSamples() noexcept = 0;
};

/** The block's question to the barrier. */
struct BarrierQuestion
{
    std::uint32_t generation = 0; ///< the recall's generation, 0 none
    bool commitNow = false;       ///< the block path finds the pair ready to apply it in this block
    std::int64_t position = 0;
    int numSamples = 0;
    bool linked = false; ///< the instance has its link
    PendingChange::Token pendingToken = 0;
    std::uint32_t lastLanded = 0; ///< the synced recall this instance's lanes landed last, 0 none
};

/** A recall that came while another was armed. */
struct BarrierConflict
{
    bool raised = false;
    std::uint32_t armedGeneration = 0;
    std::uint32_t newGeneration = 0;
};

class SharedBarrier
{
public:
    /** True when the recall lands in this block (ready) or is held by the barrier (not ready). */
    bool commitSharedBarrier (const BarrierQuestion& question, StagedRecalls& landings) noexcept;

    std::uint32_t armedGeneration() const noexcept { return armed.load (std::memory_order_acquire); }
    std::uint32_t relandedGeneration() const noexcept { return relanded; }
    const BarrierConflict& conflict() const noexcept { return lastConflict; }
    std::uint32_t relandCount() const noexcept { return relands; }
    /** Called back when the barrier re-landed `generation` early; its pending commit is done. */
    void (*onRelanded) (void* context, std::uint32_t generation) noexcept = nullptr;
    void* onRelandedContext = nullptr;

private:
    bool commitWhenReady (const BarrierQuestion& question, StagedRecalls& landings, std::optional<std::int64_t> landing,
                          bool recallToken) noexcept;
    bool armAndHold (const BarrierQuestion& question, StagedRecalls& landings, std::optional<std::int64_t> landing,
                     bool recallToken) noexcept;
    bool reland (std::uint32_t generation, std::int64_t position, std::optional<std::int64_t> landing,
                 StagedRecalls& landings) noexcept;
    void disarm (std::uint32_t generation) noexcept;
    /** True once the recall's landing has been missing for too many blocks in a row. */
    bool landingLost (std::uint32_t generation, std::optional<std::int64_t> landing) noexcept;
    void giveUp (std::uint32_t generation) noexcept;

    std::atomic<std::uint32_t> armed{0};
    std::uint32_t relanded = 0;
    /** The recall this barrier moved to "any time" and has not given a landing since: however its pending commit
        ended, the barrier that parked it is the one that lands it. */
    std::uint32_t parked = 0;
    std::uint32_t relands = 0;
    BarrierConflict lastConflict;
    /** The recall whose landing the last blocks found missing, and in how many blocks in a row. */
    struct MissingLanding
    {
        std::uint32_t generation = 0;
        int blocks = 0;
    } withoutLanding;
};

}
