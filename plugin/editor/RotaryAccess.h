#pragma once
// What a screen reader reads and sets on a rotary control (BigKnob, FxDial): a slider with its
// name, its value as the control shows it, and a 0..1 range in 1% steps. A value set this way
// is one gesture of the control's own (begin, change, end), like a double-click.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tgaccess
{
template <typename Control>
class RotaryValue : public juce::AccessibilityValueInterface
{
public:
    explicit RotaryValue (Control& c) : control (c) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return control.value; }
    juce::String getCurrentValueAsString() const override
    {
        return control.valueToText ? control.valueToText (control.value)
                                   : juce::String (juce::roundToInt (control.value * 100.0f)) + "%";
    }
    void setValue (double newValue) override
    {
        if (control.onDragStart)
            control.onDragStart();
        control.value = control.dragStartValue = juce::jlimit (0.0f, 1.0f, (float) newValue);
        if (control.onChange)
            control.onChange (control.value);
        if (control.onDragEnd)
            control.onDragEnd();
        control.repaint();
    }
    void setValueAsString (const juce::String& text) override { setValue (text.getDoubleValue()); }
    AccessibleValueRange getRange() const override { return { { 0.0, 1.0 }, 0.01 }; }

private:
    Control& control;
};

template <typename Control>
std::unique_ptr<juce::AccessibilityHandler> rotaryHandler (Control& control)
{
    return std::make_unique<juce::AccessibilityHandler> (
        control, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces { std::make_unique<RotaryValue<Control>> (control) });
}
} // namespace tgaccess
