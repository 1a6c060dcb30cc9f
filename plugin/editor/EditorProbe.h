#pragma once
// A look inside the editor for the tests and the screenshot tool: the poll stepped by hand,
// the toast, the zoom and the states a picture of the window needs (hover, loading).
#include "LaneRow.h"
#include "TapegrubEditor.h"

struct EditorProbe
{
    explicit EditorProbe (TapegrubEditor& e) : editor (e) {}
    TapegrubEditor& editor;

    // One tick of every poll: the window's and each lane row's.
    void poll()
    {
        editor.pollStatus();
        for (auto& row : editor.lanes)
            row->timerCallback();
    }
    GrubToast& toast() { return editor.toast; }
    float uiScale() const { return editor.uiScale; }
    int page() const { return editor.page; }
    int hoverLane() const { return editor.hoverLane; }
    void setHoverLane (int lane) { editor.hoverLane = lane; }
    void setPage (int page)
    {
        editor.page = page;
        editor.applyPage();
    }
    void setScale (float scale)
    {
        editor.userZoomed = true;
        editor.applyScale (scale);
    }
    bool loading() const { return editor.loading; }
    void setLoading (bool on, float animSeconds)
    {
        editor.loading = on;
        editor.loadAnimPhase = animSeconds;
        for (auto& row : editor.lanes)
            row->setVisible (! on);
    }
    juce::String hintText() const { return editor.hintText(); }
    void setDisclaimerUntil (juce::int64 ms) { editor.disclaimerUntilMs = ms; }
    juce::int64 disclaimerUntil() const { return editor.disclaimerUntilMs; }
    // The pack menu's "Clear pack", without the menu.
    void clearPack() { editor.clearPackCommand(); }
    ZoomCorner* resizeCorner() const { return editor.zoomCorner.get(); }
    float hostScale() const { return editor.hostScale; }
    juce::Component* knob (size_t i) const { return editor.knobs[i].get(); }
    LaneRow& lane (size_t i) const { return *editor.lanes[i]; }
    PillButton& pill (const char* name) const
    {
        const std::pair<const char*, const std::unique_ptr<PillButton>*> pills[] = {
            { "generate", &editor.generateBtn }, { "grubhole", &editor.grubholeBtn }, { "load", &editor.loadBtn },
            { "report", &editor.reportBtn },     { "fx", &editor.fxBtn },             { "key", &editor.keyBtn },
            { "sparkle", &editor.sparkleBtn },   { "raw", &editor.rawBtn },           { "undo", &editor.undoBtn },
            { "redo", &editor.redoBtn },         { "play", &editor.playBtn } };
        for (auto& [n, p] : pills)
            if (juce::String (n) == name)
                return **p;
        jassertfalse;
        return *editor.generateBtn;
    }
    juce::ComboBox& rootBox() const { return *editor.rootBox; }
    juce::ComboBox& scaleBox() const { return *editor.scaleBox; }
    BarsSelector& barsSel() const { return *editor.barsSel; }
    BarsSelector& lenSel() const { return *editor.lenSel; }
    BigKnob& trimKnob() const { return *editor.trimKnob; }
    ScenePads& scenePads() const { return *editor.scenePads; }
    const ValueBubble& valueBubble() const { return editor.valueBubble; }
    juce::Component* reportOverlay() const { return editor.reportOverlay.get(); }
    void openReport() { editor.reportCommand(); }

    // The window as it shows, at its zoom: the editor painted with its children.
    juce::Image snapshot() const
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, editor.uiScale);
    }
};
