// GENERATE, the Grubhole, undo and redo. Message thread only.
#include "TapegrubProcessor.h"

using namespace tgparams;

void TapegrubProcessor::pushUndo()
{
    history.push (History::capture (parameters, engine));
}

void TapegrubProcessor::applySnap (const Snap& snap)
{
    if (snap.params.isValid())
        parameters.replaceState (snap.params.createCopy());

    // The snapshot's lanes already belong to its key settings: a key re-pick triggered by the
    // restored parameters would change them again and, recording its own step, drop the redo list.
    keyDirty.store (false);

    if (snap.packLoaded && engine.packLoaded)
    {
        takeLanesOffline (-1);
        copyHoldFlagsFromParameters();
        engine.applySet (snap.set);

        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        {
            auto& l = engine.lanes[lane];
            l.beatShift = snap.beatShift[lane];
            l.autoSemi = snap.autoSemi[lane];
            if (l.needsRecut())
                l.rebuildPlayBuffer ((int) lane);
        }

        refreshAllLanes();
        refreshPhaseGuard();
    }

    liveStatus.playGeneration.fetch_add (1);
}

bool TapegrubProcessor::undoStep()
{
    if (! history.canUndo())
        return false;
    applySnap (history.stepBack (History::capture (parameters, engine)));
    return true;
}

bool TapegrubProcessor::redoStep()
{
    if (! history.canRedo())
        return false;
    applySnap (history.stepForward (History::capture (parameters, engine)));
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
    takeLanesOffline (-1);
    engine.generate (random);
    repickForKey (false);
    refreshAllLanes();
    refreshPhaseGuard();
    autoMixLevels (-1);
    return true;
}

bool TapegrubProcessor::grubholeStep()
{
    if (! history.canGrubhole())
        return false;

    pushUndo();
    takeLanesOffline (-1);
    copyHoldFlagsFromParameters();
    engine.applySet (history.lastGeneration());
    refreshAllLanes();
    refreshPhaseGuard();
    history.dropLastGeneration();
    autoMixLevels (-1);
    return true;
}
