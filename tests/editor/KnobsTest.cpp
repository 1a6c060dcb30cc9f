// BigKnob and FxDial: the vertical drag, the double-click reset and its gesture bracket, and
// what each draws.
#include "ControlFixtures.h"
#include "editor/BigKnob.h"
#include "editor/FxDial.h"
#include "editor/TgPalette.h"
#include "support/PackFixtures.h"

using namespace tgtest;

namespace
{
// Everything a knob's owner hears, in order.
struct Recorder
{
    // One entry per callback fired, in firing order, so a check can see that a gesture opens with
    // "start", closes with "end" and holds its changes in between.
    std::vector<std::string> calls;
    // The value each onChange carried, one per "change" in calls; values.back() is the last value
    // the owner was told.
    std::vector<float> values;

    // Replaces the knob's three callbacks with lambdas that capture this, so the Recorder must
    // live as long as events reach the knob; each check builds both in the same scope.
    template <typename Knob>
    void attach (Knob& k)
    {
        k.onDragStart = [this] { calls.push_back ("start"); };
        k.onDragEnd = [this] { calls.push_back ("end"); };
        k.onChange = [this] (float v)
        {
            calls.push_back ("change");
            values.push_back (v);
        };
    }
};

// Runs each case on a fresh 80 x 80 knob; pixelsForRange is the vertical travel that spans the
// whole 0..1 range (150 for BigKnob, 130 for FxDial, as the tests below pass it), and offsets are
// measured from the press point, negative being up.
template <typename Knob>
void checkDrags (float pixelsForRange)
{
    struct Case
    {
        float start;
        std::initializer_list<float> offsets;
        float expected;
    };
    // Half the range upward: for BigKnob, -75 pixels takes 0.5 to 1.0.
    const float fullUp = -pixelsForRange / 2.0f;
    // Worked cases for BigKnob: 0.5 down 30 pixels is 0.5 - 0.2 = 0.3; 0.2 down 150 pixels would
    // be -0.8 and stops at 0.0.
    const Case cases[] = {
        { 0.5f, { fullUp }, 1.0f },                          // half the range up from the middle
        { 0.5f, { fullUp, fullUp - 40.0f, fullUp }, 1.0f },  // past the stop and back stays at the end
        { 0.5f, { -pixelsForRange * 0.1f }, 0.6f },
        { 0.5f, { pixelsForRange * 0.2f }, 0.3f },
        { 0.2f, { pixelsForRange }, 0.0f },
        { 0.5f, { -0.4f }, 0.5f },                           // under half a pixel rounds to none
    };
    for (const auto& c : cases)
    {
        Knob knob;
        knob.setSize (80, 80);
        Recorder rec;
        rec.attach (knob);
        // Set directly so that the Recorder hears only the drag's own callbacks.
        knob.value = c.start;
        dragVertically (knob, { 40.0f, 40.0f }, c.offsets);
        SCOPED_TRACE (testing::Message() << "start " << c.start << ", last offset " << *(c.offsets.end() - 1));
        EXPECT_NEAR (knob.value, c.expected, 1.0e-5f);
        // Every drag step reports a change even when the value does not move (the clamped middle
        // case, the half-pixel case); an ASSERT here returns from the whole helper and skips the
        // remaining cases.
        ASSERT_EQ (rec.values.size(), c.offsets.size());
        EXPECT_NEAR (rec.values.back(), c.expected, 1.0e-5f);
        EXPECT_EQ (rec.calls.front(), "start");
        EXPECT_EQ (rec.calls.back(), "end");
        // A drag of several steps still makes exactly one start and one end.
        EXPECT_EQ (std::count (rec.calls.begin(), rec.calls.end(), "start"), 1);
        EXPECT_EQ (std::count (rec.calls.begin(), rec.calls.end(), "end"), 1);
        EXPECT_FALSE (knob.dragging);
    }
}

// Checks a double-click on its own, then one that lands inside an open drag.
template <typename Knob>
void checkDoubleClick()
{
    {
        Knob knob;
        knob.setSize (80, 80);
        Recorder rec;
        rec.attach (knob);
        knob.value = 0.9f;
        knob.defaultValue = 0.25f;
        doubleClick (knob, { 40.0f, 40.0f });
        // A double-click by itself wraps its single change to the default in its own start and
        // end.
        EXPECT_EQ (rec.calls, (std::vector<std::string> { "start", "change", "end" }));
        EXPECT_EQ (rec.values, std::vector<float> { 0.25f });
        EXPECT_EQ (knob.value, 0.25f);
    }
    {
        // A double-click that arrives while a drag is open belongs to that gesture.
        Knob knob;
        knob.setSize (80, 80);
        Recorder rec;
        rec.attach (knob);
        knob.defaultValue = 0.1f;
        const juce::Point<float> at (40.0f, 40.0f);
        // Press, drag up 10 pixels (the first change), double-click (the reset), release: the
        // reset joins the open bracket instead of nesting a second one.
        knob.mouseDown (mouseEvent (knob, at, at));
        knob.mouseDrag (mouseEvent (knob, at.translated (0.0f, -10.0f), at));
        knob.mouseDoubleClick (mouseEvent (knob, at, at, 2));
        knob.mouseUp (mouseEvent (knob, at, at, 2));
        EXPECT_EQ (rec.calls, (std::vector<std::string> { "start", "change", "change", "end" }));
        EXPECT_EQ (rec.values.back(), 0.1f);
    }
}

// Sends a whole right-button press, drag, release and double-click; the value must stay at 0.5,
// the value a fresh knob holds here and in the accessibility test.
template <typename Knob>
void checkOtherButtonsIgnored()
{
    Knob knob;
    knob.setSize (80, 80);
    Recorder rec;
    rec.attach (knob);
    const juce::Point<float> at (40.0f, 40.0f);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    knob.mouseDown (mouseEvent (knob, at, at, 1, right));
    knob.mouseDrag (mouseEvent (knob, at.translated (0.0f, -50.0f), at, 1, right));
    knob.mouseUp (mouseEvent (knob, at.translated (0.0f, -50.0f), at, 1, right));
    knob.mouseDoubleClick (mouseEvent (knob, at, at, 2, right));
    EXPECT_TRUE (rec.calls.empty());
    EXPECT_EQ (knob.value, 0.5f);
}
// Shift (or Ctrl/Cmd) turns a fifth as fast; letting go of it mid-drag carries on from where
// the value is. The wheel moves in fine steps, and a run of wheel events is one gesture that
// ends once the wheel rests.
template <typename Knob>
void checkFineDragAndWheel (float pixelsForRange)
{
    // The same left button with and without Shift, to switch fine mode in the middle of one drag.
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys fine (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    {
        Knob knob;
        knob.setSize (80, 80);
        Recorder rec;
        rec.attach (knob);
        const juce::Point<float> at (40.0f, 40.0f);
        knob.mouseDown (mouseEvent (knob, at, at, 1, fine));
        // Half the range at a fifth of the speed: 0.5 + 0.5 / 5 = 0.6.
        knob.mouseDrag (mouseEvent (knob, at.translated (0.0f, -pixelsForRange * 0.5f), at, 1, fine));
        EXPECT_NEAR (knob.value, 0.6f, 1.0e-3f) << "half the range, fine: a tenth";
        // Same pointer position, Shift released: the value must not jump to 1.0, so the drag takes
        // its new reference from the current value.
        knob.mouseDrag (mouseEvent (knob, at.translated (0.0f, -pixelsForRange * 0.5f), at, 1, left));
        EXPECT_NEAR (knob.value, 0.6f, 1.0e-3f) << "letting go of Shift does not jump";
        // A further tenth of the range at normal speed: 0.6 + 0.1 = 0.7.
        knob.mouseDrag (mouseEvent (knob, at.translated (0.0f, -pixelsForRange * 0.6f), at, 1, left));
        EXPECT_NEAR (knob.value, 0.7f, 1.0e-3f);
        knob.mouseUp (mouseEvent (knob, at.translated (0.0f, -pixelsForRange * 0.6f), at, 1, left));
        // Changing the modifier mid-drag opens no second gesture.
        EXPECT_EQ (std::count (rec.calls.begin(), rec.calls.end(), "start"), 1);
    }
    {
        Knob knob;
        knob.setSize (80, 80);
        Recorder rec;
        rec.attach (knob);
        juce::MouseWheelDetails notch {};
        // 50 / 256 = 0.1953125 per notch.
        notch.deltaY = 50.0f / 256.0f; // one notch as the X11 peer reports it
        const juce::Point<float> at (40.0f, 40.0f);
        for (int i = 0; i < 3; ++i)
            knob.mouseWheelMove (mouseEvent (knob, at, at, 0, {}), notch);
        // Each notch adds deltaY x 0.1: three give 0.05859375, so the value reads 0.55859375.
        EXPECT_NEAR (knob.value, 0.5f + 3.0f * notch.deltaY * 0.1f, 1.0e-5f);
        // With Shift a notch adds a fifth as much, 0.2 of a plain notch, for 3.2 notches in all.
        knob.mouseWheelMove (mouseEvent (knob, at, at, 0, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)), notch);
        EXPECT_NEAR (knob.value, 0.5f + 3.2f * notch.deltaY * 0.1f, 1.0e-5f);
        // Four wheel events, one open gesture, and no end yet while the wheel keeps moving.
        EXPECT_EQ (std::count (rec.calls.begin(), rec.calls.end(), "start"), 1);
        EXPECT_EQ (std::count (rec.calls.begin(), rec.calls.end(), "end"), 0);
        // The end comes only once the message loop runs after the wheel rests, so the test waits
        // for it with a 3000 limit.
        ASSERT_TRUE (pumpUntil ([&] { return std::count (rec.calls.begin(), rec.calls.end(), "end") == 1; }, 3000));
        // One change per wheel event, four in all.
        EXPECT_EQ (rec.values.size(), 4u);
    }
}
} // namespace

TEST (Knobs, FineDragAndTheWheel)
{
    checkFineDragAndWheel<BigKnob> (150.0f);
    checkFineDragAndWheel<FxDial> (130.0f);
}

// A screen reader finds a named slider with the value as the control shows it; a value set
// through it is one gesture.
TEST (Knobs, AccessibleAsNamedSliders)
{
    BigKnob knob;
    knob.setTitle ("Kick Vol");
    knob.valueToText = [] (float v) { return juce::String (v, 2); };
    Recorder rec;
    rec.attach (knob);
    // The handler comes back owned; owned must outlive every use of the raw handler pointer.
    const auto owned = knob.createAccessibilityHandler(); // a window's peer asks for it the same way
    auto* handler = owned.get();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getTitle(), "Kick Vol");
    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    // The fresh value 0.5 passes through valueToText with two decimals.
    EXPECT_EQ (value->getCurrentValueAsString(), "0.50");
    // A value set by a screen reader makes one whole gesture, start, change and end.
    value->setValue (0.8);
    EXPECT_EQ (rec.calls, (std::vector<std::string> { "start", "change", "end" }));
    EXPECT_FLOAT_EQ (knob.value, 0.8f);

    FxDial dial;
    dial.setTitle ("KICK PITCH");
    const auto dialHandler = dial.createAccessibilityHandler();
    EXPECT_EQ (dialHandler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (dialHandler->getTitle(), "KICK PITCH");
    // The dial has no valueToText set, yet it still reports a usable range.
    EXPECT_TRUE (dialHandler->getValueInterface()->getRange().isValid());
}

TEST (Knobs, VerticalDragCoversTheRangeAndStopsAtTheEnds)
{
    checkDrags<BigKnob> (150.0f);
    checkDrags<FxDial> (130.0f);
}

TEST (Knobs, FxDialUpThirteenPixelsAddsATenth)
{
    FxDial dial;
    dial.setSize (120, 30);
    dial.value = 0.4f;
    // 13 pixels is a tenth of FxDial's 130, so 0.4 becomes 0.5.
    dragVertically (dial, { 60.0f, 15.0f }, { -13.0f });
    EXPECT_NEAR (dial.value, 0.5f, 1.0e-6f);
}

TEST (Knobs, DoubleClickResetsToTheDefaultInsideOneGesture)
{
    checkDoubleClick<BigKnob>();
    checkDoubleClick<FxDial>();
}

TEST (Knobs, OnlyTheLeftButtonTurnsThem)
{
    checkOtherButtonsIgnored<BigKnob>();
    checkOtherButtonsIgnored<FxDial>();
}

// Each case sets the knob's size, label row, small flag and fixed size, then checks the diameter
// and that the knob stays centred across the width.
TEST (Knobs, BigKnobGeometry)
{
    struct Case
    {
        int w, h;
        bool labelled, small;
        float fixedSize;
        float expectedDiameter;
    };
    // Labelled knobs lose 16 pixels of label row and 6 more; 80 x 110 leaves 88 and the width of
    // 80 wins; unlabelled 80 x 60 loses only 6, giving 54.
    const Case cases[] = {
        { 80, 110, true, false, 0.0f, 80.0f },  // width-bound
        { 80, 100, true, false, 0.0f, 78.0f },  // 100 - 16 label - 6
        { 80, 60, true, false, 0.0f, 38.0f },   // height-bound: 60 - 16 - 6
        { 80, 60, false, true, 0.0f, 54.0f },   // no label row
        { 80, 100, true, false, 50.0f, 50.0f }, // a fixed size that fits
        { 40, 100, true, false, 50.0f, 40.0f }, // one that does not
        { 8, 8, true, false, 0.0f, 12.0f },     // never under 12 pixels
    };
    for (const auto& c : cases)
    {
        BigKnob knob;
        knob.setSize (c.w, c.h);
        // small is set only in the unlabelled case, and the label only in the labelled ones.
        knob.small = c.small;
        knob.fixedSize = c.fixedSize;
        if (c.labelled)
            knob.label = "KICK";
        const auto box = knob.knobBounds();
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.h);
        EXPECT_FLOAT_EQ (box.getWidth(), c.expectedDiameter);
        EXPECT_FLOAT_EQ (box.getCentreX(), c.w / 2.0f);
    }
}

TEST (Knobs, BigKnobDrawsShadowFaceRimAndAColouredPointer)
{
    BigKnob knob;
    knob.setSize (80, 100);
    knob.label = "BASS";
    knob.getProperties().set ("colARGB", (juce::int64) 0xFFB98CFF);
    const auto box = knob.knobBounds(); // 80 across
    const auto c = box.getCentre();
    const auto image = paintToImage (knob);

    // 0.5 is a fresh knob's value, which points straight up; the test looks 20 pixels above
    // centre, 0.25 of the 80-pixel diameter.
    EXPECT_TRUE (pixelIs (image, (int) c.x, (int) (c.y - 0.25f * 80.0f), juce::Colour (0xFFB98CFF)));  // pointer, straight up at 0.5
    EXPECT_TRUE (pixelIs (image, (int) c.x, (int) (c.y + 0.25f * 80.0f), tgui::cream, 12));             // face
    EXPECT_TRUE (pixelIs (image, (int) c.x, (int) box.getBottom() + 3, tgui::ink));                      // shadow below
    EXPECT_TRUE (pixelIs (image, (int) box.getX() + 1, (int) c.y, tgui::ink));                           // rim
    // The top-left corner lies outside the round knob and its shadow, so nothing is painted there.
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);

    // Without the property the pointer is accent; at 0 it points down-left.
    BigKnob plain;
    plain.setSize (80, 100);
    plain.value = 0.0f;
    const auto p = paintToImage (plain);
    const auto pc = plain.knobBounds().getCentre();
    // At 0, 0.177 x 80 is about 14 pixels left and down, 20 pixels out at 45 degrees from straight
    // down.
    EXPECT_TRUE (pixelIs (p, (int) (pc.x - 0.177f * 80.0f), (int) (pc.y + 0.177f * 80.0f), tgui::accent));
    // Where the pointer stood at 0.5 there is now only face.
    EXPECT_TRUE (pixelIs (p, (int) pc.x, (int) (pc.y - 0.25f * 80.0f), tgui::cream, 12));
}

TEST (Knobs, FxDialIndicatorPastTheEndShowsTheEndStop)
{
    FxDial dial;
    dial.setName ("Pitch");
    dial.setSize (120, 30);
    dial.colour = tgui::tang;
    dial.value = 0.9f;
    // Value 0.9 plus the 0.3 indicator would be 1.2, past the end.
    dial.indicator = 0.3f;
    std::vector<float> shown;
    dial.valueToText = [&shown] (float v)
    {
        shown.push_back (v);
        return juce::String (v, 2);
    };
    const auto image = paintToImage (dial);
    // The text is asked for once during paint, with the value stopped at 1.0.
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0], 1.0f);

    // 0.18 x 28 is about 5 pixels from the centre for each probe.
    const float D = dial.dialSize(); // 28
    const juce::Point<float> c (60.0f, 15.0f);
    // At the end stop the pointer runs down-right, 135 degrees clockwise from straight up.
    EXPECT_TRUE (pixelIs (image, (int) (c.x + 0.18f * D), (int) (c.y + 0.18f * D), tgui::ink));
    // Both points on the left, below and above the centre, show the dial's colour.
    EXPECT_TRUE (pixelIs (image, (int) (c.x - 0.18f * D), (int) (c.y + 0.18f * D), tgui::tang));
    EXPECT_TRUE (pixelIs (image, (int) (c.x - 0.18f * D), (int) (c.y - 0.18f * D), tgui::tang));
}
