// PillButton, BarsSelector and LedChip: presses and what each draws in each state.
#include "ControlFixtures.h"
#include "editor/BarsSelector.h"
#include "editor/LedChip.h"
#include "editor/PillButton.h"
#include "editor/EditorProbe.h"
#include "editor/TgPalette.h"
#include "processor/TapegrubProcessor.h"

using namespace tgtest;

namespace
{
// Shared by the three BarsSelector tests: a selector's `selected` value indexes this array, so the
// accessibility test expects `kLabels[2]` as the value string when index 2 is selected.
const char* const kLabels[] = { "1", "2", "4", "8" };
}

// At 200 pixels wide the cases imply four quarters 50 pixels wide. x 49 falls in quarter 0, x 50
// in quarter 1 and x 120 in quarter 2 (100 to 150). x 260 still maps to 3, so a press past the
// edge is clamped, not ignored.
TEST (BarsSelector, APressSelectsTheQuarterUnderTheMouse)
{
    struct Case
    {
        float x;
        int selectedBefore;
        // -1 means `onChange` must not fire and `selected` must keep its earlier value.
        int expectedCall; // -1: no call
    };
    const Case cases[] = {
        { 5.0f, 2, 0 },    { 49.0f, 2, 0 },  { 50.0f, 2, 1 }, { 120.0f, 0, 2 },
        { 199.0f, 0, 3 },  { 260.0f, 0, 3 }, // past the right edge counts as the last
        { 110.0f, 2, -1 },                   // the selected quarter: nothing
    };
    // A fresh selector for each case, so a `selected` value set by one press cannot leak into the
    // next case.
    for (const auto& c : cases)
    {
        BarsSelector sel;
        sel.labels = kLabels;
        sel.setSize (200, 30);
        sel.selected = c.selectedBefore;
        std::vector<int> calls;
        sel.onChange = [&calls] (int i) { calls.push_back (i); };
        const juce::Point<float> at (c.x, 15.0f);
        // The handler is called directly with a synthesized event whose position and mouse-down
        // position are the same point, so no drag is involved.
        sel.mouseDown (mouseEvent (sel, at, at));
        SCOPED_TRACE (testing::Message() << "x " << c.x);
        if (c.expectedCall < 0)
            EXPECT_TRUE (calls.empty());
        else
            EXPECT_EQ (calls, std::vector<int> { c.expectedCall });
        // The selector updates `selected` itself as well as calling `onChange`, so the drawn state
        // follows the press even if the listener does nothing.
        EXPECT_EQ (sel.selected, c.expectedCall < 0 ? c.selectedBefore : c.expectedCall);
    }
}

// A screen reader reads the selected label and can choose another, as a press would.
TEST (BarsSelector, AccessibleAsAFourStepSlider)
{
    BarsSelector sel;
    sel.labels = kLabels;
    sel.selected = 2;
    sel.setTitle ("BARS");
    std::vector<int> calls;
    sel.onChange = [&calls] (int i) { calls.push_back (i); };
    // The handler is built on demand from the selector's current state, so `selected` and the
    // title are set before it is created.
    const auto handler = sel.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (handler->getTitle(), "BARS");
    auto* value = handler->getValueInterface();
    EXPECT_EQ (value->getCurrentValueAsString(), juce::String (kLabels[2]));
    // Both routes go through `onChange`: the string form is matched against the labels ("1" gives
    // index 0), and the numeric form is taken as the index itself (3.0 gives 3), as `calls` {0, 3}
    // shows.
    value->setValueAsString (kLabels[0]);
    value->setValue (3.0);
    EXPECT_EQ (calls, (std::vector<int> { 0, 3 }));
    EXPECT_EQ (sel.selected, 3);
}

TEST (BarsSelector, SelectedSegmentIsPinkAndPressedIn)
{
    BarsSelector sel;
    sel.labels = kLabels;
    // With the face starting at x 1.5, segment 1 spans about 51.5 to 101.5. So x 75 lies inside
    // it, x 125 lies inside segment 2, and x 101 sits on the line between them.
    sel.setSize (203, 36); // face 200 x 30 at 1.5: segments 50 wide
    sel.selected = 1;
    const auto image = paintToImage (sel);
    // Row 26 lies below the label text, so the plain segment fill is sampled. Row 3 near the top
    // reaches the ink bar, and the same rows in an unselected segment stay cream.
    EXPECT_TRUE (pixelIs (image, 75, 26, tgui::body));   // selected, below its label
    EXPECT_TRUE (pixelIs (image, 75, 3, tgui::ink));     // its pressed-in top bar
    EXPECT_TRUE (pixelIs (image, 125, 26, tgui::cream)); // the others
    EXPECT_TRUE (pixelIs (image, 125, 5, tgui::cream));
    EXPECT_TRUE (pixelIs (image, 101, 20, tgui::ink));   // a divider
    EXPECT_TRUE (pixelIs (image, 100, 34, tgui::ink));   // the shadow below the face
}

TEST (PillButton, FaceColourFollowsToggleProperties)
{
    struct Case
    {
        bool toggled;
        const char* property;
        bool highlighted;
        juce::Colour face;
    };
    // Moves each channel about 6 % of the way toward white, which is what the highlighted case
    // expects. For example, a channel of 0 becomes 255 - 0.9434 x 255 = 14.4, truncated to 14.
    const auto lighter = [] (juce::Colour c)
    {
        const auto ch = [] (juce::uint8 v) { return (juce::uint8) (255.0f - 0.9433963f * (255.0f - v)); };
        return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()));
    };
    // A colour property only matters while the pill is toggled: untoggled with "onTang" it still
    // shows its own panelDk, and toggled with no property it shows the accent.
    const Case cases[] = {
        { false, nullptr, false, tgui::panelDk },
        { false, "onTang", false, tgui::panelDk },
        { true, nullptr, false, tgui::accent },
        { true, "onTang", false, tgui::tang },
        { true, "onLime", false, tgui::lime },
        { false, nullptr, true, lighter (tgui::panelDk) },
    };
    for (const auto& c : cases)
    {
        // A new pill per case, because properties set by one case would otherwise stay on the
        // component.
        PillButton pill ("UNDO", tgui::panelDk);
        pill.setSize (100, 30);
        pill.setToggleState (c.toggled, juce::dontSendNotification);
        if (c.property != nullptr)
            pill.getProperties().set (c.property, true);
        juce::Image image (juce::Image::ARGB, 100, 30, true);
        juce::Graphics g (image);
        // `paintButton` is called with explicit highlighted and down flags, so the button's real
        // mouse state plays no part.
        pill.paintButton (g, c.highlighted, false);
        SCOPED_TRACE (testing::Message() << "toggled " << c.toggled << ", " << (c.property ? c.property : "-"));
        EXPECT_TRUE (pixelIs (image, 10, 13, c.face, 2));
        EXPECT_TRUE (pixelIs (image, 50, 2, tgui::ink)); // outline
        EXPECT_TRUE (pixelIs (image, 50, 28, tgui::ink)); // shadow
    }
}

TEST (PillButton, PressedFaceSitsOnItsShadow)
{
    PillButton pill ("GO", tgui::lime);
    pill.setSize (100, 30);
    // Each `Graphics` lives in its own braces, so drawing into one image is finished before the
    // images are read.
    juce::Image up (juce::Image::ARGB, 100, 30, true), down (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (up);
        pill.paintButton (g, false, false);
    }
    {
        juce::Graphics g (down);
        pill.paintButton (g, false, true);
    }
    // Face 1.5..25.5 up, 3.5..27.5 down: row 26 is shadow up, outline down; row 2 the reverse.
    EXPECT_TRUE (pixelIs (up, 50, 26, tgui::ink));
    EXPECT_TRUE (pixelIs (up, 50, 5, tgui::lime));
    // Pressed, the face moves down 2 pixels, so row 1 above its outline is left fully transparent.
    EXPECT_EQ (down.getPixelAt (50, 1).getAlpha(), 0);
    EXPECT_TRUE (pixelIs (down, 50, 7, tgui::lime));
}

TEST (PillButton, CreamTextIsOutlinedOnlyWhenOff)
{
    // Bright cream letters on a light face need the ink halo; the accent "on" face does not.
    const auto inkPixelsInText = [] (bool toggled)
    {
        PillButton pill ("MMMM", tgui::lime);
        pill.textColour = tgui::cream;
        pill.fontHeight = 16.0f;
        pill.setSize (120, 34);
        pill.setToggleState (toggled, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 120, 34, true);
        juce::Graphics g (image);
        pill.paintButton (g, false, false);
        // Counts dark pixels (brightness under 0.3) over the text area. On a lime face with cream
        // letters, such pixels can only come from the ink halo.
        int count = 0;
        for (int y = 8; y < 24; ++y)
            for (int x = 20; x < 100; ++x)
                count += image.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;
        return count;
    };
    EXPECT_GT (inkPixelsInText (false), 40);
    EXPECT_EQ (inkPixelsInText (true), 0);
}

TEST (PillButton, NeverTakesTheKeyboardFocus)
{
    PillButton pill ("KEY", tgui::cream);
    // Clicking a pill therefore leaves the keyboard focus wherever it already was.
    EXPECT_FALSE (pill.getWantsKeyboardFocus());
    EXPECT_FALSE (pill.getMouseClickGrabsKeyboardFocus());
}

TEST (PillButton, GenerateZoneDrawsPlateMascotAndLabel)
{
    PillButton pill ("GENERATE", tgui::accent);
    pill.getProperties().set ("grubZone", true);
    pill.setSize (203, 203); // w = h = 200: d = 102, label pill 30 high at y 115.5
    juce::Image image (juce::Image::ARGB, 203, 203, true);
    {
        juce::Graphics g (image);
        pill.paintButton (g, false, false);
    }
    EXPECT_TRUE (pixelIs (image, 100, 4, tgui::ink));        // inset lip
    EXPECT_TRUE (pixelIs (image, 100, 10, tgui::panelDk));   // plate
    EXPECT_TRUE (pixelIs (image, 30, 130, tgui::accent));    // label pill
    EXPECT_TRUE (pixelIs (image, 100, 147, tgui::ink));      // its shadow
    // The count only requires that some mascot is drawn inside the plate; it does not check the
    // mascot's shape.
    int lime = 0;
    for (int y = 23; y < 102; ++y)
        for (int x = 35; x < 168; ++x)
            lime += image.getPixelAt (x, y) == tgui::lime ? 1 : 0;
    EXPECT_GT (lime, 300); // the grub is there
}

TEST (LedChip, TogglesItsParameterAndDrawsItsState)
{
    // A real processor and editor, so the chip writes an actual parameter and posts its toasts
    // through the editor's toaster, which `EditorProbe` can read.
    TapegrubProcessor processor;
    TapegrubEditor editor (processor);
    LedChip chip (processor, processor.params().dc, "DC", editor.toaster());
    chip.setSize (60, 24);
    auto* dc = processor.parameter ("dc");
    ASSERT_NE (dc, nullptr);
    // An assert, not an expect: every later check assumes the chip starts on.
    ASSERT_GE (dc->getValue(), 0.5f); // on by default

    EXPECT_TRUE (pixelIs (paintToImage (chip), 5, 12, tgui::lime));

    const juce::Point<float> at (30.0f, 12.0f);
    // A press flips the normalised value across 0.5 and posts a toast made of the label plus the
    // new state.
    chip.mouseDown (mouseEvent (chip, at, at));
    EXPECT_LT (dc->getValue(), 0.5f);
    EXPECT_EQ (EditorProbe (editor).toast().title, "DC off");
    const auto off = paintToImage (chip);
    EXPECT_TRUE (pixelIs (off, 5, 10, juce::Colour (0xFF6A5A86)));
    EXPECT_TRUE (pixelIs (off, 30, 22, tgui::ink)); // the shadow under the raised face

    // Drags, releases and double-clicks do nothing; a second press turns it back on.
    chip.mouseDrag (mouseEvent (chip, at.translated (0.0f, -40.0f), at));
    chip.mouseUp (mouseEvent (chip, at, at));
    // The last argument is the click count, making this a double-click.
    chip.mouseDoubleClick (mouseEvent (chip, at, at, 2));
    EXPECT_LT (dc->getValue(), 0.5f);
    chip.mouseDown (mouseEvent (chip, at, at));
    EXPECT_GE (dc->getValue(), 0.5f);
    EXPECT_EQ (EditorProbe (editor).toast().title, "DC on");

    // A screen reader finds a named toggle showing the parameter, and can press it.
    const auto handler = chip.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "DC");
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    // The press action exists and toggles just as a mouse press does, and the handler's checked
    // state follows the parameter.
    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_LT (dc->getValue(), 0.5f);
    EXPECT_FALSE (handler->getCurrentState().isChecked());
}

TEST (LedChip, MissingParameterDrawsOffWithFadedTextAndIgnoresPresses)
{
    TapegrubProcessor processor;
    TapegrubEditor editor (processor);
    LedChip missing (processor, nullptr, "MMMM", editor.toaster());
    LedChip present (processor, processor.params().keyOn, "MMMM", editor.toaster());
    for (auto* chip : { &missing, &present })
        chip->setSize (60, 24);

    const juce::Point<float> at (30.0f, 12.0f);
    missing.mouseDown (mouseEvent (missing, at, at));
    EXPECT_FALSE (EditorProbe (editor).toast().isVisible());

    // The maximum brightness over the label area, used to compare the two chips' text.
    const auto brightest = [] (const juce::Image& image)
    {
        float best = 0.0f;
        for (int y = 4; y < 18; ++y)
            for (int x = 8; x < 52; ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());
        return best;
    };
    const auto faded = paintToImage (missing);
    const auto normal = paintToImage (present);
    EXPECT_TRUE (pixelIs (faded, 5, 10, juce::Colour (0xFF6A5A86)));
    // Off text is cream at 0xB2; the missing chip's at half that, so its letters stay darker.
    EXPECT_LT (brightest (faded) + 0.1f, brightest (normal));
}

TEST (VolumeKnob, TextIsTheGainInDecibels)
{
    TapegrubProcessor processor;
    const auto* vol = processor.parameter (TapegrubProcessor::volId (3));
    ASSERT_NE (vol, nullptr);
    struct Case
    {
        float gain;
        const char* text;
    };
    // Traced by dB = 20 log10(gain): 0.75 gives -2.498, shown as "-2.5 dB", and 4 gives +12.04,
    // shown as "+12.0 dB". Positive values carry a plus sign while 0 shows none. 0.0009, about -61
    // dB, already reads "-inf".
    const Case cases[] = { { 4.0f, "+12.0 dB" }, { 0.75f, "-2.5 dB" }, { 1.0f, "0.0 dB" },
                           { 0.0f, "-inf dB" },  { 0.0009f, "-inf dB" }, { 0.5f, "-6.0 dB" }, { 2.0f, "+6.0 dB" } };
    for (const auto& c : cases)
        EXPECT_EQ (TapegrubEditor::volumeText (vol, vol->convertTo0to1 (c.gain)), c.text) << c.gain;

    // Values outside 0..1 read as the ends; no parameter, no text.
    EXPECT_EQ (TapegrubEditor::volumeText (vol, 1.5f), "+12.0 dB");
    EXPECT_EQ (TapegrubEditor::volumeText (vol, -0.2f), "-inf dB");
    EXPECT_EQ (TapegrubEditor::volumeText (nullptr, 0.5f), "");
}
