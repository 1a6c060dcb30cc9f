#pragma once
// A user's hands and eyes on the X display: real pointer clicks through XTest, the screen's
// pixels, and the top-level windows. The plug-in's window lives in the bundle's own copy of
// JUCE, out of reach of the host's component tree: it is driven the way a user drives it.
#include <juce_graphics/juce_graphics.h>
#include <vector>

struct _XDisplay;

namespace torture
{
class XDriver
{
public:
    XDriver();
    ~XDriver();
    bool ok() const { return display != nullptr && hasXTest; }

    // Pointer moves and left clicks at screen coordinates; the message loop runs in between
    // so that the plug-in (whose events this thread dispatches) sees each step.
    void moveTo (juce::Point<int> screen);
    void click (juce::Point<int> screen);

    // Where a native window's top left corner is on the screen.
    juce::Point<int> originOf (void* nativeWindow) const;

    struct TopLevel
    {
        unsigned long id;
        juce::Rectangle<int> bounds;
        juce::String name;
    };
    // The root window's children that are mapped and viewable.
    std::vector<TopLevel> viewableTopLevels() const;

    // The screen's pixels in an area, as 0xRRGGBB.
    std::vector<juce::uint32> grab (juce::Rectangle<int> area) const;

private:
    ::_XDisplay* display = nullptr;
    bool hasXTest = false;
};

// The share of pixels that differ between two grabs of the same area (0 to 1).
double changedShare (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b);
// How many pixels are near a colour in `after` but were not in `before`.
int newPixelsNear (const std::vector<juce::uint32>& before, const std::vector<juce::uint32>& after, juce::uint32 rgb, int tolerance);
} // namespace torture
