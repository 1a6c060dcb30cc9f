// GENERATE, the Grubhole, undo and redo. Message thread only. In the background (the default)
// each step changes the lanes' choices here and leaves their audio, Phase Guard and Auto Mix to
// the lane worker (LaneWork.cpp); otherwise it does everything here, lanes offline meanwhile.
#include "TapegrubProcessor.h"

using namespace tgparams;

namespace
{
// The engine's changes in scope only choose; their audio is built by the lane worker.
struct DeferredAudio
{
    explicit DeferredAudio (tg::LoopEngine& e) : engine (e) { engine.deferAudio = true; }
    ~DeferredAudio() { engine.deferAudio = false; }
    tg::LoopEngine& engine;
};
} // namespace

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
    if (inBackground())
    {
        pendingLaneWork.autoMix = snap.pendingAutoMix;
        if (! snap.pendingAutoMix.empty())
        {
            auto restore = std::make_shared<VolumeRestore>();
            restore->captured = snap.volumes;
            for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
                restore->restored[lane] = readFloat (cache.vol[lane], kVolumeFallback);
            pendingLaneWork.autoMix.push_back ({ nullptr, std::move (restore) });
        }
    }

    if (snap.packLoaded && engine.packLoaded)
    {
        const bool background = inBackground();
        if (background)
            askRefresh (-1, true);
        else
            takeLanesOffline (-1);

        copyHoldFlagsFromParameters();
        {
            const DeferredAudio deferred (engine);
            engine.deferAudio = background;
            engine.applySet (snap.set);

            for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
            {
                auto& l = engine.lanes[lane];
                l.beatShift = snap.beatShift[lane];
                l.autoSemi = snap.autoSemi[lane];
                if (l.needsRecut())
                    engine.recut ((int) lane);
            }
        }

        if (background)
        {
            askPhaseGuard();
        }
        else
        {
            refreshAllLanes();
            refreshPhaseGuard();
        }
    }

    if (inBackground())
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

    if (! inBackground())
    {
        takeLanesOffline (-1);
        engine.generate (random);
        repickForKey (false);
        refreshAllLanes();
        refreshPhaseGuard();
        autoMixLevels (-1);
        return true;
    }

    {
        const DeferredAudio deferred (engine);
        engine.generate (random);
        repickForKey (false);
    }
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

    if (! inBackground())
    {
        takeLanesOffline (-1);
        copyHoldFlagsFromParameters();
        engine.applySet (history.lastGeneration());
        refreshAllLanes();
        refreshPhaseGuard();
        history.dropLastGeneration();
        autoMixLevels (-1);
        return true;
    }

    copyHoldFlagsFromParameters();
    {
        const DeferredAudio deferred (engine);
        engine.applySet (history.lastGeneration());
    }
    askRefresh (-1, true);
    askPhaseGuard();
    history.dropLastGeneration();
    askAutoMix (-1);
    startLaneWork();
    return true;
}
