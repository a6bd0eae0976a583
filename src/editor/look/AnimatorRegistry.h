#pragma once

#include <juce_animation/juce_animation.h>
#include <juce_events/juce_events.h>

namespace Brennick
{
/** Drives every native animation of the process from one 16 ms timer, with the time of `Clock::system()` so that
    tests can step it. Made on first use; the framework deletes it when it shuts down.
    [message] */
class AnimatorRegistry final : private juce::Timer, public juce::DeletedAtShutdown
{
public:
    static AnimatorRegistry& instance();

    /** Updates the animator from the next tick until it completes or its last handle goes. */
    void add (const juce::Animator& animator);

    /** Advances every animator to now. The timer calls it; tests call it after stepping the clock. */
    void timerCallback() override;

    ~AnimatorRegistry() override;
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_INLINE (AnimatorRegistry, false)

private:
    AnimatorRegistry();

    juce::AnimatorUpdater updater;
};
}
