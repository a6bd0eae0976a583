#pragma once

#include <juce_animation/juce_animation.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>

namespace Brennick
{
/** The press animation of every rotary knob drawn by the look-and-feel, one entry per slider, dropped when the
    slider is deleted. Made on first use; the framework deletes it when it shuts down.
    [message] */
class KnobPressAnimatorStore final : private juce::ComponentListener, public juce::DeletedAtShutdown
{
public:
    struct PressEntry
    {
        juce::Component::SafePointer<juce::Slider> slider;
        std::optional<juce::Animator> animator;
        /** The press amount drawn, 0 (up) to 1 (down). */
        float current = 0.0f;
        /** The pressed state the last animation was started for. */
        float target = 0.0f;
    };

    static KnobPressAnimatorStore& instance();

    /** The slider's entry, made (at rest in its current pressed state) on first use. */
    PressEntry& get (juce::Slider& slider);

    /** Animates the entry from where it is to `target`: 80 ms when pressing, 120 ms when letting go. */
    void start (PressEntry& entry, float target);

    /** Entries kept, for tests. */
    size_t size() const noexcept { return entries.size(); }

    ~KnobPressAnimatorStore() override;
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_INLINE (KnobPressAnimatorStore, false)

private:
    KnobPressAnimatorStore() = default;
    void componentBeingDeleted (juce::Component& component) override;

    std::map<juce::Component*, PressEntry> entries;
};
}
