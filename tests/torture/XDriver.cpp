#include "XDriver.h"
#include "Torture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace torture
{
XDriver::XDriver()
{
    display = XOpenDisplay (nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    hasXTest = display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
}

XDriver::~XDriver()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void XDriver::moveTo (juce::Point<int> screen)
{
    XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
    XFlush (display);
    pump (60);
}

void XDriver::click (juce::Point<int> screen)
{
    moveTo (screen);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    pump (50);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
    pump (50);
}

juce::Point<int> XDriver::originOf (void* nativeWindow) const
{
    int x = 0, y = 0;
    Window child {};
    XTranslateCoordinates (display, (Window) (juce::pointer_sized_uint) nativeWindow, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y };
}

std::vector<XDriver::TopLevel> XDriver::viewableTopLevels() const
{
    std::vector<TopLevel> out;
    Window root {}, parent {};
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &n) == 0)
        return out;
    for (unsigned int i = 0; i < n; ++i)
    {
        XWindowAttributes a {};
        if (XGetWindowAttributes (display, children[i], &a) == 0 || a.map_state != IsViewable)
            continue;
        char* name = nullptr;
        XFetchName (display, children[i], &name);
        out.push_back ({ children[i], { a.x, a.y, a.width, a.height }, juce::String::fromUTF8 (name != nullptr ? name : "") });
        if (name != nullptr)
            XFree (name);
    }
    if (children != nullptr)
        XFree (children);
    return out;
}

std::vector<juce::uint32> XDriver::grab (juce::Rectangle<int> area) const
{
    std::vector<juce::uint32> pixels;
    const auto screen = juce::Rectangle<int> (0, 0, DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)));
    area = area.getIntersection (screen);
    if (area.isEmpty())
        return pixels;
    XImage* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                               (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.reserve ((size_t) area.getWidth() * (size_t) area.getHeight());
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            pixels.push_back ((juce::uint32) (XGetPixel (image, x, y) & 0xffffffu));
    XDestroyImage (image);
    return pixels;
}

double changedShare (const std::vector<juce::uint32>& a, const std::vector<juce::uint32>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1.0;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            ++changed;
    return (double) changed / (double) a.size();
}

int newPixelsNear (const std::vector<juce::uint32>& before, const std::vector<juce::uint32>& after, juce::uint32 rgb, int tolerance)
{
    auto near = [&] (juce::uint32 p) {
        for (int shift : { 0, 8, 16 })
            if (std::abs ((int) ((p >> shift) & 0xff) - (int) ((rgb >> shift) & 0xff)) > tolerance)
                return false;
        return true;
    };
    int n = 0;
    for (size_t i = 0; i < after.size() && i < before.size(); ++i)
        n += near (after[i]) && ! near (before[i]) ? 1 : 0;
    return n;
}
} // namespace torture
