// What a finished pack load does to the processor (message thread): the fresh lanes replace
// the processor's (or are blended into them), a new groove is chosen and the lane work builds
// it, as it builds every step's. The worker side lives in PackLoader. A plain replacing load
// (the editor's LOAD PACK) keeps the old groove playing until the new one lands.
#include "GrooveSession.h"

using namespace tgparams;

int GrooveSession::loadPackAsync (const juce::File& file, bool isFolder, std::function<void (bool)> onDone,
                                      std::function<void()> onApplied, bool add, bool restoring)
{
    history.clearSteps();

    auto alive = loader.ownerAlive();
    return loader.start (file, isFolder, [this, alive, file, isFolder, add, restoring, onDone = std::move (onDone),
                                   onApplied = std::move (onApplied)] (PackLoader::Result& result)
    {
        if (alive->load() && loader.isNewest (result.epoch))
            loadLeftOut = result.leftOut;

        // Only the newest load may change a processor that still exists.
        if (! alive->load() || ! loader.isNewest (result.epoch) || ! result.ok || result.fresh == nullptr)
        {
            // The user's own load failed after it had taken over a restore: the session
            // stays as restored, with nothing playing.
            if (alive->load() && loader.isNewest (result.epoch) && ! restoring && saved.restoreInProgress.load())
            {
                endFailedRestore();
                rearmLanes();
                publishSession();
            }
            if (alive->load())
                laneWorker.dispose (std::move (result.fresh));
            result.fresh.reset();
            if (onDone)
                onDone (false);
            return;
        }

        applyLoad (*result.fresh, file, isFolder, add, restoring, onApplied);
        laneWorker.dispose (std::move (result.fresh)); // what is left of it: held lanes' counterparts
        if (onDone)
            onDone (true);
    });
}

void GrooveSession::applyLoad (tg::LoopEngine& fresh, const juce::File& file, bool isFolder, bool add,
                                   bool restoring, const std::function<void()>& onApplied)
{
    // The lanes' loops are replaced or added to: a job reading them stops first. A replacing
    // load's groove is a new one: nothing asked for the old lanes still stands.
    if (add)
        loopsWillChange();
    else
        discardLaneWork();

    saved.lastPackPath = file.getFullPathName();
    saved.lastPackIsFolder = isFolder;

    const bool blend = add && engine.packLoaded;
    copyHoldFlagsFromParameters();
    // A plain replacing load plays the old groove until the new one lands; the others take
    // the lanes offline until then. The picks below only choose; the lane work builds them.
    const bool seamless = ! blend && ! restoring && onApplied == nullptr;
    if (! seamless)
        takeLanesOffline (-1);
    // The lanes replaced: freed on the lane worker once no view plays them.
    auto replaced = std::make_shared<std::vector<tg::Lane>>();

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
        {
            if (engine.lanes[lane].hold)
                continue;
            replaced->push_back (std::move (engine.lanes[lane]));
            engine.lanes[lane] = std::move (fresh.lanes[lane]);
        }

        adoptPackFacts (fresh);

        if (! restoring)
        {
            engine.generate (random);
            repickLanesForKey (false, false);
        }
    }

    if (onApplied)
        onApplied();
    if (seamless)
    {
        replacedLanes.push_back (std::move (replaced)); // beside an earlier load's, if its groove never landed
    }
    else
    {
        laneWorker.dispose (std::move (replaced));
    }

    if (blend)
        saved.packChain.emplace_back (file, isFolder);
    else
        saved.packChain = { { file, isFolder } };

    // The re-arm (Phase Guard, every lane's view) and Auto Mix, as one job.
    askPhaseGuard();
    askRefresh (-1, false);
    if (! restoring && ! blend)
        askAutoMix (-1);
    startLaneWork();

    if (! restoring)
    {
        saved.pendingState = {};
        saved.restoreInProgress.store (false);
        missingPack = {};
    }
    // A restore chain clears the pending session itself once its last pack has landed.
    publishSession();
}

// A replacing load's facts about its pack: what it is, its tempo and its counts.
void GrooveSession::adoptPackFacts (const tg::LoopEngine& fresh)
{
    engine.packLoaded = fresh.packLoaded;
    engine.packName = fresh.packName;
    setPackBpm (fresh.packBpm);
    engine.loopCount = fresh.loopCount;
    engine.oneShotCount = fresh.oneShotCount;
    engine.movedCount = fresh.movedCount;
    engine.skippedCount = fresh.skippedCount;
}

void GrooveSession::emptyEngine()
{
    for (auto& lane : engine.lanes)
        lane = tg::Lane();
    engine.packLoaded = false;
    engine.packName = {};
    setPackBpm (125.0);
    engine.loopCount = engine.oneShotCount = engine.movedCount = engine.skippedCount = 0;
}

void GrooveSession::clearPack()
{
    discardLaneWork();
    takeLanesOffline (-1);
    emptyEngine();

    // A restore still loading packs gives up: its next step is no longer the newest.
    loader.supersede();
    saved.forgetPacks();
    missingPack = {};
    liveStatus.playGeneration.fetch_add (1);
    publishSession();
}
