/*
 * Draws the four-segment pill, maps a left press to the quarter of the width under it, and exposes
 * the same choice to screen readers as a four-step slider. A press, an accessible value and a
 * label's text all go through select, which clamps the index, ignores a repeat, and only then
 * repaints and calls onChange. When labels is set it must hold four strings; without it the pill
 * has no text and the accessible value is the bare index.
 */
#include "BarsSelector.h"
#include "TapegrubEditor.h"
#include "TgPalette.h"

void BarsSelector::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || getWidth() <= 0)
        return;
    // For example, in a 200-pixel pill x = 130 gives 130 / 50 = 2, and a press at the very right
    // edge gives 4, which select clamps to 3.
    select ((int) (e.position.x / ((float) getWidth() * 0.25f)));
}

void BarsSelector::select (int index)
{
    index = juce::jlimit (0, 3, index);
    // Choosing the current segment again neither repaints nor calls onChange.
    if (index == selected)
        return;
    selected = index;
    repaint();
    if (onChange)
        onChange (index);
}

std::unique_ptr<juce::AccessibilityHandler> BarsSelector::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityValueInterface
    {
        explicit Value (BarsSelector& s) : selector (s) {}
        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return selector.selected; }
        juce::String getCurrentValueAsString() const override
        {
            return selector.labels != nullptr ? juce::String (selector.labels[juce::jlimit (0, 3, selector.selected)])
                                              : juce::String (selector.selected);
        }
        void setValue (double v) override { selector.select (juce::roundToInt (v)); }
        void setValueAsString (const juce::String& text) override
        {
            // The match ignores case, and text that matches no label leaves the selection as it
            // was.
            for (int i = 0; i < 4 && selector.labels != nullptr; ++i)
                if (text.equalsIgnoreCase (selector.labels[i]))
                    return selector.select (i);
        }
        AccessibleValueRange getRange() const override { return { { 0.0, 3.0 }, 1.0 }; }
        BarsSelector& selector;
    };
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}

void BarsSelector::paint (juce::Graphics& g)
{
    // The face is inset 1.5 pixels, half the 3-pixel outline, and leaves 3 pixels to the right and
    // below for the shadow. On a tiny component w and h stop at 0.
    const float w = juce::jmax ((float) getWidth() - 3.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 6.0f, 0.0f);
    const float r = h / 2.0f;
    const float s = w / 4.0f;

    g.setColour (tgui::ink);
    // The shadow is the outline's outer edge moved 3 pixels down, so it shows as a hard ink lip
    // under the face.
    g.fillRoundedRectangle (0.0f, 3.0f, w + 3.0f, h + 3.0f, r + 1.5f);

    const juce::Rectangle<float> face (1.5f, 1.5f, w, h);
    juce::Path facePath;
    facePath.addRoundedRectangle (face, r);
    {
        juce::Graphics::ScopedSaveState state (g);
        // Clipping to the rounded face keeps the square segment fills, and the selected segment's
        // 3-pixel top bar, inside the rounded ends.
        g.reduceClipRegion (facePath);
        for (int i = 0; i < 4; ++i)
        {
            const juce::Rectangle<float> segment (1.5f + (float) i * s, 1.5f, s, h);
            g.setColour (i == selected ? tgui::body : tgui::cream);
            g.fillRect (segment);
            if (i == selected)
            {
                g.setColour (tgui::ink);
                g.fillRect (segment.withHeight (3.0f));
            }
        }
    }
    g.setColour (tgui::ink);
    g.strokePath (facePath, juce::PathStrokeType (3.0f));
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (facePath);
        // The three dividers sit on the segment boundaries and are clipped like the fills.
        for (int i = 1; i < 4; ++i)
        {
            const float x = 1.5f + (float) i * s;
            g.drawLine (x, 1.5f, x, 1.5f + h, 3.0f);
        }
    }

    if (labels == nullptr)
        return;
    g.setFont (TapegrubEditor::nunito().withHeight (14.0f));
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (i == selected ? tgui::accent : tgui::ink);
        g.drawText (labels[i], juce::Rectangle<int> ((int) (1.5f + (float) i * s), 1, (int) s, (int) h),
                    juce::Justification::centred, true);
    }
}
