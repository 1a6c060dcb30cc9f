#pragma once
// A lane row on a prepared processor with its editor, lanes filled with generated loops, and
// presses on the row's controls.
#include "ControlFixtures.h"
#include "editor/LaneRow.h"
#include <map>
#include "editor/EditorProbe.h"
#include "processor/TapegrubProcessor.h"
#include "support/ProcessorRig.h"

namespace tgtest
{
// Short loops keep the lane rebuilds cheap: 120 BPM at 8 kHz is 16000 samples a bar.
constexpr double kRowRate = 8000.0;
constexpr int kRowSamplesPerBar = 16000;

// A lane with one candidate per name, `bars` bars long, the first playing. Candidates differ
// in pitch; sample(k, i) overrides the audio of candidate k.
inline void loadLane (TapegrubProcessor& p, int lane, int bars, const juce::StringArray& names = { "Loop A" })
{
    setCandidates (p, lane, names, bars, [bars] (int k)
    {
        return makeBuffer (bars * kRowSamplesPerBar, [k] (int, int i) { return 0.4 * std::sin (i * (0.06 + 0.01 * k)); });
    }, kRowRate, 120.0);
}

inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Counts the change gestures the host is told about, per parameter index.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begun[index]; }
    int total() const
    {
        int n = 0;
        for (const auto& entry : begun)
            n += entry.second;
        return n;
    }
    std::map<int, int> begun;
};

struct RowRig
{
    explicit RowRig (int lane = tg::kick, int width = 906) : editor (rig.processor), row (rig.processor, lane, editor.toaster())
    {
        row.setSize (width, 37);
    }

    Rig rig { 44100.0 }; // first: the editor and the row reach into it
    TapegrubEditor editor;
    LaneRow row;

    TapegrubProcessor& proc() { return rig.processor; }
    size_t undoDepth() { return probe (rig.processor).history().undoDepth(); }
    LaneStatus lane() { return rig.processor.laneStatus (row.laneIndex()); }

    // A press and release without movement at the centre of area; the toast it left ("" for
    // none).
    juce::String click (juce::Rectangle<int> area) { return click (area.getCentre().toFloat()); }
    juce::String click (juce::Point<float> at)
    {
        clearToast();
        row.mouseDown (mouseEvent (row, at, at));
        row.mouseUp (mouseEvent (row, at, at));
        return lastToast();
    }

    // The toast on screen ("" for none), and no toast.
    juce::String lastToast()
    {
        auto& toast = EditorProbe (editor).toast();
        return toast.isVisible() ? toast.title : juce::String();
    }
    void clearToast() { EditorProbe (editor).toast().setVisible (false); }

    // The centre of bar `bar` of the waveform when the lane is `bars` bars long.
    juce::Point<float> barCentre (int bar, int bars) const
    {
        const auto w = row.areas().wave.toFloat();
        return { w.getX() + ((float) bar + 0.5f) * w.getWidth() / (float) bars, w.getCentreY() };
    }
};
} // namespace tgtest
