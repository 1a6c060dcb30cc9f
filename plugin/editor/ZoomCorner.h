#pragma once
// The window's resize corner, which zooms the whole design canvas. A drag is measured on the
// screen from where it began, not in the canvas it is zooming: one gesture reaches any zoom in
// 0.5..2, smoothly, whatever zoom it starts from. A double-click asks for the fitted zoom.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZoomCorner : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The zoom in force (read when a drag begins), and how wide one unit of zoom is on the
    // screen (the canvas's width times any scale the host applies on top).
    std::function<float()> currentZoom;
    std::function<float()> screenWidthPerZoom;
    // A new zoom during a drag (unclamped: the window clamps it), and the double-click.
    std::function<void (float)> onZoom;
    std::function<void()> onReset;

    // The zoom a drag from startZoom gives after the pointer moved by delta screen pixels:
    // the wider of its two directions (the canvas keeps its aspect), per zoom unit's width.
    static float zoomFor (float startZoom, juce::Point<float> delta, float widthPerZoom, float aspect) noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    juce::Point<float> dragStart; // screen
    float zoomAtStart = 1.0f;
};
