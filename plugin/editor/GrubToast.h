#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The editor's feedback: a cream pill that rises from the bottom of the window, holds, and
// sinks away. It never takes a click. Message thread only.
class GrubToast : public juce::Component, private juce::Timer
{
public:
    static constexpr int tickMs = 16;
    static constexpr float slideStep = 0.07575757f; // one tick of a slide, about 1/13.2

    GrubToast();

    // Shows title (and sub as a second line when not empty) for holdMs, from the start of its
    // slide in; a toast already on screen is replaced.
    void show (const juce::String& title, const juce::String& sub, int holdMs);
    // Sizes and positions the toast at the bottom centre of parent.
    void place (juce::Component& parent);

    void paint (juce::Graphics& g) override;
    void parentSizeChanged() override;
    // One animation tick (the timer's; public so the animation can be stepped without a clock).
    void timerCallback() override;

    juce::String title, sub;
    int phase = 0;   // 0 sliding in, 1 holding, 2 sliding out
    float fade = 0.0f;
    int remainingMs = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrubToast)
};
