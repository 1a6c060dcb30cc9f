#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A rounded push or toggle button on a hard ink shadow; pressed, it sits down on its shadow.
// Properties read when painting: "grubZone" (the big GENERATE panel with the mascot instead of
// a pill), "hdrBtn" (header style, corner radius 12), "onTang" / "onLime" (the toggled-on fill).
class PillButton : public juce::Button
{
public:
    PillButton (const juce::String& text, juce::Colour fill);

    juce::Colour fillColour;
    float fontHeight = 12.0f;
    juce::Colour textColour;
    float glow = 0.0f; // above 0 brightens the fill (pulsing)

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    void paintGenerateZone (juce::Graphics& g, bool down);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButton)
};
