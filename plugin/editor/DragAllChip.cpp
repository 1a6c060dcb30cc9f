/*
 * Turns the DRAG ALL chip's mouse gestures into exports. A left drag past the drag threshold asks
 * the processor to write the lane WAVs and hands their paths to an external file drag. A left
 * press released without moving that far writes them too and reveals the folder. While a pack
 * loads, both paths refuse and toast once per press: mouseDown clears refusedThisPress and
 * mouseDrag sets it. The shared dragging flag stops new files being written while a drag this chip
 * started still runs.
 */
#include "DragAllChip.h"
#include "EditorTexts.h"
#include "ExternalFileDrag.h"
#include "TapegrubEditor.h"
#include "TgDrawing.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

DragAllChip::DragAllChip (TapegrubProcessor& p, Toast showToast)
    : dragging (std::make_shared<bool> (false)), processor (p), toast (std::move (showToast))
{
    label = "DRAG ALL";
    setName ("DRAG ALL");
    setTitle ("DRAG ALL");
}

juce::StringArray DragAllChip::filesToDragOut (const juce::MouseEvent& e)
{
    // While *dragging is set, or before the press has moved far enough, nothing is written and the
    // empty result starts no drag.
    if (*dragging || ! tgdrag::farEnoughToDrag (e))
        return {};
    return tgdrag::filesInLaneOrder (processor.writeAllWavsTemp());
}

void DragAllChip::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    // The flag is set even without a toast callback, so later moves of the same press return here
    // quietly and mouseUp skips its own toast.
    if (processor.loadingPack())
    {
        // Once per press: the groove it would export is about to be replaced.
        if (! refusedThisPress && toast)
            toast (tgui::waitForTheLoad());
        refusedThisPress = true;
        return;
    }
    const auto files = filesToDragOut (e);
    if (! files.isEmpty())
        tgdrag::startFileDrag (files, *this, dragging);
}

void DragAllChip::mouseUp (const juce::MouseEvent& e)
{
    // A click is a press that did not move far enough to drag, however long it was held (the
    // framework's "was dragged" also counts a press held past 300 ms).
    if (! e.mods.isLeftButtonDown() || tgdrag::farEnoughToDrag (e))
        return;
    // A click during a load toasts only when no drag of this press already did; the press ends
    // here, so the flag is left as it is.
    if (processor.loadingPack())
    {
        if (! refusedThisPress && toast)
            toast (tgui::waitForTheLoad());
        return;
    }

    // A click writes the files too; an empty path or a folder that does not exist is reported as
    // nothing to export.
    const auto folder = processor.writeAllWavsTemp();
    if (folder.getFullPathName().isNotEmpty() && folder.exists())
    {
        if (toast)
            toast (tgui::dash ("DRAG ALL", "lane wavs written"));
        folder.revealToUser();
    }
    else
    {
        if (toast)
            toast (tgui::dash ("DRAG ALL", "nothing to export yet"));
    }
}

void DragAllChip::paint (juce::Graphics& g)
{
    // The face is inset 1 pixel at the left, right and top and 4 pixels at the bottom, so a 74x24
    // chip gets a 72x19 face; jmax keeps a tiny chip at zero size rather than negative.
    const float w = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const float h = juce::jmax ((float) getHeight() - 5.0f, 0.0f);
    const juce::Rectangle<float> face (1.0f, 1.0f, w, h);

    tgSlab (g, face, 9.0f, tgui::lime, 3.0f, 2.6f);
    g.setColour (tgui::ink);

    g.setFont (TapegrubEditor::nunito().withHeight (11.5f));
    // The label stays on one line and may be squeezed to 70% of its width before it is cut short.
    g.drawFittedText (label, face.toNearestInt(), juce::Justification::centred, 1, 0.7f);
}
