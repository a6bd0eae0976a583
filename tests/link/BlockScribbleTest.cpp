/*
 * Writes random bytes into the shared block of a live pair while both instances keep running, and
 * checks that the parameters of both ends stay finite and in range. The pair is brought up and
 * linked first. Each of 3000 rounds then scribbles through a second mapping of the block and steps
 * the rig, so that the instances meet the damage as they run. The parameters are looked at every
 * 500 rounds and once more after a last second without writes.
 */
#include "link/block/IpcSharedBlock.h"
#include "platform/SharedMemory.h"
#include "rig/PairRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using Brennick::Rig::PairRig;
using Call = PairRig::Call;
using namespace std::chrono_literals;

namespace
{
/** Every parameter of `end` holds a finite value inside its range, as the host and the audio path read it. */
void expectEveryParameterInRange (PairRig& rig, int end)
{
    auto& state = rig.processor (end).parameterState();
    for (auto* parameter : rig.processor (end).getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // A fatal assertion leaves only this helper, not the test that called it, so the caller
        // still goes on to the next end.
        ASSERT_NE (ranged, nullptr);
        const float normalised = ranged->getValue();
        EXPECT_TRUE (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f)
            << "end " << end << ' ' << ranged->getParameterID() << " reads " << normalised;
        // The raw value is held apart from the normalised one, so a bad number could show in one
        // and not in the other.
        const float raw = state.getRawParameterValue (ranged->getParameterID())->load();
        const auto range = ranged->getNormalisableRange();
        EXPECT_TRUE (std::isfinite (raw) && raw >= range.start && raw <= range.end)
            << "end " << end << ' ' << ranged->getParameterID() << " holds " << raw;
    }
}

/** A value that is worst for a float field: no number, an infinity, far out of range, or plain noise. */
std::uint32_t hostileWord (PairRig& rig)
{
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1.0e30f,
                              -1.0e30f,
                              std::numeric_limits<float>::denorm_min()};
    // Picks 0 to 5 take a special and 6 and 7 take noise, so about a quarter of the words are
    // random bits.
    const int pick = rig.uniformInt (0, 7);
    if (pick >= 6)
        return static_cast<std::uint32_t> (rig.random()());
    std::uint32_t word;
    // Copying the bytes keeps the exact bit pattern; converting a NaN or an infinity to an integer
    // would be undefined.
    std::memcpy (&word, &specials[pick], sizeof word);
    return word;
}
}

TEST (BlockScribble, RandomBytesOverTheBlockNeverCrashAnInstanceOrPutAParameterOutOfRange)
{
    PairRig rig;
    rig.bringUpBothEnds();
    rig.step (300ms);
    ASSERT_TRUE (Brennick::Enums::isPaired (rig.connection (0)));

    auto view = Brennick::Platform::makeSharedMemory();
    ASSERT_TRUE (view->open (ScopedIpcNamespace::blockName ('A'), sizeof (Brennick::IpcSharedBlock)));
    auto* bytes = static_cast<unsigned char*> (view->data());
    constexpr auto blockBytes = sizeof (Brennick::IpcSharedBlock);
    constexpr auto headerBytes = sizeof (Brennick::SharedHeader);

    // Half the rounds aim at the header, where the gains, trims and switches are; the rest land anywhere. Writes
    // go through atomic bytes, as another process's would look to this one.
    for (int round = 0; round < 3000; ++round)
    {
        const bool header = rig.uniformInt (0, 1) == 0;
        const int writes = rig.uniformInt (1, 16);
        for (int write = 0; write < writes; ++write)
        {
            if (header && rig.uniformInt (0, 1) == 0)
            {
                // A multiple of four puts the word on one aligned 32-bit field; at another offset
                // a special would be split over two.
                const auto offset = 4 * static_cast<std::size_t> (rig.uniformInt (0, headerBytes / 4 - 1));
                const auto word = hostileWord (rig);
                // The lowest byte goes first, so a little-endian reader gets the word as picked:
                // infinity, 0x7f800000, is stored as 00 00 80 7f.
                for (std::size_t byte = 0; byte < 4; ++byte)
                    std::atomic_ref (bytes[offset + byte])
                        .store (static_cast<unsigned char> (word >> (8 * byte)), std::memory_order_relaxed);
                continue;
            }
            const auto limit = header ? headerBytes : blockBytes;
            const auto offset = static_cast<std::size_t> (rig.uniformInt (0, static_cast<int> (limit) - 1));
            std::atomic_ref (bytes[offset])
                .store (static_cast<unsigned char> (rig.random()()), std::memory_order_relaxed);
        }
        rig.step (std::chrono::milliseconds (rig.uniformInt (0, 12)));
        if (round % 500 == 0)
            for (int end = 0; end < 2; ++end)
                expectEveryParameterInRange (rig, end);
    }

    // The last check inside the loop is at round 2500, so this second lets both ends work through
    // what the later rounds left.
    rig.step (1s);
    for (int end = 0; end < 2; ++end)
    {
        ASSERT_TRUE (rig.exists (end));
        expectEveryParameterInRange (rig, end);
    }
}
