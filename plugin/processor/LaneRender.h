#pragma once
// The offline lane render (Auto Mix's measurement and the WAV export) and Auto Mix's level for
// a lane, as pure functions of a lane and a copy of the settings they read, so that the
// message thread and the lane worker compute them alike.
#include "Parameters.h"
#include "engine/LoopEngine.h"

#include <array>
#include <cmath>
#include <optional>

// Everything the render reads besides the lane, copied from the parameters (and the tempo and
// the lane's polarity) at one moment.
struct LaneRenderSettings
{
    float volume = tgparams::kVolumeFallback;
    std::array<float, tgparams::kNumFx> dials = tgparams::kFxDefaults;
    float lenmode = 0.0f, lentrim = 0.5f;
    bool raw = false, sparkle = false, deres = true;
    float rawMix = 0.4f, sparkleMix = 0.4f;
    float polarity = 1.0f;
    double tempo = 125.0; // BPM the render plays at

    // The settings of lane as the parameters stand, with the render tempo: the host's when it
    // is plausible (20..400 BPM), else the pack's (125 without one).
    static LaneRenderSettings fromParameters (const tgparams::ParamCache& cache, int lane, double hostBpm,
                                              double packBpm, float polarity);

    bool operator== (const LaneRenderSettings& other) const noexcept;
};

// The tempos the plug-in plays at, each rule in one place.
// The live render: the host's tempo (120 when it is not a positive finite number), clamped to
// 40..240 BPM.
inline double liveTempo (double reported) noexcept
{
    if (! (reported > 0.0) || ! std::isfinite (reported))
        reported = 120.0;
    return juce::jlimit (40.0, 240.0, reported);
}
// Offline renders (Auto Mix's measurement, the drag-out): the tempo the live render last used
// when there is one (hostBpm, 0 before the first block), else the pack's, else 125.
inline double offlineTempo (double hostBpm, double packBpm) noexcept
{
    return hostBpm > 20.0 && hostBpm < 400.0 ? hostBpm : (packBpm > 0.0 ? packBpm : 125.0);
}

// The lane alone, `bars` bars at 44.1 kHz, transposed by semis (the lane's pitch cache makes or
// keeps the copy), with its rack, colour stages and reverb return. Empty when the lane plays
// nothing. Message thread on the processor's engine, or a worker on a lane of its own.
juce::AudioBuffer<float> renderLaneWith (tg::Lane& lane, int laneIndex, int semis, const LaneRenderSettings& settings,
                                         int bars);

// Auto Mix's measurement of one lane: the K-weighted loudness of its 2-bar render, or nothing
// when there is nothing to hear (no audio, or every block quieter than -70).
std::optional<double> autoMixLoudness (tg::Lane& lane, int laneIndex, int semis, const LaneRenderSettings& settings);

// The raw value a volume parameter holds after `value` was set through setValueNotifyingHost:
// the parameter's own round trips through its normalised range. Lets a worker carry Auto Mix's
// result into the next measurement exactly as the parameter would.
float volumeAsStored (const juce::NormalisableRange<float>& range, float value) noexcept;
