/*
 * Checks what a saved state and a preset file may change in a processor. The current preset and
 * its modified mark must travel with the state, while the group must not come from a preset. Each
 * test creates a ScratchHome ahead of its processors, and the second writes its preset file below
 * that path.
 */
#include "plugin/BrennickWrapperAudioProcessor.h"
#include "rig/ScratchHome.h"
#include "state/PresetManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
juce::MemoryBlock saveOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
}

TEST (ProcessorPresets, TheSavedStateCarriesTheCurrentPresetAndItsModifiedMark)
{
    const ScratchHome home;
    auto source = std::make_unique<BrennickWrapperAudioProcessor>();
    ASSERT_TRUE (source->presetManager()->loadFactoryPreset (2));
    const auto clean = saveOf (*source);
    // The edit falls between the two saves, so only the second one may restore as modified.
    source->parameterState().getParameter ("trim")->setValueNotifyingHost (0.9f);
    const auto edited = saveOf (*source);

    for (const auto& [saved, dirty] : {std::pair{&clean, false}, {&edited, true}})
    {
        auto restored = std::make_unique<BrennickWrapperAudioProcessor>();
        restored->setStateInformation (saved->getData(), (int)saved->getSize());
        const auto* presets = restored->presetManager();
        EXPECT_EQ (presets->getCurrentName(), "Mid-Side +3 dB Compensation");
        EXPECT_EQ (presets->getCurrentPresetIndex(), 2);
        EXPECT_TRUE (presets->isCurrentFactory());
        EXPECT_EQ (presets->isPresetDirty(), dirty);
    }
}

TEST (ProcessorPresets, APresetNeverMovesTheInstanceToAnotherGroup)
{
    const ScratchHome home;
    const auto file = juce::File (juce::String (home.path().string())).getChildFile ("Elsewhere.brennick");
    ASSERT_TRUE (file.replaceWithText ("<PARAMETERS ipcGroup=\"Q\" ipcRole=\"2\"/>"));

    for (const bool joined : {false, true})
    {
        BrennickWrapperAudioProcessor processor;
        if (joined)
            processor.applyIpcGroup (2, true);
        ASSERT_EQ (processor.parameterState().state.hasProperty ("ipcGroup"), joined);

        // The tick joins whatever group the tree's "ipcGroup" names.
        ASSERT_TRUE (processor.presetManager()->loadUserPresetFile (file));
        // Had the preset's "Q" reached the tree, this tick would join it. Instead an instance in
        // group 2 stays in "B", and one without a group keeps none.
        processor.onProcessorTick();
        EXPECT_EQ (processor.ipcGroupText(), joined ? "B" : "");
        EXPECT_NE (processor.parameterState().state["ipcGroup"].toString(), "Q");
    }
}
