#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The rotary knob of the header and of every lane's volume: a cream face on a hard ink shadow
// with a coloured pointer, turned by dragging vertically (150 pixels cover the whole range),
// reset by a double-click. It only reports gestures; its owner binds them to a parameter.
// Its colour is the component property "colARGB" when set, else accent.
class BigKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    BigKnob() = default;

    juce::String label;                             // text under the knob; empty: no label row
    std::function<void (float)> onChange;           // every new value of a drag or reset
    std::function<void()> onDragStart;              // once when a drag or reset begins
    std::function<void()> onDragEnd;                // when that drag or reset ends
    std::function<juce::String (float)> valueToText; // shown instead of the label while held
    float value = 0.5f;
    float defaultValue = 0.5f;                      // restored by a double-click
    float fixedSize = 0.0f;                         // diameter when positive and it fits; 0: fit
    bool small = false;
    float dragStartValue = 0.5f;
    bool dragging = false;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    // The knob's diameter and its box for the current size and label.
    juce::Rectangle<float> knobBounds() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BigKnob)
};
