/*
 * Runs the toast's animation and paints it. show resets the text, hold time, phase and fade, then
 * starts the timer. timerCallback moves phase 0 (slide in) to 1 (hold) to 2 (slide out) and hides
 * the toast at the end. paint turns phase and fade into a vertical drop and an alpha. place sizes
 * the pill from the measured text widths.
 */
#include "GrubToast.h"
#include "TapegrubEditor.h"
#include "TgDrawing.h"
#include "TgPalette.h"

namespace
{
int textWidth (const juce::String& text, float height)
{
    // Rounding up keeps the measured width from cutting off the last pixel of the text.
    return (int) std::ceil (TapegrubEditor::nunito().withHeight (height).getStringWidthFloat (text));
}
} // namespace

GrubToast::GrubToast()
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

void GrubToast::show (const juce::String& newTitle, const juce::String& newSub, int holdMs)
{
    title = newTitle;
    sub = newSub;
    // Resetting phase and fade here restarts a toast already on screen from its slide-in.
    remainingMs = holdMs;
    phase = 0;
    fade = 0.0f;
    if (auto* parent = getParentComponent())
        place (*parent);
    setVisible (true);
    toFront (false);
    startTimer (tickMs);
    repaint();
}

void GrubToast::place (juce::Component& parent)
{
    const int pw = parent.getWidth(), ph = parent.getHeight();
    if (sub.isEmpty())
    {
        // For example, a title 100 pixels wide in an 800-pixel window gives w = 140 and x = 330.
        // Both layouts end 16 pixels above the window's bottom edge.
        const int w = juce::jmin (textWidth (title, 13.0f) + 40, pw - 24);
        setBounds ((pw - w) / 2, ph - 62, w, 46);
    }
    else
    {
        const int w = juce::jmin (juce::jmax (textWidth (title, 13.5f), textWidth (sub, 12.0f)) + 44, pw - 24);
        setBounds ((pw - w) / 2, ph - 88, w, 72);
    }
}

void GrubToast::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        place (*parent);
}

void GrubToast::timerCallback()
{
    if (phase == 0)
    {
        fade += slideStep;
        // At slideStep a slide takes 14 ticks, about 224 ms, since 13 steps reach only 0.985.
        if (fade >= 1.0f)
            phase = 1, fade = 1.0f;
    }
    else if (phase == 1)
    {
        const int before = remainingMs;
        remainingMs -= tickMs;
        // The test uses the value before the subtraction, so holdMs 2000 holds for 125 ticks (2000
        // ms) and holdMs 0 holds for one tick.
        if (before <= tickMs)
            phase = 2, fade = 0.0f;
    }
    else
    {
        fade += slideStep;
        if (fade >= 1.0f)
        {
            // The timer is stopped before the toast is hidden, so a hidden toast no longer ticks.
            stopTimer();
            setVisible (false);
            return;
        }
    }
    repaint();
}

void GrubToast::paint (juce::Graphics& g)
{
    // While sliding in or holding, m = 1 - fade, so the hold (fade 1) has no drop and full alpha.
    // Sliding out, fade restarts at 0 and m grows with it. For example, halfway through either
    // slide m = 0.5, e = 0.25, drop = 7.5 px and alpha = 0.75.
    float m = juce::jlimit (0.0f, 1.0f, fade);
    if (phase != 2)
        m = 1.0f - m;
    const float e = m * m;
    const float drop = e * 30.0f; // rises into place fading in, sinks fading out
    const float alpha = 1.0f - e;

    const float w = juce::jmax ((float) getWidth() - 4.0f, 0.0f);
    // The pill is inset 2 pixels on each side and made 5 pixels shorter, and the radius of half
    // its height rounds both ends fully.
    const float h = juce::jmax (juce::jmax ((float) getHeight() - 4.0f, 0.0f) - 5.0f, 0.0f);
    const juce::Rectangle<float> box (2.0f, 2.0f + drop, w, h);
    const float radius = h / 2.0f;

    tgSlab (g, box, radius, tgui::cream.withMultipliedAlpha (alpha), 5.0f, 3.0f);
    g.setColour (tgui::ink.withMultipliedAlpha (alpha));

    if (sub.isNotEmpty())
    {
        g.setFont (TapegrubEditor::nunito().withHeight (13.5f));
        g.drawText (title, juce::Rectangle<float> (2.0f, drop + 8.0f, w, juce::jmax (0.52f * h - 6.0f, 0.0f)),
                    juce::Justification::centred, true);
        // The second line uses a lighter ink, which the slide's alpha then fades further.
        g.setColour (tgui::ink.withAlpha ((juce::uint8) 0xB8).withMultipliedAlpha (alpha));
        g.setFont (TapegrubEditor::nunito().withHeight (12.0f));
        g.drawText (sub, juce::Rectangle<float> (2.0f, drop + 2.0f + h / 2.0f, w, juce::jmax (h / 2.0f - 7.0f, 0.0f)),
                    juce::Justification::centred, true);
    }
    else
    {
        g.setFont (TapegrubEditor::nunito().withHeight (13.0f));
        g.drawText (title, box, juce::Justification::centred, true);
    }
}
