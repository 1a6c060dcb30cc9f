// The editor's own commands pressed through its controls: what each changes in the processor,
// what it leaves for UNDO, and the toast it shows.
#include "LaneRowFixtures.h"
#include "editor/EditorTexts.h"

#include <functional>
#include <map>

using namespace tgtest;

namespace
{
// Window bundles a processor rig at 44100 Hz, an editor built on it and a probe into that editor;
// each test builds its own, so undo history, parameters and toasts are not shared between tests.
struct Window
{
    Rig rig { 44100.0 }; // first: the editor reaches into it
    TapegrubEditor editor { rig.processor };
    // Declared after the editor, the probe is constructed once the editor exists and destroyed
    // before it, since members are destroyed in reverse order.
    EditorProbe probe { editor };

    TapegrubProcessor& proc() { return rig.processor; }
    // Qualified as tgtest::probe because, inside this struct, the bare name probe would mean the
    // EditorProbe member rather than the free function that exposes the processor's history.
    size_t undoDepth() { return tgtest::probe (rig.processor).history().undoDepth(); }

    // The toast a command leaves ("" for none): any earlier toast is hidden first.
    juce::String run (const std::function<void()>& command)
    {
        // Hiding the toast first makes visibility, not the title, the sign that this command
        // toasted: a command that shows nothing returns "" instead of a title left over from an
        // earlier one.
        probe.toast().setVisible (false);
        command();
        return probe.toast().isVisible() ? probe.toast().title : juce::String();
    }
    juce::String press (const char* pill)
    {
        // Calls the pill's onClick directly, so the command runs without any mouse events or
        // button state changes beyond what the command itself does.
        return run ([this, pill] { probe.pill (pill).onClick(); });
    }
};

// One status() snapshot gives every lane's loop name at once; comparing these arrays is how the
// tests tell one groove from another.
std::array<juce::String, 7> loopNames (const TapegrubProcessor& p)
{
    std::array<juce::String, 7> names;
    const auto status = p.status();
    for (size_t lane = 0; lane < names.size(); ++lane)
        names[lane] = status.lanes[lane].loopName;
    return names;
}

float valueOf (TapegrubProcessor& p, const juce::String& id)
{
    // getValue is the normalised 0..1 value, so a switch counts as on at 0.5 or above, as the RAW
    // test checks.
    return p.parameter (id)->getValue();
}

int choiceOf (TapegrubProcessor& p, const juce::String& id)
{
    auto* param = p.parameter (id);
    // Maps the normalised value back to the choice index; rounding absorbs float error, so a
    // stored 2.9999 still reads as index 3.
    return juce::roundToInt (param->convertFrom0to1 (param->getValue()));
}
} // namespace

TEST (EditorCommands, GrubholeStepsBackThroughTheLastThreeGrooves)
{
    Window w;
    // A fixed seed makes each GENERATE repeatable, and the check below reports by generation
    // number if this seed stops giving a new groove.
    w.proc().setRandomSeed (7);
    loadLane (w.proc(), tg::kick, 1, { "Kick A", "Kick B", "Kick C", "Kick D" });
    loadLane (w.proc(), tg::hats, 1, { "Hats A", "Hats B", "Hats C", "Hats D" });
    loadLane (w.proc(), tg::lead, 1, { "Lead A", "Lead B", "Lead C", "Lead D" });

    std::vector<std::array<juce::String, 7>> grooves; // what each GENERATE produced
    for (int g = 0; g < 4; ++g)
    {
        EXPECT_EQ (w.press ("generate"), utf8 ("GENERATE \xe2\x80\x94 fresh loops (HOLD kept)"));
        grooves.push_back (loopNames (w.proc()));
    }
    for (size_t g = 1; g < grooves.size(); ++g)
        ASSERT_NE (grooves[g], grooves[g - 1]) << "seed gives no new groove at generation " << g + 1;

    // g runs 2, 1, 0: the first grubhole from generation 4 must restore grooves[2] (generation 3),
    // and the third lands on generation 1, the oldest of the three kept.
    for (int g = 2; g >= 0; --g)
    {
        EXPECT_EQ (w.press ("grubhole"), utf8 ("Grubhole \xe2\x80\x94 previous groove restored"));
        EXPECT_EQ (loopNames (w.proc()), grooves[(size_t) g]) << "back to generation " << g + 1;
    }

    // A fourth grubhole has no earlier groove: it toasts that there is nothing to undo, leaves
    // generation 1 in place and pushes no undo step.
    const auto depth = w.undoDepth();
    EXPECT_EQ (w.press ("grubhole"), utf8 ("Grubhole \xe2\x80\x94 nothing to undo"));
    EXPECT_EQ (loopNames (w.proc()), grooves[0]);
    EXPECT_EQ (w.undoDepth(), depth);
}

TEST (EditorCommands, GenerateWithoutAPackChangesNothing)
{
    Window w;
    // playGeneration is read before and after; an unchanged count shows no lane was rebuilt.
    const int generation = w.proc().live().playGeneration.load();
    EXPECT_EQ (w.press ("generate"), utf8 ("Load a pack first \xe2\x80\x94 nothing to generate from"));
    EXPECT_EQ (w.undoDepth(), 0u);
    EXPECT_FALSE (w.proc().status().canGrubhole);
    EXPECT_EQ (w.proc().live().playGeneration.load(), generation) << "no lane was rebuilt";
}

TEST (EditorCommands, ClearPackIsNotUndoneButTheParametersBeforeItAre)
{
    Window w;
    loadLane (w.proc(), tg::kick, 1, { "Kick A", "Kick B" });
    loadLane (w.proc(), tg::bass, 1, { "Bass A" });
    // Choosing index 3 pushes one undo step before the clear, so the UNDO below can show whether
    // clearing added a step of its own.
    w.run ([&] { w.probe.barsSel().onChange (3); }); // 8 bars, one undo step with the pack loaded
    const auto depth = w.undoDepth();

    EXPECT_EQ (w.run ([&] { w.probe.clearPack(); }), utf8 ("Pack cleared \xe2\x80\x94 lanes empty"));
    EXPECT_EQ (w.undoDepth(), depth);
    EXPECT_FALSE (w.proc().status().packLoaded);

    // This undo pops the bars change (index 3 back to 2), not the clear: the lanes stay empty and
    // no pack returns.
    EXPECT_EQ (w.press ("undo"), "Undone");
    EXPECT_EQ (choiceOf (w.proc(), "bars"), 2);
    const auto status = w.proc().status();
    EXPECT_FALSE (status.packLoaded);
    for (size_t lane = 0; lane < 7; ++lane)
    {
        EXPECT_TRUE (status.lanes[lane].loopName.isEmpty()) << "lane " << lane;
        EXPECT_FALSE (status.lanes[lane].hasAudio) << "lane " << lane;
        EXPECT_EQ (status.lanes[lane].candidates, 0) << "lane " << lane;
    }
}

TEST (EditorCommands, FxTwiceIsBackToTheGrooveView)
{
    Window w;
    // For each of the seven lanes, fxOpen and the visibility of all seven of its dials must match
    // the expected state.
    const auto expectRows = [&] (bool open) {
        for (size_t lane = 0; lane < 7; ++lane)
        {
            EXPECT_EQ (w.probe.lane (lane).fxOpen, open) << "lane " << lane;
            for (int fx = 0; fx < 7; ++fx)
                EXPECT_EQ (w.probe.lane (lane).dial (fx).isVisible(), open) << "lane " << lane << " dial " << fx;
        }
    };

    EXPECT_EQ (w.press ("fx"), utf8 ("FX racks \xe2\x80\x94 seven dials a lane"));
    EXPECT_TRUE (w.probe.pill ("fx").getToggleState());
    expectRows (true);

    EXPECT_EQ (w.press ("fx"), "GROOVE view");
    EXPECT_EQ (w.probe.page(), 0);
    EXPECT_FALSE (w.probe.pill ("fx").getToggleState());
    expectRows (false);
}

TEST (EditorCommands, ChoicesAreOneUndoStepEachAndSayWhatTheyChose)
{
    // Presses the centre of the given quarter: with a width of 200, quarter 1 is pressed at x = (1
    // + 0.5) * 200 / 4 = 75. Only mouseDown is sent, so the choice must be taken on the press.
    const auto pressQuarter = [] (BarsSelector& sel, int quarter) {
        const juce::Point<float> at ((quarter + 0.5f) * (float) sel.getWidth() / 4.0f, (float) sel.getHeight() / 2.0f);
        sel.mouseDown (mouseEvent (sel, at, at));
    };
    struct Case
    {
        const char* what;
        const char* paramId;
        int chosen;
        const char* toast;
        std::function<void (Window&)> choose;
    };
    const Case cases[] = {
        { "LENGTH item 1", "lenmode", 1, "Transients: SHORT", [&] (Window& w) { pressQuarter (w.probe.lenSel(), 1); } },
        { "BARS item 3", "bars", 3, "Bars: 8", [&] (Window& w) { pressQuarter (w.probe.barsSel(), 3); } },
        { "ROOT F#", "root", 6, "Root: F#",
          [] (Window& w) { w.probe.rootBox().setSelectedItemIndex (6, juce::sendNotificationSync); } },
        { "SCALE Minor", "scale", 1, "Scale: Minor",
          [] (Window& w) { w.probe.scaleBox().setSelectedItemIndex (1, juce::sendNotificationSync); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Window w;
        if (juce::String (c.paramId) == "scale")
            setParam (w.proc(), "scale", 0.0f); // Minor is the default: the host picks Major first
        w.probe.poll();                          // and the box follows on a tick
        const int before = choiceOf (w.proc(), c.paramId);
        const auto depth = w.undoDepth();
        // GestureCounter is attached only after setup, so it counts just the gestures the choice
        // itself begins; exactly one is expected, on the chosen parameter.
        GestureCounter host;
        w.proc().addListener (&host);

        EXPECT_EQ (w.run ([&] { c.choose (w); }), c.toast);
        EXPECT_EQ (choiceOf (w.proc(), c.paramId), c.chosen);
        EXPECT_EQ (w.undoDepth(), depth + 1);
        EXPECT_EQ (host.begun[w.proc().parameter (c.paramId)->getParameterIndex()], 1);
        w.proc().removeListener (&host);

        EXPECT_EQ (w.press ("undo"), "Undone");
        EXPECT_EQ (choiceOf (w.proc(), c.paramId), before) << "the step was taken before the change";
    }
}

TEST (EditorCommands, KeyOnCentresEveryPitchDialInItsOwnGesture)
{
    Window w;
    for (int lane = 0; lane < 7; ++lane)
        w.proc().setLaneFX (lane, 0, 0.1f + 0.1f * (float) lane);
    const auto depth = w.undoDepth();
    GestureCounter host;
    w.proc().addListener (&host);
    const auto gestures = [&] (const juce::String& id) { return host.begun[w.proc().parameter (id)->getParameterIndex()]; };

    EXPECT_EQ (w.press ("key"), utf8 ("Key correction on \xe2\x80\x94 pitch dials reset"));
    EXPECT_EQ (w.probe.pill ("key").getButtonText(), "ON");
    EXPECT_EQ (w.undoDepth(), depth + 1);
    EXPECT_EQ (gestures ("keyon"), 1);
    for (int lane = 0; lane < 7; ++lane)
    {
        EXPECT_FLOAT_EQ (valueOf (w.proc(), TapegrubProcessor::fxId (lane, 0)), 0.5f) << "lane " << lane;
        EXPECT_EQ (gestures (TapegrubProcessor::fxId (lane, 0)), 1) << "lane " << lane;
    }
    int total = 0;
    for (auto& [index, count] : host.begun)
        total += count;
    // Eight begun gestures in all: one for the keyon switch and one per lane for the seven pitch
    // dials.
    EXPECT_EQ (total, 8) << "the toggle and seven dials, nothing else";

    // Off: the dials stay where they are.
    for (int lane = 0; lane < 7; ++lane)
        w.proc().setLaneFX (lane, 0, 0.8f);
    // Cleared so that only gestures from the OFF press are counted below.
    host.begun.clear();
    EXPECT_EQ (w.press ("key"), "Key correction off");
    EXPECT_EQ (w.probe.pill ("key").getButtonText(), "OFF");
    // setLaneFX pushed no step, so depth + 2 is KEY on plus KEY off.
    EXPECT_EQ (w.undoDepth(), depth + 2);
    for (int lane = 0; lane < 7; ++lane)
        EXPECT_FLOAT_EQ (valueOf (w.proc(), TapegrubProcessor::fxId (lane, 0)), 0.8f) << "lane " << lane;
    EXPECT_EQ (gestures ("keyon"), 1);
    EXPECT_EQ (host.begun.size(), 1u);
    w.proc().removeListener (&host);

    // The step of KEY on was taken before the dials moved: undoing it brings them back.
    w.press ("undo");
    // The first undo reverts KEY off, the second KEY on, which restores the dials to their values
    // from before the centring; the direct 0.8 writes were never undo steps.
    w.press ("undo");
    for (int lane = 0; lane < 7; ++lane)
        EXPECT_NEAR (valueOf (w.proc(), TapegrubProcessor::fxId (lane, 0)), 0.1f + 0.1f * (float) lane, 1e-6f)
            << "lane " << lane;
}

TEST (EditorCommands, UndoAndRedoSayWhetherTheyStepped)
{
    Window w;
    EXPECT_EQ (w.press ("undo"), "Nothing to undo");
    EXPECT_EQ (w.press ("redo"), "Nothing to redo");

    EXPECT_EQ (w.press ("raw"), "RAW on");
    EXPECT_EQ (w.press ("undo"), "Undone");
    // Below 0.5 means RAW is off again after the undo.
    EXPECT_LT (valueOf (w.proc(), "raw"), 0.5f);
    EXPECT_EQ (w.press ("undo"), "Nothing to undo");
    EXPECT_EQ (w.press ("redo"), "Redone");
    EXPECT_GE (valueOf (w.proc(), "raw"), 0.5f);
    EXPECT_EQ (w.press ("redo"), "Nothing to redo");
}

// PLAY switches the play parameter in one host gesture and no undo step; its light follows
// whatever plays the groove (the switch, a host's transport), and UNDO never starts or stops it.
TEST (EditorCommands, PlaySwitchesPlaybackOutsideUndoAndLightsWhilePlaying)
{
    Window w;
    loadLane (w.proc(), tg::kick, 1, { "Kick A", "Kick B" });
    auto& play = w.probe.pill ("play");
    auto& param = *w.proc().params().play;
    const auto depth = w.undoDepth();

    EXPECT_TRUE (w.press ("play").startsWith ("PLAY"));
    EXPECT_TRUE (param.get());
    EXPECT_TRUE (play.getToggleState());
    EXPECT_EQ (w.undoDepth(), depth);

    // Generate then undo moves the groove back while the play switch stays on.
    w.proc().generateGroove();
    w.proc().undoStep();
    EXPECT_TRUE (param.get()) << "UNDO stopped playback";

    EXPECT_EQ (w.press ("play"), "STOP");
    EXPECT_FALSE (param.get());
    // Redo reapplies the generate but must not restart the stopped playback.
    w.proc().redoStep();
    EXPECT_FALSE (param.get()) << "REDO started playback";

    // The light shows what plays: a host's transport lights it with the switch off.
    probe (w.proc()).liveStatus().playing = true;
    w.probe.poll();
    EXPECT_TRUE (play.getToggleState());
    probe (w.proc()).liveStatus().playing = false;
    w.probe.poll();
    EXPECT_FALSE (play.getToggleState());
}

// While a pack loads, the commands that act on the groove it is about to replace say so and
// change nothing; once it has landed they work again.
TEST (EditorCommands, GrooveCommandsWaitForAPackThatIsLoading)
{
    Window w;
    loadLane (w.proc(), tg::kick, 1, { "Kick A", "Kick B", "Kick C" });
    w.proc().generateGroove();
    TempFolder temp;
    const auto pack = writePackFolder (temp.folder.getChildFile ("A"), drumPackA());

    // The load is still running on return, which the assertion below requires before the groove
    // commands are pressed.
    w.editor.loadPackFile (pack, true, false);
    ASSERT_TRUE (w.proc().loadingPack());
    const auto names = loopNames (w.proc());
    const auto depth = w.undoDepth();
    for (const char* pill : { "generate", "grubhole", "undo", "redo", "fx" })
        EXPECT_EQ (w.press (pill), tgui::waitForTheLoad()) << pill;
    // Probe control index 14, clicked in place with a down and an up at the same point.
    auto& dragAll = *w.probe.knob (14);
    const juce::Point<float> at (20.0f, 10.0f);
    EXPECT_EQ (w.run ([&] {
                   dragAll.mouseDown (mouseEvent (dragAll, at, at));
                   dragAll.mouseUp (mouseEvent (dragAll, at, at));
               }),
               tgui::waitForTheLoad());
    EXPECT_EQ (loopNames (w.proc()), names);
    EXPECT_EQ (w.undoDepth(), depth);
    EXPECT_EQ (w.probe.page(), 0);

    // pumpUntil waits for the processor to go idle; after that GENERATE no longer answers with the
    // wait message.
    ASSERT_TRUE (pumpUntil ([&] { return w.proc().idle(); }));
    EXPECT_NE (w.press ("generate"), tgui::waitForTheLoad());
}
