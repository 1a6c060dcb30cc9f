// Auto Mix (lane volumes from measured loudness) and Phase Guard (BASS polarity against the
// KICK), measured here on the message thread for tools and tests. The groove steps ask for
// both through the lane work instead (LaneWork.cpp); neither runs on the audio thread.
#include "dsp/MasterMeasure.h"
#include "GrooveSession.h"

#include <algorithm>

using namespace tgparams;

std::array<bool, GrooveSession::numLanes> GrooveSession::autoMixTargets (int lane) const
{
    std::array<bool, numLanes> targets {};
    if (! autoMixOn (cache))
        return targets;

    const bool soloed = anySolo (cache);
    for (int i = 0; i < numLanes; ++i)
        targets[(size_t) i] = (lane < 0 || i == lane) && laneHeard (cache, i, soloed);
    return targets;
}

void GrooveSession::autoMixLevels (int lane)
{
    const auto targets = autoMixTargets (lane);
    if (std::none_of (targets.begin(), targets.end(), [] (bool t) { return t; }))
        return;

    // Measures what the lanes will play: a step's audio still being built lands first.
    settleLaneWork();

    for (int i = 0; i < numLanes; ++i)
        if (targets[(size_t) i] && engine.lanes[(size_t) i].play.getNumSamples() > 0)
            autoMixLaneNow (i);
}

void GrooveSession::autoMixLaneNow (int lane)
{
    const auto settings = LaneRenderSettings::fromParameters (cache, lane, liveStatus.hostBpm.load(), engine.packBpm,
                                                              lanes.view (lane).polarity);
    const auto loudness = autoMixLoudness (engine.lanes[(size_t) lane], lane, laneSemitoneTotal (lane), settings);
    if (! loudness)
        return;

    const double volume = tgdsp::autoMixVolume (settings.volume, *loudness, tgdsp::kTargetDb[(size_t) lane]);
    volumeEdits.setOwn (lane, (float) volume);
}

std::array<float, GrooveSession::numLanes> GrooveSession::phaseGuardPolarities() const
{
    std::array<float, numLanes> polarity;
    polarity.fill (1.0f);

    if (! readSwitch (cache.phase, fallback::phase))
        return polarity;

    const auto& kick = engine.lanes[tg::kick];
    const auto& bass = engine.lanes[tg::bass];
    if (tgdsp::phaseGuardFlipsBass (kick.mono, kick.sampleRate, kick.bpm, bass.mono))
        polarity[tg::bass] = -1.0f;
    return polarity;
}

void GrooveSession::refreshPhaseGuard()
{
    lanes.setPolarities (phaseGuardPolarities());
}
