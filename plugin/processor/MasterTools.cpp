// Auto Mix (lane volumes from measured loudness) and Phase Guard (BASS polarity against the
// KICK), measured here on the message thread. The groove steps ask for both through the lane
// worker instead (LaneWork.cpp); neither runs on the audio thread.
#include "dsp/MasterMeasure.h"
#include "TapegrubProcessor.h"

using namespace tgparams;

void TapegrubProcessor::autoMixLevels (int lane)
{
    if (cache.automix != nullptr && cache.automix->load() < 0.5f)
        return;

    // Measures what the lanes will play: a step's audio still being built lands first.
    settleLaneWork();

    bool anySolo = false;
    for (size_t i = 0; i < (size_t) numLanes; ++i)
        anySolo = anySolo || readSwitch (cache.solo[i], false);

    for (int i = 0; i < numLanes; ++i)
    {
        if (lane >= 0 && i != lane)
            continue;

        const auto l = (size_t) i;
        if (readSwitch (cache.mute[l], false))
            continue;
        if (anySolo && ! readSwitch (cache.solo[l], false))
            continue;
        if (engine.lanes[l].play.getNumSamples() < 1)
            continue;

        autoMixLaneNow (i);
    }
}

void TapegrubProcessor::autoMixLaneNow (int lane)
{
    const auto settings = LaneRenderSettings::fromParameters (cache, lane, liveStatus.hostBpm.load(), engine.packBpm,
                                                              lanes.view (lane).polarity);
    const auto loudness = autoMixLoudness (engine.lanes[(size_t) lane], lane, laneSemitoneTotal (lane), settings);
    if (! loudness)
        return;

    const double volume = tgdsp::autoMixVolume (settings.volume, *loudness, tgdsp::kTargetDb[(size_t) lane]);
    if (auto* p = parameters.getParameter (volId (lane)))
        p->setValueNotifyingHost (p->convertTo0to1 ((float) volume));
}

std::array<float, TapegrubProcessor::numLanes> TapegrubProcessor::phaseGuardPolarities() const
{
    std::array<float, numLanes> polarity;
    polarity.fill (1.0f);

    if (! readSwitch (cache.phase, true))
        return polarity;

    const auto& kick = engine.lanes[tg::kick];
    const auto& bass = engine.lanes[tg::bass];
    if (tgdsp::phaseGuardFlipsBass (kick.mono, kick.sampleRate, kick.bpm, bass.mono))
        polarity[tg::bass] = -1.0f;
    return polarity;
}

void TapegrubProcessor::refreshPhaseGuard()
{
    lanes.setPolarities (phaseGuardPolarities());
}
