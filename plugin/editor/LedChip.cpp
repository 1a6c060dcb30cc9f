/*
 * A clickable on/off chip bound to a boolean parameter. A left press and a screen reader's press
 * action both go through toggle, which has the processor flip the parameter as the user's step,
 * reports the new state through the optional toast callback and repaints. paint and the
 * accessibility state both call isOn each time, so what is drawn and announced follows the
 * parameter. With a null parameter the chip draws off with half-alpha text, and toggle returns
 * before doing anything.
 */
#include "LedChip.h"
#include "TapegrubEditor.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

LedChip::LedChip (TapegrubProcessor& p, juce::AudioParameterBool* parameter, const juce::String& text, Toast showToast)
    : processor (p), param (parameter), toast (std::move (showToast))
{
    label = text;
    setTitle (text);
}

void LedChip::mouseDown (const juce::MouseEvent& e)
{
    // Only the left button toggles; the header overrides the other mouse handlers as empty.
    if (e.mods.isLeftButtonDown())
        toggle();
}

void LedChip::toggle()
{
    if (param == nullptr)
        return;
    processor.toggleByUser (*param);
    // The toast may be empty. isOn is read after toggleByUser, so the message names the new state,
    // the label plus " on" or " off".
    if (toast)
        toast (label + (isOn() ? " on" : " off"));
    repaint();
}

void LedChip::paint (juce::Graphics& g)
{
    const bool on = isOn();
    const float textFactor = param != nullptr ? 1.0f : 0.5f;
    // Sizes are 2 px narrower and 4 px shorter than the component, clamped at zero so a tiny chip
    // never gets a negative rectangle.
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
        // Off: the ink shadow sits at y = 3 and the face 2 px above it at y = 1, so the chip looks
        // raised.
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
    // One line; the text may be squashed to 0.65 of its width before it is truncated.
    g.drawFittedText (label, face.toNearestInt(), juce::Justification::centred, 1, 0.65f);
}

std::unique_ptr<juce::AccessibilityHandler> LedChip::createAccessibilityHandler()
{
    // A toggle a screen reader can press; its state is the parameter's.
    juce::AccessibilityActions actions;
    actions.addAction (juce::AccessibilityActionType::press, [this] { toggle(); });
    struct Handler : juce::AccessibilityHandler
    {
        Handler (LedChip& c, juce::AccessibilityActions a)
            : juce::AccessibilityHandler (c, juce::AccessibilityRole::toggleButton, std::move (a)), chip (c) {}
        juce::AccessibleState getCurrentState() const override
        {
            // Always reported as checkable; marked checked only while isOn.
            auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
            return chip.isOn() ? state.withChecked() : state;
        }
        LedChip& chip;
    };
    return std::make_unique<Handler> (*this, std::move (actions));
}
