// Dragging lanes out as WAV files: the lane row's DRAG handle and the DRAG ALL chip. The
// platform's drag loop needs a display, so these check what a drag would offer and when it
// writes anything; startFileDrag is only seen refusing to start without a window.
#include "LaneRowFixtures.h"
#include "editor/DragAllChip.h"
#include "editor/ExternalFileDrag.h"
#include "editor/TgPalette.h"
#include "support/PackFixtures.h"

using namespace tgtest;

namespace
{
juce::File tempChild (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

int countLoopFolders()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getNumberOfChildFiles (juce::File::findDirectories, "Tapegrub Loops*");
}

// A loop name no other test in this process exports under.
juce::String uniqueName (const char* stem)
{
    return stem + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).substring (0, 8);
}

int countDragFiles (const juce::String& name)
{
    return tempChild ("TapegrubDrag").getNumberOfChildFiles (juce::File::findFiles, name + "*.wav");
}

// A press at down moved by (dx, dy).
juce::MouseEvent moved (juce::Component& c, juce::Point<float> down, float dx, float dy)
{
    return mouseEvent (c, down.translated (dx, dy), down);
}
} // namespace

TEST (DragOut, DraggingALaneTwiceLeavesTwoNumberedFiles)
{
    RowRig r (tg::bass);
    const auto name = uniqueName ("Bass Wobble ");
    loadLane (r.proc(), tg::bass, 1, { name });
    const auto down = r.row.areas().drag.getCentre().toFloat();

    const auto first = r.row.filesToDragOut (moved (r.row, down, 0.0f, 30.0f));
    const auto second = r.row.filesToDragOut (moved (r.row, down, 25.0f, 0.0f));
    ASSERT_EQ (first.size(), 1);
    ASSERT_EQ (second.size(), 1);
    EXPECT_EQ (juce::File (first[0]), tempChild ("TapegrubDrag").getChildFile (name + ".wav"));
    EXPECT_EQ (juce::File (second[0]), tempChild ("TapegrubDrag").getChildFile (name + " (2).wav"));
    EXPECT_GT (juce::File (second[0]).getSize(), 44);

    // A drag that begins anywhere but DRAG, or from a lane with nothing to play, offers nothing.
    const auto onWave = r.row.areas().wave.getCentre().toFloat();
    EXPECT_TRUE (r.row.filesToDragOut (moved (r.row, onWave, 40.0f, 0.0f)).isEmpty());
    RowRig empty (tg::hats);
    EXPECT_TRUE (empty.row.filesToDragOut (moved (empty.row, empty.row.areas().drag.getCentre().toFloat(), 0.0f, 30.0f)).isEmpty());
    EXPECT_EQ (countDragFiles (name), 2);

    for (const auto& path : { first[0], second[0] })
        juce::File (path).deleteFile();
}

TEST (DragOut, DragAllOffersEveryLaneFileInLaneOrder)
{
    RowRig r;
    auto& p = r.proc();
    loadLane (p, tg::lead, 1, { "Lead Pluck" });
    loadLane (p, tg::kick, 1, { "Kick Boom" });
    loadLane (p, tg::perc1, 1, { "Shaker" });

    DragAllChip chip (r.proc(), r.editor.toaster());
    chip.setSize (80, 30);
    const auto files = chip.filesToDragOut (moved (chip, { 40.0f, 15.0f }, 11.0f, 0.0f));
    juce::StringArray names;
    for (const auto& f : files)
        names.add (juce::File (f).getFileName());
    EXPECT_EQ (names, juce::StringArray ({ "KICK - Kick Boom.wav", "PERC 1 - Shaker.wav", "LEAD - Lead Pluck.wav" }));
    ASSERT_FALSE (files.isEmpty());
    juce::File (files[0]).getParentDirectory().deleteRecursively();

    // The ordering alone: lane prefixes are case-sensitive, files of no lane follow in name
    // order, and only WAV files count.
    TempFolder folder;
    for (const auto* n : { "LEAD - a.wav", "other.wav", "KICK - b.wav", "PERC 2 - d.wav", "kick - lower.wav", "PERC 1 - c.wav",
                           "BASS - e.txt", "CLAP - f.wav" })
        folder.folder.getChildFile (n).replaceWithText ("x");
    juce::StringArray ordered;
    for (const auto& f : tgdrag::filesInLaneOrder (folder.folder))
        ordered.add (juce::File (f).getFileName());
    EXPECT_EQ (ordered, juce::StringArray ({ "KICK - b.wav", "CLAP - f.wav", "PERC 1 - c.wav", "PERC 2 - d.wav", "LEAD - a.wav",
                                             "kick - lower.wav", "other.wav" }));
    EXPECT_TRUE (tgdrag::filesInLaneOrder ({}).isEmpty());
}

TEST (DragOut, APressThatMovesTenPixelsOrLessWritesNothing)
{
    RowRig r (tg::clap);
    const auto name = uniqueName ("Clap Snap ");
    loadLane (r.proc(), tg::clap, 1, { name });
    DragAllChip chip (r.proc(), r.editor.toaster());
    chip.setSize (80, 30);
    const int foldersBefore = countLoopFolders();

    // Through the real mouseDrag of both sources: 10 pixels, and 10.4 rounding to 10.
    const auto rowDown = r.row.areas().drag.getCentre().toFloat();
    const juce::Point<float> chipDown (40.0f, 15.0f);
    for (const auto& [dx, dy] : { std::pair { 10.0f, 0.0f }, std::pair { 6.0f, 8.0f }, std::pair { 0.0f, -10.4f } })
    {
        r.row.mouseDown (moved (r.row, rowDown, 0.0f, 0.0f));
        r.row.mouseDrag (moved (r.row, rowDown, dx, dy));
        chip.mouseDown (moved (chip, chipDown, 0.0f, 0.0f));
        chip.mouseDrag (moved (chip, chipDown, dx, dy));
    }
    EXPECT_EQ (countDragFiles (name), 0);
    EXPECT_EQ (countLoopFolders(), foldersBefore);

    // 10.6 rounds to 11: now it writes.
    const auto lane = r.row.filesToDragOut (moved (r.row, rowDown, 0.0f, 10.6f));
    EXPECT_EQ (lane.size(), 1);
    EXPECT_EQ (countDragFiles (name), 1);

    // While a drag from the chip runs, further moves are ignored and write nothing.
    *chip.dragging = true;
    EXPECT_TRUE (chip.filesToDragOut (moved (chip, chipDown, 50.0f, 0.0f)).isEmpty());
    EXPECT_EQ (countLoopFolders(), foldersBefore);

    // A drag the platform cannot start (no window here) leaves its source free to try again.
    auto busy = std::make_shared<bool> (false);
    tgdrag::startFileDrag (lane, r.row, busy);
    EXPECT_FALSE (*busy);
    juce::File (lane[0]).deleteFile();
}

TEST (DragAllChip, AClickWithNothingLoadedSaysSoAndLeavesNoFolder)
{
    RowRig r;
    DragAllChip chip (r.proc(), r.editor.toaster());
    chip.setSize (80, 30);
    EXPECT_EQ (chip.getName(), "DRAG ALL");

    const int foldersBefore = countLoopFolders();
    const juce::Point<float> at (40.0f, 15.0f);
    chip.mouseDown (mouseEvent (chip, at, at));
    chip.mouseUp (mouseEvent (chip, at, at));
    EXPECT_EQ (r.lastToast(), utf8 ("DRAG ALL — nothing to export yet"));
    EXPECT_EQ (countLoopFolders(), foldersBefore);
    // A click held longer (past the framework's 300 ms "was dragged") is a click all the same.
    r.clearToast();
    chip.mouseDown (mouseEvent (chip, at, at));
    chip.mouseUp (longPressRelease (chip, at));
    EXPECT_EQ (r.lastToast(), utf8 ("DRAG ALL — nothing to export yet"));

    // A lime chip on a hard ink shadow; no knob is drawn, and presses do not turn it.
    const auto image = paintToImage (chip);
    EXPECT_TRUE (pixelIs (image, 8, 12, tgui::lime));
    EXPECT_TRUE (pixelIs (image, 40, 28, tgui::ink));
    dragVertically (chip, at, { -2.0f });
    EXPECT_FLOAT_EQ (chip.value, 0.5f);
}
