/*
 * Decides whether a press becomes a drag-out and which WAV paths it offers, then hands those paths
 * to the platform. The three deciding functions only read the mouse event or the file system.
 * startFileDrag alone changes state: the shared busy flag, which stays true from the start of the
 * drag until its completion callback or a refused start clears it.
 */
#include "ExternalFileDrag.h"
#include "engine/Lanes.h"

namespace tgdrag
{
bool farEnoughToDrag (const juce::MouseEvent& e) noexcept
{
    // For example, a press that moved 10.4 pixels rounds to 10 and stays a click, while 10.6
    // rounds to 11 and becomes a drag.
    return juce::roundToInt (e.mouseDownPosition.getDistanceFrom (e.position)) > 10;
}

juce::StringArray laneFileToDrag (const juce::File& written)
{
    const auto path = written.getFullPathName();
    if (path.isEmpty() || ! written.existsAsFile() || written.getSize() <= 0)
        return {};
    return { path };
}

juce::StringArray filesInLaneOrder (const juce::File& folder)
{
    // An empty path is rejected before exists(), so a default File never reaches findChildFiles.
    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    // findChildFiles gives no order of its own; sorting makes the leftovers' order stable.
    files.sort();

    juce::StringArray ordered;
    // A file claimed by a lane is marked here, so it appears once in the result and is skipped
    // among the leftovers.
    std::vector<bool> taken ((size_t) files.size(), false);
    for (int lane = 0; lane < tg::numLanes; ++lane)
    {
        // The trailing " - " means a file named with the label alone, or with the label followed
        // directly by other letters, does not count as that lane's file.
        const auto prefix = juce::String (tg::laneLabel (lane)) + " - ";
        for (int i = 0; i < files.size(); ++i)
            if (! taken[(size_t) i] && files[i].getFileName().startsWith (prefix))
            {
                ordered.add (files[i].getFullPathName());
                taken[(size_t) i] = true;
            }
    }
    for (int i = 0; i < files.size(); ++i)
        if (! taken[(size_t) i])
            ordered.add (files[i].getFullPathName());
    return ordered;
}

void startFileDrag (const juce::StringArray& paths, juce::Component& source, const std::shared_ptr<bool>& busy)
{
    if (paths.isEmpty() || busy == nullptr)
        return;

    *busy = true;
    // busy is set before the call, so a completion that runs during the call still leaves it
    // false.
    auto flag = busy;
    if (! juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, true, &source, [flag] { *flag = false; }))
        *busy = false;
}
} // namespace tgdrag
