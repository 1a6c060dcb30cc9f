/*
 * Handles the dial's mouse gestures and paints it. Press, drag, wheel and double-click hand the
 * dial's own fields (drag, wheelGesture, dragging, dragStartValue, value) to the shared tggesture
 * helpers. Only a left-button drag or a left double-click changes value and calls onChange here.
 * paint centres the dial and puts the name in the strip to its left and the value text in the
 * strip to its right.
 */
#include "FxDial.h"
#include "DragGesture.h"
#include "RotaryAccess.h"
#include "TapegrubEditor.h"
#include "TgPalette.h"

void FxDial::mouseDown (const juce::MouseEvent& e)
{
    // No repaint: the rack repaints from its own poll, and a press alone changes nothing shown.
    tggesture::pressRotary (*this, e, drag, wheelGesture);
}

void FxDial::mouseDrag (const juce::MouseEvent& e)
{
    // Moves made with any button other than the left one change nothing.
    if (! e.mods.isLeftButtonDown())
        return;
    tggesture::beginDrag (dragging, onDragStart);
    // The y position is rounded to whole pixels before it is turned into a value, so sub-pixel
    // moves give no change.
    value = drag.valueAt ((float) juce::roundToInt (e.position.y), tggesture::RotaryDrag::isFine (e.mods), 130.0f);
    if (onChange)
        onChange (value);
    repaint();
}

void FxDial::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    tggesture::turnRotary (*this, e, wheel, wheelGesture);
}

std::unique_ptr<juce::AccessibilityHandler> FxDial::createAccessibilityHandler()
{
    return tgaccess::rotaryHandler (*this);
}

void FxDial::mouseUp (const juce::MouseEvent&)
{
    tggesture::endDrag (dragging, onDragEnd);
}

void FxDial::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    tggesture::resetToDefault (value, dragStartValue, defaultValue, dragging, onChange, onDragStart, onDragEnd);
    repaint();
}

float FxDial::dialSize() const noexcept
{
    // For example, width 100 and height 24 give min(27, 22) = 22; width 200 and height 40 give
    // min(54, 38) = 38, clamped to 30.
    return juce::jlimit (9.0f, 30.0f, juce::jmin (0.27f * (float) getWidth(), (float) getHeight() - 2.0f));
}

void FxDial::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float D = dialSize();
    // For example, height 24 gives a 9.12 font; components under about 17 pixels tall keep 6.5.
    const float f = juce::jlimit (6.5f, 10.5f, 0.38f * H);
    g.setFont (TapegrubEditor::nunito().withHeight (f));

    const float kx = (W - D) / 2.0f, ky = (H - D) / 2.0f;
    const juce::Rectangle<float> dial (kx, ky, D, D);

    g.setColour (tgui::cream.withAlpha ((juce::uint8) 0xD9));
    // The name's strip ends 2 pixels left of the dial; when the dial leaves no room, the strip has
    // width 0.
    g.drawFittedText (getName(),
                      juce::Rectangle<float> (juce::jmin (kx - 2.0f, 0.0f), 0.0f, juce::jmax (kx - 2.0f, 0.0f), H).toNearestInt(),
                      juce::Justification::centredRight, 1, 0.7f);

    g.setColour (tgui::ink);
    // The ink disc, shifted down by about 7% of the diameter, is drawn first, so the coloured face
    // hides all of it except a crescent below.
    g.fillEllipse (dial.translated (0.0f, 0.0714f * D));
    g.setColour (colour);
    g.fillEllipse (dial);
    g.setColour (tgui::ink);
    g.drawEllipse (dial, 0.0893f * D);

    const float a = shownValue();
    // The pointer sweeps 270 degrees: a = 0 points to -135 degrees (lower left), 0.5 points
    // straight up and 1 points to +135 degrees (lower right). (sin, -cos) makes 0 degrees point up
    // in screen coordinates.
    const float theta = juce::degreesToRadians (270.0f * a - 135.0f);
    const juce::Point<float> dir (std::sin (theta), -std::cos (theta));
    const auto c = dial.getCentre();
    juce::Path pointer;
    // The stroke runs from about a tenth of the diameter out from the centre to about four tenths,
    // inside the dial's edge at half the diameter.
    pointer.startNewSubPath (c + dir * (0.107f * D));
    pointer.lineTo (c + dir * (0.393f * D));
    g.strokePath (pointer, juce::PathStrokeType (0.107f * D, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (tgui::cream.withAlpha ((juce::uint8) 0xCC));
    // Without valueToText the shown value is printed with two decimals.
    const auto text = valueToText ? valueToText (a) : juce::String (a, 2);
    g.drawFittedText (text,
                      juce::Rectangle<float> (kx + D + 2.0f, 0.0f, juce::jmax (W - (kx + D + 2.0f), 0.0f), H).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.7f);
}
