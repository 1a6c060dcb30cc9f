#include "LaneRow.h"
#include "EditorTexts.h"
#include "TapegrubEditor.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

LaneRow::LaneRow (TapegrubEditor& ed, int laneIndex) : editor (ed), lane (laneIndex) {}

void LaneRow::paint (juce::Graphics& g)
{
    auto r = getLocalBounds().toFloat();
    g.setColour (tgui::screen);
    g.fillRoundedRectangle (r.reduced (1.0f), 6.0f);
    g.setColour (tgui::laneColour (lane));
    g.setFont (TapegrubEditor::nunito().withHeight (12.0f));
    g.drawText (tgui::laneName (lane), r.removeFromLeft (72.0f), juce::Justification::centred);
}
