// What a finished pack load does to the processor (message thread): the fresh lanes replace
// the processor's (or are blended into them), a new groove is drawn and the lanes re-armed.
// The worker side lives in PackLoader. A plain replacing load (the editor's LOAD PACK) has its
// groove drawn, built, transposed and measured on the loader's worker (LoadPreparation.h), so
// that its completion only swaps; other loads leave the heavy part to the lane worker.
#include "TapegrubProcessor.h"

using namespace tgparams;

std::shared_ptr<PreparedGroove> TapegrubProcessor::snapshotForPreparation() const
{
    auto prepared = std::make_shared<PreparedGroove>();
    prepared->random = random;
    for (auto* p : getParameters())
        prepared->parameters.push_back (p->getValue());
    prepared->hostBpm = liveStatus.hostBpm.load();
    prepared->key = keyTarget();
    prepared->phaseOn = readSwitch (cache.phase, fallback::phase);

    const auto targets = autoMixTargets (-1);
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto l = (size_t) lane;
        prepared->autoMix[l] = targets[l];
        prepared->pitchDial[l] = pitchDialSemitones (cache, lane);
        prepared->render[l] = LaneRenderSettings::fromParameters (cache, lane, prepared->hostBpm, 0.0, 1.0f);
    }
    return prepared;
}

bool TapegrubProcessor::stillAsPrepared (const PreparedGroove& prepared) const
{
    if (! prepared.ready || random.getSeed() != prepared.random.getSeed() || liveStatus.hostBpm.load() != prepared.hostBpm)
        return false;

    // Any parameter but the play switch may change what the completion does.
    const auto& params = getParameters();
    if (params.size() != (int) prepared.parameters.size())
        return false;
    for (int i = 0; i < params.size(); ++i)
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (params[i]);
        if ((ranged == nullptr || ranged->paramID != "play") && params[i]->getValue() != prepared.parameters[(size_t) i])
            return false;
    }
    return true;
}

int TapegrubProcessor::loadPackAsync (const juce::File& file, bool isFolder, std::function<void (bool)> onDone,
                                      std::function<void()> onApplied, bool add, bool restoring)
{
    history.clearSteps();

    // A load that replaces the lanes and draws a groove on them, with no lane held, is
    // prepared on the loader's worker from the settings as they are now.
    bool anyHeld = false;
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        anyHeld = anyHeld || readSwitch (cache.hold[lane], fallback::hold);
    const auto prepared = ! add && ! restoring && onApplied == nullptr && ! anyHeld
                              ? snapshotForPreparation() : nullptr;
    PackLoader::Preparation prepare;
    if (prepared != nullptr)
        prepare = [prepared] (tg::LoopEngine& fresh) { prepared->prepare (fresh); };

    auto alive = loader.ownerAlive();
    return loader.start (file, isFolder, [this, alive, file, isFolder, add, restoring, prepared, onDone = std::move (onDone),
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
            if (alive->load())
                laneWorker.dispose (std::move (result.fresh));
            result.fresh.reset();
            if (onDone)
                onDone (false);
            return;
        }

        applyLoad (*result.fresh, file, isFolder, add, restoring, onApplied, prepared.get());
        laneWorker.dispose (std::move (result.fresh)); // what is left of it: held lanes' counterparts
        if (onDone)
            onDone (true);
    }, std::move (prepare));
}

void TapegrubProcessor::applyLoad (tg::LoopEngine& fresh, const juce::File& file, bool isFolder, bool add,
                                   bool restoring, const std::function<void()>& onApplied, const PreparedGroove* prepared)
{
    // The lanes' loops are replaced or added to: a job reading them stops first. A replacing
    // load's groove is a new one: nothing asked for the old lanes still stands.
    if (add)
        loopsWillChange();
    else
        discardLaneWork();

    if (prepared != nullptr)
    {
        if (stillAsPrepared (*prepared))
        {
            swapInPreparedLoad (fresh, file, isFolder, *prepared);
            return;
        }

        // Something the preparation read has moved (a setting, a draw, the host's tempo):
        // the groove is drawn here, from ingest's own picks, as if nothing had been prepared.
        fresh.deferAudio = true;
        for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        {
            if (prepared->ingestPick[lane] >= 0)
                fresh.pickLoop ((int) lane, prepared->ingestPick[lane]);
            fresh.lanes[lane].autoSemi = 0;
        }
        fresh.deferAudio = false;
    }

    session.lastPackPath = file.getFullPathName();
    session.lastPackIsFolder = isFolder;

    const bool blend = add && engine.packLoaded;
    copyHoldFlagsFromParameters();
    takeLanesOffline (-1);
    // The picks below only choose; the lane work builds their audio.
    // The lanes replaced, freed on the lane worker (their views are offline).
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
    laneWorker.dispose (std::move (replaced));

    if (blend)
        session.packChain.emplace_back (file, isFolder);
    else
        session.packChain = { { file, isFolder } };

    // The re-arm (Phase Guard, every lane's view) and Auto Mix, as one job.
    askPhaseGuard();
    askRefresh (-1, false);
    if (! restoring && ! blend)
        askAutoMix (-1);
    startLaneWork();

    if (! restoring)
    {
        session.pendingState = {};
        session.restoreInProgress.store (false);
    }
    // A restore chain clears the pending session itself once its last pack has landed.
    publishSession();
}

// A replacing load's facts about its pack: what it is, its tempo and its counts.
void TapegrubProcessor::adoptPackFacts (const tg::LoopEngine& fresh)
{
    engine.packLoaded = fresh.packLoaded;
    engine.packName = fresh.packName;
    setPackBpm (fresh.packBpm);
    engine.loopCount = fresh.loopCount;
    engine.oneShotCount = fresh.oneShotCount;
    engine.movedCount = fresh.movedCount;
    engine.skippedCount = fresh.skippedCount;
}

void TapegrubProcessor::swapInPreparedLoad (tg::LoopEngine& fresh, const juce::File& file, bool isFolder,
                                            const PreparedGroove& prepared)
{
    session.lastPackPath = file.getFullPathName();
    session.lastPackIsFolder = isFolder;
    copyHoldFlagsFromParameters();

    // The lanes played so far stay alive (their views still read them) until the views are
    // re-pointed, then go to the lane worker to be freed.
    auto replaced = std::make_shared<std::vector<tg::Lane>>();
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        replaced->push_back (std::move (engine.lanes[lane]));
        engine.lanes[lane] = std::move (fresh.lanes[lane]);
    }
    adoptPackFacts (fresh);

    // The groove's draws happened on the worker's copy of the generator.
    random = prepared.randomAfter;
    keyRepicks.fetch_add (1);

    // The re-arm: every lane taken offline and re-pointed in one hold of the lock, so the old
    // groove plays up to the moment the new one starts.
    {
        const juce::SpinLock::ScopedLockType lock (lanes.lock());
        for (int lane = 0; lane < numLanes; ++lane)
        {
            auto& view = lanes.view (lane);
            view.polarity = lane == tg::bass ? prepared.bassPolarity : 1.0f;
            view.setEmpty();
            refreshLanePlayLocked (lane);
        }
    }
    for (auto& l : engine.lanes)
        LaneHandOff::freeRetired (l);
    laneWorker.dispose (std::move (replaced));

    session.packChain = { { file, isFolder } };

    for (int lane = 0; lane < numLanes; ++lane)
        if (const auto& volume = prepared.volume[(size_t) lane])
            volumeEdits.setOwn (lane, *volume);

    session.pendingState = {};
    session.restoreInProgress.store (false);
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
    discardLaneWork();
    takeLanesOffline (-1);
    emptyEngine();

    // A restore still loading packs gives up: its next step is no longer the newest.
    loader.supersede();
    session.forgetPacks();
    liveStatus.playGeneration.fetch_add (1);
    publishSession();
}
