/*
 * A timer that runs from construction passes the clock's time to one shared updater.
 */
#include "editor/look/AnimatorRegistry.h"
#include "support/Clock.h"

namespace Brennick
{
namespace
{
constexpr int tickIntervalMs = 16;
}

AnimatorRegistry::AnimatorRegistry()
{
    startTimer (tickIntervalMs);
}

AnimatorRegistry::~AnimatorRegistry()
{
    stopTimer();
    // Without this the singleton pointer would keep pointing at the deleted object.
    clearSingletonInstance();
}

AnimatorRegistry& AnimatorRegistry::instance()
{
    return *getInstance();
}

void AnimatorRegistry::add (const juce::Animator& animator)
{
    updater.addAnimator (animator);
}

void AnimatorRegistry::timerCallback()
{
    updater.update (Clock::system().nowMsHiRes());
}
}
