#include "link/realtime/PeerValueBounds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace Brennick;

namespace
{
Trajectory::MirrorTrajectoryRecord rampingRecord() noexcept
{
    Trajectory::MirrorTrajectoryRecord record;
    record.flags = Trajectory::RecordFlags::present;
    record.ratio = 1.001f;
    record.entries[0] = {0.5f, 2.0f, 0.5f, 2.0f, 256, 0, 1024};
    return record;
}
}

// The kept bounds answer block after block for the leader's record as it reads each block: each answer is the one
// the record itself would get, whether it stayed, moved by one bit or came back.
TEST (PeerValueBounds, KeptTrajectoryBoundsFollowEveryChangeOfTheRecord)
{
    auto ramping = rampingRecord();
    auto tooLoud = ramping;
    tooLoud.entries[2].target = 1000.0f;
    auto notFinite = ramping;
    notFinite.entries[1].rampEnd = std::numeric_limits<float>::quiet_NaN();
    auto overflowing = ramping;
    overflowing.entries[3].rampStartPosition = std::numeric_limits<std::int64_t>::max();
    auto oneBitOff = ramping;
    oneBitOff.entries[0].rampLength = 257;

    PeerValueBounds::KeptTrajectoryBounds kept;
    using Record = const Trajectory::MirrorTrajectoryRecord*;
    const std::array<Record, 11> blocks{&ramping,     &ramping,   &tooLoud,   &tooLoud,   &notFinite, &ramping,
                                        &overflowing, &oneBitOff, &notFinite, &notFinite, &ramping};
    for (const Record record : blocks)
    {
        const auto expected = PeerValueBounds::trajectory (*record);
        const auto& answer = kept.of (*record);
        ASSERT_EQ (answer.has_value(), expected.has_value());
        if (! expected)
            continue;
        EXPECT_EQ (answer->ratio, expected->ratio);
        for (std::size_t i = 0; i < expected->entries.size(); ++i)
        {
            EXPECT_EQ (answer->entries[i].target, expected->entries[i].target);
            EXPECT_EQ (answer->entries[i].rampLength, expected->entries[i].rampLength);
        }
    }
    EXPECT_LT (kept.of (tooLoud)->entries[2].target, 1000.0f) << "the peer's gain is limited";
}

// A gain that no stage could play is not lifted into the range: the whole record is refused and the own ramps run.
TEST (PeerValueBounds, ATrajectoryWithAGainNoStageCanPlayIsNotFollowed)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    for (const float gain : {0.0f, 1.0e-7f, 1.0e-6f, -2.0f, infinity, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE (gain);
        auto record = rampingRecord();
        record.entries[1].rampStart = gain;
        EXPECT_FALSE (PeerValueBounds::trajectory (record));
    }
    auto quiet = rampingRecord();
    quiet.entries[1].output = 2.0e-6f;
    const auto followed = PeerValueBounds::trajectory (quiet);
    ASSERT_TRUE (followed);
    EXPECT_FLOAT_EQ (followed->entries[1].output, std::pow (10.0f, -24.0f / 20.0f)) << "limited to -24 dB";
}
