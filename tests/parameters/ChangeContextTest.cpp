/*
 * Checks the change context that a thread carries while parameters are written: the source a write
 * is attributed to, a UI edit depth, and flags such as mirroringPartner. The scoped guards keep
 * the previous value and put it back, so the tests nest them and read the context between scopes.
 * The context outlives a test on the same thread, so every test has to leave it at source User and
 * depth 0.
 */
#include "parameters/ChangeContext.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace Brennick::State;

TEST (ChangeContext, EveryNewThreadStartsAtUserWithNothingInProgress)
{
    const ScopedChangeSource busy (ChangeSource::PresetLoad);
    enterUiEdit();

    ChangeContext seen;
    // Values a new context does not have, so the checks below fail if the thread never writes its
    // copy.
    seen.source = ChangeSource::EchoSuppressed;
    seen.uiEditDepth = -1;
    // The thread copies out its own context; the PresetLoad source and depth 1 set on this thread
    // must not show in it.
    std::thread ([&seen] { seen = currentChangeContext(); }).join();

    EXPECT_EQ (seen.source, ChangeSource::User);
    EXPECT_FALSE (seen.mirroringPartner || seen.reconcilingReplay || seen.forwardingGesture);
    EXPECT_EQ (seen.peerStoreFrame, nullptr);
    EXPECT_EQ (seen.uiEditDepth, 0);
    EXPECT_EQ (seen.bridgeRequestSource, 0);
    leaveUiEdit();
}

TEST (ChangeContext, ScopedSourcesNestAndRestoreWhenTheWriteThrows)
{
    ASSERT_EQ (currentChangeSource(), ChangeSource::User);
    try
    {
        const ScopedChangeSource outer (ChangeSource::AbLoad);
        {
            const ScopedChangeSource inner (ChangeSource::IPC);
            EXPECT_EQ (currentChangeSource(), ChangeSource::IPC);
        }
        EXPECT_EQ (currentChangeSource(), ChangeSource::AbLoad);
        // Unwinding destroys the outer guard, so User is back before the handler runs.
        throw std::runtime_error ("listener failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ (currentChangeSource(), ChangeSource::User);

    // The setter returns the source it replaced, and the caller must hand that back by itself.
    const auto saved = setCurrentChangeSource (ChangeSource::UndoReplay);
    EXPECT_EQ (saved, ChangeSource::User);
    restoreChangeSource (saved);
    EXPECT_EQ (currentChangeSource(), ChangeSource::User);
}

TEST (ChangeSource, NamesAndProgrammaticSourcesFollowTheTable)
{
    struct Row
    {
        std::uint8_t byte;
        std::string_view name;
        bool programmatic;
    };
    constexpr Row rows[] = {
        {0, "User", false},      {1, "IPC", true},         {2, "AbLoad", true},         {3, "PresetLoad", true},
        {4, "UndoReplay", true}, {5, "Automation", false}, {6, "EchoSuppressed", true},
    };
    for (const auto& row : rows)
    {
        const auto source = static_cast<ChangeSource> (row.byte);
        EXPECT_EQ (getChangeSourceName (source), row.name);
        EXPECT_EQ (describeChangeSource (source), row.name);
        EXPECT_EQ (isProgrammaticSource (source), row.programmatic) << row.name;
    }

    // 7 is the first byte past the table. The two name functions differ here only in the capital
    // letter.
    for (const std::uint8_t unknown : {7, 9, 255})
    {
        const auto source = static_cast<ChangeSource> (unknown);
        EXPECT_EQ (getChangeSourceName (source), "Unknown");
        EXPECT_EQ (describeChangeSource (source), "unknown");
        EXPECT_FALSE (isProgrammaticSource (source));
    }
}

TEST (ChangeContext, UiEditDepthNeverGoesBelowZero)
{
    EXPECT_FALSE (isInUiEdit());
    // Leaving at depth 0 stays at 0, so an unmatched leave cannot make a later enter count for
    // nothing.
    EXPECT_EQ (leaveUiEdit(), 0);
    enterUiEdit();
    {
        const ScopedUiEdit nested;
        // One from enterUiEdit() and one from the guard; the guard's end brings it back to 1,
        // still in an edit.
        EXPECT_EQ (currentChangeContext().uiEditDepth, 2);
    }
    EXPECT_TRUE (isInUiEdit());
    EXPECT_EQ (leaveUiEdit(), 0);
    EXPECT_EQ (leaveUiEdit(), 0);
    EXPECT_FALSE (isInUiEdit());
}

TEST (ChangeContext, ScopedFlagsPutTheirPreviousValueBack)
{
    {
        const ScopedContextFlag mirroring (&ChangeContext::mirroringPartner, true);
        {
            // This guard remembers true and the outer one false, so restoring differs from merely
            // clearing the flag.
            const ScopedContextFlag notMirroring (&ChangeContext::mirroringPartner, false);
            EXPECT_FALSE (currentChangeContext().mirroringPartner);
        }
        EXPECT_TRUE (currentChangeContext().mirroringPartner);
    }
    EXPECT_FALSE (currentChangeContext().mirroringPartner);
}
