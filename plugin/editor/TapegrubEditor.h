#pragma once
#include "BarsSelector.h"
#include "BigKnob.h"
#include "GrubToast.h"
#include "PillButton.h"
#include "ScenePads.h"
#include "ValueBubble.h"
#include "ZoomCorner.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class TapegrubProcessor;
class LaneRow;

// Every layout rectangle of the window, in the editor's logical coordinates.
struct EditorRects
{
    juce::Rectangle<int> frame, content, titleZone, headerRow, knobRow;
    juce::Rectangle<int> lanesPanel, toolbar, fxSlot, undoSlot, redoSlot, playSlot, hintSlot;
    juce::Rectangle<int> dcSlot, monoSlot, deresSlot, phaseSlot, mixSlot, truePeakSlot, dragAllSlot;
    juce::Rectangle<int> lanesArea;
    juce::Rectangle<int> mixerPanel, knobArea, generateArea, grubholeSlot;
    juce::Rectangle<int> bottomBar, barsSlot, lenSlot, trimSlot, scenesSlot, reportSlot, loadSlot;
    juce::Rectangle<int> footer;
};

// The plug-in window. It lays out a fixed 1010 by 812 canvas and zooms it as a whole; it talks
// to the processor only through the processor's public API, calling commands on the message
// thread and polling the processor's status every 33 ms (it never listens).
class TapegrubEditor : public juce::AudioProcessorEditor,
                       public juce::FileDragAndDropTarget,
                       private juce::Timer
{
public:
    static constexpr int designWidth = 1010;
    static constexpr int designHeight = 812;

    explicit TapegrubEditor (TapegrubProcessor& processor);
    ~TapegrubEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The host's display scale (HiDPI), which the wrappers hand over right after creating the
    // editor and whenever it changes: it multiplies the user's zoom rather than replacing it.
    void setScaleFactor (float hostScale) override;
    bool keyPressed (const juce::KeyPress&) override { return false; } // keys go on to the host

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The layout of the whole window for the given local bounds (the design canvas).
    static EditorRects computeRects (juce::Rectangle<int> bounds);

    // The zoom that fits the design canvas into a display's user area, at most 1 and at least
    // 0.5; 1 when there is no display.
    // With a host scale, the zoom that fits the canvas at that scale (the window's size on the
    // screen is the canvas times both), never past the host's own scale.
    static float fittedScale (std::optional<juce::Rectangle<int>> userArea, float hostScale = 1.0f);
    static std::optional<juce::Rectangle<int>> primaryUserArea();

    // The two embedded typefaces at height 16, built once; callers copy and set their height.
    static juce::Font titan();  // display font, Titan One
    static juce::Font nunito(); // text font, Nunito ExtraBold

    // A lane volume knob's text while held: the gain of normalised v through the volume
    // parameter's range in dB with one decimal ("+12.0 dB", "-2.5 dB", "-inf dB"); empty
    // without a parameter.
    static juce::String volumeText (const juce::RangedAudioParameter* volume, float v);

    // Toasts: one line for 1900 ms, or the two-line pack toast for 6000 ms.
    void toastMsg (const juce::String& text);
    // toastMsg as a callback, for the controls the editor hands it to.
    std::function<void (const juce::String&)> toaster() { return [this] (const juce::String& t) { toastMsg (t); }; }
    void toastTwoLines (const juce::String& title, const juce::String& sub);

    // Starts a pack load (folder or zip); add blends it into the lanes. Pack chooser: the
    // same, for a file the user picks.
    void loadPackFile (const juce::File& file, bool isFolder, bool add);
    // folder: the chooser picks a folder of loops, else a .zip (native Linux choosers do one or
    // the other).
    void openPackChooser (bool add, bool folder);
    struct PackChooserRequest
    {
        juce::String title, filters;
        int flags = 0;
    };
    static PackChooserRequest packChooserRequest (bool add, bool folder);

    // Closes the bug-report overlay (deletes it); nothing when none is open.
    void closeReport() { reportOverlay.reset(); }

private:
    friend struct EditorProbe; // the tests' and the screenshot tool's access (EditorProbe.h)

    TapegrubProcessor& proc;

    void timerCallback() override;
    void pollStatus();
    void applyPage();
    void applyScale (float newScale);
    // The canvas's transform: the user's zoom times the host's scale.
    void applyTransform();
    // The size limits, 505 to 2020 by 406 to 1624 pixels on the screen, in the zoomed canvas's
    // units (what hosts and the corner size the editor in) for the zoom in force.
    void limitZoomedSize();
    void layoutControls (const EditorRects& r);

    // Construction helpers: each control with its tooltip and no keyboard focus.
    PillButton& makePill (std::unique_ptr<PillButton>& slot, const juce::String& text, juce::Colour fill,
                          juce::Colour textColour, float fontHeight, const juce::String& tip);
    void wireKnob (BigKnob& knob, juce::RangedAudioParameter& param);
    void addControl (juce::Component& c, const juce::String& tip);

    // Commands (message thread).
    void keyCommand();
    void choiceCommand (juce::AudioParameterChoice& param, int index);
    void switchCommand (PillButton& pill, juce::AudioParameterBool& param, const char* name);
    void fxCommand();
    // While a pack loads, the commands that act on the groove it replaces say so and do nothing.
    bool refusedWhileLoading();
    void playCommand();
    void generateCommand();
    void grubholeCommand();
    void packMenu();
    void clearPackCommand(); // the pack menu's "Clear pack"
    void reportCommand();
    void dropOnLane (int lane, const juce::File& file);

    // Painting (EditorPaint.cpp).
    void paintTitle (juce::Graphics& g, juce::Rectangle<int> frame) const;
    void paintCaptions (juce::Graphics& g) const;
    juce::String hintText() const;
    void paintHint (juce::Graphics& g, const EditorRects& r) const;
    void paintTruePeak (juce::Graphics& g, juce::Rectangle<int> slot) const;
    void paintBrand (juce::Graphics& g, juce::Rectangle<int> footer) const;
    void paintLoading (juce::Graphics& g, juce::Rectangle<int> panel) const;

    BigKnob* knobAt (size_t index) const;

    // Message thread only, like everything in the editor.
    GrubToast toast;
    ValueBubble valueBubble;
    juce::TooltipWindow tooltipWindow { this, 400 };
    int page = 0; // 0 groove view, 2 FX racks
    float uiScale = 1.0f;
    int hoverLane = -1;
    juce::int64 disclaimerUntilMs = 0;
    bool applyingScale = false;
    float hostScale = 1.0f;   // the host's display scale, applied on top of uiScale
    bool userZoomed = false;  // the zoom came from the user (corner, host resize), not from fitting
    std::unique_ptr<ZoomCorner> zoomCorner;
    float loadPulsePhase = 0.0f;
    juce::String shownMissingPack; // the missing pack the window has told about
    bool loading = false;
    float loadAnimPhase = 0.0f;
    std::unique_ptr<juce::Component> reportOverlay;
    std::vector<std::unique_ptr<LaneRow>> lanes;
    // 0-6 lane volumes, 7 SPARKLE amount, 8 RAW amount, 9-13 the master chips, 14 DRAG ALL.
    std::vector<std::unique_ptr<juce::Component>> knobs;
    std::unique_ptr<PillButton> generateBtn, grubholeBtn, loadBtn, reportBtn, fxBtn, keyBtn, sparkleBtn, rawBtn,
        undoBtn, redoBtn, playBtn;
    std::unique_ptr<juce::ComboBox> rootBox, scaleBox;
    std::unique_ptr<BarsSelector> barsSel, lenSel;
    std::unique_ptr<BigKnob> trimKnob;
    std::unique_ptr<ScenePads> scenePads;
    std::unique_ptr<juce::FileChooser> fileChooser;
    int lastPlayGeneration = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TapegrubEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapegrubEditor)
};
