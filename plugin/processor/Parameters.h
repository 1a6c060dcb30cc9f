#pragma once
// The parameter table and the raw-value cache the audio thread reads.
#include "engine/KeyLock.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>

namespace tgparams
{
constexpr int kNumLanes = 7;
constexpr int kNumFx = 7;

// Effect dial indices.
enum Fx { fxPitch = 0, fxPan, fxDrive, fxCrush, fxFilter, fxVerb, fxPunch };

inline constexpr std::array<float, kNumFx> kFxDefaults { 0.5f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f };
inline constexpr std::array<const char*, kNumFx> kFxNames { "Pitch", "Pan", "Drive", "Crush", "Filter", "Verb", "Punch" };
inline constexpr std::array<int, 4> kBars { 1, 2, 4, 8 };
// Lane names as hosts show them in parameter names (the editor labels differ).
inline constexpr std::array<const char*, kNumLanes> kLaneParamNames { "Kick", "Bass", "Hats", "Clap", "Hand Perc", "Percussion", "Lead" };

// Every parameter's default, as the layout (makeLayout) declares it. The one place they are
// stated.
namespace defaults
{
constexpr int lenmode = 0;
constexpr float lentrim = 0.5f;
constexpr int bars = 2;          // index into kBars: 4 bars
constexpr bool keyon = true;
constexpr int root = 9;          // A
constexpr int scale = 1;         // Minor
constexpr bool sparkle = false;
constexpr float sparklemix = 0.4f;
constexpr bool raw = false;
constexpr float rawmix = 0.4f;
constexpr bool dc = true, mono = true, deres = true, phase = true, automix = true;
constexpr bool play = false;
constexpr float volume = 0.75f;
constexpr bool mute = false, solo = false, hold = false;
} // namespace defaults

// What a reader takes when a parameter is missing (a pointer the cache could not fill): not
// always the default. The one place they are stated.
namespace fallback
{
constexpr float volume = 0.8f;
constexpr int bars = 2, root = 9, scale = 1;
constexpr float lenmode = 0.0f, lentrim = 0.5f, sparklemix = 0.4f, rawmix = 0.4f;
constexpr bool dc = true, mono = true, deres = true, phase = true, automix = true;
constexpr bool keyon = false, sparkle = false, raw = false, play = false;
constexpr bool mute = false, solo = false, hold = false;
} // namespace fallback

constexpr float kVolumeFallback = fallback::volume;

// Pointers into the tree's raw (denormalised) atomics, filled once at construction (and again
// after a restore replaces the tree's state). The pointers are written on the message thread
// before any other thread reads them; the values are read by any thread, relaxed.
// A null pointer means the parameter is missing; readers then use their fallback.
struct ParamCache
{
    using Ptr = std::atomic<float>*;

    std::array<Ptr, kNumLanes> vol {}, mute {}, solo {}, hold {};
    std::array<std::array<Ptr, kNumFx>, kNumLanes> fx {};

    Ptr bars = nullptr, lenmode = nullptr, lentrim = nullptr, keyon = nullptr, root = nullptr,
        scale = nullptr, sparkle = nullptr, sparklemix = nullptr, raw = nullptr, rawmix = nullptr,
        dc = nullptr, mono = nullptr, deres = nullptr, phase = nullptr, automix = nullptr,
        play = nullptr;
};

inline float readFloat (const std::atomic<float>* p, float fallback) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
}

// A switch is on when its raw value is above 0.5.
inline bool readSwitch (const std::atomic<float>* p, bool fallback) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) > 0.5f : fallback;
}

// A choice index: the raw value rounded to nearest.
inline int readChoice (const std::atomic<float>* p, int fallback) noexcept
{
    return p != nullptr ? (int) std::lround (p->load (std::memory_order_relaxed)) : fallback;
}

// A lane's seven effect dials, raw, each with its default as the fallback.
inline std::array<float, kNumFx> laneDialValues (const ParamCache& cache, int lane) noexcept
{
    std::array<float, kNumFx> values {};
    for (size_t fx = 0; fx < values.size(); ++fx)
        values[fx] = readFloat (cache.fx[(size_t) lane][fx], kFxDefaults[fx]);
    return values;
}

// The Pitch dial in whole semitones, -12..+12 (0 when the parameter is missing).
inline int pitchDialSemitones (const ParamCache& cache, int lane) noexcept
{
    const auto* pitch = cache.fx[(size_t) lane][fxPitch];
    return pitch != nullptr ? (int) std::lroundf ((pitch->load() - 0.5f) * 24.0f) : 0;
}

// Bars per phrase: int(raw + 0.5) clamped to 0..3, through kBars.
inline int readBarsPerPhrase (const std::atomic<float>* p) noexcept
{
    const int index = p != nullptr ? juce::jlimit (0, 3, (int) (p->load (std::memory_order_relaxed) + 0.5f)) : fallback::bars;
    return kBars[(size_t) index];
}

// --- the rules every reader shares, each in one place (any thread, no allocation) ---------

// A lane's volume (raw, 0..4).
inline float laneVolume (const ParamCache& cache, int lane) noexcept
{
    return readFloat (cache.vol[(size_t) lane], fallback::volume);
}

inline bool anySolo (const ParamCache& cache) noexcept
{
    for (const auto* solo : cache.solo)
        if (readSwitch (solo, fallback::solo))
            return true;
    return false;
}

// Who is heard: a lane that is not muted and, while any lane is soloed, is soloed itself.
inline bool laneHeard (const ParamCache& cache, int lane, bool anyLaneSoloed) noexcept
{
    const auto l = (size_t) lane;
    return ! readSwitch (cache.mute[l], fallback::mute) && (! anyLaneSoloed || readSwitch (cache.solo[l], fallback::solo));
}

inline bool laneHeard (const ParamCache& cache, int lane) noexcept
{
    return laneHeard (cache, lane, anySolo (cache));
}

inline bool autoMixOn (const ParamCache& cache) noexcept
{
    return readSwitch (cache.automix, fallback::automix);
}

// The key lock's target as the KEY, ROOT and SCALE controls stand.
inline tg::KeyTarget keyTarget (const ParamCache& cache) noexcept
{
    return { readSwitch (cache.keyon, fallback::keyon), readChoice (cache.root, fallback::root),
             readChoice (cache.scale, fallback::scale) == 1 };
}
// --- the layout (Parameters.cpp) -----------------------------------------------------------

// Every parameter, in the host-visible order.
juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();
juce::String volId (int lane);
juce::String fxId (int lane, int fx);
// The cache's pointers into a tree built from makeLayout.
ParamCache bindCache (juce::AudioProcessorValueTreeState& tree);
// The parameters whose change needs the message thread: De-Res and Phase Guard change every
// lane's view, a lane's Pitch dial and mute change that lane's, the key settings re-pick.
juce::StringArray listenedParameterIds();
// After tree.replaceState (saved): every float parameter set to a value whose saved form is the
// one the state holds, bit for bit. A float parameter keeps its value as the range's
// conversions round it, so a plain restore can move a value in its last bits (a volume Auto
// Mix set, a dial a host automated): the same session saved again would then differ. Values
// no parameter could have produced are left as restored. Message thread.
void restoreExactValues (juce::AudioProcessorValueTreeState& tree, const juce::ValueTree& saved);
} // namespace tgparams
