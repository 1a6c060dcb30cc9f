#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The rotary knob of the header and of every lane's volume: a cream face on a hard ink shadow
// with a coloured pointer, turned by dragging vertically (150 pixels cover the whole range; a
// fifth as fast with Shift, Ctrl or Cmd) or by the mouse wheel in fine steps, reset by a
// double-click. Its value shows while it is hovered or turned: in the label row, or through
// showValue for a knob without one. A right-click asks for the host's menu of the parameter.
// It only reports gestures; its owner binds them to a parameter.
// Its colour is the component property "colARGB" when set, else accent.
#include "DragGesture.h"
class BigKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    BigKnob() = default;

    juce::String label;                             // text under the knob; empty: no label row
    std::function<void (float)> onChange;           // every new value of a drag or reset
    std::function<void()> onDragStart;              // once when a drag or reset begins
    std::function<void()> onDragEnd;                // when that drag or reset ends
    std::function<juce::String (float)> valueToText; // shown instead of the label while hovered or held
    std::function<void (const juce::String&)> showValue; // label-less knobs: the value to show ("" hides it)
    std::function<void()> onContextMenu;            // a right-click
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
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The knob's diameter and its box for the current size and label.
    juce::Rectangle<float> knobBounds() const;

private:
    void reportValue (bool shown);
    tggesture::RotaryDrag drag;
    tggesture::WheelGesture wheelGesture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BigKnob)
};
