// How audio reaches the window: a folder or zip dropped anywhere, or picked in the chooser,
// loads as a pack on the loader's thread; a single audio file dropped on a lane row becomes that
// lane's loop on the spot.
#include "EditorTexts.h"
#include "LaneRow.h"
#include "TapegrubEditor.h"
#include "processor/TapegrubProcessor.h"

namespace
{
// Matches by extension only and ignores case; what the file holds is not checked here.
bool isAudioFileName (const juce::String& name)
{
    for (const char* ext : { ".wav", ".aif", ".aiff", ".mp3", ".ogg", ".m4a", ".flac" })
        if (name.endsWithIgnoreCase (ext))
            return true;
    return false;
}

// A .zip path qualifies by its name alone, while any other path must be an existing directory at
// the time of the check.
bool isPackPath (const juce::String& path)
{
    // Hosts hand over absolute paths; anything else is not a file this window can open.
    return juce::File::isAbsolutePath (path) && (path.endsWithIgnoreCase (".zip") || juce::File (path).isDirectory());
}
} // namespace

// The window takes the drag if any one path is a loop or a pack; filesDropped sorts out the rest.
bool TapegrubEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isAudioFileName (path) || isPackPath (path))
            return true;
    return false;
}

void TapegrubEditor::filesDropped (const juce::StringArray& files, int, int y)
{
    // The first pack path wins and ends the drop. A drop that mixes a folder with loose loops
    // loads only the pack, and always as a fresh load rather than an addition.
    for (const auto& path : files)
        if (isPackPath (path))
            return loadPackFile (juce::File (path), juce::File (path).isDirectory(), false);

    // The first row whose span, stretched 4 pixels past its bottom, contains y takes the drop. For
    // a row at y 100 with height 39, every y from 100 to 142 lands on it, even past the next row's
    // start at 140, because the search stops at the first match.
    int lane = -1;
    for (size_t i = 0; i < lanes.size() && lane < 0; ++i)
    {
        const auto row = lanes[i]->getBounds();
        if (y >= row.getY() && y < row.getBottom() + 4)
            lane = (int) i;
    }
    // A drop above, below or beside the lane rows is refused with a hint rather than given to a
    // guessed lane.
    if (lane < 0)
        return toastMsg (tgui::dash ("Drop a loop ON a lane", "or drop a folder/zip for a whole pack"));

    // Only the first absolute audio path is used, and the rest of the drop is ignored; when none
    // qualifies, the window is only repainted.
    for (const auto& path : files)
        if (isAudioFileName (path) && juce::File::isAbsolutePath (path))
            return dropOnLane (lane, juce::File (path));
    repaint();
}

void TapegrubEditor::dropOnLane (int lane, const juce::File& file)
{
    // dropLoopOnLane decides whether the file is accepted, and a false result is shown as a
    // rejected loop.
    if (proc.dropLoopOnLane (lane, file))
        toastMsg (tgui::dash (tgui::laneName (lane) + " loop loaded", file.getFileNameWithoutExtension()));
    else
        toastMsg (tgui::dash ("Loop rejected", "loops only, one-shots don't ride"));
    repaint();
}

void TapegrubEditor::loadPackFile (const juce::File& file, bool isFolder, bool add)
{
    // An empty path loads nothing and leaves the window as it was.
    if (file.getFullPathName().isEmpty())
        return;
    // The flag is set and the rows hidden before the load starts, so paint draws the loading
    // overlay over the lanes panel until the callback undoes both.
    loading = true;
    loadAnimPhase = 0.0f;
    for (auto& row : lanes)
        row->setVisible (false);
    repaint();

    // The callback holds a weak reference rather than this, so it can find the editor gone and
    // return.
    juce::WeakReference<TapegrubEditor> self (this);
    proc.loadPackAsync (file, isFolder, [self, add] (bool ok) {
        auto* editor = self.get();
        if (editor == nullptr)
            return; // the window closed during the load
        editor->loading = false;
        for (auto& row : editor->lanes)
            row->setVisible (true);

        const auto status = editor->proc.status();
        // What the walk of a folder left out (broken links, a walk that reached its bounds)
        // takes the toast's second line: the user may have meant to load it.
        const auto leftOut = status.loadLeftOut.isEmpty() ? juce::String() : tgui::dash ("Left out", status.loadLeftOut);
        if (ok)
        {
            auto title = juce::String (add ? "Pack added" : "Pack loaded");
            // With 48 loops and a pack tempo of 127.6, this reads "48 loops @ 128 BPM".
            auto counts = juce::String (status.loopCount) + " loops @ " + juce::String (juce::roundToInt (status.packBpm)) + " BPM";
            if (status.oneShotCount > 0)
                counts << ", " << status.oneShotCount << " one-shots skipped";
            // The second line shows what the load left out if anything, otherwise the lane
            // disclaimer. disclaimerUntilMs then keeps the longer disclaimer in the hint line for
            // 9 seconds.
            editor->toastTwoLines (tgui::dash (title, counts),
                                   leftOut.isNotEmpty() ? leftOut
                                                        : tgui::dash ("The odd loop can land on the wrong lane", "it's how some packs are bounced and named"));
            editor->disclaimerUntilMs = juce::Time::currentTimeMillis() + 9000;
        }
        else if (leftOut.isNotEmpty())
        {
            editor->toastTwoLines (tgui::dash ("Pack load failed", "no loops found"), leftOut);
        }
        else
        {
            editor->toastMsg (tgui::dash ("Pack load failed", "no loops found"));
        }
        // The rows refresh their waves after every load, including failed ones.
        for (auto& row : editor->lanes)
            row->refreshWave();
        editor->repaint();
    });
}

TapegrubEditor::PackChooserRequest TapegrubEditor::packChooserRequest (bool add, bool folder)
{
    PackChooserRequest request;
    request.title = tgui::dash (add ? "Add a pack " : "Load a pack ", folder ? "a folder of loops" : "a .zip of loops");
    // A folder chooser gets no pattern, while a zip chooser lists only *.zip files.
    request.filters = folder ? juce::String() : juce::String ("*.zip");
    request.flags = juce::FileBrowserComponent::openMode
                 | (folder ? juce::FileBrowserComponent::canSelectDirectories : juce::FileBrowserComponent::canSelectFiles);
    return request;
}

void TapegrubEditor::openPackChooser (bool add, bool folder)
{
    const auto request = packChooserRequest (add, folder);
    // The chooser is kept in a member so it stays alive while launchAsync waits for the user.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       request.filters, true, false, this);
    juce::WeakReference<TapegrubEditor> self (this);
    fileChooser->launchAsync (request.flags,
                              [self, add] (const juce::FileChooser& chooser) {
                                  const auto result = chooser.getResult();
                                  // A cancelled chooser gives an empty path and loads nothing, and
                                  // a closed editor is skipped as well.
                                  if (self != nullptr && result.getFullPathName().isNotEmpty())
                                      self->loadPackFile (result, result.isDirectory(), add);
                              });
}
