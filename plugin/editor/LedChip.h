#pragma once
#include "BigKnob.h"

class TapegrubEditor;

// An on/off chip bound to one boolean parameter (the master switches). A press toggles the
// parameter as an undoable step and toasts the new state; it lights lime while on. A chip
// whose parameter does not exist draws off, with faded text, and ignores presses.
class LedChip : public BigKnob
{
public:
    LedChip (TapegrubEditor& editor, const juce::String& paramId, const juce::String& label);

    TapegrubEditor& editor;
    juce::String paramId;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedChip)
};
