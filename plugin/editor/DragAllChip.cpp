#include "DragAllChip.h"
#include "TapegrubEditor.h"
#include "TgPalette.h"

DragAllChip::DragAllChip (TapegrubEditor& ed) : editor (ed) {}

void DragAllChip::paint (juce::Graphics& g)
{
    g.setColour (tgui::cream);
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 5.0f);
    g.setColour (tgui::ink);
    g.setFont (TapegrubEditor::nunito().withHeight (10.5f));
    g.drawText ("DRAG ALL", getLocalBounds(), juce::Justification::centred);
}
