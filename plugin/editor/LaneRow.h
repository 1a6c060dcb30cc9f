#pragma once
// One lane's strip in the editor: name plate, MUTE and SOLO, the DRAG handle, the beat-shift
// buttons, the waveform with its crop window, bar numbers and playhead, HOLD, CROP and the
// re-roll die; on the FX page the waveform is covered by the lane's seven effect dials.
//
// A thin view and controller on the message thread: every change goes to the processor or the
// parameter tree, every confirmation is a toast (a callback the editor hands in). It polls the
// processor on its own 33 ms timer and keeps no lane data but the cached waveform path.
#include "FxDial.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <vector>

class TapegrubProcessor;
struct LaneStatus;
struct LoopEntry;

class LaneRow : public juce::Component, public juce::TooltipClient, public juce::Timer
{
public:
    // The editor builds seven, adds them as visible children and keeps them as long as itself;
    // toast shows what a click did.
    using Toast = std::function<void (const juce::String&)>;
    LaneRow (TapegrubProcessor& processor, int lane, Toast toast);
    ~LaneRow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    // The text for wherever the mouse is now on the desktop.
    juce::String getTooltip() override;
    // The 33 ms poll: waveform, Pitch dial indicator, die spin, dial values, playhead, flags.
    void timerCallback() override;

    // Rebuilds the cached waveform path from what the lane plays (or, cropped, its whole loop).
    void refreshWave();
    // Moves the crop window to the bar under point (row coordinates); ignored outside the
    // waveform, on the FX page, or when the lane is not cropped shorter than its loop.
    void pickCropBar (juce::Point<int> point);

    // The lane's loop menu at its name plate: every candidate in the lane's order, a tick on the
    // one it plays, those other lanes play shown but disabled; a choice is one undo step. The
    // menu goes on the desktop, or into `parent` (the screenshot tool) when given.
    void showLoopMenu (juce::Component* parent = nullptr);
    // That menu's items: ID = candidate index + 1.
    juce::PopupMenu loopMenu() const;
    // A loop menu entry's text: "NAME · 4 bars · 120 · Am" (the key left out when unknown).
    static juce::String loopEntryText (const LoopEntry& entry);

    // The editor's FX page: sets fxOpen and shows or hides the seven dials with it.
    void setFxOpen (bool open);

    // The tooltip for a point in row coordinates; titles end in a space before " — ".
    juce::String tooltipAt (juce::Point<int> point) const;

    // The files a drag from the DRAG handle offers for this move: writes the lane's WAV once
    // the press, begun on DRAG, has moved more than 10 pixels and no drag from this row runs;
    // nothing otherwise. mouseDrag hands a non-empty result to the platform's file drag.
    juce::StringArray filesToDragOut (const juce::MouseEvent& e);


    // An effect dial's value as its text ("+3st", "L40", "LP 2437Hz", "+0%", ...).
    static juce::String fxValueText (int fx, float v);

    // The ten hit rectangles, set by resized.
    struct Areas
    {
        juce::Rectangle<int> name, wave, mute, solo, hold, crop, reroll, drag, shiftEarlier, shiftLater;
    };
    const Areas& areas() const noexcept { return hit; }

    FxDial& dial (int fx) const { return *dials[(size_t) fx]; }
    const juce::Path& wavePath() const noexcept { return waveOutline; }
    int face() const noexcept { return dieFace; }
    int laneIndex() const noexcept { return lane; }

    bool fxOpen = false; // the editor's FX page is showing (see setFxOpen)

private:
    LaneStatus laneNow() const;
    juce::String displayName() const;
    enum class Switch { mute, solo, hold };
    // The lane's switch through the raw-value cache; a missing parameter reads as off.
    bool isOn (Switch which) const;
    juce::AudioParameterBool& switchParam (Switch which) const;
    void toast (const juce::String& text);

    void cycleCrop();
    void reroll();
    void shiftBy (int beats);

    void paintWaveform (juce::Graphics& g, const LaneStatus& s, juce::Colour colour, bool audible);

    int dieFace = 1;                      // 1..6, the face on the re-roll die
    TapegrubProcessor& proc;
    Toast showToast;
    const int lane;
    juce::Path waveOutline;               // relative to the waveform area, built by refreshWave
    int waveVersion = -1;                 // playGeneration the path was built for; -1 rebuilds
    float flash = 0.0f;                   // 1 after a re-roll, decays to 0: the die's spin
    bool cropPickPending = false;         // a press in the waveform armed one undo step
    juce::uint8 lastFlags = 0xFF;         // mute, solo, hold, audible as last painted
    std::vector<std::unique_ptr<FxDial>> dials; // children, in effect order
    // True while an external drag this row started runs; its completion callback owns a copy.
    std::shared_ptr<bool> dragging;
    Areas hit;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneRow)
};
