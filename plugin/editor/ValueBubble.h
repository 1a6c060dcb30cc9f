#pragma once
// The value of a knob without a label row (the SPARKLE and RAW amounts, TRIM), shown in a small
// cream bubble just above the knob while it is hovered or turned. It takes no mouse clicks.
#include <juce_gui_basics/juce_gui_basics.h>

class ValueBubble : public juce::Component
{
public:
    ValueBubble();

    // Shows text above `over` (a sibling's bounds, in the parent's coordinates); hides on "".
    void show (juce::Rectangle<int> over, const juce::String& text);
    const juce::String& text() const noexcept { return shown; }

    void paint (juce::Graphics& g) override;

private:
    juce::String shown;
};
