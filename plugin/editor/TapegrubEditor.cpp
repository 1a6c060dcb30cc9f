/*
 * Builds and runs the plug-in window. The constructor creates the controls in stacking order,
 * gives each a tooltip and no keyboard focus, and wires each one to a processor parameter or to
 * one of the editor's command methods. Child controls report back through toastMsg, which they
 * receive as toaster(). Once the controls exist, the constructor starts the 33 ms poll and sets up
 * the zoom. The order in which controls are pushed into knobs fixes the indices that knobAt and
 * the header's index map rely on. The destructor stops the poll and closes menus and choosers
 * before the children go, and detaches the look-and-feel last.
 */
#include "TapegrubEditor.h"
#include "HostMenu.h"
#include "DragAllChip.h"
#include "EditorTexts.h"
#include "LaneRow.h"
#include "LedChip.h"
#include "TapegrubFonts.h"
#include "TapegrubLnF.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

namespace
{
// Looks the font up among the embedded resources by name. If the resource is missing or no
// typeface can be built from it, the default juce::Font is used instead, so the caller always gets
// a font, and it is always at height 16.
juce::Font embeddedFont (const char* resource)
{
    int size = 0;
    const char* data = TapegrubFonts::getNamedResource (resource, size);
    auto typeface = data != nullptr ? juce::Typeface::createSystemTypefaceFor (data, (size_t) size) : nullptr;
    return (typeface != nullptr ? juce::Font (typeface) : juce::Font()).withHeight (16.0f);
}

} // namespace

juce::Font TapegrubEditor::titan()
{
    // A function-local static, built on the first call only; C++ makes that initialisation
    // thread-safe. Each caller gets its own copy to resize.
    static const juce::Font font = embeddedFont ("TitanOneRegular_ttf");
    return font;
}

juce::Font TapegrubEditor::nunito()
{
    static const juce::Font font = embeddedFont ("NunitoExtraBold_ttf");
    return font;
}

juce::String TapegrubEditor::volumeText (const juce::RangedAudioParameter* volume, float v)
{
    if (volume == nullptr)
        return {};
    // v is clamped to 0..1 before conversion, so a knob value outside that range still maps inside
    // the parameter's range.
    const float gain = volume->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
    // Gains below 0.001 (-60 dB) read as -inf, which also keeps log10 away from zero.
    if (gain < 0.001f)
        return "-inf dB";
    // Example: a gain of 2.0 gives 20 * log10(2) = 6.02, shown as "+6.0 dB"; a gain of 0.75 gives
    // -2.5 dB.
    const double db = 20.0 * std::log10 ((double) gain);
    // Only values that print as 0.1 or more get a plus sign: 0.04 dB prints as "0.0 dB", not "+0.0
    // dB". Negative values already carry their own minus.
    return (db >= 0.05 ? "+" : "") + juce::String (db, 1) + " dB";
}

void TapegrubEditor::toastMsg (const juce::String& text)
{
    toast.show (text, {}, 1900);
}

void TapegrubEditor::toastTwoLines (const juce::String& title, const juce::String& sub)
{
    toast.show (title, sub, 6000);
}

BigKnob* TapegrubEditor::knobAt (size_t index) const
{
    // Returns null for an index past the end, and also for entries that are not BigKnobs (the LED
    // chips and DRAG ALL, indices 9 to 14). Callers must check the result.
    return index < knobs.size() ? dynamic_cast<BigKnob*> (knobs[index].get()) : nullptr;
}

void TapegrubEditor::addControl (juce::Component& c, const juce::String& tooltip)
{
    // No control takes keyboard focus, so key presses go on to the host (keyPressed returns
    // false).
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
    // Only components that accept tooltips get one; for any other component the tooltip text is
    // dropped.
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        client->setTooltip (tooltip);
    addAndMakeVisible (c);
}

PillButton& TapegrubEditor::makePill (std::unique_ptr<PillButton>& slot, const juce::String& text, juce::Colour fill,
                                      juce::Colour textColour, float fontHeight, const juce::String& tooltip)
{
    // Replaces whatever the slot held. The caller's unique_ptr owns the pill, and the returned
    // reference stays valid only while that pointer keeps it.
    slot = std::make_unique<PillButton> (text, fill);
    slot->textColour = textColour;
    slot->fontHeight = fontHeight;
    addControl (*slot, tooltip);
    return *slot;
}

void TapegrubEditor::wireKnob (BigKnob& knob, juce::RangedAudioParameter& param)
{
    // The knob starts at the parameter's current normalised value, and dragStartValue is set to
    // match so the first drag begins from it.
    knob.value = knob.dragStartValue = param.getValue();
    knob.defaultValue = param.getDefaultValue();
    // The knob's drag callbacks map onto the processor's beginDrag, dragTo and endDrag in that
    // order. Every lambda holds param and this by reference, so both must outlive the knob.
    knob.onDragStart = [this, &param] { proc.beginDrag (param); };
    knob.onChange = [this, &param] (float v) { proc.dragTo (param, v); };
    knob.onDragEnd = [this, &param] { proc.endDrag (param); };
    knob.onContextMenu = [this, &param] { tgui::showHostMenu (*this, param); };
    // The parameter's name, cut to at most 64 characters.
    knob.setTitle (param.getName (64));
    // A knob without a label row shows its value in the bubble above it.
    knob.showValue = [this, &knob] (const juce::String& text) { valueBubble.show (knob.getBounds(), text); };
}

TapegrubEditor::TapegrubEditor (TapegrubProcessor& p)
    : juce::AudioProcessorEditor (p), proc (p)
{
    using namespace tgui;

    // 1. The toast stays on top of everything; the look-and-feel reaches every child.
    setLookAndFeel (tgLnF());
    // The editor itself also never takes focus.
    setWantsKeyboardFocus (false);

    // 2. The header, the toolbar and the mixer, in the order they stack.
    auto& key = makePill (keyBtn, "OFF", cream, ink, 13.0f, tip ("Key correction ", "retune tonal loops into the chosen key"));
    key.getProperties().set ("onTang", true);
    key.getProperties().set ("hdrBtn", true);
    const auto& params = proc.params();
    // The toggle state and the ON/OFF text start from the parameter's value without a
    // notification, so building the window runs no command.
    key.setToggleState (params.keyOn->get(), juce::dontSendNotification);
    key.setButtonText (key.getToggleState() ? "ON" : "OFF");
    key.onClick = [this] { keyCommand(); };

    const auto makeBox = [this] (std::unique_ptr<juce::ComboBox>& box, const juce::StringArray& items,
                                 juce::AudioParameterChoice& param, const char* toastPrefix, const juce::String& tooltip) {
        box = std::make_unique<juce::ComboBox>();
        // Item IDs start at 1 (ComboBox IDs must be non-zero), so item index i matches the
        // parameter's choice index i.
        box->addItemList (items, 1);
        box->setSelectedItemIndex (param.getIndex(), juce::dontSendNotification);
        // Holds the raw box pointer. The toast reads the text of the chosen item: picking F# in
        // the root box gives "Root: F#".
        box->onChange = [this, b = box.get(), &param, toastPrefix] {
            choiceCommand (param, b->getSelectedItemIndex());
            toastMsg (toastPrefix + b->getText());
        };
        addControl (*box, tooltip);
    };
    makeBox (rootBox, { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, *params.root, "Root: ",
             tip ("ROOT", "the note KEY retunes tonal loops to"));
    makeBox (scaleBox, { "Major", "Minor" }, *params.scale, "Scale: ", tip ("SCALE", "major or minor, for KEY's retuning"));

    const auto makeSwitch = [this] (std::unique_ptr<PillButton>& slot, juce::AudioParameterBool& param, const char* name,
                                    const juce::String& tooltip) {
        auto& pill = makePill (slot, "OFF", cream, ink, 13.0f, tooltip);
        pill.getProperties().set ("onTang", true);
        pill.getProperties().set ("hdrBtn", true);
        // Same start-up rule as the KEY pill: the state is read from the parameter, with no
        // notification.
        pill.setToggleState (param.get(), juce::dontSendNotification);
        pill.setButtonText (pill.getToggleState() ? "ON" : "OFF");
        // Holds the pill and the parameter by reference; switchCommand gets the name, such as
        // "SPARKLE", for its message.
        pill.onClick = [this, &pill, &param, name] { switchCommand (pill, param, name); };
    };
    makeSwitch (sparkleBtn, *params.sparkle, "SPARKLE", tip ("High-frequency exciter / air on the master"));
    makeSwitch (rawBtn, *params.raw, "RAW", tip ("Vintage vinyl character ", "saturation + wow, clarity kept"));

    auto& fx = makePill (fxBtn, "FX", panelDk, cream, 12.5f, tip ("Per-lane FX ", "every lane row becomes its own FX rack"));
    fx.getProperties().set ("onLime", true);
    fx.onClick = [this] { fxCommand(); };

    makePill (undoBtn, "UNDO", cream, ink, 10.0f, tip ("Undo the last step", "any step, 64 deep")).onClick = [this] {
        // While a pack is loading, undo does nothing. When the processor has nothing to undo, the
        // user gets a toast instead and nothing repaints.
        if (refusedWhileLoading())
            return;
        if (! proc.undoStep())
            return toastMsg ("Nothing to undo");
        toastMsg ("Undone");
        repaint();
    };
    makePill (redoBtn, "REDO", cream, ink, 10.0f, tip ("Redo the step you just undid")).onClick = [this] {
        if (refusedWhileLoading())
            return;
        // Redo follows the same rules as undo.
        if (! proc.redoStep())
            return toastMsg ("Nothing to redo");
        toastMsg ("Redone");
        repaint();
    };

    auto& play = makePill (playBtn, "PLAY", cream, ink, 10.0f,
                           tip ("PLAY ", "play the groove on its own (a running host transport plays it anyway)"));
    play.getProperties().set ("onLime", true);
    // The play pill starts from the processor's live playing flag.
    play.setToggleState (proc.live().playing.load(), juce::dontSendNotification);
    play.onClick = [this] { playCommand(); };

    // 7 lane volumes, 2 amounts, 5 LED chips and 1 DRAG ALL make 15 entries. The order of the
    // push_backs below defines each index.
    knobs.reserve (15);
    for (int lane = 0; lane < 7; ++lane)
    {
        auto knob = std::make_unique<BigKnob>();
        const juce::String label = kVolLabels[(size_t) lane];
        knob->label = label;
        // The lane colour is stored as a 64-bit ARGB number, because a component property holds
        // plain values rather than a Colour.
        knob->getProperties().set ("colARGB", (juce::int64) kLaneColours[(size_t) lane]);
        auto& volume = *params.volume[(size_t) lane];
        wireKnob (*knob, volume);
        // Holds the volume parameter by reference for the text shown while the knob is held.
        knob->valueToText = [&volume] (float v) { return volumeText (&volume, v); };
        addControl (*knob, label + " lane volume (double-click resets)");
        knobs.push_back (std::move (knob));
    }
    const auto amountKnob = [this] (juce::RangedAudioParameter& param, const juce::String& tooltip) {
        auto knob = std::make_unique<BigKnob>();
        wireKnob (*knob, param);
        // Shown as a percentage: v = 0.375 gives "38%".
        knob->valueToText = [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; };
        addControl (*knob, tooltip);
        knobs.push_back (std::move (knob));
    };
    amountKnob (*params.sparkleMix, tip ("SPARKLE amount", "how much air the exciter adds"));
    amountKnob (*params.rawMix, tip ("RAW amount", "how much vinyl character blends in"));
    // Each LED parameter is paired with the label and tips at the same index.
    const std::array<juce::AudioParameterBool*, kLedLabels.size()> ledParams { params.dc, params.mono, params.deres,
                                                                              params.phase, params.autoMix };
    for (size_t i = 0; i < ledParams.size(); ++i)
    {
        auto chip = std::make_unique<LedChip> (proc, ledParams[i], kLedLabels[i], toaster());
        addControl (*chip, tip (kLedTips[i], kLedTipBody[i]));
        knobs.push_back (std::move (chip));
    }
    auto dragAll = std::make_unique<DragAllChip> (proc, toaster());
    addControl (*dragAll, tip ("DRAG ALL", "drag every lane into your DAW as audio (click: reveal the wavs)"));
    knobs.push_back (std::move (dragAll));

    // 3. The seven lane rows.
    for (int lane = 0; lane < 7; ++lane)
    {
        // Each row receives its lane index (0 to 6) and the toast callback; the editor owns the
        // rows through lanes.
        lanes.push_back (std::make_unique<LaneRow> (proc, lane, toaster()));
        addAndMakeVisible (*lanes.back());
    }

    // 4. GENERATE, Grubhole, the selectors, LOAD PACK, TRIM and REPORT.
    auto& generate = makePill (generateBtn, "GENERATE", accent, ink, 12.0f, tip ("Poke the grub ", "generate a groove"));
    generate.getProperties().set ("grubZone", true);
    generate.onClick = [this] { generateCommand(); };

    makePill (grubholeBtn, "UNDO", lime, ink, 11.5f, tip ("Grubhole ", "undo generate")).onClick = [this] { grubholeCommand(); };
    // The pill starts dimmed to 0.4 opacity when the processor's status says there is nothing to
    // undo the generate with.
    grubholeBtn->setAlpha (proc.status().canGrubhole ? 1.0f : 0.4f);

    const auto makeSelector = [this] (std::unique_ptr<BarsSelector>& sel, const char* const* labels,
                                      juce::AudioParameterChoice& param, const juce::String& tooltip) {
        sel = std::make_unique<BarsSelector>();
        sel->labels = labels;
        // The selection is clamped to 0..3, the four labels a selector has.
        sel->selected = juce::jlimit (0, 3, param.getIndex());
        addControl (*sel, tooltip);
    };
    makeSelector (barsSel, kBarsLabels, *params.bars, tip ("BARS", "phrase length: the groove repeats every 1 / 2 / 4 / 8 bars"));
    barsSel->setTitle ("BARS");
    barsSel->onChange = [this] (int i) {
        choiceCommand (*proc.params().bars, i);
        // The index is clamped before the label lookup, so an index outside 0..3 still picks one
        // of the four labels.
        toastMsg (juce::String ("Bars: ") + kBarsLabels[juce::jlimit (0, 3, i)]);
    };

    makePill (loadBtn, "LOAD PACK", accent, ink, 13.0f, tip ("Load a pack of loops ", "sorted onto the lanes by name + audio content"))
        .onClick = [this] { packMenu(); };

    makeSelector (lenSel, kLenLabels, *params.lenmode, tip ("LENGTH", "gate each hit shorter: OFF / SHORT / MEDIUM / LONG"));
    lenSel->setTitle ("TRANSIENTS");
    lenSel->onChange = [this] (int i) {
        choiceCommand (*proc.params().lenmode, i);
        toastMsg (juce::String ("Transients: ") + kLenNames[(size_t) juce::jlimit (0, 3, i)]);
    };

    trimKnob = std::make_unique<BigKnob>();
    trimKnob->fixedSize = 34.0f;
    wireKnob (*trimKnob, *params.lentrim);
    trimKnob->valueToText = [] (float v) {
        // Maps 0..1 onto -100..100 around the middle: v = 0.5 gives "TRIM 0", 0.25 gives "tighter
        // 50" and 1.0 gives "looser 100".
        const int offset = juce::roundToInt ((v - 0.5f) * 200.0f);
        return offset == 0 ? juce::String ("TRIM 0") : (offset < 0 ? "tighter " : "looser ") + juce::String (std::abs (offset));
    };
    addControl (*trimKnob, tip ("TRIM", "fine-tune the LENGTH gate, tighter left / looser right"));

    scenePads = std::make_unique<ScenePads> (proc, toaster());
    addAndMakeVisible (*scenePads);

    makePill (reportBtn, "REPORT", cream, ink, 11.5f, tip ("Report a bug", "drafts an email to GRUBWORKS support")).onClick =
        [this] { reportCommand(); };

    // 5.-7. The toast, the page, the poll.
    addChildComponent (valueBubble);
    // The bubble and the toast are added last and start hidden; because they were added last, they
    // sit above every other control.
    addChildComponent (toast);
    // Brings the FX pill and the lane rows in line with page 0, the groove view.
    applyPage();
    // Records the current play generation so that later values can be compared against it.
    lastPlayGeneration = proc.live().playGeneration.load();
    // 33 ms is about 30 polls per second.
    startTimer (33);

    // 8.-10. Resizable by the host and by the corner, always back to the design canvas. The
    // limits first squeeze the still empty window to their minimum: that is not a zoom.
    // The corner is the window's own (ZoomCorner): it zooms from screen distances, where a
    // plain resizer would measure in the canvas it is zooming.
    applyingScale = true;
    setResizable (true, false);
    // From half to double the canvas: 505 by 406 up to 2020 by 1624.
    setResizeLimits (designWidth / 2, designHeight / 2, designWidth * 2, designHeight * 2);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    zoomCorner = std::make_unique<ZoomCorner>();
    zoomCorner->currentZoom = [this] { return uiScale; };
    // The window's width on screen for a zoom of 1: the canvas width times the host scale.
    zoomCorner->screenWidthPerZoom = [this] { return (float) designWidth * hostScale; };
    zoomCorner->onZoom = [this] (float zoom)
    {
        // Marked as the user's zoom before it is applied.
        userZoomed = true;
        applyScale (zoom);
    };
    zoomCorner->onReset = [this]
    {
        userZoomed = false;
        // A double-click returns to the zoom that fits the primary display at the current host
        // scale.
        applyScale (fittedScale (primaryUserArea(), hostScale));
        toastMsg ("ZOOM RESET");
    };
    zoomCorner->setTooltip ("Drag to zoom the window (double-click: fit the screen)");
    addAndMakeVisible (*zoomCorner);
    setSize (designWidth, designHeight);
    applyingScale = false;

    // 11. The first zoom fits the primary display's user area.
    const float fitted = fittedScale (primaryUserArea());
    // fittedScale never exceeds 1, so this only shrinks the window, on a display too small for the
    // canvas. The 0.999 margin stops float noise from triggering a shrink to nearly the same size.
    if (fitted < 0.999f)
    {
        uiScale = fitted;
        applyTransform();
        limitZoomedSize();
    }
}

TapegrubEditor::~TapegrubEditor()
{
    // The timer stops first so no poll runs during teardown, and open menus are closed so none
    // outlives the window.
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();
    // The chooser, the report overlay, the lane rows and the knobs are deleted while the
    // look-and-feel is still attached; it is detached only afterwards.
    fileChooser.reset();
    reportOverlay.reset();
    lanes.clear();
    knobs.clear();
    setLookAndFeel (nullptr);
}

void TapegrubEditor::applyPage()
{
    // Page 2 is the FX page; any other value shows the groove view.
    const bool fxPage = page == 2;
    fxBtn->setToggleState (fxPage, juce::dontSendNotification);
    for (auto& row : lanes)
        row->setFxOpen (fxPage);
    repaint();
}

void TapegrubEditor::timerCallback()
{
    pollStatus();
}
