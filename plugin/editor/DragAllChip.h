#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

class TapegrubEditor;

// DRAG ALL (stand-in until drag-out lands).
class DragAllChip : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit DragAllChip (TapegrubEditor& editor);
    void paint (juce::Graphics& g) override;

    TapegrubEditor& editor;
};
