#include "TapegrubEditor.h"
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
juce::Font embeddedFont (const char* resource)
{
    int size = 0;
    const char* data = TapegrubFonts::getNamedResource (resource, size);
    auto typeface = data != nullptr ? juce::Typeface::createSystemTypefaceFor (data, (size_t) size) : nullptr;
    return (typeface != nullptr ? juce::Font (typeface) : juce::Font()).withHeight (16.0f);
}

bool switchOn (const juce::RangedAudioParameter* p)
{
    return p != nullptr && p->getValue() >= 0.5f;
}

// A choice parameter's index (its plain value rounded); 0 when it is missing.
int choiceIndex (const juce::RangedAudioParameter* p)
{
    return p != nullptr ? juce::roundToInt (p->convertFrom0to1 (p->getValue())) : 0;
}
} // namespace

juce::Font TapegrubEditor::titan()
{
    static const juce::Font font = embeddedFont ("TitanOneRegular_ttf");
    return font;
}

juce::Font TapegrubEditor::nunito()
{
    static const juce::Font font = embeddedFont ("NunitoExtraBold_ttf");
    return font;
}

void TapegrubEditor::toggleParam (TapegrubProcessor& processor, const juce::String& id)
{
    auto* param = processor.parameter (id);
    if (param == nullptr)
        return;
    processor.pushUndo();
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->getValue() >= 0.5f ? 0.0f : 1.0f);
    param->endChangeGesture();
}

juce::String TapegrubEditor::volumeText (const juce::RangedAudioParameter* volume, float v)
{
    if (volume == nullptr)
        return {};
    const float gain = volume->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
    if (gain < 0.001f)
        return "-inf dB";
    const double db = 20.0 * std::log10 ((double) gain);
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
    return index < knobs.size() ? dynamic_cast<BigKnob*> (knobs[index].get()) : nullptr;
}

void TapegrubEditor::addControl (juce::Component& c, const juce::String& tooltip)
{
    c.setWantsKeyboardFocus (false);
    c.setMouseClickGrabsKeyboardFocus (false);
    if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
        client->setTooltip (tooltip);
    addAndMakeVisible (c);
}

PillButton& TapegrubEditor::makePill (std::unique_ptr<PillButton>& slot, const juce::String& text, juce::Colour fill,
                                      juce::Colour textColour, float fontHeight, const juce::String& tooltip)
{
    slot = std::make_unique<PillButton> (text, fill);
    slot->textColour = textColour;
    slot->fontHeight = fontHeight;
    addControl (*slot, tooltip);
    return *slot;
}

void TapegrubEditor::wireKnob (BigKnob& knob, const juce::String& paramId)
{
    if (auto* p = proc.parameter (paramId))
    {
        knob.value = knob.dragStartValue = p->getValue();
        knob.defaultValue = p->getDefaultValue();
    }
    knob.onDragStart = [this, paramId] {
        proc.pushUndo();
        if (auto* p = proc.parameter (paramId))
            p->beginChangeGesture();
    };
    knob.onChange = [this, paramId] (float v) {
        if (auto* p = proc.parameter (paramId))
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, v));
    };
    knob.onDragEnd = [this, paramId] {
        if (auto* p = proc.parameter (paramId))
            p->endChangeGesture();
    };
}

TapegrubEditor::TapegrubEditor (TapegrubProcessor& p)
    : juce::AudioProcessorEditor (p), proc (p)
{
    using namespace tgui;

    // 1. The toast stays on top of everything; the look-and-feel reaches every child.
    setLookAndFeel (tgLnF());
    setWantsKeyboardFocus (false);

    // 2. The header, the toolbar and the mixer, in the order they stack.
    auto& key = makePill (keyBtn, "OFF", cream, ink, 13.0f, tip ("Key correction ", "retune tonal loops into the chosen key"));
    key.getProperties().set ("onTang", true);
    key.getProperties().set ("hdrBtn", true);
    key.setToggleState (switchOn (proc.parameter ("keyon")), juce::dontSendNotification);
    key.setButtonText (key.getToggleState() ? "ON" : "OFF");
    key.onClick = [this] { keyCommand(); };

    const auto makeBox = [this] (std::unique_ptr<juce::ComboBox>& box, const juce::StringArray& items, const char* paramId,
                                 const juce::String& tooltip) {
        box = std::make_unique<juce::ComboBox>();
        box->addItemList (items, 1);
        box->setSelectedItemIndex (choiceIndex (proc.parameter (paramId)), juce::dontSendNotification);
        box->onChange = [this, b = box.get(), paramId] {
            choiceCommand (paramId, b->getSelectedItemIndex());
            toastMsg ((juce::String (paramId) == "root" ? "Root: " : "Scale: ") + b->getText());
        };
        addControl (*box, tooltip);
    };
    makeBox (rootBox, { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, "root",
             tip ("ROOT", "the note KEY retunes tonal loops to"));
    makeBox (scaleBox, { "Major", "Minor" }, "scale", tip ("SCALE", "major or minor, for KEY's retuning"));

    const auto makeSwitch = [this] (std::unique_ptr<PillButton>& slot, const char* paramId, const char* name,
                                    const juce::String& tooltip) {
        auto& pill = makePill (slot, "OFF", cream, ink, 13.0f, tooltip);
        pill.getProperties().set ("onTang", true);
        pill.getProperties().set ("hdrBtn", true);
        pill.setToggleState (switchOn (proc.parameter (paramId)), juce::dontSendNotification);
        pill.setButtonText (pill.getToggleState() ? "ON" : "OFF");
        pill.onClick = [this, &pill, paramId, name] { switchCommand (pill, paramId, name); };
    };
    makeSwitch (sparkleBtn, "sparkle", "SPARKLE", tip ("High-frequency exciter / air on the master"));
    makeSwitch (rawBtn, "raw", "RAW", tip ("Vintage vinyl character ", "saturation + wow, clarity kept"));

    auto& fx = makePill (fxBtn, "FX", panelDk, cream, 12.5f, tip ("Per-lane FX ", "every lane row becomes its own FX rack"));
    fx.getProperties().set ("onLime", true);
    fx.onClick = [this] { fxCommand(); };

    makePill (undoBtn, "UNDO", cream, ink, 10.0f, tip ("Undo the last step", "any step, 64 deep")).onClick = [this] {
        if (! proc.undoStep())
            return toastMsg ("Nothing to undo");
        toastMsg ("Undone");
        repaint();
    };
    makePill (redoBtn, "REDO", cream, ink, 10.0f, tip ("Redo the step you just undid")).onClick = [this] {
        if (! proc.redoStep())
            return toastMsg ("Nothing to redo");
        toastMsg ("Redone");
        repaint();
    };

    knobs.reserve (15);
    for (int lane = 0; lane < 7; ++lane)
    {
        auto knob = std::make_unique<BigKnob>();
        const juce::String label = kVolLabels[(size_t) lane];
        knob->label = label;
        knob->getProperties().set ("colARGB", (juce::int64) kLaneColours[(size_t) lane]);
        wireKnob (*knob, TapegrubProcessor::volId (lane));
        knob->valueToText = [this, lane] (float v) { return volumeText (proc.parameter (TapegrubProcessor::volId (lane)), v); };
        addControl (*knob, label + " lane volume (double-click resets)");
        knobs.push_back (std::move (knob));
    }
    const auto amountKnob = [this] (const char* paramId, const juce::String& tooltip) {
        auto knob = std::make_unique<BigKnob>();
        wireKnob (*knob, paramId);
        addControl (*knob, tooltip);
        knobs.push_back (std::move (knob));
    };
    amountKnob ("sparklemix", tip ("SPARKLE amount", "how much air the exciter adds"));
    amountKnob ("rawmix", tip ("RAW amount", "how much vinyl character blends in"));
    for (size_t i = 0; i < kLedIds.size(); ++i)
    {
        auto chip = std::make_unique<LedChip> (*this, kLedIds[i], kLedLabels[i]);
        addControl (*chip, tip (kLedTips[i], kLedTipBody[i]));
        knobs.push_back (std::move (chip));
    }
    auto dragAll = std::make_unique<DragAllChip> (*this);
    addControl (*dragAll, tip ("DRAG ALL", "drag every lane into your DAW as audio (click: reveal the wavs)"));
    knobs.push_back (std::move (dragAll));

    // 3. The seven lane rows.
    for (int lane = 0; lane < 7; ++lane)
    {
        lanes.push_back (std::make_unique<LaneRow> (*this, lane));
        addAndMakeVisible (*lanes.back());
    }

    // 4. GENERATE, Grubhole, the selectors, LOAD PACK, TRIM and REPORT.
    auto& generate = makePill (generateBtn, "GENERATE", accent, ink, 12.0f, tip ("Poke the grub ", "generate a groove"));
    generate.getProperties().set ("grubZone", true);
    generate.onClick = [this] { generateCommand(); };

    makePill (grubholeBtn, "UNDO", lime, ink, 11.5f, tip ("Grubhole ", "undo generate")).onClick = [this] { grubholeCommand(); };
    grubholeBtn->setAlpha (proc.status().canGrubhole ? 1.0f : 0.4f);

    const auto makeSelector = [this] (std::unique_ptr<BarsSelector>& sel, const char* const* labels, const char* paramId,
                                      const juce::String& tooltip) {
        sel = std::make_unique<BarsSelector>();
        sel->labels = labels;
        sel->selected = juce::jlimit (0, 3, choiceIndex (proc.parameter (paramId)));
        sel->onChange = [this, paramId] (int i) { choiceCommand (paramId, i); };
        addControl (*sel, tooltip);
    };
    makeSelector (barsSel, kBarsLabels, "bars", tip ("BARS", "phrase length: the groove repeats every 1 / 2 / 4 / 8 bars"));
    barsSel->onChange = [this] (int i) {
        choiceCommand ("bars", i);
        toastMsg (juce::String ("Bars: ") + kBarsLabels[juce::jlimit (0, 3, i)]);
    };

    makePill (loadBtn, "LOAD PACK", accent, ink, 13.0f, tip ("Load a pack of loops ", "sorted onto the lanes by name + audio content"))
        .onClick = [this] { packMenu(); };

    makeSelector (lenSel, kLenLabels, "lenmode", tip ("LENGTH", "gate each hit shorter: OFF / SHORT / MEDIUM / LONG"));
    lenSel->onChange = [this] (int i) {
        choiceCommand ("lenmode", i);
        toastMsg (juce::String ("Transients: ") + kLenNames[(size_t) juce::jlimit (0, 3, i)]);
    };

    trimKnob = std::make_unique<BigKnob>();
    trimKnob->fixedSize = 34.0f;
    wireKnob (*trimKnob, "lentrim");
    addControl (*trimKnob, tip ("TRIM", "fine-tune the LENGTH gate, tighter left / looser right"));

    makePill (reportBtn, "REPORT", cream, ink, 11.5f, tip ("Report a bug", "drafts an email to GRUBWORKS support")).onClick =
        [this] { reportCommand(); };

    // 5.-7. The toast, the page, the poll.
    addChildComponent (toast);
    applyPage();
    lastPlayGeneration = proc.live().playGeneration.load();
    startTimer (33);

    // 8.-10. Resizable by the host and by the corner, always back to the design canvas. The
    // limits first squeeze the still empty window to their minimum: that is not a zoom.
    applyingScale = true;
    setResizable (true, true);
    setResizeLimits (designWidth / 2, designHeight / 2, designWidth * 2, designHeight * 2);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    for (auto* child : getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            resizeCorner = child;
    if (resizeCorner != nullptr)
        resizeCorner->addMouseListener (this, false);
    setSize (designWidth, designHeight);
    applyingScale = false;

    // 11. The first zoom fits the primary display's user area.
    const float fitted = fittedScale (primaryUserArea());
    if (fitted < 0.999f)
    {
        uiScale = fitted;
        setScaleFactor (uiScale);
        limitZoomedSize();
    }
}

TapegrubEditor::~TapegrubEditor()
{
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();
    fileChooser.reset();
    if (resizeCorner != nullptr)
        resizeCorner->removeMouseListener (this);
    reportOverlay.reset();
    lanes.clear();
    knobs.clear();
    setLookAndFeel (nullptr);
}

void TapegrubEditor::applyPage()
{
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
