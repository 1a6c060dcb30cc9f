#pragma once
// Synthetic mouse events and offscreen painting for the editor's controls: no display needed.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tgtest
{
// An event on c at pos for a gesture that was pressed at down; the left button unless told.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> down,
                                    int clicks = 1,
                                    juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now,
                             clicks, pos != down);
}

// The release of a press held in place for longer than the framework's 300 ms: it reports the
// press as "dragged" although it never moved.
inline juce::MouseEvent longPressRelease (juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now - juce::RelativeTime::milliseconds (400), 1, true);
}

// Press at down, drag through each vertical offset in turn, release at the last.
inline void dragVertically (juce::Component& c, juce::Point<float> down, std::initializer_list<float> offsets)
{
    c.mouseDown (mouseEvent (c, down, down));
    auto last = down;
    for (float dy : offsets)
    {
        last = down.translated (0.0f, dy);
        c.mouseDrag (mouseEvent (c, last, down));
    }
    c.mouseUp (mouseEvent (c, last, down));
}

// The JUCE order of a double-click: down, up, down, double-click, up.
inline void doubleClick (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (mouseEvent (c, at, at, 1));
    c.mouseUp (mouseEvent (c, at, at, 1));
    c.mouseDown (mouseEvent (c, at, at, 2));
    c.mouseDoubleClick (mouseEvent (c, at, at, 2));
    c.mouseUp (mouseEvent (c, at, at, 2));
}

// The component painted at scale 1 onto a transparent image of its size.
inline juce::Image paintToImage (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 6)
{
    const auto got = image.getPixelAt (x, y);
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    if (near (got.getRed(), expected.getRed()) && near (got.getGreen(), expected.getGreen())
        && near (got.getBlue(), expected.getBlue()) && near (got.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

// Bounds of the pixels that are not fully transparent.
inline juce::Rectangle<int> paintedBounds (const juce::Image& image)
{
    juce::Rectangle<int> r;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                const juce::Rectangle<int> px (x, y, 1, 1);
                r = any ? r.getUnion (px) : px;
                any = true;
            }
    return r;
}
} // namespace tgtest
