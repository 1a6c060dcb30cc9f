// Not a check: renders every control and the mascot at scale 1 and 2 as PNGs for a person to
// look at. Run with --gtest_also_run_disabled_tests --gtest_filter=EditorPreviews.*; the images
// go to $TG_PREVIEW_DIR, else editor-previews in the working folder.
#include "ControlFixtures.h"
#include "LaneRowFixtures.h"
#include "editor/DragAllChip.h"
#include "editor/BarsSelector.h"
#include "editor/BigKnob.h"
#include "editor/FxDial.h"
#include "editor/LedChip.h"
#include "editor/PillButton.h"
#include "editor/TapegrubEditor.h"
#include "editor/TapegrubLnF.h"
#include "editor/TgDrawing.h"
#include "editor/TgPalette.h"
#include "processor/TapegrubProcessor.h"

namespace
{
// A sheet of controls on the editor's pink, so that cream text and ink shadows both show.
struct Sheet : juce::Component
{
    // Paints the backdrop and title band, then two mascots side by side. The only difference
    // between them is the last argument, 0 and 0.09, so both versions can be compared in one
    // image.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (tgui::body);
        g.setColour (tgui::screen);
        // The band is 20 pixels high, the same as the title's rectangle, so the centred-left text
        // sits in the middle of it.
        g.fillRect (0, 0, getWidth(), 20);
        g.setFont (TapegrubEditor::titan().withHeight (16.0f));
        drawOutlinedText (g, "TAPEGRUB controls", { 6.0f, 0.0f, 300.0f, 20.0f }, juce::Justification::centredLeft, tgui::cream, 1.0f);
        drawGrubMascot (g, { 560.0f, 250.0f, 120.0f, 110.0f }, 0.0f);
        drawGrubMascot (g, { 690.0f, 250.0f, 120.0f, 110.0f }, 0.09f);
    }
};

// Builds the output folder and writes the image there as a PNG. The name is used as given, so a
// scale of 2 writes over nothing but the 2x file of the same kind.
void save (const juce::Image& image, const juce::String& name)
{
    const auto* env = std::getenv ("TG_PREVIEW_DIR");
    const auto dir = env != nullptr ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("editor-previews");
    // createDirectory also makes any missing parent folders and succeeds if the folder already
    // exists, so repeated runs are fine.
    dir.createDirectory();
    auto file = dir.getChildFile (name);
    // JUCE's FileOutputStream writes after whatever a file already holds. Without this delete, a
    // second run would add a new PNG onto the end of the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

// Lays out one of each control on a Sheet and snapshots it at 1x and 2x. It then paints the
// pressed panel, a menu, a tooltip and the mascot straight into images of their own.
TEST (EditorPreviews, DISABLED_RenderControlSheet)
{
    // The processor supplies the parameters the LED chips below are bound to.
    TapegrubProcessor processor;
    TapegrubEditor editor (processor);
    Sheet sheet;
    // Children pick up the sheet's look-and-feel. It is cleared again at the end so the sheet
    // holds no pointer to it once the test is done.
    sheet.setLookAndFeel (tgLnF());
    sheet.setSize (820, 380);

    BigKnob vol;
    vol.label = "PERC2";
    // The colour is cast to int64 because the literal does not fit in an int, and juce::var has an
    // int64 constructor but no unsigned one.
    vol.getProperties().set ("colARGB", (juce::int64) 0xFFFF7A5C);
    vol.value = 0.8f;
    vol.fixedSize = 58.0f; // as the editor sizes its lane volume knobs
    vol.setBounds (10, 30, 70, 90);
    BigKnob knob;
    knob.label = "SPARKLE";
    knob.value = 0.25f;
    knob.setBounds (90, 30, 90, 110);
    BigKnob smallKnob;
    smallKnob.label = "TRIM";
    smallKnob.small = true;
    smallKnob.value = 1.0f;
    smallKnob.setBounds (190, 30, 50, 64);
    // An 8 by 8 knob with no label, to show how the knob draws when it has almost no room.
    BigKnob tiny;
    tiny.setBounds (250, 30, 8, 8);

    FxDial dials[3];
    const char* names[] = { "Pitch", "Drive", "Filter" };
    const juce::Colour colours[] = { tgui::tang, tgui::lime, tgui::accent };
    for (int i = 0; i < 3; ++i)
    {
        dials[i].setName (names[i]);
        dials[i].colour = colours[i];
        // This gives values of 0.05, 0.35 and 0.65 for the three dials.
        dials[i].value = 0.3f * (float) i + 0.05f;
        // The dials are stacked 30 pixels apart, at y 30, 60 and 90. Each is 28 high, which leaves
        // a 2-pixel gap.
        dials[i].setBounds (280, 30 + 30 * i, 130, 28);
    }
    dials[0].indicator = 0.9f;
    // Maps 0..1 to -12..+12 semitones. For example, 0.05 * 24 - 12 = -10.8, which rounds to "-11
    // st".
    dials[0].valueToText = [] (float v) { return juce::String (juce::roundToInt (v * 24.0f - 12.0f)) + " st"; };

    static const char* const bars[] = { "1", "2", "4", "8" };
    static const char* const lens[] = { "OFF", "S", "M", "L" };
    BarsSelector barsSel, lenSel;
    barsSel.labels = bars;
    // Index 2 picks "4"; lenSel below picks index 0, "OFF".
    barsSel.selected = 2;
    barsSel.setBounds (430, 30, 160, 34);
    lenSel.labels = lens;
    lenSel.selected = 0;
    lenSel.setBounds (430, 74, 160, 34);

    PillButton undo ("UNDO", tgui::cream), load ("LOAD PACK", tgui::lime), keyOn ("KEY ON", tgui::cream),
        fx ("FX", tgui::cream), on ("ON", tgui::cream), outlined ("REPORT", tgui::panelDk), glowing ("GLOW", tgui::lime);
    keyOn.getProperties().set ("hdrBtn", true);
    keyOn.getProperties().set ("onTang", true);
    keyOn.setToggleState (true, juce::dontSendNotification);
    fx.getProperties().set ("onLime", true);
    fx.setToggleState (true, juce::dontSendNotification);
    on.setToggleState (true, juce::dontSendNotification);
    outlined.textColour = tgui::cream;
    glowing.glow = 1.0f;
    PillButton* pills[] = { &undo, &load, &keyOn, &fx, &on, &outlined, &glowing };
    // i % 2 picks the column at x 610 or 710, and i / 2 picks the row at y 30, 70, 110 or 150.
    // With seven pills, GLOW sits alone at (610, 150).
    for (int i = 0; i < 7; ++i)
        pills[i]->setBounds (610 + (i % 2) * 100, 30 + (i / 2) * 40, 94, 34);

    PillButton generate ("GENERATE", tgui::accent);
    generate.getProperties().set ("grubZone", true);
    generate.setBounds (10, 160, 250, 210);

    // The third chip is given no parameter, to show how a chip draws without one.
    LedChip dc (processor, processor.params().dc, "DC", {}), keyChip (processor, processor.params().keyOn, "MONO", {}),
        missing (processor, nullptr, "DE-RES", {});
    dc.setBounds (280, 130, 56, 24);
    keyChip.setBounds (340, 130, 56, 24);
    missing.setBounds (400, 130, 56, 24);

    juce::ComboBox root;
    root.addItem ("C", 1);
    root.addItem ("F#", 2);
    root.setSelectedId (2);
    root.setBounds (280, 170, 110, 34);
    juce::TextEditor text;
    sheet.addAndMakeVisible (text); // the text takes its colour from the look-and-feel it meets
    text.setText ("What went wrong?");
    text.setBounds (400, 170, 180, 36);
    juce::TextButton copy ("COPY");
    copy.setBounds (280, 220, 90, 28);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &vol, &knob, &smallKnob, &tiny, &dials[0], &dials[1], &dials[2],
                                                                        &barsSel, &lenSel, &generate, &dc, &keyChip, &missing, &root,
                                                                        &text, &copy })
        sheet.addAndMakeVisible (c);
    for (auto* p : pills)
        sheet.addAndMakeVisible (p);

    // The true argument clips to the sheet's bounds. The scale multiplies the pixel size, so the
    // 820 by 380 sheet becomes 1640 by 760 at 2x.
    for (float scale : { 1.0f, 2.0f })
        save (sheet.createComponentSnapshot (sheet.getLocalBounds(), true, scale),
              "controls@" + juce::String ((int) scale) + "x.png");

    // A pressed GENERATE panel (the mascot tilts) and a popup menu's items.
    for (float scale : { 1.0f, 2.0f })
    {
        // Each image is its logical size times the scale and starts fully transparent. The
        // transform then lets the drawing use logical coordinates, so 250 by 210 at 2x fills 500
        // by 420.
        juce::Image pressed (juce::Image::ARGB, juce::roundToInt (250 * scale), juce::roundToInt (210 * scale), true);
        {
            // The Graphics lives in its own braces so it is destroyed, and all drawing is
            // finished, before save reads the image.
            juce::Graphics g (pressed);
            g.addTransform (juce::AffineTransform::scale (scale));
            // paintButton is called directly with highlighted and down both true, which draws the
            // pressed state without any mouse.
            generate.paintButton (g, true, true);
        }
        save (pressed, "generate-down@" + juce::String ((int) scale) + "x.png");

        juce::Image menu (juce::Image::ARGB, juce::roundToInt (320 * scale), juce::roundToInt (150 * scale), true);
        {
            juce::Graphics g (menu);
            g.addTransform (juce::AffineTransform::scale (scale));
            auto* lnf = tgLnF();
            // The rows are a highlighted item (0 to 50), a disabled one (50 to 88), an 8-pixel
            // separator (88 to 96) and a plain item (96 to 134). The last 16 pixels show only the
            // background.
            lnf->drawPopupMenuBackground (g, 320, 150);
            lnf->drawPopupMenuItem (g, { 0, 0, 320, 50 }, false, true, true, false, false, "Load pack  -  replaces the lanes", {}, nullptr, nullptr);
            lnf->drawPopupMenuItem (g, { 0, 50, 320, 38 }, false, false, false, false, false, "Add pack (disabled)", {}, nullptr, nullptr);
            lnf->drawPopupMenuItem (g, { 0, 88, 320, 8 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
            lnf->drawPopupMenuItem (g, { 0, 96, 320, 38 }, false, true, false, false, false, "Reveal exports", {}, nullptr, nullptr);
        }
        save (menu, "menu@" + juce::String ((int) scale) + "x.png");

        juce::Image tip (juce::Image::ARGB, juce::roundToInt (300 * scale), juce::roundToInt (40 * scale), true);
        {
            juce::Graphics g (tip);
            g.addTransform (juce::AffineTransform::scale (scale));
            // The literal holds multibyte UTF-8, so it is read with fromUTF8 rather than as plain
            // chars.
            tgLnF()->drawTooltip (g, juce::String::fromUTF8 ("DC filter \xe2\x80\x94 clears sub-sonic rumble from the master"), 300, 40);
        }
        save (tip, "tooltip@" + juce::String ((int) scale) + "x.png");

        juce::Image grub (juce::Image::ARGB, juce::roundToInt (240 * scale), juce::roundToInt (220 * scale), true);
        {
            juce::Graphics g (grub);
            g.addTransform (juce::AffineTransform::scale (scale));
            drawGrubMascot (g, { 0.0f, 0.0f, 240.0f, 220.0f }, 0.0f);
        }
        save (grub, "mascot@" + juce::String ((int) scale) + "x.png");
    }
    sheet.setLookAndFeel (nullptr);
}

// The lane rows at the editor's size in their states (empty, playing, cropped and shifted,
// muted and held, the FX page) with the DRAG ALL chip, at scale 1 and 2.
TEST (EditorPreviews, DISABLED_RenderLaneRows)
{
    tgtest::Rig rig (44100.0);
    auto& p = rig.processor;
    TapegrubEditor editor (p);
    Sheet sheet;
    sheet.setLookAndFeel (tgLnF());
    sheet.setSize (930, 290);

    // Lanes 1 to 4 are loaded and lane 2 gets 8 instead of 2. Lane 0 stays unloaded, so its row
    // shows the empty state.
    for (int lane : { 1, 2, 3, 4 })
        tgtest::loadLane (p, lane, lane == 2 ? 8 : 2, { juce::String ("Loop ") + juce::String (lane), "Other" });
    p.setCrop (2, 2, 3, false);
    p.shiftLane (2, 2);
    tgtest::settle (p);
    // Lane 3 is both muted and held, so one row shows both states together.
    tgtest::setParam (p, "mute_3", 1.0f);
    tgtest::setParam (p, "hold_3", 1.0f);
    tgtest::probe (p).liveStatus().playing = true;
    tgtest::probe (p).liveStatus().phraseProgress = 0.3;

    std::vector<std::unique_ptr<LaneRow>> rows;
    // Five rows are placed 44 pixels apart at y 28 to 204, each 37 high. The last ends at 241,
    // above the chip at 250. Only lane 4 opens its FX page.
    for (int lane = 0; lane < 5; ++lane)
    {
        auto row = std::make_unique<LaneRow> (p, lane, editor.toaster());
        row->setBounds (12, 28 + 44 * lane, 906, 37);
        row->setFxOpen (lane == 4);
        // Calling the timer callback once makes each row pick up the processor's state now, since
        // no message loop runs a timer here.
        row->timerCallback();
        sheet.addAndMakeVisible (*row);
        // The vector is declared after the sheet, so the rows are destroyed before the sheet they
        // were added to.
        rows.push_back (std::move (row));
    }
    DragAllChip chip (p, editor.toaster());
    chip.setBounds (12, 250, 90, 32);
    sheet.addAndMakeVisible (chip);

    for (float scale : { 1.0f, 2.0f })
        save (sheet.createComponentSnapshot (sheet.getLocalBounds(), true, scale), "lane-rows@" + juce::String ((int) scale) + "x.png");
    sheet.setLookAndFeel (nullptr);
}
