// The editor's geometry: the layout of the design canvas, the controls' places in it, and the
// zoom that maps the canvas onto whatever size the host or the user gives the window.
#include "LaneRow.h"
#include "TapegrubEditor.h"

namespace
{
// A control of fixed size centred on a slot of min(width, remaining) pixels from the right.
juce::Rectangle<int> fromRight (juce::Rectangle<int>& row, int width, int height)
{
    // removeFromRight takes at most what is left, so the slot can be narrower than width. The
    // control keeps its full width and moves left by half the shortfall to stay centred: with
    // width 86 and 60 pixels left, it starts 13 pixels left of the slot.
    const auto slot = row.removeFromRight (width);
    // Vertically the control is centred on the row's full height, which this never reduces.
    return { slot.getX() - (width - slot.getWidth()) / 2, row.getY() + (row.getHeight() - height) / 2, width, height };
}
} // namespace

// Carves the areas from the given bounds top to bottom. Each removeFrom call consumes space from a
// working rectangle, so on bounds smaller than the design, the areas carved later come out
// narrower or empty.
EditorRects TapegrubEditor::computeRects (juce::Rectangle<int> bounds)
{
    EditorRects r;
    // The 22-pixel margin is where paint puts the frame's drop shadow and its ink copy, which sits
    // 9 pixels lower.
    r.frame = bounds.reduced (22);
    r.content = r.frame.reduced (18, 14);
    auto content = r.content;

    // The 130-pixel header splits into a 345-pixel title zone on the left and, on the right, a
    // 62-pixel row for the key controls above a 68-pixel knob row.
    auto header = content.removeFromTop (130);
    r.titleZone = header.removeFromLeft (345);
    r.headerRow = header.removeFromTop (62);
    r.knobRow = header;

    content.removeFromTop (6);
    r.lanesPanel = content.removeFromTop (318);
    auto inside = r.lanesPanel.reduced (12, 10);
    // The toolbar fills from both ends. FX, undo, redo and play take the left; DRAG ALL, TRUE-PEAK
    // and the five chips take the right; the hint gets whatever is left between them.
    auto bar = inside.removeFromTop (26);
    r.toolbar = bar;
    r.fxSlot = bar.removeFromLeft (34);
    bar.removeFromLeft (4);
    r.undoSlot = bar.removeFromLeft (44);
    bar.removeFromLeft (4);
    r.redoSlot = bar.removeFromLeft (44);
    bar.removeFromLeft (8);
    r.playSlot = bar.removeFromLeft (50);
    bar.removeFromLeft (4);
    r.dragAllSlot = bar.removeFromRight (74);
    bar.removeFromRight (8);
    r.truePeakSlot = bar.removeFromRight (76);
    bar.removeFromRight (6);
    r.mixSlot = bar.removeFromRight (28);
    bar.removeFromRight (4);
    r.phaseSlot = bar.removeFromRight (42);
    bar.removeFromRight (4);
    r.deresSlot = bar.removeFromRight (46);
    bar.removeFromRight (4);
    r.monoSlot = bar.removeFromRight (38);
    bar.removeFromRight (4);
    r.dcSlot = bar.removeFromRight (26);
    bar.removeFromRight (4);
    r.hintSlot = bar;
    inside.removeFromTop (6);
    r.lanesArea = inside;

    content.removeFromTop (10);
    auto mixer = content.removeFromTop (186);
    // The generate area takes the right 196 pixels of the 186-pixel mixer band, and after a
    // 12-pixel gap the knob panel gets the rest.
    r.generateArea = mixer.removeFromRight (196);
    mixer.removeFromRight (12);
    r.mixerPanel = mixer;
    r.knobArea = mixer.reduced (14, 12);
    // GRUBHOLE is a 48x32 box centred across the generate area, running from 42 to 10 pixels above
    // its bottom, so it lies over the lower part of that area.
    r.grubholeSlot = { r.generateArea.getCentreX() - 24, r.generateArea.getBottom() - 42, 48, 32 };

    content.removeFromTop (10);
    r.bottomBar = content.removeFromTop (56);
    // Controls use the top 44 pixels of the 56-pixel bar, and paint draws the BARS, TRANSIENTS and
    // TRIM captions just below them.
    auto bottom = r.bottomBar.withHeight (juce::jmax (0, r.bottomBar.getHeight() - 12));
    r.barsSlot = bottom.removeFromLeft (140);
    bottom.removeFromLeft (10);
    r.lenSlot = bottom.removeFromLeft (150);
    bottom.removeFromLeft (10);
    r.trimSlot = bottom.removeFromLeft (52);
    r.loadSlot = bottom.removeFromRight (130);
    bottom.removeFromRight (16);
    r.reportSlot = bottom.removeFromRight (96);
    // SCENES is centred in the gap between TRIM and REPORT at 32 pixels high. It is at most 292
    // pixels wide, or 8 pixels less than the gap when the gap is narrower.
    r.scenesSlot = bottom.withSizeKeepingCentre (juce::jmin (bottom.getWidth() - 8, 292), 32);

    r.footer = content.removeFromTop (20);
    return r;
}

// Places the children on the given areas. The knobs are read by index, so the chips, DRAG ALL and
// the mixer dials are placed only when exactly 15 knobs exist.
void TapegrubEditor::layoutControls (const EditorRects& r)
{
    auto header = r.headerRow;
    scaleBox->setBounds (fromRight (header, 86, 38));
    header.removeFromRight (14);
    rootBox->setBounds (fromRight (header, 86, 38));
    header.removeFromRight (14);
    keyBtn->setBounds (fromRight (header, 58, 38));

    auto knobRow = r.knobRow;
    // Each amount knob uses up a 56-pixel slot even when knobAt returns null, so the buttons to
    // its left keep their places.
    const auto amountKnob = [&knobRow] (juce::Component* knob) {
        const auto box = fromRight (knobRow, 56, 48);
        if (knob != nullptr)
            knob->setBounds (box.withSizeKeepingCentre (52, 48));
    };
    amountKnob (knobAt (8));
    knobRow.removeFromRight (8);
    rawBtn->setBounds (fromRight (knobRow, 58, 38));
    knobRow.removeFromRight (14);
    amountKnob (knobAt (7));
    knobRow.removeFromRight (8);
    sparkleBtn->setBounds (fromRight (knobRow, 58, 38));

    fxBtn->setBounds (r.fxSlot);
    undoBtn->setBounds (r.undoSlot);
    redoBtn->setBounds (r.redoSlot);
    playBtn->setBounds (r.playSlot);

    // Each lane row is one pixel shorter than its stride, leaving a one-pixel gap. At design size
    // the 266-pixel lanes area gives rows 37 pixels tall every 38; any remainder of the division
    // is left empty at the bottom.
    const int height = r.lanesArea.getHeight() / 7;
    for (size_t i = 0; i < lanes.size(); ++i)
        lanes[i]->setBounds (r.lanesArea.getX(), r.lanesArea.getY() + (int) i * height, r.lanesArea.getWidth(), height - 1);

    if (knobs.size() == 15)
    {
        // Knobs 9 to 13 go to the dc, mono, deres, phase and mix slots in that order, each inset 2
        // pixels top and bottom, and knob 14 to the DRAG ALL slot.
        const juce::Rectangle<int> chipSlots[] = { r.dcSlot, r.monoSlot, r.deresSlot, r.phaseSlot, r.mixSlot };
        for (size_t i = 0; i < 5; ++i)
            knobs[9 + i]->setBounds (chipSlots[i].reduced (0, 2));
        knobs[14]->setBounds (r.dragAllSlot.reduced (0, 1));

        const auto area = r.knobArea;
        // The seven dials get equal columns, with the leftover pixels split around them: a
        // 1000-pixel area gives 142-pixel columns starting 3 pixels in.
        const int q = area.getWidth() / 7;
        const int x0 = area.getX() + (area.getWidth() % 7) / 2;
        // The drawn dial size is the smaller of the height less 26 and the column less 10, held
        // between 34 and 58.
        const float size = (float) juce::jlimit (34, 58, juce::jmin (area.getHeight() - 26, q - 10));
        for (size_t i = 0; i < 7; ++i)
            if (auto* knob = knobAt (i))
            {
                knob->setBounds (x0 + (int) i * q, area.getY(), q, area.getHeight());
                knob->fixedSize = size;
            }
    }

    generateBtn->setBounds (r.generateArea);
    grubholeBtn->setBounds (r.grubholeSlot);
    barsSel->setBounds (r.barsSlot.translated (0, 2).withTrimmedBottom (2));
    lenSel->setBounds (r.lenSlot.translated (0, 2).withTrimmedBottom (2));
    trimKnob->setBounds (r.trimSlot);
    loadBtn->setBounds (r.loadSlot);
    reportBtn->setBounds (r.reportSlot);
    if (scenePads != nullptr)
        scenePads->setBounds (r.scenesSlot);

    if (zoomCorner != nullptr)
    {
        // The corner is brought to the front so no child placed later covers it.
        zoomCorner->setBounds (getWidth() - 18, getHeight() - 18, 18, 18);
        zoomCorner->toFront (false);
    }
    if (reportOverlay != nullptr)
        reportOverlay->setBounds (getLocalBounds());
}

// A size other than the design canvas, outside applyScale, is read as a zoom request and becomes a
// new scale. The design size, including the nested call from applyScale, lays the controls out.
void TapegrubEditor::resized()
{
    const bool atDesignSize = getWidth() == designWidth && getHeight() == designHeight;
    if (! applyingScale && ! atDesignSize)
    {
        // A new size arrives in the zoomed canvas's units: JUCE's plug-in wrappers and the
        // corner size the editor through its zoom, so w canvas units are w x uiScale pixels.
        // Under 3 pixels is rounding noise from the host.
        const float w = (float) getWidth();
        float scale = uiScale;
        // Only the width sets the zoom, so the height follows the design's proportions. At uiScale
        // 1 and a design width of 1000, a width of 1200 gives a scale of 1.2, while 1002 keeps the
        // current scale.
        if (std::abs (w - (float) designWidth) * uiScale >= 3.0f)
        {
            scale = w * uiScale / (float) designWidth;
            userZoomed = true;
        }
        // applyScale runs either way, so the window returns to the design size in canvas units.
        applyScale (scale);
        return;
    }
    layoutControls (computeRects (getLocalBounds()));
}

void TapegrubEditor::applyScale (float newScale)
{
    uiScale = juce::jlimit (0.5f, 2.0f, newScale);
    // The flag keeps the resized() that setSize triggers from being read as another zoom request.
    applyingScale = true;
    applyTransform();
    // The limits are set before setSize, so the size is checked against the limits for this zoom.
    limitZoomedSize();
    setSize (designWidth, designHeight);
    applyingScale = false; // the nested resized() laid the canvas out
}

void TapegrubEditor::applyTransform()
{
    juce::AudioProcessorEditor::setScaleFactor (uiScale * hostScale);
}

void TapegrubEditor::setScaleFactor (float newHostScale)
{
    // A host scale that is not finite counts as 1, and any other is held to 0.25 to 8.
    hostScale = juce::jlimit (0.25f, 8.0f, std::isfinite (newHostScale) ? newHostScale : 1.0f);
    // A zoom the user has not chosen yet is fitted again for the host's scale.
    if (! userZoomed)
        uiScale = fittedScale (primaryUserArea(), hostScale);
    // applyScale runs even when the zoom is unchanged, so the new host scale reaches the
    // transform.
    applyScale (uiScale);
}

// The limits are half to twice the design size, divided by the zoom: at uiScale 2 with a design
// width of 1000, the width may range from 250 to 1000.
void TapegrubEditor::limitZoomedSize()
{
    // A host checks the sizes it wants against these limits through the zoom as well.
    if (auto* limits = getConstrainer())
        limits->setSizeLimits (juce::roundToInt ((float) designWidth / 2.0f / uiScale),
                               juce::roundToInt ((float) designHeight / 2.0f / uiScale),
                               juce::roundToInt ((float) designWidth * 2.0f / uiScale),
                               juce::roundToInt ((float) designHeight * 2.0f / uiScale));
}

float TapegrubEditor::fittedScale (std::optional<juce::Rectangle<int>> userArea, float hostScale)
{
    // No usable display, or a host scale that is zero, negative or NaN, gives a zoom of 1.
    if (! userArea.has_value() || ! (hostScale > 0.0f))
        return 1.0f;
    // The window on the screen is the canvas times zoom times host scale.
    const float onScreen = juce::jmin (((float) userArea->getWidth() - 80.0f) / (float) designWidth,
                                       ((float) userArea->getHeight() - 110.0f) / (float) designHeight, hostScale);
    // onScreen is the largest factor that fits the canvas into the user area less 80 by 110
    // pixels, capped at the host scale, so a fitted zoom never exceeds 1. With host scale 2 and
    // room for 1.5, the zoom is 0.75.
    return juce::jlimit (0.5f, 2.0f, onScreen / hostScale);
}

std::optional<juce::Rectangle<int>> TapegrubEditor::primaryUserArea()
{
    // Without a display server JUCE may still report one, with nothing in it.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || display->userArea.isEmpty())
        return std::nullopt;
    return display->userArea;
}

