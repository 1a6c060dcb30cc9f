// Bringing lane views up to date after a lane's audio or its transposition changed, and the
// key lock's retune. Message thread, except refreshLanePlayLocked, which prepareToPlay also
// calls from the host thread with the lock held. The transpositions and Phase Guard of a
// re-arm are made by the lane work (LaneWork.cpp).
#include "TapegrubProcessor.h"
#include "engine/KeyLock.h"

using namespace tgparams;

int TapegrubProcessor::laneKeySemis (int lane) const
{
    if (lane < 0 || lane >= numLanes)
        return 0;

    const auto& l = engine.lanes[(size_t) lane];
    const tg::LaneKey key { l.keyRoot, l.keyMinor, l.keyConfidence, l.keyNamed };
    const tg::KeyTarget target { readSwitch (cache.keyon, false), readChoice (cache.root, 9),
                                 readChoice (cache.scale, 1) == 1 };
    return tg::keyLockSemitones (lane, key, target);
}

int TapegrubProcessor::laneSemitoneTotal (int lane) const
{
    return pitchDialSemitones (cache, lane) + engine.lanes[(size_t) lane].autoSemi + laneKeySemis (lane);
}

void TapegrubProcessor::refreshLanePlay (int lane)
{
    if (lane < 0 || lane >= numLanes)
        return;
    askRefresh (lane, false);
    startLaneWork();
}

void TapegrubProcessor::refreshLanePlayLocked (int lane)
{
    // A lane whose audio is still being built keeps playing what it had until it lands.
    if (engine.lanes[(size_t) lane].audioPending)
        return;
    lanes.repointLocked (lane, engine.lanes[(size_t) lane], laneSemitoneTotal (lane),
                         readSwitch (cache.deres, true), sampleRate.load());
    liveStatus.playGeneration.fetch_add (1);
}

void TapegrubProcessor::takeLanesOffline (int lane)
{
    lanes.takeOffline (lane);
}

void TapegrubProcessor::rearmLanes()
{
    askPhaseGuard();
    askRefresh (-1, false);
    startLaneWork();
}

void TapegrubProcessor::copyHoldFlagsFromParameters()
{
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        engine.lanes[lane].hold = readSwitch (cache.hold[lane], false);
}
