// A lane rendered alone, and lane renders written as 16-bit WAV files at 44.1 kHz in the
// temporary folder, for drag-out into a host. Message thread only.
#include "GrooveSession.h"
#include "LaneRender.h"
#include "dsp/WavWriter.h"
#include "engine/KeyNames.h"
#include "engine/SafeNames.h"

using namespace tgparams;

namespace
{
// The first of name + suffix, name + " (2)" + suffix, " (3)", ... that does not exist in
// folder; a name already ending in a bracketed number counts on from it. The framework's
// getNonexistentChildFile numbers the same way but without the space ("Kick(2).wav").
juce::File nextFreeChild (const juce::File& folder, const juce::String& name, const juce::String& suffix)
{
    auto file = folder.getChildFile (name + suffix);
    if (! file.exists())
        return file;

    auto prefix = name + " ";
    int number = 1;
    const int open = name.lastIndexOfChar ('('), close = name.lastIndexOfChar (')');
    if (open > 0 && close == name.length() - 1 && close > open + 1
        && name.substring (open + 1, close).containsOnly ("0123456789"))
    {
        number = name.substring (open + 1, close).getIntValue();
        prefix = name.substring (0, open);
    }

    do
        file = folder.getChildFile (prefix + "(" + juce::String (++number) + ")" + suffix);
    while (file.exists());
    return file;
}
} // namespace

juce::String GrooveSession::exportName (int lane, bool displayNameWhenEmpty) const
{
    const auto& l = engine.lanes[(size_t) lane];
    juce::String base = l.loopName;
    if (base.isEmpty() && displayNameWhenEmpty)
        base = tg::laneLabel (lane);

    return tg::exportStem (base, laneSemitoneTotal (lane));
}

juce::AudioBuffer<float> GrooveSession::renderLane (int lane, int bars)
{
    if (! juce::isPositiveAndBelow (lane, numLanes))
        return {};
    // Renders what the lane will play: a change still being built lands first.
    settleLaneWork();
    const auto settings = LaneRenderSettings::fromParameters (cache, lane, liveStatus.hostBpm.load(), engine.packBpm,
                                                              lanes.view (lane).polarity);
    return renderLaneWith (engine.lanes[(size_t) lane], lane, laneSemitoneTotal (lane), settings, bars);
}

juce::File GrooveSession::writeLaneWavTemp (int lane)
{
    // The file is named for, and holds, what the last step chose: its work lands first.
    settleLaneWork();
    if (lane < 0 || lane >= numLanes || engine.lanes[(size_t) lane].play.getNumSamples() < 1)
        return {};

    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TapegrubDrag");
    folder.createDirectory();

    const auto file = nextFreeChild (folder, exportName (lane, true), ".wav");
    return tgdsp::writeWavFile (file, renderLane (lane, juce::jmax (1, readBarsPerPhrase (cache.bars))), 44100.0, 16) ? file : juce::File();
}

juce::File GrooveSession::writeAllWavsTemp()
{
    settleLaneWork();
    auto folder = nextFreeChild (juce::File::getSpecialLocation (juce::File::tempDirectory), "Tapegrub Loops", {});
    folder.createDirectory();

    int count = 0;
    for (int lane = 0; lane < numLanes; ++lane)
    {
        if (engine.lanes[(size_t) lane].play.getNumSamples() < 1)
            continue;

        const auto file = folder.getChildFile (juce::String (tg::laneLabel (lane)) + " - " + exportName (lane, false) + ".wav");
        if (tgdsp::writeWavFile (file, renderLane (lane, juce::jmax (1, readBarsPerPhrase (cache.bars))), 44100.0, 16))
            ++count;
    }

    if (count > 0)
        return folder;

    folder.deleteRecursively();
    return {};
}
