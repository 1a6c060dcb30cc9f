#pragma once
// The host's own menu for a parameter (automation, MIDI learn, ...), as producers expect on a
// right-click of any control. Nothing when the host offers none.
#include <juce_audio_processors/juce_audio_processors.h>

namespace tgui
{
// Shows the menu the host of the editor that holds `control` offers for `parameter`, at the
// pointer. False when there is none (no host context, or no menu for the parameter).
bool showHostMenu (juce::Component& control, const juce::AudioProcessorParameter& parameter);
} // namespace tgui
