// GENERATE, the Grubhole, undo and redo. Message thread only. Each step changes the lanes'
// choices here and leaves their audio, Phase Guard and Auto Mix to the lane work (LaneWork.cpp).
#include "TapegrubProcessor.h"

using namespace tgparams;

void TapegrubProcessor::pushUndo()
{
    history.push (captureSnap());
}

void TapegrubProcessor::applySnap (const Snap& snap)
{
    if (snap.params.isValid())
        parameters.replaceState (snap.params.createCopy());

    // The snapshot's lanes already belong to its key settings: a key re-pick triggered by the
    // restored parameters would change them again and, recording its own step, drop the redo list.
    keyDirty.store (false);

    // The volumes the snapshot holds are the ones before any Auto Mix still pending then: it
    // is measured again, and lands as if the snapshot had held its result.
    pendingLaneWork.autoMix = snap.pendingAutoMix;
    if (! snap.pendingAutoMix.empty())
    {
        auto restore = std::make_shared<VolumeRestore>();
        restore->captured = snap.volumes;
        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
            restore->restored[lane] = laneVolume (cache, (int) lane);
        restore->edits = volumeEdits.counts();
        pendingLaneWork.autoMix.push_back ({ nullptr, std::move (restore) });
    }

    if (snap.packLoaded && engine.packLoaded)
    {
        askRefresh (-1, true);
        copyHoldFlagsFromParameters();
        engine.applySet (snap.set);
        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        {
            auto& l = engine.lanes[lane];
            l.beatShift = snap.beatShift[lane];
            l.autoSemi = snap.autoSemi[lane];
            if (l.needsRecut())
                engine.recut ((int) lane);
        }
        askPhaseGuard();
    }

    startLaneWork();
    liveStatus.playGeneration.fetch_add (1);
}

bool TapegrubProcessor::undoStep()
{
    if (! history.canUndo())
        return false;
    applySnap (history.stepBack (captureSnap()));
    return true;
}

bool TapegrubProcessor::redoStep()
{
    if (! history.canRedo())
        return false;
    applySnap (history.stepForward (captureSnap()));
    return true;
}

bool TapegrubProcessor::generateGroove()
{
    const bool anyLoops = std::any_of (engine.lanes.begin(), engine.lanes.end(),
                                       [] (const tg::Lane& l) { return ! l.loops.empty(); });
    if (! anyLoops)
        return false;

    pushUndo();
    history.recordGeneration (engine.captureSet());
    copyHoldFlagsFromParameters();
    engine.generate (random);
    repickLanesForKey (false, false);
    askRefresh (-1, true);
    askPhaseGuard();
    askAutoMix (-1);
    startLaneWork();
    return true;
}

bool TapegrubProcessor::grubholeStep()
{
    if (! history.canGrubhole())
        return false;

    pushUndo();
    copyHoldFlagsFromParameters();
    engine.applySet (history.lastGeneration());
    askRefresh (-1, true);
    askPhaseGuard();
    history.dropLastGeneration();
    askAutoMix (-1);
    startLaneWork();
    return true;
}
