/*
 * Keeps a press amount per slider and animates it between up and down. get() creates an entry and
 * listens for the slider's deletion, start() runs an animation whose callbacks update the entry
 * and repaint the slider, and componentBeingDeleted() removes the entry again.
 */
#include "editor/look/KnobPressAnimatorStore.h"
#include "editor/look/AnimatorRegistry.h"

#include <algorithm>

namespace Brennick
{
namespace
{
constexpr double pressMs = 80.0;
constexpr double releaseMs = 120.0;

void repaint (const juce::Component::SafePointer<juce::Slider>& slider)
{
    if (auto* live = slider.getComponent())
        live->repaint();
}
}

KnobPressAnimatorStore& KnobPressAnimatorStore::instance()
{
    return *getInstance();
}

KnobPressAnimatorStore::~KnobPressAnimatorStore()
{
    // Sliders that outlive the store must drop it as a listener, or their deletion would call into
    // a destroyed object.
    for (auto& [component, entry] : entries)
        if (auto* slider = entry.slider.getComponent())
            slider->removeComponentListener (this);
    clearSingletonInstance();
}

KnobPressAnimatorStore::PressEntry& KnobPressAnimatorStore::get (juce::Slider& slider)
{
    if (const auto found = entries.find (&slider); found != entries.end())
        return found->second;

    PressEntry entry;
    entry.slider = &slider;
    entry.current = entry.target = slider.isMouseButtonDown() ? 1.0f : 0.0f;
    slider.addComponentListener (this);
    return entries.emplace (&slider, std::move (entry)).first->second;
}

void KnobPressAnimatorStore::start (PressEntry& entry, float target)
{
    // Has to be read before the target is overwritten, since the old target tells a press from a
    // release.
    const auto duration = target > entry.target ? pressMs : releaseMs;
    // Starting from the drawn amount avoids a jump: a release at 0.6 runs from 0.6 to 0 and shows
    // 0.3 when eased is 0.5.
    const auto from = entry.current;
    entry.target = target;

    // The callbacks hold this plain pointer. std::map does not move its elements when others come
    // or go, so it stays valid until this entry is erased.
    auto* state = &entry;
    auto animator = juce::ValueAnimatorBuilder{}
                        .withDurationMs (duration)
                        .withEasing (juce::Easings::createCubicBezier (0.165f, 0.84f, 0.44f, 1.0f))
                        .withValueChangedCallback (
                            [state, from, target] (float eased)
                            {
                                state->current = std::clamp (from + (target - from) * eased, 0.0f, 1.0f);
                                repaint (state->slider);
                            })
                        .withOnCompleteCallback (
                            [state, target]
                            {
                                state->current = target;
                                repaint (state->slider);
                            })
                        .build();
    entry.animator = animator;
    AnimatorRegistry::instance().add (animator);
    animator.start();
    repaint (entry.slider);
}

void KnobPressAnimatorStore::componentBeingDeleted (juce::Component& component)
{
    // Only sliders are listened to; by now the slider part of the object is gone, so the key is all that is left.
    entries.erase (&component);
}
}
