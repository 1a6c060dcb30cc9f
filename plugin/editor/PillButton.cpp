/*
 * Paints a juce::Button as a rounded pill on a hard ink shadow, choosing its look from component
 * properties read at every paint. A "grubZone" button is handed to paintGenerateZone instead.
 * "hdrBtn" fixes the corner radius, and "onTang" or "onLime" picks the toggled-on fill, with
 * accent as the fallback. The fill is worked out in a fixed order: glow brightening, then the
 * toggle override, then hover lightening. Pressing moves the face down 2 px onto its shadow.
 */
#include "PillButton.h"
#include "TapegrubEditor.h"
#include "TgDrawing.h"
#include "TgPalette.h"

namespace
{
// Moves each channel towards white: 255 - (255 - c) * keep, truncated.
juce::Colour towardsWhite (juce::Colour c, float keep)
{
    // The cast truncates. For example, keep 0.5 on a channel of 100 gives 255 - 155 * 0.5 = 177.5,
    // which becomes 177. Alpha is left as it is.
    const auto channel = [keep] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) * keep); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

bool flag (const juce::Component& c, const char* name)
{
    // A property that is not set reads as false.
    return (bool) c.getProperties().getWithDefault (name, false);
}
} // namespace

PillButton::PillButton (const juce::String& buttonText, juce::Colour fill)
    : juce::Button (buttonText), fillColour (fill), textColour (tgui::ink)
{
    // A click does not take keyboard focus, so the focus stays where it was.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void PillButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (flag (*this, "grubZone"))
    {
        paintGenerateZone (g, down);
        return;
    }

    const float w = juce::jmax ((float) getWidth() - 3.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 3.0f, 0.0f);
    // hh is the face height, 6 px less than the component. Unless the button is "hdrBtn", half of
    // it makes the ends fully round.
    const float hh = juce::jmax (h - 3.0f, 0.0f);
    const float r = flag (*this, "hdrBtn") ? 12.0f : hh / 2.0f;

    auto fill = fillColour;
    // For example, glow 1 gives keep = 1 / 1.16 ≈ 0.862 and multiplies the saturation by 1.1.
    if (glow > 0.0f)
        fill = towardsWhite (fill, 1.0f / (1.0f + 0.16f * glow)).withMultipliedSaturation (1.0f + 0.1f * glow);

    auto letters = textColour;
    const bool on = getToggleState();
    // The toggled-on look replaces the glow-adjusted fill and also the text colour.
    if (on)
    {
        if (flag (*this, "onTang"))
            fill = tgui::tang, letters = tgui::ink;
        else if (flag (*this, "onLime"))
            fill = tgui::lime, letters = tgui::ink;
        else
            fill = tgui::accent, letters = tgui::cream;
    }
    // Hover is applied last, so it also lifts toggled-on fills; keep 0.9433963 is about 1 / 1.06.
    if (highlighted)
        fill = towardsWhite (fill, 0.9433963f);

    g.setColour (tgui::ink);
    // The shadow is 3 px wider and taller than the face, starts at y = 3, and its radius grows by
    // 1.5 to match the outside of the face's 3 px stroke.
    g.fillRoundedRectangle (0.0f, 3.0f, w + 3.0f, hh + 3.0f, r + 1.5f);

    // The face is at 1.5 when up and 3.5 when down, 2 px lower, so it lands on the shadow.
    const float y = down ? 3.5f : 1.5f;
    const juce::Rectangle<float> face (1.5f, y, w, hh);
    g.setColour (fill);
    g.fillRoundedRectangle (face, r);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (face, r, 3.0f);

    g.setFont (TapegrubEditor::nunito().withHeight (fontHeight));
    const float textWidth = juce::jmax (w - 6.0f, 0.0f);
    // Cream letters on a pill that is off are drawn outlined. Every other case, including
    // toggled-on with the accent fill, uses plain fitted text.
    if (letters == tgui::cream && ! on)
    {
        drawOutlinedText (g, getButtonText(), { 4.5f, y, textWidth, hh }, juce::Justification::centred, tgui::cream, 1.2f);
    }
    else
    {
        g.setColour (letters);
        g.drawFittedText (getButtonText(), juce::Rectangle<float> (4.0f, y, textWidth, hh).toNearestInt(),
                          juce::Justification::centred, 1, 0.72f);
    }
}

void PillButton::paintGenerateZone (juce::Graphics& g, bool down)
{
    const float w = juce::jmax ((float) getWidth() - 3.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 3.0f, 0.0f);

    const juce::Rectangle<float> plate (1.5f, 1.5f, w, h);
    g.setColour (tgui::panelDk);
    g.fillRoundedRectangle (plate, 16.0f);
    tgInsetLip (g, plate);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (plate, 16.0f, 3.0f);

    // Height left for the mascot once the label pill (at most 30 high) and the margins are taken.
    const float a = juce::jmax (h - 24.0f, 0.0f);
    const float b = a - juce::jmin (a, 44.0f);
    const float c = juce::jmin (b, 30.0f);
    const float d = b - c;
    // Only the pill face moves when pressed; the plate and the pill's shadow stay put.
    const float press = down ? 2.0f : 0.0f;

    drawGrubMascot (g, { 35.5f, 23.5f, juce::jmax (w - 68.0f, 0.0f), juce::jmax (d - 24.0f, 0.0f) }, down ? 0.09f : 0.0f);

    const float pw = juce::jmax (w - 44.0f, 0.0f);
    const float y = 13.5f + d;
    g.setColour (tgui::ink);
    // The pill's shadow is always at y + 3, and the face is at y, or y + 2 when pressed.
    g.fillRoundedRectangle (23.5f, y + 3.0f, pw, c, c / 2.0f);
    const juce::Rectangle<float> face (23.5f, y + press, pw, c);
    g.setColour (tgui::accent);
    g.fillRoundedRectangle (face, c / 2.0f);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (face, c / 2.0f, 3.0f);

    g.setFont (TapegrubEditor::titan().withHeight (15.0f));
    g.drawText ("GENERATE", face, juce::Justification::centred);
}
