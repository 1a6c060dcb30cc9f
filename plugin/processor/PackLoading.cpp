// What a finished pack load does to the processor (message thread): the fresh lanes replace
// the processor's (or are blended into them), a new groove is drawn and the lanes re-armed.
// The worker side lives in PackLoader.
#include "TapegrubProcessor.h"

int TapegrubProcessor::loadPackAsync (const juce::File& file, bool isFolder, std::function<void (bool)> onDone,
                                      std::function<void()> onApplied, bool add, bool restoring)
{
    history.clearSteps();

    auto alive = loader.ownerAlive();
    return loader.start (file, isFolder, [this, alive, file, isFolder, add, restoring, onDone = std::move (onDone),
                                   onApplied = std::move (onApplied)] (PackLoader::Result& result)
    {
        // Only the newest load may change a processor that still exists.
        if (! alive->load() || ! loader.isNewest (result.epoch) || ! result.ok || result.fresh == nullptr)
        {
            // The user's own load failed after it had taken over a restore: the session
            // stays as restored, with nothing playing.
            if (alive->load() && loader.isNewest (result.epoch) && ! restoring && session.restoreInProgress.load())
            {
                endFailedRestore();
                rearmLanes();
                publishSession();
            }
            result.fresh.reset();
            if (onDone)
                onDone (false);
            return;
        }

        applyLoad (*result.fresh, file, isFolder, add, restoring, onApplied);
        result.fresh.reset();
        if (onDone)
            onDone (true);
    });
}

void TapegrubProcessor::applyLoad (tg::LoopEngine& fresh, const juce::File& file, bool isFolder, bool add,
                                   bool restoring, const std::function<void()>& onApplied)
{
    session.lastPackPath = file.getFullPathName();
    session.lastPackIsFolder = isFolder;

    const bool blend = add && engine.packLoaded;
    copyHoldFlagsFromParameters();
    takeLanesOffline (-1);

    if (blend)
    {
        bool added = false;
        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        {
            auto& mine = engine.lanes[lane];
            for (auto& candidate : fresh.lanes[lane].loops)
            {
                const bool known = std::any_of (mine.loops.begin(), mine.loops.end(),
                                                [&] (const tg::Loop& l) { return l.name == candidate.name; });
                if (! known)
                {
                    mine.loops.push_back (std::move (candidate));
                    added = true;
                }
            }
        }

        // Lanes that had nothing to play take the newest candidate.
        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        {
            auto& l = engine.lanes[lane];
            if (l.source.getNumSamples() == 0 && ! l.loops.empty() && ! l.hold)
                engine.pickLoop ((int) lane, (int) l.loops.size() - 1);
        }

        engine.packLoaded = true;
        if (added)
        {
            if (engine.packName.isNotEmpty() && fresh.packName.isNotEmpty())
                engine.packName = engine.packName + " + " + fresh.packName;
            else if (fresh.packName.isNotEmpty())
                engine.packName = fresh.packName;
        }
        engine.loopCount += fresh.loopCount;
        engine.oneShotCount += fresh.oneShotCount;
        engine.movedCount += fresh.movedCount;
        engine.skippedCount += fresh.skippedCount;
    }
    else
    {
        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
            if (! engine.lanes[lane].hold)
                engine.lanes[lane] = std::move (fresh.lanes[lane]);

        engine.packLoaded = fresh.packLoaded;
        engine.packName = fresh.packName;
        setPackBpm (fresh.packBpm);
        engine.loopCount = fresh.loopCount;
        engine.oneShotCount = fresh.oneShotCount;
        engine.movedCount = fresh.movedCount;
        engine.skippedCount = fresh.skippedCount;

        if (! restoring)
        {
            engine.generate (random);
            repickForKey (false);
        }
    }

    if (onApplied)
        onApplied();

    rearmLanes();

    if (blend)
        session.packChain.emplace_back (file, isFolder);
    else
        session.packChain = { { file, isFolder } };

    if (! restoring)
    {
        if (! blend)
            autoMixLevels (-1);
        session.pendingState = {};
        session.restoreInProgress.store (false);
    }
    // A restore chain clears the pending session itself once its last pack has landed.
    publishSession();
}

void TapegrubProcessor::emptyEngine()
{
    for (auto& lane : engine.lanes)
        lane = tg::Lane();
    engine.packLoaded = false;
    engine.packName = {};
    setPackBpm (125.0);
    engine.loopCount = engine.oneShotCount = engine.movedCount = engine.skippedCount = 0;
}

void TapegrubProcessor::clearPack()
{
    takeLanesOffline (-1);
    emptyEngine();

    // A restore still loading packs gives up: its next step is no longer the newest.
    loader.supersede();
    session.forgetPacks();
    liveStatus.playGeneration.fetch_add (1);
    publishSession();
}
