#pragma once
// The end of a pack load done ahead on the loader's worker: the groove a replacing load draws
// (GENERATE's picks and the key re-pick, with a copy of the processor's random generator), its
// lanes' audio and transpositions, Phase Guard and Auto Mix, all on the fresh engine, from a
// snapshot of the settings taken when the load started. The completion then only swaps the
// lanes in, provided nothing the preparation read has changed since (else it draws the groove
// itself, from ingest's own picks, which the preparation keeps).
#include "LaneRender.h"
#include "engine/KeyLock.h"
#include "engine/LoopEngine.h"

#include <array>
#include <optional>
#include <vector>

struct PreparedGroove
{
    static constexpr int numLanes = tg::numLanes;

    // --- the snapshot (message thread, before the load starts; read-only afterwards) -------
    juce::Random random;                          // the processor's generator as it was
    std::vector<float> parameters;                // every parameter's value (normalised), in order
    double hostBpm = 0.0;
    tg::KeyTarget key;
    bool phaseOn = true;
    std::array<bool, numLanes> autoMix {};        // lanes Auto Mix measures (switch, mutes, solos)
    std::array<int, numLanes> pitchDial {};
    std::array<LaneRenderSettings, numLanes> render; // polarity and tempo are the worker's

    // --- the loader's worker, read by the completion once the load has been posted --------
    bool ready = false;                           // everything below is filled
    std::array<int, numLanes> ingestPick {};      // the picks ingest made (-1 none)
    juce::Random randomAfter;                     // the generator after the groove's draws
    float bassPolarity = 1.0f;
    std::array<std::optional<float>, numLanes> volume; // Auto Mix's writes

    // Worker: the groove, on a fresh engine whose ingest deferred its picks' audio. Stops
    // (leaving ready false) when the engine's cancel flag goes up.
    void prepare (tg::LoopEngine& fresh);
};
