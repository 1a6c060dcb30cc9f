#include "LedChip.h"
#include "TapegrubEditor.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

LedChip::LedChip (TapegrubProcessor& p, juce::AudioParameterBool* parameter, const juce::String& text, Toast showToast)
    : processor (p), param (parameter), toast (std::move (showToast))
{
    label = text;
}

void LedChip::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || param == nullptr)
        return;
    processor.toggleByUser (*param);
    if (toast)
        toast (label + (isOn() ? " on" : " off"));
    repaint();
}

void LedChip::paint (juce::Graphics& g)
{
    const bool on = isOn();
    const float textFactor = param != nullptr ? 1.0f : 0.5f;
    const float w = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 4.0f, 0.0f);

    juce::Rectangle<float> face;
    if (on)
    {
        // Lit: no shadow, the face sits pressed down where the shadow would be.
        face = { 1.0f, 3.0f, w, h };
        g.setColour (tgui::lime);
        g.fillRoundedRectangle (face, 5.0f);
    }
    else
    {
        g.setColour (tgui::ink);
        g.fillRoundedRectangle (1.0f, 3.0f, w, h, 5.0f);
        face = { 1.0f, 1.0f, w, h };
        g.setColour (juce::Colour (0xFF6A5A86));
        g.fillRoundedRectangle (face, 5.0f);
    }
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (face, 5.0f, 2.0f);

    const auto text = on ? tgui::ink : tgui::cream.withAlpha ((juce::uint8) 0xB2);
    g.setColour (text.withMultipliedAlpha (textFactor));
    g.setFont (TapegrubEditor::nunito().withHeight (10.5f));
    g.drawFittedText (label, face.toNearestInt(), juce::Justification::centred, 1, 0.65f);
}
