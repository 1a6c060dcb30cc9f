// The plug-in window: where everything sits on the design canvas, how zoom maps any window size
// back onto it, what the controls say, and what the window paints.
#include "ControlFixtures.h"
#include "editor/EditorProbe.h"
#include "editor/EditorTexts.h"
#include "editor/TgPalette.h"
#include "processor/TapegrubProcessor.h"
#include "support/ProcessorProbe.h"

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

// The corner's own mouse events, as the editor hears them through its listener.
void cornerEvent (TapegrubEditor& editor, juce::Component& corner, const char* what)
{
    const auto e = mouseEvent (corner, { 9.0f, 9.0f }, { 9.0f, 9.0f }, juce::String (what) == "double" ? 2 : 1);
    if (juce::String (what) == "down")
        editor.mouseDown (e);
    else if (juce::String (what) == "up")
        editor.mouseUp (e);
    else
        editor.mouseDoubleClick (e);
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

    // Dragging the corner scales from the zoom at the press: 1010 -> 1515 logical is 1.5.
    Window w;
    auto* corner = w.probe.resizeCorner();
    ASSERT_NE (corner, nullptr);
    cornerEvent (w.editor, *corner, "down");
    w.editor.setSize (1515, 1218);
    cornerEvent (w.editor, *corner, "up");
    EXPECT_FLOAT_EQ (w.probe.uiScale(), 1.5f);
    EXPECT_EQ (w.editor.getWidth(), 1010);

    // A double-click on the corner fits the zoom to the display again and says so.
    cornerEvent (w.editor, *corner, "double");
    EXPECT_FLOAT_EQ (w.probe.uiScale(), TapegrubEditor::fittedScale (TapegrubEditor::primaryUserArea()));
    EXPECT_EQ (w.probe.toast().title, "ZOOM RESET");
    EXPECT_TRUE (w.probe.toast().isVisible());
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
