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

void followSwitch (PillButton& pill, const juce::RangedAudioParameter* p)
{
    const bool on = p != nullptr && p->getValue() >= 0.5f;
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
    for (size_t i = 0; i < 9; ++i)
    {
        const juce::String id = i < 7 ? TapegrubProcessor::volId ((int) i) : juce::String (i == 7 ? "sparklemix" : "rawmix");
        if (auto* p = proc.parameter (id))
            follow (knobAt (i), p->getValue(), 0.0001f);
    }

    // 4. The three switches.
    followSwitch (*keyBtn, proc.parameter ("keyon"));
    followSwitch (*sparkleBtn, proc.parameter ("sparkle"));
    followSwitch (*rawBtn, proc.parameter ("raw"));

    // 5. The master chips paint from their parameters; "shownOn" remembers what they showed.
    if (knobs.size() == 15)
        for (size_t i = 9; i < 14; ++i)
        {
            auto& chip = *knobs[i];
            const auto* p = proc.parameter (tgui::kLedIds[i - 9]);
            const bool on = p != nullptr && p->getValue() >= 0.5f;
            if ((bool) chip.getProperties().getWithDefault ("shownOn", false) != on)
            {
                chip.getProperties().set ("shownOn", on);
                chip.repaint();
            }
        }

    // 6. ROOT and SCALE.
    const auto followBox = [this] (juce::ComboBox& box, const char* id) {
        if (auto* p = proc.parameter (id))
        {
            const int index = juce::roundToInt (p->convertFrom0to1 (p->getValue()));
            if (index != box.getSelectedItemIndex())
                box.setSelectedItemIndex (index, juce::dontSendNotification);
        }
    };
    followBox (*rootBox, "root");
    followBox (*scaleBox, "scale");

    // 7. BARS and LENGTH.
    const auto followSelector = [this] (BarsSelector& sel, const char* id) {
        const auto* p = proc.parameter (id);
        const int index = p != nullptr ? juce::roundToInt (p->convertFrom0to1 (p->getValue())) : 0;
        if (index != sel.selected)
        {
            sel.selected = index;
            sel.repaint();
        }
    };
    followSelector (*barsSel, "bars");
    followSelector (*lenSel, "lenmode");

    // 8. TRIM.
    const auto* trim = proc.parameter ("lentrim");
    follow (trimKnob.get(), trim != nullptr ? trim->getValue() : 0.5f, 0.0005f);

    // 9. Grubhole, UNDO and REDO dim while there is nothing to step back or forward to.
    const auto status = proc.status();
    followDimming (*grubholeBtn, status.canGrubhole);
    followDimming (*undoBtn, status.canUndo);
    followDimming (*redoBtn, status.canRedo);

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
