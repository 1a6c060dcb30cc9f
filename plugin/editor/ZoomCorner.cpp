/*
 * Turns a corner drag into zoom through callbacks set by the owner: mouseDown records the start
 * zoom and screen position, and each mouseDrag reports zoomFor's result through onZoom.
 */
#include "ZoomCorner.h"

#include "TapegrubEditor.h"

float ZoomCorner::zoomFor (float startZoom, juce::Point<float> delta, float widthPerZoom, float aspect) noexcept
{
    if (widthPerZoom <= 0.0f)
        return startZoom;
    // The larger move wins, y scaled by aspect: delta (30, 10), aspect 1.5 and widthPerZoom 600
    // give grow 30 and a zoom 0.05 higher.
    const float grow = std::abs (delta.x) >= std::abs (delta.y * aspect) ? delta.x : delta.y * aspect;
    return startZoom + grow / widthPerZoom;
}

void ZoomCorner::paint (juce::Graphics& g)
{
    getLookAndFeel().drawCornerResizer (g, getWidth(), getHeight(), isMouseOverOrDragging(), isMouseButtonDown());
}

void ZoomCorner::mouseDown (const juce::MouseEvent& e)
{
    // The screen position, unlike the canvas's, does not move as the canvas zooms.
    dragStart = e.getScreenPosition().toFloat();
    zoomAtStart = currentZoom != nullptr ? currentZoom() : 1.0f;
}

void ZoomCorner::mouseDrag (const juce::MouseEvent& e)
{
    if (onZoom == nullptr || screenWidthPerZoom == nullptr)
        return;
    const auto delta = e.getScreenPosition().toFloat() - dragStart;
    onZoom (zoomFor (zoomAtStart, delta, screenWidthPerZoom(),
                     (float) TapegrubEditor::designWidth / (float) TapegrubEditor::designHeight));
}

void ZoomCorner::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onReset != nullptr)
        onReset();
}
