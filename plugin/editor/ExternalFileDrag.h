#pragma once
// Dragging WAV files out of the window into the host. The decisions (whether a press has
// become a drag, which files it offers and in what order) are plain functions; only
// startFileDrag talks to the platform, whose drag loop cannot run without a display.
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace tgdrag
{
// A press turns into a drag-out once it has moved more than 10 pixels from where it began
// (the distance rounded to nearest): a shaky click writes nothing.
bool farEnoughToDrag (const juce::MouseEvent& e) noexcept;

// The one path a lane drag offers: the written file when it exists as a file with a path and
// more than 0 bytes; nothing otherwise (a failed export starts no drag and shows nothing).
juce::StringArray laneFileToDrag (const juce::File& written);

// The .wav files directly inside folder, lane by lane (KICK, BASS, ... LEAD, each file whose
// name starts with the lane's label and " - ", case-sensitive), then any others; nothing
// when the folder has no path or does not exist.
juce::StringArray filesInLaneOrder (const juce::File& folder);

// Starts the platform's external drag of paths (the host may copy or move them) from source.
// busy is set for the drag's duration: the completion callback owns a copy of the pointer,
// so it may safely run after source is gone. A drag the platform refuses to start clears
// busy at once, since no completion will come.
void startFileDrag (const juce::StringArray& paths, juce::Component& source, const std::shared_ptr<bool>& busy);
} // namespace tgdrag
