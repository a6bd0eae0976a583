#include "bridge/InstancePage.h"
#include "rig/PairResidual.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>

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
