#include "LoadPreparation.h"
#include "LaneJobs.h"
#include "TapegrubProcessor.h"
#include "dsp/MasterMeasure.h"

void PreparedGroove::prepare (tg::LoopEngine& fresh)
{
    auto cancelled = [&fresh] { return fresh.cancel != nullptr && fresh.cancel->load(); };

    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        ingestPick[lane] = fresh.lanes[lane].pick;

    // The draws of the completion's GENERATE and key re-pick, in the same order (no lane is
    // held: the completion only takes this groove when no hold is on).
    randomAfter = random;
    fresh.generate (randomAfter);
    if (fresh.packLoaded && key.on)
        for (const int lane : { (int) tg::bass, (int) tg::lead })
            if (const int chosen = keyRepickChoice (fresh.lanes[(size_t) lane], key, randomAfter); chosen >= 0)
                fresh.pickLoop (lane, chosen);

    fresh.deferAudio = false;
    fresh.buildPendingLanes();
    if (cancelled())
        return;

    // The copies the views will play, and Phase Guard, as the re-arm makes them.
    std::array<int, numLanes> semis {};
    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& l = fresh.lanes[(size_t) lane];
        semis[(size_t) lane] = tg::semitoneTotal (lane, pitchDial[(size_t) lane], l.autoSemi, tg::laneKeyOf (l), key);
        if (semis[(size_t) lane] != 0)
            l.shifted ((float) semis[(size_t) lane]);
        if (cancelled())
            return;
    }
    bassPolarity = phaseGuardPolarity (fresh.lanes[tg::kick], fresh.lanes[tg::bass], phaseOn);

    // Auto Mix over every lane, at the pack's tempo unless the host has one.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& l = fresh.lanes[(size_t) lane];
        if (! autoMix[(size_t) lane] || l.play.getNumSamples() < 1)
            continue;

        auto settings = render[(size_t) lane];
        settings.polarity = lane == tg::bass ? bassPolarity : 1.0f;
        settings.tempo = offlineTempo (hostBpm, fresh.packBpm);
        if (const auto loudness = autoMixLoudness (l, lane, semis[(size_t) lane], settings))
            volume[(size_t) lane] = (float) tgdsp::autoMixVolume (settings.volume, *loudness, tgdsp::kTargetDb[(size_t) lane]);
        if (cancelled())
            return;
    }

    ready = true;
}
