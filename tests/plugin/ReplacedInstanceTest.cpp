#include "bridge/InstancePage.h"
#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/PairResidual.h"
#include "rig/PairRig.h"
#include "rig/ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>

using Brennick::Param;
using Brennick::Rig::PairRig;
using Brennick::Rig::residualDb;
using namespace std::chrono_literals;

namespace
{
struct Replacement
{
    const char* name;
    int end;
    bool playsBeforePrepare;
    bool recallBefore;         ///< the pair landed an A/B recall while the old instance lived
    bool stageOrderAfterwards; ///< the channel swap flips once the new instance plays
};
}

TEST (ReplacedInstance, AnEndDestroyedAndRestoredFollowsItsParametersAgain)
{
    static constexpr Replacement replacements[]{
        {"in end", 0, false, false, false},
        {"in end, a step before prepare", 0, true, false, false},
        {"out end", 1, false, false, false},
        {"out end, a step before prepare", 1, true, false, false},
        {"in end after a recall, then a change of stage order", 0, false, true, true},
        {"out end after a recall, then a change of stage order", 1, false, true, true},
    };
    for (const auto& replacement : replacements)
    {
        SCOPED_TRACE (replacement.name);
        const int end = replacement.end;
        ScratchHome home;
        PairRig rig;
        rig.setAudioCapacity (rig.blockSize() * 64);
        rig.bringUpBothEnds();
        rig.step (1s);
        if (replacement.recallBefore)
            Brennick::Testing::swapAbSlotsOnThePage (rig, 0);
        rig.set (0, Param::gainInL, 6.0f);
        rig.step (1s);
        const auto state = rig.save (end);
        rig.destroy (end);
        rig.step (500ms);
        rig.create (end);
        rig.restore (end, state);
        if (replacement.playsBeforePrepare)
            rig.step (100ms);
        rig.prepare (end);
        rig.step (1s);
        if (replacement.stageOrderAfterwards)
        {
            rig.set (0, Param::swapChannels, 1.0f);
            rig.step (100ms);
        }
        rig.set (0, Param::gainInL, 12.0f);
        rig.step (1s);
        rig.step (200ms);
        EXPECT_LT (residualDb (rig), -90.0);
        EXPECT_FLOAT_EQ (rig.value (1, Param::gainOutL), -12.0f);
    }
}

/** A peer that dies and is replaced before the survivor sees its role free leaves the survivor paired all along:
    the replacement must get what the survivor holds now, including what it took from the peer that died. */
TEST (ReplacedInstance, APeerReplacedUnnoticedGetsTheGainsTheSurvivorTookLast)
{
    struct Case
    {
        const char* name;
        bool passerBy; ///< a peer joins and goes, unedited, between the one that edits and the fresh one
    };
    for (const auto& [name, passerBy] : {Case{"fresh peer next", false}, Case{"a passer-by first", true}})
    {
        SCOPED_TRACE (name);
        ScratchHome home;
        PairRig rig;
        rig.bringUpBothEnds();
        rig.step (1s);
        rig.set (1, Param::gainInL, 4.0f);
        rig.step (500ms);
        rig.set (1, Param::gainInL, -7.5f);
        rig.step (500ms);
        ASSERT_FLOAT_EQ (rig.value (0, Param::gainInL), -7.5f) << "the survivor took the peer's edit";

        // The role passes straight on to the next instance: the survivor never finds it free.
        const auto replace = [&rig]
        {
            rig.destroy (1);
            rig.run ({{PairRig::Call::create, 1}, {PairRig::Call::restore, 1}, {PairRig::Call::prepare, 1}});
        };
        replace();
        if (passerBy)
        {
            rig.step (20ms);
            replace();
        }
        rig.step (1s);

        EXPECT_FLOAT_EQ (rig.value (1, Param::gainInL), -7.5f) << "the fresh peer got an older gain";
        EXPECT_FLOAT_EQ (rig.value (0, Param::gainInL), -7.5f) << "the survivor lost its gain";
    }
}
