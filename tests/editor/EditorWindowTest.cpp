// The plug-in window: where everything sits on the design canvas, how zoom maps any window size
// back onto it, what the controls say, and what the window paints.
#include "ControlFixtures.h"
#include "editor/EditorProbe.h"
#include "editor/EditorTexts.h"
#include "editor/TgPalette.h"
#include "processor/TapegrubProcessor.h"
#include "support/ProcessorProbe.h"

#include <functional>
#include <vector>

using namespace tgtest;
using R = juce::Rectangle<int>;

namespace
{
struct Window
{
    TapegrubProcessor processor;
    TapegrubEditor editor { processor };
    EditorProbe probe { editor };
};

// Drags the zoom corner the way a pointer does: every event is made where the pointer is on
// the screen, seen from the corner as the canvas stands at that moment (it zooms under it).
void dragCorner (ZoomCorner& corner, juce::Point<int> fromScreen, const std::vector<juce::Point<int>>& path,
                 const std::function<void()>& afterEachStep = {})
{
    const auto local = [&corner] (juce::Point<int> screen) { return corner.getLocalPoint (nullptr, screen).toFloat(); };
    const auto down = local (fromScreen);
    corner.mouseDown (mouseEvent (corner, down, down));
    for (const auto& at : path)
    {
        corner.mouseDrag (mouseEvent (corner, local (at), corner.getLocalPoint (nullptr, fromScreen).toFloat()));
        if (afterEachStep)
            afterEachStep();
    }
    corner.mouseUp (mouseEvent (corner, local (path.back()), down));
}
} // namespace

TEST (EditorWindow, LayoutAtTheDesignSize)
{
    const auto r = TapegrubEditor::computeRects ({ 0, 0, 1010, 812 });
    const std::pair<const char*, std::pair<R, R>> cases[] = {
        { "frame", { r.frame, { 22, 22, 966, 768 } } },
        { "header row", { r.headerRow, { 385, 36, 585, 62 } } },
        { "knob row", { r.knobRow, { 385, 98, 585, 68 } } },
        { "lanes panel", { r.lanesPanel, { 40, 172, 930, 318 } } },
        { "toolbar", { r.toolbar, { 52, 182, 906, 26 } } },
        { "PLAY", { r.playSlot, { 190, 182, 50, 26 } } },
        { "hint", { r.hintSlot, { 244, 182, 350, 26 } } },
        { "lanes area", { r.lanesArea, { 52, 214, 906, 266 } } },
        { "mixer panel", { r.mixerPanel, { 40, 500, 722, 186 } } },
        { "knob area", { r.knobArea, { 54, 512, 694, 162 } } },
        { "generate", { r.generateArea, { 774, 500, 196, 186 } } },
        { "grubhole", { r.grubholeSlot, { 848, 644, 48, 32 } } },
        { "bottom bar", { r.bottomBar, { 40, 696, 930, 56 } } },
        { "footer", { r.footer, { 40, 752, 930, 20 } } },
        { "TRUE-PEAK", { r.truePeakSlot, { 800, 182, 76, 26 } } },
    };
    for (const auto& [name, rects] : cases)
        EXPECT_EQ (rects.first, rects.second) << name;

    // A smaller window still gets every rectangle, clamped rather than negative.
    const auto tiny = TapegrubEditor::computeRects ({ 0, 0, 200, 150 });
    for (const auto& rect : { tiny.lanesArea, tiny.knobArea, tiny.hintSlot, tiny.footer })
        EXPECT_TRUE (rect.getWidth() >= 0 && rect.getHeight() >= 0);
}

TEST (EditorWindow, EveryControlInItsPlace)
{
    Window w;
    auto& p = w.probe;
    ASSERT_EQ (w.editor.getBounds().getWidth(), 1010);
    const std::pair<const char*, std::pair<juce::Component*, R>> cases[] = {
        { "KEY", { &p.pill ("key"), { 712, 48, 58, 38 } } },
        { "ROOT", { &p.rootBox(), { 784, 48, 86, 38 } } },
        { "SCALE", { &p.scaleBox(), { 884, 48, 86, 38 } } },
        { "SPARKLE", { &p.pill ("sparkle"), { 712, 113, 58, 38 } } },
        { "SPARKLE amount", { p.knob (7), { 780, 108, 52, 48 } } },
        { "RAW", { &p.pill ("raw"), { 848, 113, 58, 38 } } },
        { "RAW amount", { p.knob (8), { 916, 108, 52, 48 } } },
        { "FX", { &p.pill ("fx"), { 52, 182, 34, 26 } } },
        { "UNDO", { &p.pill ("undo"), { 90, 182, 44, 26 } } },
        { "REDO", { &p.pill ("redo"), { 138, 182, 44, 26 } } },
        // The chips fill their toolbar slots (2 pixels off top and bottom), right of the hint.
        { "DC", { p.knob (9), { 598, 184, 26, 22 } } },
        { "MONO", { p.knob (10), { 628, 184, 38, 22 } } },
        { "DE-RES", { p.knob (11), { 670, 184, 46, 22 } } },
        { "PHASE", { p.knob (12), { 720, 184, 42, 22 } } },
        { "MIX", { p.knob (13), { 766, 184, 28, 22 } } },
        { "DRAG ALL", { p.knob (14), { 884, 183, 74, 24 } } },
        { "GENERATE", { &p.pill ("generate"), { 774, 500, 196, 186 } } },
        { "Grubhole", { &p.pill ("grubhole"), { 848, 644, 48, 32 } } },
        { "BARS", { &p.barsSel(), { 40, 698, 140, 42 } } },
        { "LENGTH", { &p.lenSel(), { 190, 698, 150, 42 } } },
        { "TRIM", { &p.trimKnob(), { 350, 696, 52, 44 } } },
        { "REPORT", { &p.pill ("report"), { 728, 696, 96, 44 } } },
        { "LOAD PACK", { &p.pill ("load"), { 840, 696, 130, 44 } } },
    };
    for (const auto& [name, c] : cases)
        EXPECT_EQ (c.first->getBounds(), c.second) << name;

    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (p.lane (i).getBounds(), R (52, 214 + 38 * (int) i, 906, 37)) << "lane " << i;
        auto* knob = dynamic_cast<BigKnob*> (p.knob (i));
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getBounds(), R (54 + 99 * (int) i, 512, 99, 162)) << "volume " << i;
        EXPECT_EQ (knob->fixedSize, 58.0f);
    }
    EXPECT_EQ (p.trimKnob().fixedSize, 34.0f);
}

TEST (EditorWindow, ZoomTurnsEverySizeBackIntoTheDesignCanvas)
{
    struct Case
    {
        float from;
        int width, height;
        float expected;
    };
    // A host's size arrives in the zoomed canvas's units (JUCE's wrappers size the editor
    // through its zoom): at zoom 1.5, 1212 units are 1818 pixels.
    const Case hostResizes[] = {
        { 1.0f, 2020, 1624, 2.0f },
        { 1.0f, 3000, 2412, 2.0f }, // clamped
        { 1.0f, 300, 241, 0.5f },   // clamped
        { 1.0f, 1012, 814, 1.0f },  // under 3 pixels is rounding noise
        { 1.5f, 1212, 975, 1.8f },  // 1818 pixels wide
        { 0.5f, 2020, 1624, 1.0f }, // 1010 pixels wide
        { 0.5f, 1015, 816, 0.5f },  // 2.5 pixels: rounding noise
        { 2.0f, 1010, 812, 2.0f },  // already the design size: only a layout
    };
    for (const auto& c : hostResizes)
    {
        Window w;
        w.probe.setScale (c.from);
        w.editor.setSize (c.width, c.height);
        EXPECT_FLOAT_EQ (w.probe.uiScale(), c.expected) << c.width << " from " << c.from;
        EXPECT_EQ (w.editor.getWidth(), 1010);
        EXPECT_EQ (w.editor.getHeight(), 812);
        EXPECT_EQ (w.editor.getTransform(), juce::AffineTransform::scale (c.expected));
        EXPECT_EQ (w.probe.pill ("load").getBounds(), R (840, 696, 130, 44));

        // The limits a host checks its sizes against hold 505 to 2020 pixels at this zoom.
        const auto* limits = w.editor.getConstrainer();
        EXPECT_NEAR (limits->getMinimumWidth() * c.expected, 505.0f, 1.0f);
        EXPECT_NEAR (limits->getMaximumWidth() * c.expected, 2020.0f, 1.0f);
        EXPECT_NEAR (limits->getMinimumHeight() * c.expected, 406.0f, 1.0f);
        EXPECT_NEAR (limits->getMaximumHeight() * c.expected, 1624.0f, 1.0f);
    }

    // A double-click on the corner fits the zoom to the display again and says so.
    Window w;
    auto* corner = w.probe.resizeCorner();
    ASSERT_NE (corner, nullptr);
    w.probe.setScale (1.3f);
    corner->mouseDoubleClick (mouseEvent (*corner, { 9.0f, 9.0f }, { 9.0f, 9.0f }, 2));
    EXPECT_FLOAT_EQ (w.probe.uiScale(), TapegrubEditor::fittedScale (TapegrubEditor::primaryUserArea()));
    EXPECT_EQ (w.probe.toast().title, "ZOOM RESET");
    EXPECT_TRUE (w.probe.toast().isVisible());
}

// One drag of the corner reaches any zoom in 0.5..2 from wherever it starts, every step of it
// following the pointer (the canvas zooms under the pointer while it moves).
TEST (EditorWindow, OneCornerDragReachesAnyZoomSmoothly)
{
    struct Case
    {
        float from;
        int dx, dy; // where the pointer goes, in screen pixels
        float expected;
    };
    const Case cases[] {
        { 1.0f, 1010, 812, 2.0f },   // all the way up in one gesture
        { 1.0f, 505, 0, 1.5f },
        { 1.75f, -1263, -1015, 0.5f }, // and all the way down
        { 1.75f, -631, 0, 1.125f },
        { 0.5f, 0, 609, 1.25f },       // a vertical drag counts through the aspect
        { 1.0f, 3000, 3000, 2.0f },    // clamped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " by " << c.dx << ", " << c.dy);
        Window w;
        w.probe.setScale (c.from);
        auto& corner = *w.probe.resizeCorner();
        const juce::Point<int> start (2000, 1500);
        std::vector<juce::Point<int>> path;
        for (int step = 1; step <= 20; ++step)
            path.push_back (start + juce::Point<int> (c.dx * step / 20, c.dy * step / 20));

        std::vector<float> zooms;
        dragCorner (corner, start, path, [&] { zooms.push_back (w.probe.uiScale()); });
        EXPECT_NEAR (w.probe.uiScale(), c.expected, 0.002f);
        EXPECT_EQ (w.editor.getWidth(), 1010);
        // Smooth: every step moves the same way, none back.
        for (size_t i = 1; i < zooms.size(); ++i)
            EXPECT_TRUE (c.expected >= c.from ? zooms[i] >= zooms[i - 1] : zooms[i] <= zooms[i - 1]) << "step " << i;
    }
}

// The host's display scale multiplies the user's zoom: the wrappers call the scale setter
// right after creating the editor, and again when the scale changes.
TEST (EditorWindow, HostScaleCombinesWithTheZoom)
{
    Window w;
    const auto fitted = TapegrubEditor::fittedScale (TapegrubEditor::primaryUserArea());
    w.editor.setScaleFactor (1.0f); // what the VST3 and LV2 wrappers do first
    EXPECT_FLOAT_EQ (w.probe.uiScale(), fitted) << "the fitted zoom was overwritten";
    EXPECT_EQ (w.editor.getTransform(), juce::AffineTransform::scale (fitted));

    w.probe.setScale (1.25f); // the user's zoom
    w.editor.setScaleFactor (2.0f);
    EXPECT_FLOAT_EQ (w.probe.uiScale(), 1.25f);
    EXPECT_EQ (w.editor.getTransform(), juce::AffineTransform::scale (2.5f));
    EXPECT_EQ (w.editor.getWidth(), 1010);
    w.editor.setScaleFactor (1.0f);
    EXPECT_EQ (w.editor.getTransform(), juce::AffineTransform::scale (1.25f));

    // A host size arrives through the whole transform: 1212 units at 1.25 x 2 are 3030 pixels,
    // zoom 1.5 at the host's scale of 2.
    w.editor.setScaleFactor (2.0f);
    w.editor.setSize (1212, 975);
    EXPECT_FLOAT_EQ (w.probe.uiScale(), 1.5f);

    // A corner drag at a host scale of 2 covers twice the pixels per zoom unit.
    const juce::Point<int> start (2000, 1500);
    dragCorner (*w.probe.resizeCorner(), start, { start + juce::Point<int> (1010, 0) });
    EXPECT_NEAR (w.probe.uiScale(), 2.0f, 0.002f);
}

// On a small display (a 1366 x 768 laptop) the first zoom fits it, and at a host scale of 2
// on a display twice the size it fits just the same.
TEST (EditorWindow, FirstZoomFitsASmallDisplayAtAnyHostScale)
{
    const R laptop (0, 0, 1366, 768), doubled (0, 0, 2732, 1536);
    const float zoom = TapegrubEditor::fittedScale (laptop);
    EXPECT_NEAR (zoom, (768.0f - 110.0f) / 812.0f, 1e-6f);
    EXPECT_LE (812.0f * zoom, 768.0f);
    const float atTwo = TapegrubEditor::fittedScale (doubled, 2.0f);
    EXPECT_LE (812.0f * atTwo * 2.0f, 1536.0f);
    EXPECT_NEAR (atTwo, (1536.0f - 110.0f) / 812.0f / 2.0f, 1e-6f);
    EXPECT_FLOAT_EQ (TapegrubEditor::fittedScale (R (0, 0, 3840, 2160), 2.0f), 1.0f); // never past the host's own scale
}

TEST (EditorWindow, FirstZoomFitsTheDisplaysUserArea)
{
    EXPECT_NEAR (TapegrubEditor::fittedScale (R (0, 0, 1280, 800)), (800.0f - 110.0f) / 812.0f, 1e-6f);
    EXPECT_NEAR (TapegrubEditor::fittedScale (R (0, 0, 1280, 800)), 0.8498f, 1e-4f);
    EXPECT_FLOAT_EQ (TapegrubEditor::fittedScale (R (0, 0, 1920, 1080)), 1.0f);
    EXPECT_FLOAT_EQ (TapegrubEditor::fittedScale (R (0, 0, 800, 400)), 0.5f);
    EXPECT_FLOAT_EQ (TapegrubEditor::fittedScale (std::nullopt), 1.0f);
}

TEST (EditorWindow, KeysGoToTheHostAndNothingTakesTheFocus)
{
    Window w;
    EXPECT_FALSE (w.editor.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (w.editor.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_FALSE (w.editor.getWantsKeyboardFocus());
    for (juce::Component* c : { (juce::Component*) &w.probe.pill ("generate"), (juce::Component*) &w.probe.rootBox(),
                                (juce::Component*) &w.probe.scaleBox(), w.probe.knob (0) })
        EXPECT_FALSE (c->getWantsKeyboardFocus());
}

TEST (EditorWindow, TooltipsAndInitialTexts)
{
    Window w;
    auto& p = w.probe;
    const auto tipOf = [] (juce::Component* c) { return dynamic_cast<juce::TooltipClient*> (c)->getTooltip(); };
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    const std::pair<juce::Component*, juce::String> cases[] = {
        { &p.pill ("key"), "Key correction " + dash + "retune tonal loops into the chosen key" },
        { &p.pill ("sparkle"), "High-frequency exciter / air on the master" },
        { &p.pill ("redo"), "Redo the step you just undid" },
        { &p.pill ("grubhole"), "Grubhole " + dash + "undo generate" },
        { p.knob (3), "CLAP lane volume (double-click resets)" },
        { p.knob (12), "Phase guard " + dash + "lines lanes up so their hits don't cancel each other" },
        { &p.barsSel(), "BARS" + dash + "phrase length: the groove repeats every 1 / 2 / 4 / 8 bars" },
        { p.knob (14), "DRAG ALL" + dash + "drag every lane into your DAW as audio (click: reveal the wavs)" },
    };
    for (const auto& [c, text] : cases)
        EXPECT_EQ (tipOf (c), text);

    // Texts and states read from the parameters as they stand.
    EXPECT_EQ (p.pill ("key").getButtonText(), w.processor.parameter ("keyon")->getValue() >= 0.5f ? "ON" : "OFF");
    EXPECT_EQ (p.rootBox().getNumItems(), 12);
    EXPECT_EQ (p.rootBox().getItemText (1), "C#");
    EXPECT_EQ (p.scaleBox().getItemText (1), "Minor");
    EXPECT_EQ (p.barsSel().selected, 2); // 4 bars
    EXPECT_EQ (dynamic_cast<BigKnob*> (p.knob (6))->label, "LEAD");
    EXPECT_EQ ((juce::int64) p.knob (6)->getProperties()["colARGB"], (juce::int64) 0xFFB6F542);
    EXPECT_FALSE (p.pill ("fx").getToggleState());
}

// The knobs without a label row (SPARKLE and RAW amounts, TRIM) show their value in a bubble
// above them while hovered or turned; a right-click on any knob or dial asks the host for its
// menu of that parameter.
TEST (EditorWindow, LabelLessKnobsShowTheirValueAndRightClicksReachTheHost)
{
    Window w;
    auto& sparkleAmount = dynamic_cast<BigKnob&> (*w.probe.knob (7));
    const juce::Point<float> at (20.0f, 20.0f);
    sparkleAmount.mouseEnter (mouseEvent (sparkleAmount, at, at, 0, {}));
    EXPECT_EQ (w.probe.valueBubble().text(), "40%");
    EXPECT_TRUE (w.probe.valueBubble().isVisible());
    EXPECT_LT (w.probe.valueBubble().getBottom(), sparkleAmount.getY());
    sparkleAmount.mouseDown (mouseEvent (sparkleAmount, at, at));
    sparkleAmount.mouseDrag (mouseEvent (sparkleAmount, at.translated (0.0f, -15.0f), at));
    EXPECT_EQ (w.probe.valueBubble().text(), "50%") << "follows the drag";
    sparkleAmount.mouseUp (mouseEvent (sparkleAmount, at.translated (0.0f, -15.0f), at));
    sparkleAmount.mouseExit (mouseEvent (sparkleAmount, at, at, 0, {}));
    EXPECT_FALSE (w.probe.valueBubble().isVisible());

    auto& trim = w.probe.trimKnob();
    trim.mouseEnter (mouseEvent (trim, at, at, 0, {}));
    EXPECT_EQ (w.probe.valueBubble().text(), "TRIM 0");

    // The host's menu, through a host context like the wrappers'.
    struct Menu : juce::HostProvidedContextMenu
    {
        juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
        void showNativeMenu (juce::Point<int>) const override { ++*shown; }
        int* shown = nullptr;
    };
    struct Host : juce::AudioProcessorEditorHostContext
    {
        std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
        {
            asked.push_back (p);
            auto menu = std::make_unique<Menu>();
            menu->shown = &shown;
            return menu;
        }
        mutable std::vector<const juce::AudioProcessorParameter*> asked;
        mutable int shown = 0;
    } host;
    w.editor.setHostContext (&host);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    auto& kickVolume = *w.probe.knob (0);
    kickVolume.mouseDown (mouseEvent (kickVolume, at, at, 1, right));
    auto& dial = w.probe.lane (1).dial (tgparams::fxDrive);
    dial.mouseDown (mouseEvent (dial, at, at, 1, right));
    ASSERT_EQ (host.asked.size(), 2u);
    EXPECT_EQ (host.asked[0], w.processor.params().volume[0]);
    EXPECT_EQ (host.asked[1], w.processor.params().fx[1][tgparams::fxDrive]);
    EXPECT_EQ (host.shown, 2);
    EXPECT_FLOAT_EQ (w.processor.params().volume[0]->get(), 0.75f) << "a right-click turns nothing";
    w.editor.setHostContext (nullptr);
}
