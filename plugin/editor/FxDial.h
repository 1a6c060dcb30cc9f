#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include "DragGesture.h"

#include <functional>

// The small dial of a lane's effect rack: its name (the component name) to the left, the dial,
// its value to the right. Dragged vertically (130 pixels cover the range; a fifth as fast with
// Shift, Ctrl or Cmd) or turned by the mouse wheel in fine steps, reset by a double-click; a
// right-click asks for the host's menu of the parameter. It only reports gestures. The indicator is added to the value for the pointer
// and the text only (the Pitch dial shows the lane's automatic retune this way).
class FxDial : public juce::Component, public juce::SettableTooltipClient
{
public:
    FxDial() = default;

    std::function<void (float)> onChange;
    std::function<juce::String (float)> valueToText;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void()> onContextMenu; // a right-click
    float value = 0.5f;
    float defaultValue = 0.5f;
    float indicator = 0.0f;
    juce::Colour colour { 0xFF8F5BFF };
    float dragStartValue = 0.5f;
    bool dragging = false;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // value + indicator as the dial shows it, within 0..1.
    float shownValue() const noexcept { return juce::jlimit (0.0f, 1.0f, value + indicator); }
    // The dial's diameter for the current size.
    float dialSize() const noexcept;

private:
    tggesture::RotaryDrag drag;
    tggesture::WheelGesture wheelGesture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxDial)
};
