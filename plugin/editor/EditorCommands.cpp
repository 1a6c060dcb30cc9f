// What the editor's own controls do: each runs on the message thread, changes the processor
// through its operations and parameters, and says what happened in a toast.
#include "EditorTexts.h"
#include "LaneRow.h"
#include "ReportOverlay.h"
#include "ReportText.h"
#include "TapegrubEditor.h"
#include "TapegrubLnF.h"
#include "processor/TapegrubProcessor.h"

void TapegrubEditor::keyCommand()
{
    // Key correction on takes over the tuning (the processor sets every Pitch dial back).
    const bool on = ! proc.params().keyOn->get();
    proc.setKeyLockByUser (on);
    keyBtn->setToggleState (on, juce::dontSendNotification);
    keyBtn->setButtonText (on ? "ON" : "OFF");
    toastMsg (on ? tgui::dash ("Key correction on", "pitch dials reset") : juce::String ("Key correction off"));
}

void TapegrubEditor::choiceCommand (juce::AudioParameterChoice& param, int index)
{
    proc.setByUser (param, (float) index);
}

void TapegrubEditor::switchCommand (PillButton& pill, juce::AudioParameterBool& param, const char* name)
{
    proc.toggleByUser (param);
    const bool on = param.get();
    pill.setToggleState (on, juce::dontSendNotification);
    pill.setButtonText (on ? "ON" : "OFF");
    toastMsg (juce::String (name) + (on ? " on" : " off"));
}

void TapegrubEditor::fxCommand()
{
    if (refusedWhileLoading())
        return;
    page = page == 2 ? 0 : 2;
    applyPage();
    toastMsg (page == 2 ? tgui::dash ("FX racks", "seven dials a lane") : juce::String ("GROOVE view"));
}

void TapegrubEditor::playCommand()
{
    const bool on = ! proc.params().play->get();
    proc.setPlaySwitch (on);
    playBtn->setToggleState (on, juce::dontSendNotification);
    toastMsg (on ? tgui::dash ("PLAY", "the groove plays") : juce::String ("STOP"));
}

bool TapegrubEditor::refusedWhileLoading()
{
    if (! proc.loadingPack())
        return false;
    toastMsg (tgui::waitForTheLoad());
    return true;
}

void TapegrubEditor::generateCommand()
{
    if (refusedWhileLoading())
        return;
    if (! proc.generateGroove())
        return toastMsg (tgui::dash ("Load a pack first", "nothing to generate from"));
    toastMsg (tgui::dash ("GENERATE", "fresh loops (HOLD kept)"));
}

void TapegrubEditor::grubholeCommand()
{
    if (refusedWhileLoading())
        return;
    toastMsg (tgui::dash ("Grubhole", proc.grubholeStep() ? "previous groove restored" : "nothing to undo"));
}

void TapegrubEditor::packMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (tgLnF());
    // Folders and zips apart: the desktops' native choosers pick files or folders, never both.
    const bool loaded = proc.status().packLoaded;
    menu.addItem (1, "Load pack folder...  -  a folder of loops");
    menu.addItem (2, "Load pack .zip...  -  a zip of loops");
    menu.addItem (3, "Add pack folder...  -  blend another pack in", loaded);
    menu.addItem (4, "Add pack .zip...  -  blend another pack in", loaded);
    menu.addSeparator();
    menu.addItem (5, "Clear pack  -  back to empty lanes");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (loadBtn.get()), [this] (int result) {
        if (result >= 1 && result <= 4)
            openPackChooser (result >= 3, result == 1 || result == 3);
        else if (result == 5)
            clearPackCommand();
    });
}

void TapegrubEditor::clearPackCommand()
{
    proc.clearPack(); // not an undo step: snapshots name loops, and these loops are gone for good
    toastMsg (tgui::dash ("Pack cleared", "lanes empty"));
    repaint();
}

void TapegrubEditor::reportCommand()
{
    reportOverlay = std::make_unique<ReportOverlay> (*this, reportTextFor (proc, juce::PluginHostType()));
    addAndMakeVisible (*reportOverlay);
    reportOverlay->setBounds (getLocalBounds());
    reportOverlay->toFront (true);
    static_cast<ReportOverlay&> (*reportOverlay).focusText();
}
