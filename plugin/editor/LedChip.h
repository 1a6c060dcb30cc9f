#pragma once
#include "BigKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TapegrubProcessor;

// An on/off chip bound to one boolean parameter (the master switches). A press toggles the
// parameter as the user's undoable step and toasts the new state; it lights lime while on. A
// chip without a parameter draws off, with faded text, and ignores presses.
class LedChip : public BigKnob
{
public:
    using Toast = std::function<void (const juce::String&)>;
    LedChip (TapegrubProcessor& processor, juce::AudioParameterBool* param, const juce::String& label, Toast toast);

    bool isOn() const { return param != nullptr && param->get(); }
    // The press: the parameter toggled as the user's step, and a toast.
    void toggle();

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    TapegrubProcessor& processor;
    juce::AudioParameterBool* param;
    Toast toast;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedChip)
};
