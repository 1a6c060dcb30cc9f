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

    return tg::keyLockSemitones (lane, tg::laneKeyOf (engine.lanes[(size_t) lane]), keyTarget());
}

int TapegrubProcessor::laneSemitoneTotal (int lane) const
{
    const auto& l = engine.lanes[(size_t) lane];
    return tg::semitoneTotal (lane, pitchDialSemitones (cache, lane), l.autoSemi, tg::laneKeyOf (l), keyTarget());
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
                         readSwitch (cache.deres, fallback::deres), sampleRate.load());
    liveStatus.playGeneration.fetch_add (1);
}

void TapegrubProcessor::takeLanesOffline (int lane)
{
    lanes.takeOffline (lane);
    if (lane < 0)
        releaseReplacedLanes();
}

void TapegrubProcessor::releaseReplacedLanes()
{
    for (auto& lanesOut : replacedLanes)
        laneWorker.dispose (std::move (lanesOut));
    replacedLanes.clear();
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
        engine.lanes[lane].hold = readSwitch (cache.hold[lane], fallback::hold);
}
