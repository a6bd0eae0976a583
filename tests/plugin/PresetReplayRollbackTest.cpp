#include "parameters/ParameterIds.h"
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/ScratchHome.h"
#include "state/AbSnapshot.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

using Brennick::Param;

namespace
{
float valueOf (BrennickWrapperAudioProcessor& processor, Param param)
{
    return Brennick::AbSnapshot::realValueOf (*processor.parameterState().getParameter (Brennick::parameterId (param)));
}
}

TEST (PresetReplay, AnUndoWhoseApplyIsRefusedRollsBackByValuesWithoutFreeingItsOwnStep)
{
    ScratchHome home;
    BrennickWrapperAudioProcessor processor;
    auto& presets = *processor.presetManager();
    ASSERT_TRUE (presets.loadFactoryPreset (1)); // in gains +6
    ASSERT_TRUE (presets.loadFactoryPreset (3)); // side +4
    ASSERT_FLOAT_EQ (valueOf (processor, Param::gainInS), 4.0f);

    // Another transaction owns the processor: the step's apply is refused and rolled back while it replays.
    const auto held = processor.beginChangeTransaction();
    ASSERT_NE (held, 0u);
    EXPECT_FALSE (processor.historyController().undo());
    EXPECT_FLOAT_EQ (valueOf (processor, Param::gainInS), 4.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, Param::gainInL), 0.0f);
    processor.commitChangeTransaction (held, false);

    // The failed step took the history with it; the instance goes on as before.
    EXPECT_FALSE (processor.historyController().getHistoryState().canUndo);
    ASSERT_TRUE (presets.loadFactoryPreset (1));
    EXPECT_TRUE (processor.historyController().undo());
    EXPECT_FLOAT_EQ (valueOf (processor, Param::gainInS), 4.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, Param::gainInL), 0.0f);
}
