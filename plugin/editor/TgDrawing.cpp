/*
 * Shared drawing helpers for the editor's cartoon style, all using the palette's ink for halos,
 * shadows and outlines. Each helper paints in a fixed order, ink first and face or text over it.
 * The mascot comes from SVG text embedded here, parsed once into a drawable that every caller
 * reuses; drawGrubMascot draws nothing if that parse failed.
 */
#include "TgDrawing.h"
#include "TgPalette.h"

void drawOutlinedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour, float outline)
{
    const auto box = area.toNearestInt();
    const auto drawAt = [&] (int dx, int dy)
    { g.drawFittedText (text, box.translated (dx, dy), justification, 1, 0.7f); };

    if (outline > 0.0f)
    {
        g.setColour (tgui::ink);
        // The 3×3 offset grid without its centre gives eight ink copies; with outline 2 they sit
        // at ±2 pixels, and the int casts truncate 1.5 to 1.
        const float steps[] = { -outline, 0.0f, outline };
        for (float dx : steps)
            for (float dy : steps)
                if (dx != 0.0f || dy != 0.0f)
                    drawAt ((int) dx, (int) dy);
    }
    g.setColour (colour);
    drawAt (0, 0);
}

void tgSlab (juce::Graphics& g, juce::Rectangle<float> face, float radius, juce::Colour fill, float drop, float outline)
{
    // Shadow and outline take the fill's alpha, so a half-transparent face gets a half-strength
    // shadow; the face drawn next covers all but a drop-high strip below.
    g.setColour (tgui::ink.withMultipliedAlpha (fill.getFloatAlpha()));
    g.fillRoundedRectangle (face.translated (0.0f, drop), radius);
    g.setColour (fill);
    g.fillRoundedRectangle (face, radius);
    if (outline > 0.0f)
    {
        g.setColour (tgui::ink.withMultipliedAlpha (fill.getFloatAlpha()));
        g.drawRoundedRectangle (face, radius, outline);
    }
}

void tgInsetLip (juce::Graphics& g, juce::Rectangle<float> area)
{
    juce::Graphics::ScopedSaveState state (g);
    juce::Path plate;
    plate.addRoundedRectangle (area, 16.0f);
    // Clipping to the 16-pixel rounded panel makes the square 4-pixel strip follow its top
    // corners.
    g.reduceClipRegion (plate);
    g.setColour (tgui::ink);
    g.fillRect (area.withHeight (4.0f));
}

namespace
{
const char* const kGrubSvg = R"svg(<svg id="grubSvg" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 120 110">
  <path d="M18 92 Q10 70 28 62 Q48 54 44 40 Q40 24 60 20 Q82 16 84 36" fill="none" stroke="#1C0F33" stroke-width="26" stroke-linecap="round"/>
  <path d="M18 92 Q10 70 28 62 Q48 54 44 40 Q40 24 60 20 Q82 16 84 36" fill="none" stroke="#B6F542" stroke-width="20" stroke-linecap="round"/>
  <path d="M28 64 q7 6 13 1 M41 45 q7 4 13 -2 M54 25 q7 3 12 -3" fill="none" stroke="#5C9A16" stroke-width="4.5" stroke-linecap="round"/>
  <circle cx="86" cy="42" r="22" fill="#B6F542" stroke="#1C0F33" stroke-width="4"/>
  <circle cx="79" cy="37" r="4.5" fill="#1C0F33"/>
  <circle cx="94" cy="37" r="4.5" fill="#1C0F33"/>
  <circle cx="80.5" cy="35.5" r="1.5" fill="#FFF4E0"/>
  <circle cx="95.5" cy="35.5" r="1.5" fill="#FFF4E0"/>
  <path d="M78 49 q9 8 17 0" fill="none" stroke="#1C0F33" stroke-width="3.5" stroke-linecap="round"/>
  <path d="M64 36 Q64 16 86 16 Q108 16 108 36" fill="none" stroke="#8F5BFF" stroke-width="6" stroke-linecap="round"/>
  <rect x="58" y="33" width="10" height="16" rx="5" fill="#8F5BFF" stroke="#1C0F33" stroke-width="3"/>
  <rect x="104" y="33" width="10" height="16" rx="5" fill="#8F5BFF" stroke="#1C0F33" stroke-width="3"/>
</svg>)svg";
} // namespace

const juce::Drawable* grubDrawable()
{
    // Parsed on first use and kept for the life of the plug-in: every editor window shares it.
    static const std::unique_ptr<juce::Drawable> drawable = []
    {
        // A failure at either step leaves the drawable null for the life of the process; it is
        // never retried.
        const auto xml = juce::parseXML (kGrubSvg);
        return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    }();
    return drawable.get();
}

void drawGrubMascot (juce::Graphics& g, juce::Rectangle<float> area, float tilt)
{
    const auto* grub = grubDrawable();
    if (grub == nullptr)
        return;

    juce::Graphics::ScopedSaveState state (g);
    // Added before the fitting transform, so the fitted artwork turns about the area's centre.
    if (tilt != 0.0f)
        g.addTransform (juce::AffineTransform::rotation (tilt, area.getCentreX(), area.getCentreY()));

    const auto b = grub->getDrawableBounds();
    auto transform = juce::AffineTransform();
    if (! b.isEmpty())
    {
        // The smaller ratio keeps proportions: a 100×100 drawable at the origin in a 200×100 area
        // gets s = 1, tx = x + 50 and ty = y, centring it horizontally.
        const float s = juce::jmin (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight());
        const float tx = area.getX() + (area.getWidth() - b.getWidth() * s) / 2.0f - b.getX() * s;
        const float ty = area.getY() + (area.getHeight() - b.getHeight() * s) / 2.0f - b.getY() * s;
        transform = juce::AffineTransform::scale (s).translated (tx, ty);
    }
    grub->draw (g, 1.0f, transform);
}
