#pragma once
#include "BigKnob.h"

#include <functional>
#include <memory>

class TapegrubProcessor;

// The DRAG ALL chip: dragged, it writes every lane that has a loop as a WAV file into a new
// temporary folder and drags them all into the host, KICK first; clicked, it writes them and
// opens their folder. It keeps the knob's label and tooltip but none of its turning: a press
// that moves 10 pixels or less writes nothing until it is released as a click.
class DragAllChip : public BigKnob
{
public:
    // Label and component name "DRAG ALL", and its tooltip; the editor places it. toast shows
    // what a click did.
    using Toast = std::function<void (const juce::String&)>;
    DragAllChip (TapegrubProcessor& processor, Toast toast);

    void mouseDown (const juce::MouseEvent&) override { refusedThisPress = false; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button);
    }
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The files a drag offers for this move, in lane order: written once the press has moved
    // more than 10 pixels and no drag from this chip runs; nothing otherwise. mouseDrag hands
    // a non-empty result to the platform's file drag.
    juce::StringArray filesToDragOut (const juce::MouseEvent& e);

    // True while an external drag this chip started runs; its completion callback owns a copy.
    std::shared_ptr<bool> dragging;

private:
    bool refusedThisPress = false; // a press made while a pack loads has said so once
    TapegrubProcessor& processor;
    Toast toast;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragAllChip)
};
