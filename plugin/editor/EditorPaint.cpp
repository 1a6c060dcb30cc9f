// Everything in the window that is not a child control: the body, the title, the captions, the
// panels, the hint line, the TRUE-PEAK lamp, the brand line and the loading overlay. Flat
// cartoon style: thick ink outlines and a hard ink copy of each shape below it.
#include "EditorTexts.h"
#include "LaneRow.h"
#include "TapegrubEditor.h"
#include "TgDrawing.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

namespace
{
using juce::Rectangle;

// The glyph outlines of text on a baseline, and the union of their bounds.
struct Word
{
    juce::Path outline;
    Rectangle<float> bounds;
};

// Lays the text out on one line from x on the given baseline; the -1 count makes the bounds cover
// every glyph, whitespace included.
Word wordAt (const juce::Font& font, const juce::String& text, float x, float baseline)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baseline);
    Word word;
    glyphs.createPath (word.outline);
    word.bounds = glyphs.getBoundingBox (0, -1, true);
    return word;
}

const juce::String kDefaultHint = juce::String::fromUTF8 ("GENERATE a groove \xc2\xb7 KEY locks the tuning \xc2\xb7 drop loops on lanes");
const juce::String kDisclaimer = juce::String::fromUTF8 ("The odd loop can land on the wrong lane or sound out of time \xc2\xb7 it's just how "
                                 "some packs are bounced and named and it is uncommon");
} // namespace

void TapegrubEditor::paint (juce::Graphics& g)
{
    // The areas are recomputed from the current bounds on each paint, so the panels match the ones
    // layoutControls placed the children in.
    const auto r = computeRects (getLocalBounds());
    const auto frame = r.frame.toFloat();

    // Body and frame on a soft drop shadow and a hard ink copy.
    g.fillAll (tgui::bodyDeep);
    {
        juce::Path shape;
        shape.addRoundedRectangle (frame, 24.0f);
        // The shadow is black at alpha 0x73, about 45%, blurred over 26 pixels and shifted 14
        // down.
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x73), 26, { 0, 14 }).drawForPath (g, shape);
    }
    g.setColour (tgui::ink);
    // The order matters: the ink copy 9 pixels down goes first, then the body inset by 1.5, so
    // only the ink below the body shows, then the outline.
    g.fillRoundedRectangle (frame.translated (0.0f, 9.0f), 24.0f);
    g.setColour (tgui::body);
    g.fillRoundedRectangle (frame.reduced (1.5f), 22.5f);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (frame.reduced (1.5f), 22.5f, 3.5f);

    paintTitle (g, r.frame);
    paintCaptions (g);

    // The lanes panel: dark pink on an ink lip.
    tgSlab (g, r.lanesPanel.toFloat(), 16.0f, tgui::bodyDeep, 4.0f, 3.0f);

    paintHint (g, r);
    paintTruePeak (g, r.truePeakSlot);

    // The mixer panel, sunk into the body.
    const auto mixer = r.mixerPanel.toFloat().reduced (1.5f);
    g.setColour (tgui::panelDk);
    g.fillRoundedRectangle (mixer, 16.0f);
    tgInsetLip (g, mixer);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (mixer, 16.0f, 3.0f);

    // Captions under the bottom row.
    g.setFont (nunito().withHeight (12.0f));
    const auto under = [&g] (Rectangle<int> slot, const char* text) {
        // Each caption is a 13-pixel strip starting 1 pixel under its slot.
        drawOutlinedText (g, text, Rectangle<int> (slot.getX(), slot.getBottom() + 1, slot.getWidth(), 13).toFloat(),
                          juce::Justification::centred, tgui::cream, 1.0f);
    };
    under (r.barsSlot, "BARS");
    under (r.lenSlot, "TRANSIENTS");
    under (r.trimSlot, "TRIM");
    // The scene pads are 32 pixels centred in a 44-pixel row, so they end 6 pixels higher; the
    // shifted slot puts SCENES level with the other captions.
    under (r.scenesSlot.withY (r.scenesSlot.getY() + 6), "SCENES");

    paintBrand (g, r.footer);

    // The overlay is painted last so it covers the lanes panel and the hint.
    if (loading)
        paintLoading (g, r.lanesPanel);
}

void TapegrubEditor::paintTitle (juce::Graphics& g, Rectangle<int> frameRect) const
{
    const auto frame = frameRect.toFloat();
    // The saved state keeps the tilt from reaching anything paint draws after the title.
    juce::Graphics::ScopedSaveState state (g);
    // A tilt of -0.035 radians, about 2 degrees, around a point near the start of the title.
    g.addTransform (juce::AffineTransform::rotation (-0.035f, frame.getX() + 24.0f, frame.getY() + 56.0f));

    const auto font = titan().withHeight (44.0f);
    const float baseline = frame.getY() + 64.0f;
    const float x = frame.getX() + 24.0f;
    const auto first = wordAt (font, "TAPE", x, baseline);
    // GRUB starts 2 pixels after TAPE's measured bounds, on the same baseline.
    const auto second = wordAt (font, "GRUB", x + first.bounds.getWidth() + 2.0f, baseline);

    juce::Path both (first.outline);
    both.addPath (second.outline);
    const juce::PathStrokeType stroke (7.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (tgui::ink);
    // The ink goes down in layers. The copy 5 pixels lower is filled and stroked, then the letters
    // are stroked 7.5 thick, and only then filled, so the outer half of the stroke stays visible
    // as an outline.
    juce::Path shadow (both);
    shadow.applyTransform (juce::AffineTransform::translation (0.0f, 5.0f));
    g.fillPath (shadow);
    g.strokePath (shadow, stroke);
    g.strokePath (both, stroke);
    g.setColour (tgui::lime);
    g.fillPath (first.outline);
    g.setColour (tgui::accent);
    g.fillPath (second.outline);

    g.setFont (nunito().withHeight (13.5f));
    // The byline spans from the title's left edge to GRUB's right edge, so it stays centred under
    // both words.
    const Rectangle<float> byline (x, frame.getY() + 74.0f, second.bounds.getRight() - x, 17.0f);
    drawOutlinedText (g, "loop grooves from any pack, in seconds", byline, juce::Justification::centred, tgui::cream, 1.2f);
}

void TapegrubEditor::paintCaptions (juce::Graphics& g) const
{
    g.setFont (nunito().withHeight (11.5f));
    const auto over = [&g] (Rectangle<int> control, const char* text) {
        drawOutlinedText (g, text, Rectangle<int> (control.getX(), control.getY() - 16, control.getWidth(), 14).toFloat(),
                          juce::Justification::centred, tgui::cream, 1.0f);
    };
    over (keyBtn->getBounds(), "KEY");
    over (rootBox->getBounds(), "ROOT");
    over (scaleBox->getBounds(), "SCALE");
    if (auto* sparkle = knobAt (7))
        over (sparkleBtn->getBounds().getUnion (sparkle->getBounds()), "SPARKLE");
    if (auto* raw = knobAt (8))
        over (rawBtn->getBounds().getUnion (raw->getBounds()), "RAW");
}

juce::String TapegrubEditor::hintText() const
{
    // The hovered lane's loop, then the disclaimer for a while after a pack load, then the tip.
    const auto hovered = juce::isPositiveAndBelow (hoverLane, TapegrubProcessor::numLanes)
                             ? proc.status().lanes[(size_t) hoverLane].loopName
                             : juce::String();
    if (hovered.isNotEmpty())
        return hovered;
    // A missing pack outranks the disclaimer and the tip, but not a hovered loop name.
    if (const auto missing = proc.status().missingPack; missing.isNotEmpty())
        return tgui::dash ("Pack missing: " + juce::File (missing).getFileName(), "LOAD PACK to find it");
    if (juce::Time::currentTimeMillis() < disclaimerUntilMs)
        return kDisclaimer;
    return kDefaultHint;
}

void TapegrubEditor::paintHint (juce::Graphics& g, const EditorRects& r) const
{
    g.setColour (tgui::ink);
    g.setFont (nunito().withHeight (12.5f));
    // The hint stays on one line and may be squeezed to 72% of its width before it is cut short.
    g.drawFittedText (hintText(), r.hintSlot, juce::Justification::centred, 1, 0.72f);
}

void TapegrubEditor::paintTruePeak (juce::Graphics& g, Rectangle<int> slotRect) const
{
    const auto slot = slotRect.toFloat();
    const float d = juce::jmin (slot.getWidth(), 14.0f);
    // The lamp is an 11-pixel circle centred in the slot's leftmost column of at most 14 pixels;
    // the label starts 3 pixels after that column.
    const auto lamp = Rectangle<float> (slot.getX(), slot.getY(), d, slot.getHeight()).withSizeKeepingCentre (11.0f, 11.0f);
    // limiterActive is read atomically at paint time, so the lamp shows tang while the limiter
    // acts and a fixed green otherwise.
    g.setColour (proc.live().limiterActive.load() ? tgui::tang : juce::Colour (0xFF5C9A16));
    g.fillEllipse (lamp);
    g.setColour (juce::Colours::black);
    g.drawEllipse (lamp, 2.0f);

    g.setFont (nunito().withHeight (10.5f));
    drawOutlinedText (g, "TRUE-PEAK", slot.withTrimmedLeft (d + 3.0f), juce::Justification::centredLeft, tgui::cream, 1.0f);
}

void TapegrubEditor::paintBrand (juce::Graphics& g, Rectangle<int> footer) const
{
    const auto font = titan().withHeight (15.0f);
    const float w1 = std::ceil (font.getStringWidthFloat ("GRUB"));
    const float w2 = std::ceil (font.getStringWidthFloat ("WORKS"));
    const auto box = footer.toFloat();
    // The two words are measured with ceil and centred as one unit, each in a box of its own
    // width, so they meet without a gap.
    const float x = box.getCentreX() - (w1 + w2) / 2.0f;
    g.setFont (font);
    drawOutlinedText (g, "GRUB", { x, box.getY(), w1, box.getHeight() }, juce::Justification::centred, tgui::cream, 1.0f);
    drawOutlinedText (g, "WORKS", { x + w1, box.getY(), w2, box.getHeight() }, juce::Justification::centred, tgui::lime, 1.0f);
}

void TapegrubEditor::paintLoading (juce::Graphics& g, Rectangle<int> panelRect) const
{
    const auto p = panelRect.toFloat();
    const float cx = p.getCentreX(), cy = p.getCentreY();
    // loadAnimPhase is the only moving input; each motion below is a sine of it.
    const float t = loadAnimPhase;

    g.setColour (tgui::ink.withAlpha ((juce::uint8) 0xC7));
    g.fillRoundedRectangle (p, 14.0f);

    // The grub swims from side to side and wiggles.
    const float grubX = (std::sin (2.2f * t) * 0.5f + 0.5f) * (p.getWidth() - 170.0f) + p.getX() + 30.0f;
    drawGrubMascot (g, { grubX, cy - 128.0f, 110.0f, 110.0f }, std::sin (9.0f * t) * 0.16f);

    // One bouncing bar per lane.
    for (int k = 0; k < 7; ++k)
    {
        // Each bar runs 10 to 52 pixels tall and is shifted 0.55 in phase per lane, so the bars
        // bounce out of step. They stand on cy+40, 17 pixels apart, spanning cx-56 to cx+56.
        const float h = std::abs (std::sin (7.0f * t + 0.55f * (float) k)) * 42.0f + 10.0f;
        const Rectangle<float> bar (cx - 56.0f + 17.0f * (float) k, cy + 40.0f - h, 10.0f, h);
        g.setColour (tgui::laneColour (k));
        g.fillRoundedRectangle (bar, 5.0f);
        g.setColour (tgui::ink);
        g.drawRoundedRectangle (bar, 5.0f, 2.0f);
    }

    // Progress: an ink lip, the cream bar, its lime fill, the percentage and the loader's message.
    const auto progress = proc.loadProgress();
    // Without a progress object the bar shows 0%, and any fraction outside 0..1 is clamped.
    const float f = progress != nullptr ? juce::jlimit (0.0f, 1.0f, progress->fraction.load()) : 0.0f;
    // The bar is at most 460 pixels wide and keeps 40 pixels clear on each side of a narrow panel.
    const float b = juce::jmin (p.getWidth() - 80.0f, 460.0f);
    const float y0 = cy + 62.0f;
    g.setColour (tgui::ink);
    g.fillRoundedRectangle (cx - b / 2.0f, y0 + 3.0f, b, 26.0f, 13.0f);
    const Rectangle<float> inner (cx - b / 2.0f + 1.5f, y0 + 1.5f, juce::jmax (b - 3.0f, 0.0f), 23.0f);
    g.setColour (tgui::cream);
    g.fillRoundedRectangle (inner, 11.5f);
    // Below 0.1% no fill is drawn. Above it, the lime rect is clipped to the rounded shape so its
    // square end never pokes past the curve.
    if (f > 0.001f)
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path shape;
        shape.addRoundedRectangle (inner, 11.5f);
        g.reduceClipRegion (shape);
        g.setColour (tgui::lime);
        g.fillRect (inner.withWidth (inner.getWidth() * f));
    }
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (inner, 11.5f, 3.0f);

    g.setFont (nunito().withHeight (12.5f));
    // The percentage is rounded, so a fraction of 0.456 shows 46%.
    g.drawText (juce::String (juce::roundToInt (100.0f * f)) + "%", inner, juce::Justification::centred, false);
    g.setColour (tgui::cream);
    // The loader's message sits 33 pixels below the bar's top, across the whole panel width, and
    // ends in an ellipsis when too long.
    g.drawText (progress != nullptr ? progress->getMessage() : juce::String(),
                Rectangle<float> (p.getX(), inner.getY() + 33.0f, p.getWidth(), 20.0f), juce::Justification::centred, true);
}
