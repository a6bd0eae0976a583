/*
 * Keeps one scale value in step with the window's size, the saved setting and the page. Window
 * changes made from here run with applyingScale set, so a resize arriving during them updates
 * lastSize but is not taken for the host's. Host resizes mark the scale dirty and start the save
 * timer, while a page request leaves its before and after sizes behind so that a late answer to it
 * is recognised. saveIfDirty() has to run before destruction, because the destructor drops a
 * pending save.
 */
#include "editor/WindowScale.h"

#include "editor/UiScale.h"
#include "support/RetirableTimer.h"
#include "support/UISettings.h"

#include <cmath>

namespace Brennick::UI
{
namespace
{
// A var also converts booleans and strings to numbers, so the type is checked first: true or "1.5"
// is refused.
bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

/** Sets a flag for its own lifetime. */
struct ScopedFlag
{
    explicit ScopedFlag (bool& target) noexcept
        : flag (target)
        , saved (target)
    {
        flag = true;
    }
    ~ScopedFlag() { flag = saved; }
    ScopedFlag (const ScopedFlag&) = delete;
    ScopedFlag& operator= (const ScopedFlag&) = delete;

    bool& flag;
    bool saved;
};
}

WindowScale::WindowScale (Hooks windowHooks)
    : hooks (std::move (windowHooks))
    , saveTimer (RetirableTimer::create ([this] { saveDelayElapsed(); }))
{
}

WindowScale::~WindowScale()
{
    saveTimer->retire();
    RetirableTimer::disposeOnMessageThread (std::move (saveTimer));
}

juce::Rectangle<int> WindowScale::boundsForScale (float newScale) const
{
    const auto size = UiScale::sizeForScale (newScale);
    return hooks.getBounds().withSize (size.getWidth(), size.getHeight());
}

void WindowScale::applySavedScale()
{
    scale = UiSettings::getUiScale();
    {
        const ScopedFlag applying (applyingScale);
        const auto bounds = boundsForScale (scale);
        hooks.setSize (bounds.getWidth(), bounds.getHeight());
    }
    // Reads back the size the window really took, so a later resize report with that same size
    // counts as unchanged.
    const auto bounds = hooks.getBounds();
    lastSize = {bounds.getWidth(), bounds.getHeight()};
}

void WindowScale::handleResized (int width, int height)
{
    const juce::Point<int> size{width, height};
    const bool changed = size != lastSize;
    lastSize = size;
    if (! applyingScale && changed)
    {
        // Whole-pixel sizes give back a slightly different scale, so a difference within the
        // threshold keeps the more exact value.
        if (const auto fromSize = UiScale::scaleFromSize (width, height);
            std::abs (fromSize - scale) > UiScale::changeThreshold)
            scale = fromSize;
        // A size of the last page request coming back is the host answering it: the scale follows the window, as
        // it must when the host kept its old size, but nothing is saved for it.
        const bool answersPageRequest =
            pageRequestSizes.has_value() && (size == pageRequestSizes->first || size == pageRequestSizes->second);
        if (! answersPageRequest)
        {
            // Any other size ends the exemption: if the window later returns to one of the two
            // sizes, that is saved like any resize.
            pageRequestSizes.reset();
            scaleDirty = true;
            saveTimer->startTimer (UiScale::saveDelayMs);
        }
    }
    if (changed && hooks.pushToPage != nullptr)
        hooks.pushToPage (scale);
}

juce::var WindowScale::handleSetUiScaleRequest (const juce::var& argument)
{
    const auto invalid = [this]
    {
        auto answer = getUiScaleState (false);
        answer.getDynamicObject()->setProperty ("error", "invalidScale");
        return answer;
    };
    if (! isNumber (argument))
        return invalid();
    const auto requested = static_cast<float> (static_cast<double> (argument));
    // NaN, infinity, zero and negative values are errors; a finite positive value outside the
    // limits is clamped instead.
    if (! std::isfinite (requested) || requested <= 0.0f)
        return invalid();
    scale = juce::jlimit (UiSettings::minScale, UiSettings::maxScale, requested);
    {
        const ScopedFlag applying (applyingScale);
        const auto before = hooks.getBounds();
        hooks.setBoundsConstrained (boundsForScale (scale));
        const auto bounds = hooks.getBounds();
        // The constrainer may grant another size than asked, so the scale is taken from the
        // result.
        scale = UiScale::scaleFromSize (bounds.getWidth(), bounds.getHeight());
        pageRequestSizes = std::pair{juce::Point<int>{before.getWidth(), before.getHeight()},
                                     juce::Point<int>{bounds.getWidth(), bounds.getHeight()}};
    }
    auto answer = getUiScaleState (false);
    answer.getDynamicObject()->setProperty ("requestedScale", static_cast<double> (requested));
    // Measured against the raw request, so both the range limits and the constrainer count: 1.5
    // asked and 1.49 granted differ by 0.01, which reports true.
    answer.getDynamicObject()->setProperty ("clamped", std::abs (scale - requested) > 0.001f);
    return answer;
}

juce::var WindowScale::saveUiScaleAsDefault()
{
    scale = juce::jlimit (UiSettings::minScale, UiSettings::maxScale, scale);
    const bool saved = UiSettings::setUiScale (scale);
    if (saved)
    {
        // This write covers the waiting one. After a failed write the flag and the timer stay as
        // they were, so a pending save still runs.
        scaleDirty = false;
        saveTimer->stopTimer();
    }
    auto answer = getUiScaleState (saved);
    if (! saved)
    {
        answer.getDynamicObject()->setProperty ("ok", false);
        answer.getDynamicObject()->setProperty ("error", "settingsWriteFailed");
    }
    return answer;
}

juce::var WindowScale::getUiScaleState (bool savedAsDefault) const
{
    auto* state = new juce::DynamicObject();
    state->setProperty ("ok", true);
    state->setProperty ("currentScale", static_cast<double> (scale));
    state->setProperty ("savedScale", static_cast<double> (UiSettings::getUiScale()));
    state->setProperty ("minScale", static_cast<double> (UiSettings::minScale));
    state->setProperty ("maxScale", static_cast<double> (UiSettings::maxScale));
    state->setProperty ("savedAsDefault", savedAsDefault);
    return juce::var (state);
}

void WindowScale::saveIfDirty()
{
    saveTimer->stopTimer();
    if (scaleDirty)
        scaleDirty = ! UiSettings::setUiScale (scale);
}

void WindowScale::saveDelayElapsed()
{
    // The timer repeats until stopped. A failed write leaves the scale dirty for the next resize
    // or saveIfDirty() to try again.
    saveTimer->stopTimer();
    if (scaleDirty)
        scaleDirty = ! UiSettings::setUiScale (scale);
}

}
