/*
 * A cream rounded label sized to its text and placed just above a sibling control; show() sets
 * text, bounds and visibility, and paint() draws the stored text.
 */
#include "ValueBubble.h"

#include "TapegrubEditor.h"
#include "TgDrawing.h"
#include "TgPalette.h"

namespace
{
constexpr float kFontHeight = 11.5f;
}

ValueBubble::ValueBubble()
{
    setInterceptsMouseClicks (false, false);
}

void ValueBubble::show (juce::Rectangle<int> over, const juce::String& text)
{
    shown = text;
    if (text.isEmpty())
    {
        setVisible (false);
        return;
    }
    const auto font = TapegrubEditor::nunito().withHeight (kFontHeight);
    // Text width plus 16 pixels of padding: a 40-pixel string gives a 56×20 bubble, its bottom 2
    // pixels above over.
    const int w = juce::roundToInt (font.getStringWidthFloat (text)) + 16, h = 20;
    setBounds (over.getCentreX() - w / 2, over.getY() - h - 2, w, h);
    setVisible (true);
    toFront (false);
    repaint();
}

void ValueBubble::paint (juce::Graphics& g)
{
    const auto face = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (tgui::cream);
    g.fillRoundedRectangle (face, 8.0f);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (face, 8.0f, 1.5f);
    g.setFont (TapegrubEditor::nunito().withHeight (kFontHeight));
    g.drawText (shown, getLocalBounds(), juce::Justification::centred, false);
}
