#pragma once

#include "link/realtime/DueLaneChange.h"
#include "link/realtime/LaneTable.h"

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
    virtual void publishLane (const LanePublish& change) noexcept = 0;
    virtual bool hasMappedBlock() const noexcept = 0;

    /** The peer's applied gain of the stage channel of `lane` (the in instance's, for the out instance), when its
        record can be read and is valid. */
    virtual std::optional<float> readPeerReciprocalGain (int lane) const noexcept = 0;
    /** Milliseconds since this instance last changed `param` locally; none when it never did. */
    virtual std::optional<std::int64_t> millisSinceLocalChange (Param param) const noexcept = 0;
    /** A recall change of `generation` reached its landing sample here. */
    virtual void noteLandedRecallGeneration (std::int32_t generation) noexcept = 0;
};

}
