/*
 * Paints the knob and turns mouse gestures into values. It hands press, wheel and reset handling
 * to tggesture and reports changes through the owner's callbacks. knobBounds is the single layout
 * that paint draws from. The value shows in the label row while the knob is hovered or pressed; a
 * knob without a label shows it through showValue instead, which reportValue updates on enter,
 * press, drag, wheel, release and exit.
 */
#include "BigKnob.h"
#include "DragGesture.h"
#include "RotaryAccess.h"
#include "TapegrubEditor.h"
#include "TgDrawing.h"
#include "TgPalette.h"

namespace
{
// These are fractions of the diameter, except labelHeight, which is in pixels. The small knob has
// a deeper shadow, a thicker rim and a thicker outline.
struct Proportions
{
    float labelHeight, shadowDrop, rim, pointerWidth, pointerInner, pointerOuter, pointerOutline;
};

constexpr Proportions kNormal { 13.0f, 0.0714f, 0.0536f, 0.0893f, 0.107f, 0.393f, 0.0286f };
constexpr Proportions kSmall { 11.0f, 0.0882f, 0.0735f, 0.103f, 0.088f, 0.382f, 0.0412f };

} // namespace

void BigKnob::mouseDown (const juce::MouseEvent& e)
{
    if (! tggesture::pressRotary (*this, e, drag, wheelGesture))
        return;
    reportValue (true);
    repaint();
}

void BigKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    tggesture::beginDrag (dragging, onDragStart);
    value = drag.valueAt ((float) juce::roundToInt (e.position.y), tggesture::RotaryDrag::isFine (e.mods), 150.0f);
    if (onChange)
        onChange (value);
    reportValue (true);
    repaint();
}

void BigKnob::mouseUp (const juce::MouseEvent&)
{
    tggesture::endDrag (dragging, onDragEnd);
    // After release the value stays shown only while the pointer is still over the knob.
    reportValue (isMouseOver());
    repaint();
}

void BigKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (tggesture::turnRotary (*this, e, wheel, wheelGesture))
        reportValue (true);
}

void BigKnob::mouseEnter (const juce::MouseEvent&)
{
    reportValue (true);
    repaint();
}

void BigKnob::mouseExit (const juce::MouseEvent&)
{
    // Leaving during a drag keeps the value shown.
    reportValue (dragging);
    repaint();
}

void BigKnob::reportValue (bool shown)
{
    // Only a knob without a label uses showValue. An empty string hides the value, and it is also
    // sent when valueToText is unset.
    if (showValue && label.isEmpty())
        showValue (shown && valueToText ? valueToText (value) : juce::String());
}

std::unique_ptr<juce::AccessibilityHandler> BigKnob::createAccessibilityHandler()
{
    return tgaccess::rotaryHandler (*this);
}

void BigKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    tggesture::resetToDefault (value, dragStartValue, defaultValue, dragging, onChange, onDragStart, onDragEnd);
    repaint();
}

juce::Rectangle<float> BigKnob::knobBounds() const
{
    const auto& p = small ? kSmall : kNormal;
    const float W = (float) getWidth(), H = (float) getHeight();
    const float L = label.isNotEmpty() ? p.labelHeight + 3.0f : 0.0f;
    // For example, at 60 x 90 with a normal label, L is 16 and space is min(90 - 16 - 6, 60) = 60.
    // fixedSize wins only when it is smaller than that.
    const float space = juce::jmin (H - L - 6.0f, W);
    float D = fixedSize > 0.0f && fixedSize < space ? fixedSize : space;
    // The 12-pixel floor keeps the face drawable even when it then overflows the component.
    D = juce::jmax (D, 12.0f);
    const float gap = juce::jmax (1.0f + p.shadowDrop * D, 3.0f);
    // The face, the shadow gap and the label row are centred together. For D = 60, gap is max(1 +
    // 4.28, 3) = 5.28 and top is (90 - 81.28) / 2 = 4.36.
    const float top = (H - (L + D + gap)) / 2.0f;
    return { (W - D) / 2.0f, top, D, D };
}

void BigKnob::paint (juce::Graphics& g)
{
    const auto& p = small ? kSmall : kNormal;
    const auto box = knobBounds();
    const float D = box.getWidth(), kx = box.getX(), top = box.getY();
    const auto centre = box.getCentre();

    const auto& colProp = getProperties()["colARGB"];
    const auto colour = colProp.isVoid() ? tgui::accent : juce::Colour ((juce::uint32) (juce::int64) colProp);

    g.setColour (tgui::ink);
    g.fillEllipse (box.translated (0.0f, p.shadowDrop * D));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFFFFBE9), kx + 0.35f * D, top + 0.3f * D,
                                             tgui::cream, kx + D, top + D, true));
    g.fillEllipse (box);
    g.setColour (tgui::ink);
    g.drawEllipse (box, p.rim * D);

    // The pointer sweeps 4.712 rad (270 degrees), starting 2.356 rad to the left of top. So 0
    // points lower left, 0.5 points straight up and 1 points lower right, and values outside 0..1
    // stay at the ends.
    const float angle = value < 0.0f ? -2.356f : juce::jmin (value, 1.0f) * 4.712f - 2.356f;
    const float pw = p.pointerWidth * D;
    juce::Path pointer;
    // The pointer is drawn upright as a rounded bar from pointerInner to pointerOuter diameters
    // above the centre, and is then rotated about the centre.
    pointer.addRoundedRectangle (centre.x - pw / 2.0f, centre.y - p.pointerOuter * D,
                                 pw, (p.pointerOuter - p.pointerInner) * D, pw / 2.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle, centre.x, centre.y));
    g.setColour (colour);
    g.fillPath (pointer);
    g.setColour (tgui::ink);
    g.strokePath (pointer, juce::PathStrokeType (p.pointerOutline * D));

    if (label.isNotEmpty())
    {
        const float L = p.labelHeight + 3.0f;
        const float gap = juce::jmax (1.0f + p.shadowDrop * D, 3.0f);
        // The value replaces the label only when valueToText is set.
        const auto text = (isMouseButtonDown() || isMouseOver()) && valueToText ? valueToText (value) : label;
        g.setFont (TapegrubEditor::nunito().withHeight (p.labelHeight));
        drawOutlinedText (g, text, { 0.0f, top + D + gap, (float) getWidth(), L },
                          juce::Justification::centred, tgui::cream, 1.0f);
    }
}
