/*
 * Checks how the processor's state coordinator treats host writes in its two echo modes: standard
 * lets a write land, while echo suppression puts the plugin's own value back. A test saves the
 * mode to the user's settings before it builds a processor or rig, because the mode is picked up
 * from there at the start. Changes then arrive on the message thread or on another one, and the
 * tests run the queued messages or wait for a timer tick before they read the final values.
 */
#include "state/CoordinatorRig.h"
#include "support/UISettings.h"

#include <gtest/gtest.h>

using Brennick::Param;
using Brennick::State::ChangeSource;
using Brennick::Testing::CoordinatorRig;

namespace
{
/** The user's settings name the mode while it lives; the file is gone again afterwards. */
struct SavedEchoMode
{
    // Declare it ahead of the processor or rig, which reads the mode while it is built. Being
    // declared first, it is also destroyed last.
    explicit SavedEchoMode (bool echoSuppress)
    {
        EXPECT_TRUE (Brennick::UI::UiSettings::setHostUndoEchoSuppress (file, echoSuppress));
    }
    ~SavedEchoMode() { file.deleteFile(); }

    // Initialised before the constructor body runs, although it is declared below it, so the body
    // can already write to it.
    juce::File file = Brennick::UI::UiSettings::getSettingsFile();
};

constexpr bool standard = false;
constexpr bool echoSuppress = true;
}

TEST (HostUndoEchoPolicy, StartsInTheModeTheUsersSettingsHold)
{
    for (const auto mode : {standard, echoSuppress})
    {
        const SavedEchoMode saved (mode);
        BrennickWrapperAudioProcessor processor;
        EXPECT_EQ (processor.stateCoordinator()->isHostUndoEchoSuppressed(), mode);
    }
    // The loop's last SavedEchoMode has deleted the file by now, so this processor finds no saved
    // mode and starts in standard.
    BrennickWrapperAudioProcessor withoutFile;
    EXPECT_FALSE (withoutFile.stateCoordinator()->isHostUndoEchoSuppressed());
}

TEST (HostUndoEchoPolicy, AHostWriteLandsInStandardModeAndIsKeptOutInEchoSuppressMode)
{
    for (const auto mode : {standard, echoSuppress})
    {
        for (const bool fromHostThread : {false, true})
        {
            const SavedEchoMode saved (mode);
            CoordinatorRig rig;
            if (fromHostThread)
                rig.hostWritesFromAnotherThread (Param::gainInM, 1.0f);
            else
                rig.hostWrites (Param::gainInM, 1.0f);
            // Runs whatever the write queued for the message thread, so both thread cases are
            // judged from the same point.
            dispatchPendingMessages();

            EXPECT_FLOAT_EQ (rig.value (Param::gainInM), mode == echoSuppress ? 0.0f : 1.0f)
                << "mode " << mode << ", host thread " << fromHostThread;
        }
    }
}

TEST (HostUndoEchoPolicy, AnEchoBehindThePluginsBackIsPutBackOnlyInEchoSuppressMode)
{
    for (const auto mode : {standard, echoSuppress})
    {
        const SavedEchoMode saved (mode);
        CoordinatorRig rig;
        auto& coordinator = *rig.coordinator;
        // The page's edit names its value before it writes; the host's undo history still holds the old one.
        coordinator.recordAuthoritativeValue ("gainInL", 2.0f);

        // The parameter still holds 0 here, since recording 2 writes nothing to it. A value of 1
        // is far outside the tolerance around 2, so suppress mode calls it an echo and writes 2 to
        // the parameter.
        EXPECT_EQ (coordinator.filterHostUndoEcho ("gainInL", 1.0f, ChangeSource::User), mode == echoSuppress);
        EXPECT_FALSE (coordinator.filterHostUndoEcho ("gainInL", 2.0004f, ChangeSource::User))
            << "a value within 0.0005 of the authoritative one is no echo";
        // The same value as in the first call, but a preset load may replace the authoritative
        // value, so the source decides.
        EXPECT_FALSE (coordinator.filterHostUndoEcho ("gainInL", 1.0f, ChangeSource::PresetLoad));

        if (mode == echoSuppress)
        {
            EXPECT_FLOAT_EQ (rig.value (Param::gainInL), 2.0f);
            EXPECT_FLOAT_EQ (rig.treeValue (Param::gainInL), 2.0f);
            EXPECT_FLOAT_EQ (rig.value (Param::gainOutL), 0.0f) << "a restore is not mirrored";
            EXPECT_EQ (coordinator.restoreCount(), 1u);
        }
        else
        {
            EXPECT_FLOAT_EQ (rig.value (Param::gainInL), 0.0f);
            EXPECT_EQ (coordinator.restoreCount(), 0u);
        }
    }
}

TEST (HostUndoEchoPolicy, AnEchoSeenOnAHostThreadIsPutBackByTheNextTickUnlessTheModeChangesFirst)
{
    for (const bool switchToStandard : {false, true})
    {
        const SavedEchoMode saved (echoSuppress);
        CoordinatorRig rig;
        auto& coordinator = *rig.coordinator;
        coordinator.recordAuthoritativeValue ("trim", -2.0f);

        bool marked = false;
        // Off the message thread the echo is just marked. The join comes before the read of
        // marked, so a plain bool is enough.
        std::thread host ([&] { marked = coordinator.markEchoRestorePending ("trim", 3.0f, ChangeSource::User); });
        host.join();
        ASSERT_TRUE (marked);
        if (switchToStandard)
            coordinator.setHostUndoEchoMode (false);

        // Two timer periods are enough for the tick; a mark that was dropped must stay dropped for as long.
        rig.runUntil ([&] { return coordinator.restoreCount() > 0; },
                      std::chrono::milliseconds (switchToStandard ? 50 : 5000));
        // The 3.0 was handed to the mark and not written, so trim reads -2 after a restore and its
        // initial 0 when the mark was dropped.
        EXPECT_FLOAT_EQ (rig.value (Param::trim), switchToStandard ? 0.0f : -2.0f);
        EXPECT_EQ (coordinator.restoreCount(), switchToStandard ? 0u : 1u);
    }
}
