#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// Text with a one-pixel ink halo (every shift of the outline is truncated to whole pixels),
// then the text itself in colour; one line, squeezed to 0.7 of its width at most.
void drawOutlinedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour, float outline);

// The cartoon slab every raised surface is: an ink copy of the rounded face drop pixels below
// it, the face filled, then outlined in ink (outline 0: none).
void tgSlab (juce::Graphics& g, juce::Rectangle<float> face, float radius, juce::Colour fill, float drop, float outline);

// Darkens the top 4 pixels of a panel with 16-pixel corners, following its rounded corners.
void tgInsetLip (juce::Graphics& g, juce::Rectangle<float> area);

// The grub artwork, parsed once and shared; null only if the artwork failed to parse.
const juce::Drawable* grubDrawable();

// The grub fitted into area with its proportions kept and centred, turned by tilt radians
// about the area's centre.
void drawGrubMascot (juce::Graphics& g, juce::Rectangle<float> area, float tilt);
