#pragma once

#include "link/block/SharedBlockFormat.h"
#include "link/realtime/BlockLaneChanges.h"
#include "link/realtime/DueLaneChange.h"
#include "link/realtime/LaneTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Brennick
{
enum class Param : std::uint8_t;

/** What the block path asks of the link about its lanes: the changes due in a block, whether one is on its way,
    publishing its own, and the peer's applied gains. Implemented by the instance link; a test may bring its own.
    [audio] Wait-free or bounded lock-free, allocation-free. */
class LanePort
{
public:
    virtual ~LanePort() = default;

    virtual bool consumeLaneChange (int lane, std::int64_t position, int n, std::int32_t expectedGeneration,
                                    bool mayUseDeferred, DueLaneChange& answer) noexcept = 0;
    virtual void deferFrozenChange (int lane, const DueLaneChange& due) noexcept = 0;
    virtual bool hasPendingLaneChange (int lane, std::int32_t generation) const noexcept = 0;
    virtual bool isInLandingWindow (int lane, std::int64_t position) const noexcept = 0;
    virtual bool isLaneChangeNear (int lane, std::int32_t generation, std::int64_t position) const noexcept = 0;

    /** For each lane of `request` in turn: `isInLandingWindow` at the block's position, `consumeLaneChange` (its
        answer empty when it finds nothing) and `hasPendingLaneChange` under the expected generation, as though
        called one after the other. A link may answer the whole block from one look at its tables. */
    virtual void takeBlockLaneChanges (const BlockLaneRequest& request, BlockLaneChanges& answer) noexcept
    {
        for (std::size_t i = 0; i < request.lanes.size(); ++i)
        {
            const int lane = request.lanes[i];
            if (lane == BlockLaneRequest::notAsked)
                continue;
            answer.windowBeforeTake[i] = isInLandingWindow (lane, request.position);
            if (! consumeLaneChange (lane, request.position, request.numSamples, request.expectedGeneration,
                                     request.mayUseDeferred, answer.due[i]))
                answer.due[i] = {};
            answer.pending[i] = hasPendingLaneChange (lane, request.expectedGeneration);
        }
    }
    virtual void publishLane (const LanePublish& change) noexcept = 0;
    virtual bool hasMappedBlock() const noexcept = 0;

    /** The peer's applied gain of the stage channel of `lane` (the in instance's, for the out instance), when its
        record can be read and is valid. */
    virtual std::optional<float> readPeerReciprocalGain (int lane) const noexcept = 0;
    /** `readPeerReciprocalGain` of the four stage channels (L, R, M, S), as though asked one after the other. A
        link may answer all four from one read of the peer's record. */
    virtual std::array<std::optional<float>, SharedBlock::gainChannels> readPeerReciprocalGains() const noexcept
    {
        std::array<std::optional<float>, SharedBlock::gainChannels> gains;
        for (std::size_t channel = 0; channel < gains.size(); ++channel)
            gains[channel] = readPeerReciprocalGain (static_cast<int> (channel));
        return gains;
    }
    /** Milliseconds since this instance last changed `param` locally; none when it never did. */
    virtual std::optional<std::int64_t> millisSinceLocalChange (Param param) const noexcept = 0;
    /** A recall change of `generation` reached its landing sample here. */
    virtual void noteLandedRecallGeneration (std::int32_t generation) noexcept = 0;
};

}
