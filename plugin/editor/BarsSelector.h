#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// A four-way segmented pill (phrase length 1/2/4/8, or the length gate OFF/S/M/L): a press
// selects the quarter under the mouse and reports it; the selected segment looks pressed in.
class BarsSelector : public juce::Component, public juce::SettableTooltipClient
{
public:
    BarsSelector() = default;

    const char* const* labels = nullptr; // four labels
    int selected = 0;
    std::function<void (int)> onChange;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    // For screen readers: a four-step slider named by its title, its value the selected label.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // Selects index (0..3) as a press on its segment does.
    void select (int index);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarsSelector)
};
