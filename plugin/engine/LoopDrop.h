#pragma once
// A single audio file dropped on a lane: decoded, timed and judged on the spot. Loops ride,
// one-shots and silence do not.
#include "LoopEngine.h"

#include <optional>

namespace tg
{
// The tempo and bar count a path's stated tempo gives a sound of durationSeconds, when the
// length fits it: within a quarter bar of a whole bar count (rounded), or a bar count plus
// less than 0.85 of a bar (truncated). False when the path states no tempo or it does not fit.
bool barsAtStatedTempo (const juce::String& path, double durationSeconds, double& bpm, int& bars);

// A loop from the file, conditioned and named after it, or nothing: the name is not a
// supported audio file, it does not decode, it is shorter than 1.1 s or 0.6 bar, it is
// silent, or its energy is spent within one second (a hit, not a loop).
std::optional<Loop> loopFromDroppedFile (const juce::File& file);
} // namespace tg
