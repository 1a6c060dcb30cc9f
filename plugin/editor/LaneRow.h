#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

class TapegrubEditor;

// One lane's row (stand-in until the full row lands): the lane's name and loop on a plate.
class LaneRow : public juce::Component
{
public:
    LaneRow (TapegrubEditor& editor, int lane);

    void paint (juce::Graphics& g) override;
    void setFxOpen (bool open) { fxOpen = open; repaint(); }
    void refreshWave() { repaint(); }

    TapegrubEditor& editor;
    const int lane;
    bool fxOpen = false;
};
