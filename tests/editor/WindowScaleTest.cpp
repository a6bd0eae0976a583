/*
 * Tests the conversion between window size and scale, then an editor-like window whose scale the
 * page can request and the host can change. A size change reaches the scale through handleResized,
 * and the scale sizes the window through its callbacks, so it has to tell its own resizes from the
 * host's. Host resizes are saved after a quiet delay, while a page request stays out of the
 * settings until it is saved as the default. The delays run on stepped timers that the tests
 * advance.
 */
#include "editor/WindowScale.h"

#include "editor/UiScale.h"
#include "rig/ScratchHome.h"
#include "rig/SteppedTimers.h"
#include "support/UISettings.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Brennick;
using namespace Brennick::UI;
using namespace std::chrono_literals;

namespace
{
/** A window with the editor's limits and aspect ratio, whose scale is driven as the editor drives it. */
struct ScaledWindow
{
    struct Window final : juce::Component
    {
        std::function<void()> onResized;
        void resized() override
        {
            if (onResized != nullptr)
                onResized();
        }
    };

    ScaledWindow()
    {
        limits.setSizeLimits (UiScale::minWidth, UiScale::minHeight, UiScale::maxWidth, UiScale::maxHeight);
        limits.setFixedAspectRatio (UiScale::aspectRatio);
        // Hooked up before the first setSize, so that the scale hears of the opening size too.
        // JUCE calls resized() within setSize, so handleResized runs before that call returns.
        window.onResized = [this] { scale.handleResized (window.getWidth(), window.getHeight()); };
        window.setSize (UiScale::minWidth, UiScale::minHeight);
        scale.applySavedScale();
    }

    juce::File settings() const { return UiSettings::getSettingsFile(); }
    void hostResize (int width, int height) { window.setSize (width, height); }

    ScratchHome home;
    Rig::SteppedTimers timers{clock};
    SteppedClock clock;
    Window window;
    juce::ComponentBoundsConstrainer limits;
    int pushes = 0;
    WindowScale scale{{[this] (int w, int h) { window.setSize (w, h); },
                       [this] (juce::Rectangle<int> bounds)
                       { limits.setBoundsForComponent (&window, bounds, false, false, false, false); },
                       [this] { return window.getBounds(); }, [this] (float) { ++pushes; }}};
};
}

TEST (UiScale, SizesAndScalesFollowTheDesignSizeWithinTheRange)
{
    // The smaller of the two ratios to 1266 x 366 wins: 2000 x 366 gives 1.58 and 1.0, so 1.0. The
    // result is held between 0.8 and 4.5, and a width of 0 gives 1.0, not the lower limit.
    const struct
    {
        int width, height;
        float scale;
    } fromSize[] = {{2532, 732, 2.0f}, {2000, 366, 1.0f}, {100, 100, 0.8f}, {0, 366, 1.0f}, {9000, 9000, 4.5f}};
    for (const auto& c : fromSize)
        EXPECT_FLOAT_EQ (UiScale::scaleFromSize (c.width, c.height), c.scale) << c.width << "x" << c.height;

    // Sizes are rounded to whole pixels: 0.8 gives 1012.8 x 292.8, so 1013 x 293. A scale of 10 is
    // held to 4.5 first.
    const struct
    {
        float scale;
        int width, height;
    } forScale[] = {{0.8f, 1013, 293}, {1.0f, 1266, 366}, {2.0f, 2532, 732}, {4.5f, 5697, 1647}, {10.0f, 5697, 1647}};
    for (const auto& c : forScale)
        EXPECT_EQ (UiScale::sizeForScale (c.scale), juce::Rectangle<int> (c.width, c.height)) << c.scale;
}

TEST (WindowScale, ThePageAsksForAScaleThatIsHeldToTheRangeAndNotSaved)
{
    ScaledWindow w;
    // Lets the save made on opening finish, so that a later write of another scale would show
    // against 1.0.
    w.timers.advance (200ms);
    ASSERT_FLOAT_EQ (UiSettings::getUiScale(), 1.0f);

    const auto big = w.scale.handleSetUiScaleRequest (10.0);
    EXPECT_TRUE (big["ok"]);
    EXPECT_TRUE (big["clamped"]);
    EXPECT_DOUBLE_EQ (static_cast<double> (big["currentScale"]), 4.5);
    EXPECT_EQ (w.window.getWidth(), 5697);

    const auto fine = w.scale.handleSetUiScaleRequest (1.5);
    EXPECT_FALSE (fine["clamped"]);
    EXPECT_DOUBLE_EQ (static_cast<double> (fine["requestedScale"]), 1.5);
    const auto size = w.window.getBounds();

    // Text, a bool, zero, a negative, NaN and an empty value are refused alike, yet ok stays true:
    // the error field carries the refusal, and the window keeps its size.
    for (const auto& bad :
         {juce::var ("1.5"), juce::var (true), juce::var (0), juce::var (-2.0), juce::var (std::nan ("")), juce::var()})
    {
        const auto answer = w.scale.handleSetUiScaleRequest (bad);
        EXPECT_TRUE (answer["ok"]) << bad.toString();
        EXPECT_EQ (answer["error"], juce::var ("invalidScale")) << bad.toString();
        EXPECT_EQ (w.window.getBounds(), size);
    }

    // A host that answers the request late, with the size before it and then the new one, has resized nothing.
    w.scale.handleSetUiScaleRequest (2.0);
    w.scale.handleResized (size.getWidth(), size.getHeight());
    w.scale.handleResized (2532, 732);
    w.timers.advance (300ms);
    EXPECT_FALSE (w.scale.isDirty());
    EXPECT_FLOAT_EQ (w.scale.currentScale(), 2.0f);
    EXPECT_FLOAT_EQ (UiSettings::getUiScale(), 1.0f);

    // A host that keeps its old size: the scale is the window's again, and still nothing is saved.
    w.scale.handleSetUiScaleRequest (3.0);
    w.scale.handleResized (2532, 732);
    w.timers.advance (300ms);
    EXPECT_FLOAT_EQ (w.scale.currentScale(), 2.0f);
    EXPECT_FALSE (w.scale.isDirty());
    EXPECT_FLOAT_EQ (UiSettings::getUiScale(), 1.0f);

    // A resize of the host's own is saved.
    w.hostResize (1519, 439);
    w.timers.advance (200ms);
    EXPECT_NEAR (UiSettings::getUiScale(), 1.2f, 1e-3);
}

TEST (WindowScale, AHostResizeBurstIsSavedOnce180msAfterItsLastStep)
{
    ScaledWindow w;
    w.timers.advance (200ms);
    ASSERT_TRUE (w.settings().existsAsFile()) << "opening saves the scale in force";
    // With the file gone, its return marks the moment of a new save.
    ASSERT_TRUE (w.settings().deleteFile());

    for (int step = 0; step < 10; ++step)
    {
        w.hostResize (1266 + 127 * step, 366 + 37 * step);
        w.timers.advance (50ms);
        EXPECT_FALSE (w.settings().existsAsFile()) << step;
    }
    // The loop already let 50 ms pass after the last resize: 129 more make 179, just short of 180,
    // and the next 2 make 181.
    w.timers.advance (129ms);
    EXPECT_FALSE (w.settings().existsAsFile());
    w.timers.advance (2ms);
    ASSERT_TRUE (w.settings().existsAsFile());
    EXPECT_NEAR (UiSettings::getUiScale(), w.scale.currentScale(), 1e-6);
    // The last step is 2409 x 699, whose smaller ratio is 1.903.
    EXPECT_GT (w.scale.currentScale(), 1.9f);
}

TEST (WindowScale, ADamagedSettingsFileOpensAtTheDefaultAndAFailedSaveIsReported)
{
    ScaledWindow first;
    ASSERT_TRUE (first.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE (first.settings().replaceWithText ("<UISettings uiScale=\"2.0\""));
    ScaledWindow reopened;
    EXPECT_FLOAT_EQ (reopened.scale.currentScale(), 1.0f);
    EXPECT_EQ (reopened.window.getWidth(), 1266);

    reopened.scale.handleSetUiScaleRequest (2.0);
    // The answer comes back without any timer being advanced, unlike the delayed save of a host
    // resize.
    const auto saved = reopened.scale.saveUiScaleAsDefault();
    EXPECT_TRUE (saved["ok"]);
    EXPECT_TRUE (saved["savedAsDefault"]);
    EXPECT_DOUBLE_EQ (static_cast<double> (saved["savedScale"]), 2.0);

    // The settings folder cannot be made: the page hears that nothing was saved.
    const auto folder = reopened.settings().getParentDirectory();
    ASSERT_TRUE (folder.deleteRecursively());
    // A plain file takes over the folder's name, which blocks creating a directory there.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    const auto failed = reopened.scale.saveUiScaleAsDefault();
    EXPECT_FALSE (failed["ok"]);
    EXPECT_EQ (failed["error"], juce::var ("settingsWriteFailed"));
    EXPECT_FALSE (failed["savedAsDefault"]);
}
