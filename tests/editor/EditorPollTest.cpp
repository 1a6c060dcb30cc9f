// The editor's 33 ms status poll, its toasts and what its paint shows: each control follows the
// processor within one tick; toasts slide in, hold and slide out on a fixed tick count.
#include "ControlFixtures.h"
#include "editor/EditorProbe.h"
#include "editor/EditorTexts.h"
#include "editor/TgPalette.h"
#include "processor/TapegrubProcessor.h"
#include "support/ProcessorRig.h"

#include <set>

using namespace tgtest;

namespace
{
struct Window
{
    TapegrubProcessor processor;
    TapegrubEditor editor { processor };
    EditorProbe probe { editor };
};

// Ticks of a toast in each phase, until it hides (or a limit).
std::array<int, 3> toastTicks (GrubToast& toast)
{
    std::array<int, 3> ticks {};
    for (int i = 0; i < 1000 && toast.isVisible(); ++i)
    {
        ++ticks[(size_t) toast.phase];
        toast.timerCallback();
    }
    return ticks;
}
} // namespace

TEST (GrubToast, SlidesInHoldsRoundedUpToTicksAndSlidesOut)
{
    Window w;
    auto& toast = w.probe.toast();
    w.editor.toastMsg ("GENERATE");
    EXPECT_EQ (toastTicks (toast), (std::array<int, 3> { 14, 119, 14 })); // 1900 ms is 118.75 ticks

    w.editor.toastTwoLines ("Pack loaded", "second line");
    EXPECT_EQ (toastTicks (toast), (std::array<int, 3> { 14, 375, 14 })); // 6000 ms
    EXPECT_FALSE (toast.isVisible());

    // A second toast mid-hold replaces the first and starts again from sliding in.
    w.editor.toastMsg ("first");
    for (int i = 0; i < 40; ++i)
        toast.timerCallback();
    ASSERT_EQ (toast.phase, 1);
    w.editor.toastMsg ("second");
    EXPECT_EQ (toast.title, "second");
    EXPECT_EQ (toastTicks (toast), (std::array<int, 3> { 14, 119, 14 }));
}

TEST (GrubToast, SitsAtTheBottomCentreSizedToItsText)
{
    Window w;
    auto& toast = w.probe.toast();
    const auto width = [] (const juce::String& text, float height) {
        return (int) std::ceil (TapegrubEditor::nunito().withHeight (height).getStringWidthFloat (text));
    };

    w.editor.toastMsg ("Undone");
    const int one = width ("Undone", 13.0f) + 40;
    EXPECT_EQ (toast.getBounds(), juce::Rectangle<int> ((1010 - one) / 2, 812 - 62, one, 46));

    w.editor.toastTwoLines ("Pack loaded", "a much longer second line under the title");
    const int two = width ("a much longer second line under the title", 12.0f) + 44;
    EXPECT_EQ (toast.getBounds(), juce::Rectangle<int> ((1010 - two) / 2, 812 - 88, two, 72));

    // Never wider than the window less 24 pixels.
    w.editor.toastMsg (juce::String::repeatedString ("WIDE ", 80));
    EXPECT_EQ (toast.getWidth(), 1010 - 24);
    EXPECT_EQ (toast.getX(), 12);
}

TEST (EditorPoll, ControlsFollowTheParametersWithinOneTick)
{
    Window w;
    auto& p = w.probe;
    auto* vol = w.processor.parameter (TapegrubProcessor::volId (2));
    auto* knob = dynamic_cast<BigKnob*> (p.knob (2));

    vol->setValueNotifyingHost (0.8f); // host automation
    p.poll();
    EXPECT_FLOAT_EQ (knob->value, 0.8f);
    vol->setValueNotifyingHost (0.80005f); // rounding noise: the knob keeps its value
    p.poll();
    EXPECT_FLOAT_EQ (knob->value, 0.8f);

    w.processor.parameter ("rawmix")->setValueNotifyingHost (0.1f);
    w.processor.parameter ("lentrim")->setValueNotifyingHost (0.9f);
    w.processor.parameter ("raw")->setValueNotifyingHost (1.0f);
    auto* bars = w.processor.parameter ("bars");
    bars->setValueNotifyingHost (bars->convertTo0to1 (3.0f));
    auto* root = w.processor.parameter ("root");
    root->setValueNotifyingHost (root->convertTo0to1 (6.0f));
    p.poll();
    EXPECT_FLOAT_EQ (dynamic_cast<BigKnob*> (p.knob (8))->value, 0.1f);
    EXPECT_FLOAT_EQ (p.trimKnob().value, 0.9f);
    EXPECT_EQ (p.pill ("raw").getButtonText(), "ON");
    EXPECT_TRUE (p.pill ("raw").getToggleState());
    EXPECT_EQ (p.barsSel().selected, 3);
    EXPECT_EQ (p.rootBox().getText(), "F#");

    // An undone KEY toggle shows on the next tick.
    const auto before = p.pill ("key").getButtonText();
    p.pill ("key").onClick();
    EXPECT_NE (p.pill ("key").getButtonText(), before);
    ASSERT_TRUE (w.processor.undoStep());
    p.poll();
    EXPECT_EQ (p.pill ("key").getButtonText(), before);
}

TEST (EditorPoll, UndoRedoAndGrubholeDimWhileTheirListsAreEmpty)
{
    Window w;
    auto& p = w.probe;
    p.poll();
    for (const char* name : { "undo", "redo", "grubhole" })
        EXPECT_FLOAT_EQ (p.pill (name).getAlpha(), 0.4f) << name;

    tgtest::probe (w.processor).pushUndo();
    p.poll();
    EXPECT_FLOAT_EQ (p.pill ("undo").getAlpha(), 1.0f);
    ASSERT_TRUE (w.processor.undoStep());
    p.poll();
    EXPECT_FLOAT_EQ (p.pill ("undo").getAlpha(), 0.4f);
    EXPECT_FLOAT_EQ (p.pill ("redo").getAlpha(), 1.0f);
}

TEST (EditorPoll, LoadPackPulsesUntilAPackIsLoaded)
{
    TempFolder pack;
    writePackFolder (pack.folder, drumPackA());
    Window w;
    auto& load = w.probe.pill ("load");
    std::set<float> glows;
    for (int i = 0; i < 20; ++i)
    {
        w.probe.poll();
        glows.insert (load.glow);
    }
    EXPECT_GT (glows.size(), 10u); // a new brightness every tick
    EXPECT_GT (*glows.rbegin(), 0.5f);

    ASSERT_TRUE (loadPackAndWait (w.processor, pack.folder));
    w.probe.poll();
    EXPECT_EQ (load.glow, 0.0f);
    w.probe.poll();
    EXPECT_EQ (load.glow, 0.0f);
}

TEST (EditorPoll, HintShowsTheHoveredLoopThenTheDisclaimerThenTheTip)
{
    TempFolder pack;
    writePackFolder (pack.folder, drumPackA());
    Window w;
    ASSERT_TRUE (loadPackAndWait (w.processor, pack.folder));
    ASSERT_TRUE (w.processor.generateGroove());
    auto& p = w.probe;
    const auto tip = p.hintText();
    EXPECT_TRUE (tip.startsWith ("GENERATE a groove"));

    const auto now = juce::Time::currentTimeMillis();
    p.setDisclaimerUntil (now + 9000);
    EXPECT_TRUE (p.hintText().startsWith ("The odd loop can land on the wrong lane"));

    int withLoop = -1, empty = -1;
    for (int lane = 0; lane < 7; ++lane)
        (w.processor.status().lanes[(size_t) lane].loopName.isNotEmpty() ? withLoop : empty) = lane;
    ASSERT_GE (withLoop, 0);
    p.setHoverLane (withLoop);
    EXPECT_EQ (p.hintText(), w.processor.status().lanes[(size_t) withLoop].loopName);
    if (empty >= 0)
    {
        p.setHoverLane (empty); // a lane without a loop falls through
        EXPECT_TRUE (p.hintText().startsWith ("The odd loop"));
    }

    // The poll clears a disclaimer whose time is up.
    p.setHoverLane (-1);
    p.setDisclaimerUntil (now - 1);
    p.poll();
    EXPECT_EQ (p.hintText(), tip);
}

TEST (EditorPaint, BodyFrameLanesPanelAndTheTruePeakLamp)
{
    Window w;
    const auto r = TapegrubEditor::computeRects (w.editor.getLocalBounds());
    auto& live = probe (w.processor).liveStatus();
    const auto lamp = juce::Point<int> (r.truePeakSlot.getX() + 7, r.truePeakSlot.getCentreY());

    const auto off = w.probe.snapshot();
    EXPECT_TRUE (pixelIs (off, 8, 400, tgui::bodyDeep));       // outside the frame
    EXPECT_TRUE (pixelIs (off, 23, 400, tgui::ink));           // the frame's outline
    EXPECT_TRUE (pixelIs (off, 31, 400, tgui::body));          // the body
    EXPECT_TRUE (pixelIs (off, 500, 789, tgui::ink));          // the frame's hard shadow below it
    EXPECT_TRUE (pixelIs (off, 46, 300, tgui::bodyDeep));      // the lanes panel beside the rows
    EXPECT_TRUE (pixelIs (off, 40, 300, tgui::ink));           // its outline
    EXPECT_TRUE (pixelIs (off, 400, 520, tgui::panelDk));      // the mixer panel under its lip
    EXPECT_TRUE (pixelIs (off, lamp.x, lamp.y, juce::Colour (0xFF5C9A16)));

    live.limiterActive = true;
    const auto on = w.probe.snapshot();
    EXPECT_TRUE (pixelIs (on, lamp.x, lamp.y, tgui::tang));
    live.limiterActive = false;

    // The loading overlay covers the lanes panel in ink.
    w.probe.setLoading (true, 0.0f);
    const auto loading = w.probe.snapshot();
    EXPECT_TRUE (pixelIs (loading, 46, 300, tgui::bodyDeep.interpolatedWith (tgui::ink, 0xC7 / 255.0f), 3));
    EXPECT_FALSE (w.probe.lane (0).isVisible());
}

// A restored session whose pack has moved: a toast says so once, and the hint line names the
// pack until one loads.
TEST (EditorPoll, AMissingPackIsToldAndStaysInTheHintLine)
{
    TempFolder temp;
    const auto pack = writePackFolder (temp.folder.getChildFile ("Moved Pack"), drumPackA());
    juce::MemoryBlock saved;
    {
        TapegrubProcessor p;
        ASSERT_TRUE (loadPackAndWait (p, pack));
        p.getStateInformation (saved);
    }
    ASSERT_TRUE (pack.moveFileTo (temp.folder.getChildFile ("Elsewhere")));

    Window w;
    w.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return ! w.processor.isRestoring() && w.processor.idle(); }));
    w.probe.poll();
    EXPECT_EQ (w.probe.toast().title, tgui::dash ("Pack not found", "Moved Pack"));
    EXPECT_EQ (w.probe.hintText(), tgui::dash ("Pack missing: Moved Pack", "LOAD PACK to find it"));

    w.probe.toast().setVisible (false);
    w.probe.poll();
    EXPECT_FALSE (w.probe.toast().isVisible()) << "told once";

    ASSERT_TRUE (loadPackAndWait (w.processor, temp.folder.getChildFile ("Elsewhere")));
    w.probe.poll();
    EXPECT_FALSE (w.probe.hintText().contains ("Pack missing"));
}
