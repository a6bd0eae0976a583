#include "bridge/InstancePage.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PairResidual.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"
#include "state/HistoryController.h"

#include <gtest/gtest.h>

using Brennick::Param;
using Brennick::Rig::PairRig;
using Brennick::Rig::residualDb;
using namespace std::chrono_literals;

namespace
{
/** Both ends linked and playing for a second, with room to record a few blocks of each. */
void bringUpPlayingPair (PairRig& rig)
{
    rig.setAudioCapacity (rig.blockSize() * 64);
    rig.bringUpBothEnds();
    rig.step (1s);
}

/** The in end's next edit reaches the out end, and the pair cancels once it has played out. */
void expectThePairFollowsAnEdit (PairRig& rig)
{
    rig.set (0, Param::gainInL, 12.0f);
    rig.step (1s);
    rig.step (200ms);

    EXPECT_FLOAT_EQ (rig.value (1, Param::gainOutL), -12.0f);
    EXPECT_LT (residualDb (rig), -90.0);
}
}

/** The out end's user swaps A/B and undoes the swap there: the in end lands the undo's recall without running a
    recall transition of its own, so the recall it last ran one for is older than the one it landed. The pair then
    moves to a fresh group, where that older recall is never staged: a stage-order change must not leave the in
    end's lanes waiting for it. */
TEST (PairGroupChange, APairInAFreshGroupFollowsAnEditAfterARecallOnlyOneEndRan)
{
    for (const int flippingEnd : {0, 1})
    {
        SCOPED_TRACE ("the stage order flipped at end " + std::to_string (flippingEnd));
        ScratchHome home;
        PairRig rig;
        bringUpPlayingPair (rig);
        Brennick::Testing::swapAbSlotsOnThePage (rig, 1);
        rig.processor (1).historyController().undo();
        rig.step (500ms);

        for (int end = 0; end < 2; ++end)
            rig.processor (end).applyIpcGroup (2, false);
        rig.step (1s);
        rig.set (flippingEnd, Param::swapChannels, 1.0f);
        rig.step (1s);
        expectThePairFollowsAnEdit (rig);
    }
}

/** The out end's A/B swap waits, parked, for the pair to be ready while the in end visits another group. Coming
    back, the in end must leave the parked recall's switch entries in the block: without them the recall can never
    land, and both ends' lanes would wait for it for good. */
TEST (PairGroupChange, ARecallParkedAtOneEndLandsAfterThePeerVisitsAnotherGroup)
{
    ScratchHome home;
    PairRig rig;
    bringUpPlayingPair (rig);
    {
        Brennick::Testing::InstancePage page (rig.processor (1));
        page.call ("performAbAction", {"copy", ""});
        rig.step (200ms);
        rig.set (1, Param::gainOutL, -6.0f);
        rig.step (200ms);
        page.call ("performAbAction", {"swap", ""});
        rig.set (1, Param::swapChannels, 1.0f);
        rig.processor (0).applyIpcGroup (4, false);
        rig.step (500ms);
    }
    rig.processor (0).applyIpcGroup (1, false);
    rig.step (1s);
    rig.set (1, Param::swapChannels, 0.0f);
    rig.step (1s);
    expectThePairFollowsAnEdit (rig);
}
