// tapegrub screenshot: the plug-in's real window, built on the real processor, painted into a
// PNG. Optionally with a pack loaded and a groove generated, on either page, zoomed, with a
// toast, a hovered lane or the loading overlay showing.
#include "Args.h"
#include "Commands.h"
#include "editor/EditorProbe.h"
#include "editor/TgDrawing.h"
#include "editor/TgPalette.h"
#include "processor/TapegrubProcessor.h"

#include <iostream>

namespace
{
// The defaults mean "not asked for": -1 for hover and menu, and 0 for icon and the scene options.
struct Options
{
    juce::File out, pack;
    juce::int64 seed = 0;
    bool haveSeed = false;
    bool fxPage = false;
    float scale = 1.0f;
    bool loading = false;
    bool report = false;
    bool playing = false;
    juce::File state;
    juce::String toast;
    int hover = -1;
    int icon = 0; // the app icon alone, this many pixels square
    int menu = -1;
    int storeScenes = 0, recallScene = 0;
};

juce::String usageText()
{
    return "usage: tapegrub screenshot --out FILE.png [--pack PACK] [--seed N] [--page groove|fx] [--scale S]\n"
           "                           [--loading] [--toast TEXT] [--hover LANE] [--report] [--playing]\n"
           "                           [--state FILE] [--menu LANE] [--store-scenes K] [--recall-scene N]\n"
           "       tapegrub screenshot --icon SIZE --out FILE.png\n"
           "  --pack PACK     load a folder or .zip pack and generate a groove first\n"
           "  --seed N        the random seed of that groove\n"
           "  --page fx       the FX racks instead of the groove view\n"
           "  --scale S       the window's zoom, 0.5 to 2 (the PNG is 1010 x 812 times S)\n"
           "  --loading       the loading overlay, caught part-way through loading PACK when given\n"
           "  --toast TEXT    a toast, fully slid in (a newline in TEXT starts its second line)\n"
           "  --hover LANE    the mouse over lane row LANE (0-6): its loop name in the hint line\n"
           "  --report        the bug-report overlay open, as REPORT opens it\n"
           "  --playing       the groove playing, as PLAY starts it\n"
           "  --state FILE    a saved session (render --save-state) restored first\n"
           "  --menu LANE     the loop menu of lane LANE (0-6) open, as a click on its name plate opens it\n"
           "  --store-scenes K  scenes 1..K stored (the groove, then a fresh GENERATE for each next one)\n"
           "  --recall-scene N  scene N recalled: its pill lit as playing\n"
           "  --icon SIZE     the app's icon instead of the window: the grub on its slab, SIZE\n"
           "                  pixels square (16 to 1024)\n";
}

// A value is peeked as args[i + 1], and i moves past it only once needValue() confirms it exists.
// Every error returns at once.
bool parse (const juce::StringArray& args, Options& o, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const auto value = hasValue ? args[i + 1] : juce::String();
        const auto needValue = [&] {
            if (! hasValue)
                error = a + " needs a value";
            return hasValue;
        };
        if (a == "--loading")
            o.loading = true;
        else if (a == "--report")
            o.report = true;
        else if (a == "--playing")
            o.playing = true;
        else if (a == "--out" || a == "--pack" || a == "--seed" || a == "--page" || a == "--scale" || a == "--toast"
                 || a == "--hover" || a == "--state" || a == "--menu" || a == "--store-scenes" || a == "--recall-scene"
                 || a == "--icon")
        {
            if (! needValue())
                return false;
            ++i;
            if (a == "--out")
                o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (a == "--pack")
                o.pack = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (a == "--seed")
            {
                const auto seed = tgcli::wholeNumber (value);
                if (! seed)
                    return (error = "--seed takes a whole number, got '" + value + "'"), false;
                o.seed = *seed;
                o.haveSeed = true;
            }
            else if (a == "--page")
            {
                if (value != "groove" && value != "fx")
                    return (error = "--page is groove or fx"), false;
                // Anything but exactly "groove" or "fx" is refused, case included.
                o.fxPage = value == "fx";
            }
            else if (a == "--scale")
            {
                const auto scale = tgcli::number (value);
                if (! scale || *scale < 0.5 || *scale > 2.0)
                    return (error = "--scale is a number from 0.5 to 2, got '" + value + "'"), false;
                o.scale = (float) *scale;
            }
            else if (a == "--toast")
                o.toast = value;
            else if (a == "--state")
                o.state = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (a == "--icon")
            {
                const auto size = tgcli::wholeNumber (value);
                if (! size || *size < 16 || *size > 1024)
                    return (error = "--icon is a size in pixels from 16 to 1024, got '" + value + "'"), false;
                o.icon = (int) *size;
            }
            else if (a == "--store-scenes" || a == "--recall-scene")
            {
                const auto k = tgcli::wholeNumber (value);
                if (! k || *k < 1 || *k > 8)
                    return (error = a + " is a scene from 1 to 8, got '" + value + "'"), false;
                (a == "--store-scenes" ? o.storeScenes : o.recallScene) = (int) *k;
            }
            else
            {
                // The only value options left are --hover and --menu, both lane numbers 0..6.
                const auto lane = tgcli::wholeNumber (value);
                if (! lane || *lane < 0 || *lane > 6)
                    return (error = a + " is a lane from 0 to 6, got '" + value + "'"), false;
                (a == "--menu" ? o.menu : o.hover) = (int) *lane;
            }
        }
        else
            return (error = "unknown option " + a), false;
    }
    // Only --out is required. The options are not checked against each other, so --icon accepts
    // the rest and ignores them.
    if (o.out == juce::File())
        return (error = "--out FILE.png is required"), false;
    return true;
}
} // namespace

namespace
{
// The app's icon: the grub on a raised pink slab, for desktop menus.
juce::Image iconImage (int size)
{
    // A transparent ARGB square. The slab face is inset 6% per side and trimmed 4% more at the
    // bottom, the mascot sits 12% further in, and the last size passed to tgSlab is kept at one
    // pixel or more.
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const float s = (float) size;
    const auto face = juce::Rectangle<float> (0.0f, 0.0f, s, s).reduced (s * 0.06f).withTrimmedBottom (s * 0.04f);
    tgSlab (g, face, s * 0.2f, tgui::body, s * 0.04f, juce::jmax (1.0f, s * 0.025f));
    drawGrubMascot (g, face.reduced (s * 0.12f), 0.0f);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& out)
{
    // The old file is deleted because a FileOutputStream on an existing file appends to it.
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        return false;
    // Flushed before the status check, so a write error that happens on flush is still reported.
    stream.flush();
    return stream.getStatus().wasOk();
}
} // namespace

// Either writes the icon and stops, or builds the processor state step by step (restore, pack and
// GENERATE, scenes, recall), opens the editor, applies each requested view, and snapshots it.
int tgcli::screenshot (const juce::StringArray& args)
{
    Options o;
    if (const auto exitCode = readOptions ("screenshot", args, usageText(), o, parse))
        return *exitCode;
    const auto fail = [] (const juce::String& why) {
        std::cerr << "tapegrub screenshot: " << why << "\n";
        return 1;
    };
    // Checked before the icon branch, so a given --pack must exist even though the icon ignores
    // it.
    if (o.pack != juce::File() && ! o.pack.exists())
        return fail ("no such pack " + o.pack.getFullPathName());
    if (o.icon > 0)
    {
        if (! writePng (iconImage (o.icon), o.out))
            return fail ("cannot write " + o.out.getFullPathName());
        std::cout << o.out.getFullPathName() << " (" << o.icon << " x " << o.icon << ")\n";
        return 0;
    }

    // Built with its default constructor, unlike render's inline worker, so each step below waits
    // on idle() through pumpUntil.
    TapegrubProcessor processor;
    if (o.haveSeed)
        processor.setRandomSeed (o.seed);
    if (o.state != juce::File())
    {
        juce::MemoryBlock block;
        if (! o.state.loadFileAsData (block))
            return fail ("cannot read " + o.state.getFullPathName());
        processor.setStateInformation (block.getData(), (int) block.getSize());
        // Unlike render, the restore's outcome is not checked: a time-out or a session with no
        // pack still gives a picture.
        pumpUntil ([&] { return ! processor.isRestoring() && processor.idle(); }, 600000);
    }

    // A pack for the groove view loads before the window opens; a pack for the loading overlay
    // loads through the window, and the picture is taken part-way.
    if (o.pack != juce::File() && ! o.loading)
    {
        bool finished = false, ok = false;
        // Skipped with --loading, where the same pack loads through the window instead.
        processor.loadPackAsync (o.pack, o.pack.isDirectory(), [&] (bool result) { finished = true, ok = result; });
        if (! pumpUntil ([&] { return finished && processor.idle(); }, 600000))
            return fail ("loading timed out");
        if (! ok)
            return fail ("no loops found in " + o.pack.getFullPathName());
        // One GENERATE after the load, as the --pack usage line describes.
        processor.generateGroove();
        pumpUntil ([&] { return processor.idle(); }, 600000); // the new groove's audio lands
    }

    // Slot 0 stores what is current, and each later slot comes after a fresh GENERATE.
    for (int slot = 0; slot < o.storeScenes; ++slot)
    {
        if (slot > 0)
            processor.generateGroove();
        processor.storeScene (slot);
        pumpUntil ([&] { return processor.idle(); }, 600000);
    }
    // recallScene takes the zero-based slot and returns false for an empty one, which exits 1.
    if (o.recallScene > 0 && ! processor.recallScene (o.recallScene - 1))
        return fail ("scene " + juce::String (o.recallScene) + " is empty");
    pumpUntil ([&] { return processor.idle(); }, 600000);

    auto editor = std::make_unique<TapegrubEditor> (processor);
    EditorProbe probe (*editor);
    editor->setScaleFactor (1.0f); // the picture's zoom is the option's, not the display's
    probe.setScale (o.scale);
    probe.poll();

    if (o.fxPage)
        probe.setPage (2);
    if (o.loading)
    {
        if (o.pack != juce::File())
        {
            // Loaded through the editor. Pumping stops once the overlay is gone or progress
            // reaches 0.4, whichever comes first.
            editor->loadPackFile (o.pack, o.pack.isDirectory(), false);
            pumpUntil ([&] {
                const auto progress = processor.loadProgress();
                return ! probe.loading() || (progress != nullptr && progress->fraction.load() >= 0.4f);
            }, 600000);
        }
        // Forced on at 0.6 whatever the load reached, so the picture does not depend on timing.
        // Without --pack, the overlay shows with nothing loading.
        probe.setLoading (true, 0.6f);
    }
    if (o.playing)
    {
        // One block with PLAY on: the window shows what the audio thread then reports.
        processor.setPlaySwitch (true);
        processor.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        // Polled after the block, so the window reads the state that block left.
        probe.poll();
    }
    if (o.hover >= 0)
        probe.setHoverLane (o.hover);
    if (o.report)
        probe.openReport();
    if (o.menu >= 0)
    {
        // A JUCE menu places itself on a display; it opens inside the window, so the picture holds it.
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        if (display == nullptr || display->totalArea.isEmpty())
            return fail ("--menu needs a display (run it under tests/with-display.sh)");
        probe.lane ((size_t) o.menu).showLoopMenu (editor.get());
    }
    if (o.toast.isNotEmpty())
    {
        // Only the first newline splits: everything after it, including further newlines, is the
        // second line.
        if (o.toast.containsChar ('\n'))
            editor->toastTwoLines (o.toast.upToFirstOccurrenceOf ("\n", false, false), o.toast.fromFirstOccurrenceOf ("\n", false, false));
        else
            editor->toastMsg (o.toast);
        // The toast's timer is ticked by hand 14 times rather than waiting on real time.
        for (int tick = 0; tick < 14; ++tick)
            probe.toast().timerCallback();
    }

    const auto image = probe.snapshot();
    if (! writePng (image, o.out))
        return fail ("cannot write " + o.out.getFullPathName());
    editor.reset();
    // Prints the path and the snapshot's pixel size; per the usage text, --scale 2 gives 2020 x
    // 1624.
    std::cout << o.out.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
