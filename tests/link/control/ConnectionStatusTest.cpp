/*
 * Checks how the reported connection state is chosen, and when two audio formats count as a
 * mismatch. An override covers the published liveness, which goes on being updated underneath. The
 * format comparison is a pure function driven by a table.
 */
#include "link/control/ConnectionStatus.h"

#include <gtest/gtest.h>

using namespace Brennick;
using State = Enums::ConnectionState;

TEST (ConnectionStatus, AnOverrideHidesTheLivenessUntilItIsCleared)
{
    ConnectionStatus status;
    EXPECT_EQ (status.current(), State::Disconnected);
    EXPECT_FALSE (status.clearOverride());

    status.publishLiveness (State::Connected);
    status.setOverride (State::GroupFull);
    // Published while the override is set, so it stays hidden; clearing must reveal this state and
    // not the earlier Connected.
    status.publishLiveness (State::Dormant);
    EXPECT_EQ (status.current(), State::GroupFull);
    EXPECT_EQ (status.overrideState(), State::GroupFull);

    EXPECT_TRUE (status.clearOverride());
    EXPECT_EQ (status.current(), State::Dormant);
    EXPECT_EQ (status.overrideState(), std::nullopt);
}

TEST (ConnectionStatus, FormatsMismatchOnlyWhenBothSidesKnowAndDiffer)
{
    struct Case
    {
        AudioFormat local, peer;
        std::optional<State> expected;
    };
    // A zero means unknown and is left out of the comparison. The sample rate goes first:
    // 48000/512 against 44100/256 reports the rate, but with a local rate of 0 only the block size
    // can differ.
    const Case cases[] = {
        {{48000, 512}, {48000, 512}, std::nullopt},
        {{48000, 512}, {44100, 512}, State::SampleRateMismatch},
        {{48000, 512}, {48000, 256}, State::BlockSizeMismatch},
        {{48000, 512}, {44100, 256}, State::SampleRateMismatch},
        {{0, 512}, {44100, 256}, State::BlockSizeMismatch},
        {{48000, 0}, {48000, 256}, std::nullopt},
        {{0, 0}, {96000, 64}, std::nullopt},
    };
    for (const auto& [local, peer, expected] : cases)
        EXPECT_EQ (formatMismatch (local, peer), expected)
            << local.sampleRateHz << "/" << local.blockSizeSamples << " vs " << peer.sampleRateHz << "/"
            << peer.blockSizeSamples;
}
