// The status poll: every 33 ms the editor reads the processor and its parameters and brings each
// control up to date, repainting only what changed. It never subscribes to anything.
#include "EditorTexts.h"
#include "LaneRow.h"
#include "LedChip.h"
#include "TapegrubEditor.h"
#include "processor/TapegrubProcessor.h"

namespace
{
// Sets a knob from a parameter's normalised value when it moved by more than threshold.
void follow (BigKnob* knob, float value, float threshold)
{
    if (knob != nullptr && std::abs (knob->value - value) > threshold)
    {
        knob->value = value;
        knob->repaint();
    }
}

void followSwitch (PillButton& pill, const juce::AudioParameterBool& p)
{
    const bool on = p.get();
    pill.setToggleState (on, juce::dontSendNotification);
    const juce::String text = on ? "ON" : "OFF";
    if (pill.getButtonText() != text)
        pill.setButtonText (text); // repaints
}

void followDimming (juce::Component& c, bool active)
{
    const float alpha = active ? 1.0f : 0.4f;
    if (c.getAlpha() != alpha)
        c.setAlpha (alpha);
}
} // namespace

void TapegrubEditor::pollStatus()
{
    // 1. The disclaimer after a pack load runs out.
    if (disclaimerUntilMs != 0 && juce::Time::currentTimeMillis() >= disclaimerUntilMs)
    {
        disclaimerUntilMs = 0;
        repaint();
    }

    // 2. The lane under the mouse (its loop name goes in the hint line).
    const auto mouse = getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()).roundToInt();
    int hovered = -1;
    for (size_t i = 0; i < lanes.size() && hovered < 0; ++i)
        if (lanes[i]->getBounds().contains (mouse))
            hovered = (int) i;
    if (hovered != hoverLane)
    {
        hoverLane = hovered;
        repaint();
    }

    // 3. Volume and amount knobs follow host automation, undo and restores.
    const auto& params = proc.params();
    for (size_t i = 0; i < 9; ++i)
    {
        const juce::AudioProcessorParameter* p = i < 7 ? params.volume[i] : (i == 7 ? params.sparkleMix : params.rawMix);
        follow (knobAt (i), p->getValue(), 0.0001f);
    }

    // 4. The three switches.
    followSwitch (*keyBtn, *params.keyOn);
    followSwitch (*sparkleBtn, *params.sparkle);
    followSwitch (*rawBtn, *params.raw);

    // 5. The master chips paint from their parameters; "shownOn" remembers what they showed.
    if (knobs.size() == 15)
        for (size_t i = 9; i < 14; ++i)
        {
            auto& chip = *knobs[i];
            const auto* led = dynamic_cast<const LedChip*> (&chip);
            const bool on = led != nullptr && led->isOn();
            if ((bool) chip.getProperties().getWithDefault ("shownOn", false) != on)
            {
                chip.getProperties().set ("shownOn", on);
                chip.repaint();
            }
        }

    // 6. ROOT and SCALE.
    const auto followBox = [] (juce::ComboBox& box, const juce::AudioParameterChoice& p) {
        if (p.getIndex() != box.getSelectedItemIndex())
            box.setSelectedItemIndex (p.getIndex(), juce::dontSendNotification);
    };
    followBox (*rootBox, *params.root);
    followBox (*scaleBox, *params.scale);

    // 7. BARS and LENGTH.
    const auto followSelector = [] (BarsSelector& sel, const juce::AudioParameterChoice& p) {
        if (p.getIndex() != sel.selected)
        {
            sel.selected = p.getIndex();
            sel.repaint();
        }
    };
    followSelector (*barsSel, *params.bars);
    followSelector (*lenSel, *params.lenmode);

    // 8. TRIM.
    follow (trimKnob.get(), static_cast<const juce::AudioProcessorParameter*> (params.lentrim)->getValue(), 0.0005f);

    // 9. Grubhole, UNDO and REDO dim while there is nothing to step back or forward to.
    const auto status = proc.status();
    followDimming (*grubholeBtn, status.canGrubhole);
    followDimming (*undoBtn, status.canUndo);
    followDimming (*redoBtn, status.canRedo);
    // 10. The scene pills: empty, stored, playing.
    if (scenePads != nullptr)
        scenePads->refresh (status);
    // A restored session whose pack is gone: said once, and the hint line keeps saying it.
    if (status.missingPack != shownMissingPack)
    {
        shownMissingPack = status.missingPack;
        if (shownMissingPack.isNotEmpty())
            toastMsg (tgui::dash ("Pack not found", juce::File (shownMissingPack).getFileName()));
        repaint();
    }
    // PLAY is lit while the groove plays, by the switch or the host's transport.
    if (playBtn->getToggleState() != status.playing)
        playBtn->setToggleState (status.playing, juce::dontSendNotification);

    // 10. LOAD PACK pulses until a pack is loaded (one cycle in about 3.8 s).
    if (! status.packLoaded)
    {
        loadPulsePhase += 0.055f;
        if (loadPulsePhase > juce::MathConstants<float>::twoPi)
            loadPulsePhase -= juce::MathConstants<float>::twoPi;
        loadBtn->glow = std::sin (loadPulsePhase) * 0.5f + 0.5f;
        loadBtn->repaint();
    }
    else if (loadBtn->glow != 0.0f)
    {
        loadBtn->glow = 0.0f;
        loadPulsePhase = 0.0f;
        loadBtn->repaint();
    }

    // 11. A lane's play view was rebuilt or shifted.
    const int generation = proc.live().playGeneration.load();
    if (generation != lastPlayGeneration)
    {
        lastPlayGeneration = generation;
        repaint();
    }

    // 12. The loading animation, over the lanes panel only.
    if (loading)
    {
        loadAnimPhase += 1.0f / 30.0f;
        repaint (computeRects (getLocalBounds()).lanesPanel.getIntersection (getLocalBounds()));
    }
}
