// Audio dropped on the window: a folder or zip anywhere loads as a pack on the loader's thread;
// a single file on a lane row is judged on the spot and becomes that lane's loop, or is
// rejected and the old loop plays on.
#include "LaneRowFixtures.h"
#include "engine/LoopDrop.h"
#include "support/HostileFiles.h"

#include <memory>

using namespace tgtest;
using tg::demo::Drum;

namespace
{
// One rate serves both the rig and the written WAV files, so lengths given in seconds map to the
// same number of samples on both sides.
constexpr double kRate = tg::demo::kSampleRate;

// Members are built in the order they are declared: the rig, then the editor on its processor,
// then the probe on that editor, then the temp folder the tests write into.
struct Window
{
    // KICK already plays a loop of its own.
    Window()
    {
        // The existing loop is 176400 samples of a sine at level 0.3, installed as two bars at 120
        // bpm and named "Old Kick", so rejected drops can be checked against it.
        installLoop (rig.processor, tg::kick, makeBuffer (2 * 88200, [] (int, int i) { return 0.3 * std::sin (i * 0.01); }),
                     kRate, 120.0, 2, "Old Kick");
    }

    Rig rig { kRate }; // first: the editor reaches into it
    TapegrubEditor editor { rig.processor };
    EditorProbe ui { editor };
    TempFolder temp { "tapegrub-drop" };

    TapegrubProcessor& proc() { return rig.processor; }
    // The history's undo depth shows whether a drop took a step: one more than before, or the
    // same.
    size_t undoDepth() { return probe (rig.processor).history().undoDepth(); }
    LaneStatus lane (int lane) { return rig.processor.laneStatus (lane); }
    // The vertical centre of a lane row in editor coordinates, used as the drop height that aims
    // at that row.
    int rowCentre (int lane) { return ui.lane ((size_t) lane).getBounds().getCentreY(); }

    // Drops the paths at height y; the toast it left ("" for none).
    juce::String drop (const juce::StringArray& paths, int y)
    {
        // The toast is hidden first so that a toast left over from an earlier drop is not mistaken
        // for this drop's answer.
        ui.toast().setVisible (false);
        // x is always 0 here; the tests change only y, the coordinate that picks the lane.
        editor.filesDropped (paths, 0, y);
        return ui.toast().isVisible() ? ui.toast().title : juce::String();
    }

    juce::String write (const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        const auto file = temp.folder.getChildFile (name);
        // Audio is written as a 16-bit WAV at kRate. A failed write is reported, but the path is
        // still returned so the test can go on.
        EXPECT_TRUE (tgdsp::writeWavFile (file, audio, kRate, 16)) << name;
        return file.getFullPathName();
    }

    // Pumps until the loading state clears; it is false if pumpUntil gives up first.
    bool waitForLoad() { return pumpUntil ([this] { return ! ui.loading(); }); }
};

// A single kick hit in a buffer of the given length (cut short, or followed by silence).
juce::AudioBuffer<float> kickHit (double seconds)
{
    juce::AudioBuffer<float> out (1, (int) std::lround (seconds * kRate));
    // A JUCE buffer starts with undefined contents, so it is cleared before the hit is mixed in,
    // leaving true silence after the hit.
    out.clear();
    tg::demo::mixInto (out, tg::demo::drumHit (Drum::kick));
    return out;
}

juce::AudioBuffer<float> silence (double seconds)
{
    juce::AudioBuffer<float> out (1, (int) std::lround (seconds * kRate));
    out.clear();
    return out;
}

juce::AudioBuffer<float> kickLoop (double bpm, int bars)
{
    // Sixteen steps repeated over the given bars at the given tempo, at level 0.8. At 100 bpm, two
    // bars last 4.8 s.
    return tg::demo::drumPattern (Drum::kick, "X...X...X..xX...", bpm, bars, 0.8f);
}

bool rowsVisible (EditorProbe& ui)
{
    // All seven lane rows must be visible. A loading overlay hides them, so this is false while a
    // pack loads.
    for (size_t lane = 0; lane < 7; ++lane)
        if (! ui.lane (lane).isVisible())
            return false;
    return true;
}

// The pack toast's second line.
juce::String disclaimerLine()
{
    return utf8 ("The odd loop can land on the wrong lane \xe2\x80\x94 it's how some packs are bounced and named");
}
} // namespace

// u is the length in bars. At 100 bpm one bar of four beats lasts 2.4 s, so 6.9 s gives u = 2.875,
// which rounds up to 3, while 6.3 s gives 2.625, which falls to the floor of 2. At 1.5 s, u =
// 0.625 fits neither rule.
TEST (LoopDrop, StatedTempoGivesBarsByRoundingOrByTheFloorRule)
{
    struct Case
    {
        const char* name;
        double seconds;
        bool fits;
        int bars;
        double bpm;
    };
    const Case cases[] = {
        { "Kick Loop 100bpm.wav", 6.9, true, 3, 100.0 },  // u = 2.875: rounds to 3
        { "Kick Loop 100bpm.wav", 5.5, true, 2, 100.0 },  // u = 2.29: floor
        { "Kick Loop 100bpm.wav", 6.3, true, 2, 100.0 },  // u = 2.625: floor
        { "Kick Loop 100bpm.wav", 1.5, false, 0, 0.0 },   // u = 0.625: neither
        { "Kick Loop 100bpm.wav", 0.5, false, 0, 0.0 },   // u = 0.21: under a bar either way
        { "Bass bpm_120 Loop.wav", 4.0, true, 2, 120.0 }, // exactly two bars
        { "Kick Loop 100.wav", 4.8, false, 0, 0.0 },      // a bare number states no tempo
    };
    for (const auto& c : cases)
    {
        double bpm = 0.0;
        // bars starts at -1 so that an out-parameter left untouched cannot pass; bars and bpm are
        // checked only when the case fits.
        int bars = -1;
        // No file is written at this path. The length is passed in seconds and only the name
        // carries the tempo.
        const auto path = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (c.name).getFullPathName();
        EXPECT_EQ (tg::barsAtStatedTempo (path, c.seconds, bpm, bars), c.fits) << c.name << " " << c.seconds << " s";
        if (c.fits)
        {
            EXPECT_EQ (bars, c.bars) << c.name << " " << c.seconds << " s";
            EXPECT_EQ (bpm, c.bpm) << c.name << " " << c.seconds << " s";
        }
    }
}

TEST (LoopDrop, ALoopOnALaneBecomesItsPick)
{
    Window w;
    const auto path = w.write ("Kick Groove 100bpm.wav", kickLoop (100.0, 2)); // 4.8 s
    const auto depth = w.undoDepth();

    // A drop on the KICK row's centre loads the file there, and the toast names both the lane and
    // the loop.
    EXPECT_EQ (w.drop ({ path }, w.rowCentre (tg::kick)), utf8 ("KICK loop loaded \xe2\x80\x94 Kick Groove 100bpm"));
    const auto kick = w.lane (tg::kick);
    EXPECT_EQ (kick.loopName, "Kick Groove 100bpm");
    EXPECT_DOUBLE_EQ (kick.bpm, 100.0);
    EXPECT_EQ (kick.bars, 2);
    // Two candidates: one more than the single candidate that the rejected drops below leave
    // behind.
    EXPECT_EQ (kick.candidates, 2);
    EXPECT_TRUE (kick.hasAudio);
    // An accepted drop adds exactly one undo step.
    EXPECT_EQ (w.undoDepth(), depth + 1);

    // The lane names in toasts are the producer's: "PERC 1", with its space.
    const auto perc = w.write ("Conga Groove 100bpm.wav",
                               tg::demo::drumPattern (Drum::congaLow, "X..x..X...X.x...", 100.0, 2, 0.8f));
    EXPECT_EQ (w.drop ({ perc }, w.rowCentre (tg::perc1)), utf8 ("PERC 1 loop loaded \xe2\x80\x94 Conga Groove 100bpm"));
}

TEST (LoopDrop, OneShotsSilenceAndUnreadableFilesAreRejectedAndTheOldLoopPlaysOn)
{
    const auto rejected = utf8 ("Loop rejected \xe2\x80\x94 loops only, one-shots don't ride");
    struct Case
    {
        const char* name;
        std::function<juce::AudioBuffer<float>()> audio;
    };
    // The last case holds WAV data under an .m4a name.
    const Case cases[] = {
        { "Kick 808.wav", [] { return kickHit (0.8); } },                        // too short for a loop
        { "Kick Boom 100bpm.wav", [] { return kickHit (4.8); } },                // two bars long, one hit
        { "Kick Quiet 100bpm.wav", [] { return silence (4.8); } },                // silence
        { "Kick Groove 100bpm.m4a", [] { return kickLoop (100.0, 2); } },        // a fine loop the decoder won't take
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh window, so each starts with only Old Kick on the lane.
        Window w;
        const auto path = w.write (c.name, c.audio());
        // The drag is still accepted, because the file is judged only once it is dropped.
        EXPECT_TRUE (w.editor.isInterestedInFileDrag ({ path }));
        const auto depth = w.undoDepth();
        const int refreshes = tgtest::probe (w.proc()).laneRefreshCount (tg::kick);

        EXPECT_EQ (w.drop ({ path }, w.rowCentre (tg::kick)), rejected);
        const auto kick = w.lane (tg::kick);
        EXPECT_EQ (kick.loopName, "Old Kick");
        EXPECT_EQ (kick.candidates, 1);
        EXPECT_TRUE (kick.hasAudio) << "the old loop is back online";
        // Even a rejected drop refreshes the lane exactly once, as the old loop comes back.
        EXPECT_EQ (tgtest::probe (w.proc()).laneRefreshCount (tg::kick), refreshes + 1);
        EXPECT_EQ (w.undoDepth(), depth + 1) << "the step taken before judging stays";
    }
}

TEST (LoopDrop, TheDropHeightPicksTheLane)
{
    Window w;
    // The extension alone rejects it, so each drop is cheap and still reaches its lane.
    const auto path = w.write ("Loop.m4a", kickHit (0.1));
    const auto row = [&] (int lane) { return w.ui.lane ((size_t) lane).getBounds(); };
    // Rows lie one pixel apart, so the gap heights below are measured from a row's bottom.
    ASSERT_EQ (row (1).getY(), row (0).getBottom() + 1) << "rows are one pixel apart";

    struct Case
    {
        const char* what;
        int y;
        int lane; // -1: no lane
    };
    // Down to 3 pixels under a row, a drop still counts for that row, while 4 pixels under goes to
    // the next row. Under LEAD, the last row, 4 pixels down and anything above KICK hit no lane at
    // all.
    const Case cases[] = {
        { "inside BASS", row (1).getCentreY(), tg::bass },
        { "the gap under KICK", row (0).getBottom(), tg::kick },
        { "3 pixels under KICK", row (0).getBottom() + 3, tg::kick },
        { "4 pixels under KICK", row (0).getBottom() + 4, tg::bass },
        { "3 pixels under LEAD", row (6).getBottom() + 3, tg::lead },
        { "4 pixels under LEAD", row (6).getBottom() + 4, -1 },
        { "above KICK", row (0).getY() - 1, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::array<int, 7> before {};
        for (int lane = 0; lane < 7; ++lane)
            before[(size_t) lane] = tgtest::probe (w.proc()).laneRefreshCount (lane);
        const auto depth = w.undoDepth();

        const auto toast = w.drop ({ path }, c.y);
        for (int lane = 0; lane < 7; ++lane)
            EXPECT_EQ (tgtest::probe (w.proc()).laneRefreshCount (lane) - before[(size_t) lane], lane == c.lane ? 1 : 0) << "lane " << lane;
        if (c.lane < 0)
        {
            EXPECT_EQ (toast, utf8 ("Drop a loop ON a lane \xe2\x80\x94 or drop a folder/zip for a whole pack"));
            // A drop that hits no lane takes no undo step.
            EXPECT_EQ (w.undoDepth(), depth);
        }
        else
        {
            // Any lane that is hit answers with a rejection, since the .m4a file fails every time.
            EXPECT_TRUE (toast.startsWith ("Loop rejected"));
        }
    }

    // No audio among the files: nothing happens on the lane.
    const auto notes = w.temp.folder.getChildFile ("notes.txt");
    notes.replaceWithText ("kick loop ideas");
    const auto depth = w.undoDepth();
    EXPECT_FALSE (w.editor.isInterestedInFileDrag ({ notes.getFullPathName() }));
    // A file that is not audio is neither accepted for dragging nor answered with a toast, and it
    // adds no undo step.
    EXPECT_EQ (w.drop ({ notes.getFullPathName() }, row (0).getCentreY()), "");
    EXPECT_EQ (w.undoDepth(), depth);
}

TEST (PackDrop, AFolderAmongLooseFilesLoadsAsAPack)
{
    Window w;
    auto entries = drumPackA();
    // A one-shot inside the pack is skipped and counted in the toast.
    entries.push_back ({ "Kick One Shot.wav", tgdsp::wavBytes (kickHit (0.4), kRate, 16) });
    const auto pack = writePackFolder (w.temp.folder.getChildFile ("Pack A"), entries);
    const auto looseKick = w.write ("Kick Loop Knock 120bpm.wav", kickLoop (120.0, 2));
    const auto looseClap = w.write ("Clap Loop Crack 120bpm.wav",
                                    tg::demo::drumPattern (Drum::clap, "....X.......X...", 120.0, 2, 0.8f));

    // No toast appears right away, because the folder loads on the loader's thread while the
    // overlay shows.
    EXPECT_EQ (w.drop ({ looseKick, pack.getFullPathName(), looseClap }, w.rowCentre (tg::kick)), "");
    EXPECT_TRUE (w.ui.loading());
    EXPECT_FALSE (w.ui.lane (0).isVisible()) << "the loading overlay takes the rows' place";
    ASSERT_TRUE (w.waitForLoad());

    EXPECT_TRUE (rowsVisible (w.ui));
    const auto status = w.proc().status();
    EXPECT_TRUE (status.packLoaded);
    EXPECT_EQ (status.loopCount, 2);
    // The pack's own loops fill the lanes: drumPackA's kick, not the loose "Knock" file.
    EXPECT_EQ (status.lanes[tg::kick].loopName, "Kick Loop Boom 120bpm");
    EXPECT_EQ (status.lanes[tg::hats].loopName, "Hats Loop Tick 120bpm");
    EXPECT_TRUE (status.lanes[tg::clap].loopName.isEmpty()) << "the loose clap was ignored";

    auto& toast = w.ui.toast();
    EXPECT_TRUE (toast.isVisible());
    EXPECT_EQ (toast.title, utf8 ("Pack loaded \xe2\x80\x94 2 loops @ 120 BPM, 1 one-shots skipped"));
    EXPECT_EQ (toast.sub, disclaimerLine());
    // The toast shows for 6000 ms, while the disclaimer deadline lies 8 to 9 seconds ahead.
    EXPECT_EQ (toast.remainingMs, 6000);
    const auto now = juce::Time::currentTimeMillis();
    EXPECT_GT (w.ui.disclaimerUntil(), now + 8000);
    EXPECT_LE (w.ui.disclaimerUntil(), now + 9000);
}

TEST (PackDrop, AZipDroppedOutsideTheLanesLoadsAsAPack)
{
    Window w;
    const auto zip = w.temp.folder.getChildFile ("Pack B.zip");
    ASSERT_TRUE (tg::demo::writeZip (zip, drumPackB()));
    EXPECT_TRUE (w.editor.isInterestedInFileDrag ({ zip.getFullPathName() }));

    // y = 5 lies above every lane, yet a zip there still loads as a pack.
    w.drop ({ zip.getFullPathName() }, 5); // the title, far above the lanes
    ASSERT_TRUE (w.ui.loading());
    ASSERT_TRUE (w.waitForLoad());

    EXPECT_EQ (w.lane (tg::kick).loopName, "Kick Loop Knock 120bpm");
    EXPECT_EQ (w.lane (tg::clap).loopName, "Clap Loop Crack 120bpm");
    EXPECT_EQ (w.ui.toast().title, utf8 ("Pack loaded \xe2\x80\x94 2 loops @ 120 BPM"));
    EXPECT_EQ (w.ui.toast().sub, disclaimerLine());
}

TEST (PackDrop, APackWithoutLoopsSaysSoAndShowsTheLanesAgain)
{
    Window w;
    const auto empty = w.temp.folder.getChildFile ("Nothing Here");
    ASSERT_TRUE (empty.createDirectory());
    const auto until = w.ui.disclaimerUntil();

    w.editor.loadPackFile (empty, true, false);
    ASSERT_TRUE (w.waitForLoad());
    EXPECT_TRUE (rowsVisible (w.ui));
    EXPECT_EQ (w.ui.toast().title, utf8 ("Pack load failed \xe2\x80\x94 no loops found"));
    EXPECT_TRUE (w.ui.toast().sub.isEmpty());
    // A failed load leaves the disclaimer deadline where it was.
    EXPECT_EQ (w.ui.disclaimerUntil(), until);
}

// A pack built of links: the loops elsewhere load, and what the walk left out takes the
// toast's second line, for a load that fails as for one that works; the next clean load
// shows the disclaimer again.
TEST (PackDrop, WhatAPacksLinksLeftOutIsToldInTheToast)
{
    Window w;
    const auto elsewhere = writePackFolder (w.temp.folder.getChildFile ("Samples"), drumPackA());
    const auto pack = w.temp.folder.getChildFile ("Links");
    ASSERT_TRUE (pack.createDirectory());
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Drums"), elsewhere.getFullPathName().toRawUTF8()));
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Gone Loop 120bpm.wav"), "/nowhere/gone.wav"));
    // "Up" points to the folder that holds the pack, and the toast reports that link as left out.
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Up"), ".."));

    w.editor.loadPackFile (pack, true, false);
    ASSERT_TRUE (w.waitForLoad());
    // Both loops come through the Drums link; the broken link and the Up link add nothing.
    EXPECT_EQ (w.proc().status().loopCount, 2);
    EXPECT_EQ (w.ui.toast().title, utf8 ("Pack loaded \xe2\x80\x94 2 loops @ 120 BPM"));
    EXPECT_EQ (w.ui.toast().sub, utf8 ("Left out \xe2\x80\x94 1 broken link, 1 link to a folder holding the pack"));

    const auto broken = w.temp.folder.getChildFile ("Broken");
    ASSERT_TRUE (broken.createDirectory());
    ASSERT_TRUE (makeSymlink (broken.getChildFile ("Kick Loop 120bpm.wav"), "/nowhere/kick.wav"));
    ASSERT_TRUE (makeSymlink (broken.getChildFile ("Hats Loop 120bpm.wav"), "/nowhere/hats.wav"));
    w.editor.loadPackFile (broken, true, false);
    ASSERT_TRUE (w.waitForLoad());
    EXPECT_EQ (w.ui.toast().title, utf8 ("Pack load failed \xe2\x80\x94 no loops found"));
    // With every link broken the load fails, and the left-out count takes the plural.
    EXPECT_EQ (w.ui.toast().sub, utf8 ("Left out \xe2\x80\x94 2 broken links"));

    w.editor.loadPackFile (elsewhere, true, false);
    ASSERT_TRUE (w.waitForLoad());
    // A clean load puts the disclaimer back on the second line.
    EXPECT_EQ (w.ui.toast().sub, disclaimerLine());
}

TEST (PackDrop, ClosingTheWindowDuringALoadIsSafe)
{
    Rig rig { kRate };
    TempFolder temp { "tapegrub-drop" };
    const auto pack = writePackFolder (temp.folder.getChildFile ("Pack A"), drumPackA());

    auto editor = std::make_unique<TapegrubEditor> (rig.processor);
    editor->loadPackFile (pack, true, false);
    ASSERT_TRUE (EditorProbe (*editor).loading());
    // The editor is destroyed while the load runs; the processor finishes it on its own.
    editor.reset(); // the load runs on
    ASSERT_TRUE (pumpUntil ([&] { return rig.processor.idle(); }));
    EXPECT_TRUE (rig.processor.status().packLoaded);

    TapegrubEditor reopened (rig.processor);
    EditorProbe ui (reopened);
    EXPECT_FALSE (ui.loading());
    // A fresh editor does not take up the old load's state: it is not loading and shows no toast.
    // After one poll its rows and the loaded kick's waveform show.
    EXPECT_FALSE (ui.toast().isVisible()) << "no toast for a load the old window started";
    ui.poll();
    EXPECT_TRUE (rowsVisible (ui));
    EXPECT_FALSE (ui.lane (tg::kick).wavePath().isEmpty()) << "the loaded kick shows";
}
