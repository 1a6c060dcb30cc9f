// The plug-in's window as a host shows it, on a virtual X display, while an audio thread plays:
// opened and closed again and again, idle and while a session's pack loads, resized by the host,
// and destroyed while a toast slides in, while its pack menu is open and while its file chooser
// (JUCE's own dialog: no native one on a bare Linux) is open. The window lives in the bundle's
// copy of JUCE, so it is clicked through XTest at the places the editor's own layout gives, and
// judged from the screen's pixels: a toast rising, a chooser covering the lanes.
#include "Torture.h"
#include "XDriver.h"

#include "editor/TapegrubEditor.h"

#include <optional>

namespace torture
{
namespace
{
constexpr int kDesignWidth = TapegrubEditor::designWidth, kDesignHeight = TapegrubEditor::designHeight;
const juce::Point<int> kAway { 1275, 1018 }; // a corner of the screen no window covers
constexpr juce::uint32 kCream = 0xfff4e0;   // the toast's fill (near it while it slides in)

const EditorRects& designRects()
{
    static const auto rects = TapegrubEditor::computeRects ({ 0, 0, kDesignWidth, kDesignHeight });
    return rects;
}

// The host's window around the plug-in's view.
struct HostWindow
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    bool open (juce::AudioPluginInstance& plugin)
    {
        editor.reset (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        return true;
    }

    // The host closes the window, then lets go of the editor. JUCE 7.0.5's host side answers
    // every reconfiguration of the plug-in's window with a message to its embedding component
    // that holds a plain pointer to it (XEmbedComponent, juce_linux_XEmbedComponent.cpp):
    // destroyed before that message runs, the host crashes on its own. The host here lets
    // those messages run first; the plug-in's side is torn down as abruptly as before.
    void close()
    {
        if (editor == nullptr)
            return;
        editor->setVisible (false);
        pump (150);
        editor.reset();
        pump (10);
    }

    float zoom() const { return (float) editor->getWidth() / (float) kDesignWidth; }

    // A point or an area of the design canvas on the screen.
    juce::Point<int> at (const XDriver& x, juce::Point<float> design) const
    {
        return x.originOf (editor->getPeer()->getNativeHandle()) + (design * zoom()).roundToInt();
    }
    juce::Rectangle<int> at (const XDriver& x, juce::Rectangle<int> design) const
    {
        return design.toFloat().transformedBy (juce::AffineTransform::scale (zoom())).getSmallestIntegerContainer()
            + x.originOf (editor->getPeer()->getNativeHandle());
    }
};

juce::Point<float> generatePoint()
{
    const auto g = designRects().generateArea.toFloat();
    return { g.getCentreX(), g.getY() + g.getHeight() * 0.35f }; // above the Grubhole pill
}

juce::Point<float> loadPackPoint() { return designRects().loadSlot.toFloat().getCentre(); }

juce::Rectangle<int> toastArea() { return { kDesignWidth / 2 - 100, kDesignHeight - 58, 200, 36 }; }
juce::Rectangle<int> centreArea() { return { kDesignWidth / 2 - 200, 260, 400, 280 }; }

// Clicks GENERATE and looks for the toast's cream pill rising at the bottom, once the place
// is clear of any earlier toast. A window just opened on a bare X server may let the first
// synthetic click go by: up to three clicks.
bool toastRises (HostWindow& w, XDriver& x, int& clicks, juce::String& seen)
{
    const auto area = w.at (x, toastArea());
    const int enough = area.getWidth() * area.getHeight() / 4;
    const auto blank = std::vector<juce::uint32> (x.grab (area).size(), 0u);
    auto creamIn = [&] (const std::vector<juce::uint32>& pixels) { return newPixelsNear (blank, pixels, kCream, 60); };
    for (clicks = 1; clicks <= 3; ++clicks)
    {
        x.moveTo (kAway);
        pumpUntil ([&] { return creamIn (x.grab (area)) < enough / 4; }, 5000);
        const auto before = x.grab (area);
        x.click (w.at (x, generatePoint()));
        // GENERATE's own work runs on this thread too, and the machine may be busy: watch for
        // the slide-in a while rather than look once.
        std::vector<juce::uint32> after;
        pumpUntil ([&] { after = x.grab (area); return newPixelsNear (before, after, kCream, 60) > enough; }, 3000);
        seen << creamIn (before) << "/" << creamIn (after) << "/" << newPixelsNear (before, after, kCream, 60) << " of " << enough << "; ";
        if (newPixelsNear (before, after, kCream, 60) > enough)
            return true;
    }
    return false;
}

bool isNew (const XDriver::TopLevel& t, const std::vector<XDriver::TopLevel>& before)
{
    return std::none_of (before.begin(), before.end(), [&] (const auto& b) { return b.id == t.id; });
}

// Clicks LOAD PACK and waits for the pack menu: a new top-level window (up to three clicks).
std::optional<XDriver::TopLevel> openPackMenu (HostWindow& w, XDriver& x)
{
    const auto before = x.viewableTopLevels();
    std::optional<XDriver::TopLevel> menu;
    for (int clicks = 0; clicks < 3 && ! menu.has_value(); ++clicks)
    {
        x.click (w.at (x, loadPackPoint()));
        pumpUntil ([&] {
            for (const auto& t : x.viewableTopLevels())
                if (isNew (t, before) && t.bounds.getHeight() >= 50)
                    menu = t;
            return menu.has_value();
        }, 1500);
    }
    return menu;
}

bool gone (XDriver& x, unsigned long id)
{
    return pumpUntil ([&] {
        const auto now = x.viewableTopLevels();
        return std::none_of (now.begin(), now.end(), [&] (const auto& t) { return t.id == id; });
    }, 3000);
}

void checkTheAudioThread (AudioThread& audio, const juce::String& what)
{
    audio.stop();
    const auto& heap = audio.allocations();
    check (audio.scan().clean() && heap.steady(), "audio-safe-while " + what,
           audio.scan().describe() + "; " + heap.describe()
               + (heap.steady() ? juce::String() : " from " + audio.firstAllocationCallers().joinIntoString (" | ")));
}
} // namespace

void runEditorGroup()
{
    XDriver x;
    if (! check (x.ok(), "x-display-with-xtest", "run under tests/with-display.sh"))
        return;
    auto plugin = loadPlugin (48000.0, 512);
    if (! check (plugin != nullptr, "bundle-loads"))
        return;
    Transport transport;
    plugin->setPlayHead (&transport);
    prepare (*plugin, 48000.0, 512);
    AudioThread audio (*plugin, 48000.0, 512, &transport);
    audio.start();
    const auto desktopBefore = x.viewableTopLevels();
    int cycles = 0;
    HostWindow w;

    // Open and close: idle, then while the demo session's pack loads and after it landed.
    auto openAndClose = [&] (const juce::String& name, int times, int openMs) {
        int bad = 0;
        juce::String first;
        for (int i = 0; i < times; ++i, ++cycles)
        {
            if (! w.open (*plugin))
            {
                ++bad;
                first = "no editor";
                continue;
            }
            pump (openMs);
            if (w.editor->getWidth() < 400 || w.editor->getHeight() < 300)
                if (bad++ == 0)
                    first = "opened at " + juce::String (w.editor->getWidth()) + " x " + juce::String (w.editor->getHeight());
            w.close();
        }
        check (bad == 0, name, juce::String (times) + " times" + (bad > 0 ? ", " + juce::String (bad) + " wrong, first: " + first : juce::String()));
    };
    openAndClose ("opens-and-closes-idle", 15, 120);
    setHostState (*plugin, hostStateFor (fixtures().demoSession));
    openAndClose ("opens-and-closes-while-a-pack-loads", 15, 120);
    check (audio.waitForSound (8, 60000), "the-loaded-pack-sounds-behind-the-window");

    // The host resizes the window: the plug-in keeps its proportions and limits and lays
    // itself out at the new zoom (a click lands where the zoomed layout puts GENERATE).
    const std::pair<int, int> sizes[] { { 757, 609 }, { 1262, 1015 }, { 600, 700 }, { 300, 200 }, { 1010, 812 } };
    for (int i = 0; i < 10; ++i, ++cycles)
    {
        if (! w.open (*plugin))
            continue;
        pump (150);
        bool ok = true;
        juce::String got;
        for (int k = 0; k < 3; ++k)
        {
            const auto [width, height] = sizes[(size_t) (i + k) % std::size (sizes)];
            w.editor->setSize (width, height);
            pump (150);
            const auto aspect = (double) w.editor->getWidth() / juce::jmax (1, w.editor->getHeight());
            ok = ok && std::abs (aspect - (double) kDesignWidth / kDesignHeight) < 0.015
                 && w.editor->getWidth() >= kDesignWidth / 2 - 2 && w.editor->getWidth() <= kDesignWidth * 2 + 2;
            got << width << "x" << height << " -> " << w.editor->getWidth() << "x" << w.editor->getHeight() << "  ";
        }
        check (ok, "host-resize-keeps-proportions-and-limits " + juce::String (i), got);
        w.close();
    }
    ++cycles;
    if (w.open (*plugin))
    {
        pump (300);
        int clicks = 0;
        const auto zoomBefore = w.zoom();
        juce::String seen;
        const bool rose = toastRises (w, x, clicks, seen);
        check (rose, "clicks-land-where-the-layout-puts-generate",
               "zoom " + juce::String (zoomBefore, 3) + ", the toast after " + juce::String (clicks) + " clicks"
                   + (rose ? juce::String() : " (cream before/after/new of enough: " + seen + ")"));
        w.close();
    }

    // Destroyed while a toast slides in.
    for (int i = 0; i < 5; ++i, ++cycles)
    {
        if (! w.open (*plugin))
            continue;
        pump (300);
        x.click (w.at (x, generatePoint()));
        pump (30 + 25 * i); // the slide lasts about 224 ms
        w.close();
    }
    pump (300);
    check (true, "destroyed-while-a-toast-slides-in", "5 times");

    // The chooser: the transport stops so that the lanes stand still for the pictures.
    transport.playing = false;
    pump (300);
    for (int i = 0; i < 2; ++i, ++cycles)
    {
        if (! w.open (*plugin))
            continue;
        pump (300);
        const auto menu = openPackMenu (w, x);
        check (menu.has_value(), "pack-menu-opens " + juce::String (i));
        w.close();
        check (! menu.has_value() || gone (x, menu->id), "pack-menu-goes-with-its-window " + juce::String (i));
    }
    for (int i = 0; i < 5; ++i, ++cycles)
    {
        if (! w.open (*plugin))
            continue;
        pump (400);
        x.moveTo (kAway);
        const auto centre = w.at (x, centreArea());
        const auto lanes = x.grab (centre);
        const auto menu = openPackMenu (w, x);
        if (! check (menu.has_value(), "pack-menu-opens-for-the-chooser " + juce::String (i)))
        {
            w.close();
            continue;
        }
        // The chooser covers the lanes once it is up; the first one of a process takes a while
        // to build (and longer beside other tests), so wait for it rather than a fixed time.
        double covered = 0.0;
        const auto chooseLoadPack = [&] (juce::Rectangle<int> menuBounds)
        {
            pump (400); // a release right after the menu opened is not a choice
            x.click ({ menuBounds.getCentreX(), menuBounds.getY() + 26 }); // "Load pack..."
            x.moveTo (kAway);
            pumpUntil ([&] { return (covered = changedShare (lanes, x.grab (centre))) > 0.3; }, 5000);
        };
        // Beside other heavy tests a click can go by: the menu still up, or gone without a
        // choice. Up to three tries, on the menu still shown or on a new one.
        auto current = menu;
        for (int attempt = 0; attempt < 3 && covered <= 0.3 && current.has_value(); ++attempt)
        {
            chooseLoadPack (current->bounds);
            if (covered <= 0.3 && gone (x, current->id))
                current = openPackMenu (w, x);
        }
        check (covered > 0.3, "file-chooser-opens " + juce::String (i), juce::String (covered * 100.0, 1) + "% of the lanes covered");

        w.close(); // with the chooser open
        pump (300);
        const auto left = x.viewableTopLevels();
        const bool noneLeft = std::none_of (left.begin(), left.end(), [&] (const auto& t) { return isNew (t, desktopBefore); });
        ++cycles;
        const bool reopened = w.open (*plugin);
        x.moveTo (kAway);
        double again = 1.0; // until the reopened window shows its lanes (painting may lag)
        if (reopened)
            pumpUntil ([&] { return (again = changedShare (lanes, x.grab (w.at (x, centreArea())))) < 0.2; }, 5000);
        w.close();
        check (noneLeft && again < 0.2, "destroyed-with-the-chooser-open " + juce::String (i),
               juce::String (noneLeft ? "no window left" : "a window stayed") + ", reopened without it ("
                   + juce::String (again * 100.0, 1) + "% differs)");
    }

    count ("editor-cycles", cycles);
    checkTheAudioThread (audio, "the-window-comes-and-goes");
    plugin->setPlayHead (nullptr);
    plugin->releaseResources();
    plugin.reset();
    pump (100);
}
} // namespace torture
