#include "bridge/InstancePage.h"
#include "rig/PairResidual.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using Brennick::Rig::residualDb;
using namespace std::chrono_literals;

/** An end playing alone applies both trims, and so once played the out end's trim. Paired again it no longer does:
    what it played then says nothing of where the out end's trim stands when the pair lands a recall. */
TEST (PairRecallStart, ARecallStartsTheOutEndsTrimWhereTheOutEndPlaysIt)
{
    ScratchHome home;
    PairRig rig;
    rig.setAudioCapacity (static_cast<int> (rig.sampleRate()));
    rig.bringUpBothEnds();
    rig.step (1s);
    // Slot A keeps the settings, slot B a louder in end: each swap lands a recall on both ends. The pair's first
    // recall starts its lanes afresh; the one that matters is the next.
    Brennick::Testing::swapAbSlotsOnThePage (rig, 0);

    // The in end plays alone for a while with the remote trim up; the out end comes back and turns it down.
    const auto outEnd = rig.save (1);
    rig.destroy (1);
    rig.step (1s);
    rig.set (0, Param::remTrim, 12.0f);
    rig.step (1s);
    rig.create (1);
    rig.restore (1, outEnd);
    rig.prepare (1);
    rig.step (1s);
    rig.set (1, Param::remTrim, 0.0f);
    rig.step (1s);
    rig.step (500ms); // recorded: no ramp in it
    ASSERT_FLOAT_EQ (rig.value (1, Param::remTrim), 0.0f);
    ASSERT_LT (residualDb (rig), -90.0) << "the pair cancels before the recall";

    Brennick::Testing::InstancePage (rig.processor (0)).call ("performAbAction", {"swap", ""});
    rig.step (500ms);
    EXPECT_LT (residualDb (rig), -90.0) << "the out end's trim jumped at the recall";
}

/** Each end of a pair plays one trim only, and the two trims are set apart: what the end that stages a recall
    plays on its own trim says nothing of where the other end's trim stands. Here the staging end has turned its own
    trim down 12 dB while the other end's trim stays at 0 dB; the recall must leave that one where it plays, not
    start it 12 dB up. */
TEST (PairRecallStart, ARecallStartsTheOtherEndsTrimWhereThatEndPlaysIt)
{
    struct Case
    {
        int staging;
        Param ownGain, ownTrim;
    };
    for (const auto& [staging, ownGain, ownTrim] :
         {Case{0, Param::gainInL, Param::trim}, Case{1, Param::gainOutL, Param::remTrim}})
    {
        SCOPED_TRACE ("recall staged by end " + std::to_string (staging));
        ScratchHome home;
        PairRig rig;
        rig.setAudioCapacity (static_cast<int> (rig.sampleRate()));
        rig.bringUpBothEnds();
        rig.step (1s);
        // The slots differ by the staging end's left gain: the other end's half stays at or below 0 dB. The first
        // recall starts the lanes afresh; the one that matters is the next.
        Brennick::Testing::InstancePage page (rig.processor (staging));
        page.call ("performAbAction", {"copy", ""});
        rig.step (200ms);
        rig.set (staging, ownGain, 3.0f);
        rig.step (200ms);
        page.call ("performAbAction", {"swap", ""});
        rig.step (500ms);
        rig.set (staging, ownTrim, -12.0f);
        rig.step (500ms);

        page.call ("performAbAction", {"swap", ""});
        rig.step (500ms);
        const int other = 1 - staging;
        ASSERT_FLOAT_EQ (rig.value (other, other == 0 ? Param::trim : Param::remTrim), 0.0f);
        // The other end's stages and trim all play at or below 0 dB, channel by channel, sample by sample.
        const auto& in = rig.audioIn (other);
        const auto& out = rig.audioOut (other);
        int louder = -1;
        for (int i = 0; i < rig.recordedSamples() && louder < 0; ++i)
            for (int channel = 0; channel < 2; ++channel)
                if (std::abs (out.getSample (channel, i)) > std::abs (in.getSample (channel, i)) * 1.0001f + 1.0e-7f)
                    louder = i;
        EXPECT_EQ (louder, -1) << "the other end's trim jumped up at the recall";
    }
}
