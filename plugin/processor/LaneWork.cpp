// The groove steps' lane work and its landing. Message thread only; the job itself runs in
// runLaneJob (LaneJobs.cpp), on the lane worker or inline, whichever executor the session
// was given. Measuring at once on this thread (MasterTools.cpp) is for tools and tests.
//
// Order. A step changes the lanes' choices at once (random draws included, so the same seed
// gives the same groove); the engine only chooses: a lane whose loop, crop or
// shift changed is marked audioPending and keeps its audio, and its view keeps playing it.
// The step then asks for view refreshes, Phase Guard and Auto Mix (the pending work), and
// startLaneWork makes one job of it. At most one job is in flight: a step that comes while
// one runs waits for it when the job still builds something the lanes will play, and cancels
// it when it does not (a burst of GENERATE clicks keeps only the newest). A job lands in the
// hand-off's order: audio swapped in where the lane's choice is still the one it built, views
// emptied where the step took its lanes offline and re-pointed under the lane lock, polarity
// set, the old buffers released on the worker, then Auto Mix's volumes written (unless the
// lane's volume was touched since Auto Mix was asked, or a newer ask for it is pending);
// whatever was asked meanwhile becomes the next job.
//
// Auto Mix measures the loop a lane will play: a newer ask for a lane replaces an older one
// still pending (that loop was never heard), and starts from the volume the lane shows.
//
// Loops. A job reads the lanes' loops in place, by pointer. Whatever adds, moves or frees
// loops first cancels the job and joins the worker (loopsWillChange); the pending work stays
// and is made into a job again from the lanes as they are then.
#include "GrooveSession.h"

using namespace tgparams;

namespace
{
// What a landing lets go of, released on the lane worker.
struct Released
{
    std::vector<std::shared_ptr<const tgscene::PreparedLane>> prepared; // after the buffers below
    std::array<tg::Lane, tg::numLanes> lanes;
    std::vector<std::vector<juce::AudioBuffer<float>>> retired;
};
} // namespace

bool GrooveSession::idle() const
{
    return laneJob == nullptr && ! laneWorker.busy() && loader.idle();
}

GrooveSession::Snap GrooveSession::captureSnap()
{
    auto snap = History::capture (parameters, engine);
    snap.pendingAutoMix = pendingLaneWork.autoMix;
    snap.scenes = scenes;
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        snap.volumes[lane] = laneVolume (cache, (int) lane);
    return snap;
}

tg::KeyTarget GrooveSession::keyTarget() const noexcept
{
    return tgparams::keyTarget (cache);
}

void GrooveSession::askRefresh (int lane, bool offline)
{
    for (int i = 0; i < numLanes; ++i)
    {
        if (lane >= 0 && i != lane)
            continue;
        pendingLaneWork.repoint[(size_t) i] = true;
        pendingLaneWork.offline[(size_t) i] = pendingLaneWork.offline[(size_t) i] || offline;
    }
}

void GrooveSession::askPhaseGuard()
{
    auto ask = std::make_shared<PhaseGuardAsk>();
    ask->on = readSwitch (cache.phase, fallback::phase);
    const auto kick = LaneRef::of (engine, tg::kick);
    const auto bass = LaneRef::of (engine, tg::bass);
    if (kick)
        ask->kick = *kick;
    if (bass)
        ask->bass = *bass;

    // Both lanes' audio in place: measured now, as the step would have.
    if (! engine.lanes[tg::kick].audioPending && ! engine.lanes[tg::bass].audioPending)
        ask->known = phaseGuardPolarities()[tg::bass];
    else if (! kick || ! bass)
        ask->known = 1.0f;

    pendingLaneWork.phaseGuard = std::move (ask);
}

void GrooveSession::askAutoMix (int lane)
{
    const auto targets = autoMixTargets (lane);
    for (int i = 0; i < numLanes; ++i)
    {
        const auto l = (size_t) i;
        if (! targets[l] || ! engine.lanes[l].sounding())
            continue;

        const auto ref = LaneRef::of (engine, i);
        if (! ref)
        {
            autoMixLaneNow (i); // a lane set up by hand: no job can rebuild it, so measured here
            continue;
        }

        auto ask = std::make_shared<AutoMixAsk>();
        ask->ref = *ref;
        ask->settings = LaneRenderSettings::fromParameters (cache, i, liveStatus.hostBpm.load(), engine.packBpm,
                                                            lanes.view (i).polarity);
        if (i == tg::bass)
            ask->polarityFrom = pendingLaneWork.phaseGuard;
        ask->pitchDial = pitchDialSemitones (cache, i);
        ask->autoSemi = engine.lanes[l].autoSemi;
        ask->key = keyTarget();
        ask->edits = volumeEdits.count (i);

        // An older ask for this lane still pending measured a loop nobody will hear.
        auto& items = pendingLaneWork.autoMix;
        items.erase (std::remove_if (items.begin(), items.end(),
                                     [i] (const AutoMixItem& item) { return item.ask != nullptr && item.ask->ref.lane == i; }),
                     items.end());
        items.push_back ({ std::move (ask), nullptr });
    }
}

std::shared_ptr<LaneJob> GrooveSession::makeLaneJob()
{
    auto job = std::make_shared<LaneJob>();
    job->key = keyTarget();
    if (auto* volume = parameters.getParameter (volId (0)))
        job->volumeRange = volume->getNormalisableRange();

    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& l = engine.lanes[(size_t) lane];
        job->tuning[(size_t) lane] = { pitchDialSemitones (cache, lane), l.autoSemi, tg::laneKeyOf (l) };

        if (l.audioPending)
        {
            // A deferred change always names its loop by pick (LoopEngine::assignLoop); were
            // it not to, the lane would end up playing nothing rather than the old loop.
            auto choice = engine.choiceOf (lane);
            jassert (choice.has_value());
            job->build[(size_t) lane] = choice ? std::move (*choice) : tg::LaneChoice();
            continue;
        }

        const int semis = laneSemitoneTotal (lane);
        if (! pendingLaneWork.repoint[(size_t) lane] || semis == 0 || l.play.getNumSamples() < 1 || l.pitched.count (semis) > 0)
            continue;
        if (auto choice = engine.choiceOf (lane))
            job->reshift[(size_t) lane] = std::move (*choice);
        else
            l.shifted ((float) semis); // a lane set up by hand: transposed here
    }

    auto guardIndex = [&job, this] (const std::shared_ptr<const PhaseGuardAsk>& ask)
    {
        if (ask == nullptr)
            return -1;
        for (size_t g = 0; g < job->guards.size(); ++g)
            if (job->guards[g].ask == ask)
                return (int) g;
        LaneJob::Guard guard;
        guard.ask = ask;
        if (! ask->known)
        {
            guard.kick = ask->kick.resolve (engine);
            guard.bass = ask->bass.resolve (engine);
        }
        job->guards.push_back (std::move (guard));
        return (int) job->guards.size() - 1;
    };

    job->finalGuard = guardIndex (pendingLaneWork.phaseGuard);
    if (job->finalGuard >= 0)
        job->bassPolarity = job->guards[(size_t) job->finalGuard].ask->known; // else the worker measures it
    for (const auto& item : pendingLaneWork.autoMix)
    {
        LaneJob::Mix mix;
        if (item.restore != nullptr)
        {
            mix.restore = item.restore;
            job->autoMix.push_back (std::move (mix));
            job->consumed.push_back (item.restore.get());
            continue;
        }

        // An ask whose loop has gone since (another pack, a cleared lane) has nothing to measure.
        job->consumed.push_back (item.ask.get());
        auto choice = item.ask->ref.resolve (engine);
        if (! choice)
            continue;
        mix.ask = item.ask;
        mix.choice = std::move (*choice);
        mix.guard = guardIndex (item.ask->polarityFrom);
        job->autoMix.push_back (std::move (mix));
    }

    for (int slot = 0; slot < tgscene::kSlots; ++slot)
        if ((pendingLaneWork.scenes & (1u << slot)) != 0 && scenes[(size_t) slot])
            job->scenes.push_back (makeSceneAsk (slot));
    return job;
}

bool GrooveSession::stillWanted (const LaneJob& job) const
{
    // It builds audio a lane will play ...
    for (int lane = 0; lane < numLanes; ++lane)
        if (const auto& built = job.build[(size_t) lane])
            if (const auto& l = engine.lanes[(size_t) lane]; l.audioPending)
                if (const auto choice = engine.choiceOf (lane); choice && choice->sameAs (*built))
                    return true;

    // ... or prepares a scene as it is stored now ...
    for (const auto& ask : job.scenes)
        if (ask.version == sceneVersions[(size_t) ask.slot])
            return true;

    // ... or measures a level still asked for.
    for (const auto& mix : job.autoMix)
        if (mix.ask != nullptr)
            for (const auto& item : pendingLaneWork.autoMix)
                if (item.ask == mix.ask)
                    return true;
    return false;
}

void GrooveSession::startLaneWork()
{
    if (laneJob != nullptr)
    {
        // One job in flight at a time. What was asked since follows it when it lands, unless
        // nothing it works on is wanted any more (then it stops at its next step).
        if (stillWanted (*laneJob))
        {
            publishSession();
            return;
        }
        laneWorker.cancel();
        laneJob.reset();
    }

    auto job = makeLaneJob();
    if (! job->needsWorker())
    {
        landLaneJob (*job, true); // nothing heavy left: every copy the views need is cached
        return;
    }

    laneJob = job;
    publishSession(); // a save made meanwhile on another thread waits for this job
    laneWorker.post ([job, memo = &loudnessMemo] (const std::function<bool()>& stale) { runLaneJob (*job, *memo, stale); },
                     [this, job] (bool completed)
                     {
                         if (laneJob != job)
                             return;
                         laneJob.reset();
                         landLaneJob (*job, completed);
                     });
}

void GrooveSession::landLaneJob (LaneJob& job, bool completed)
{
    auto released = std::make_shared<Released>();

    // New audio into the lanes whose choice is still the one it was built for; what they
    // played stays alive (in `released`) until the views no longer point at it. A job that
    // ran out of memory leaves those lanes silent rather than playing the loop before.
    std::array<bool, numLanes> landed {};
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        auto& l = engine.lanes[lane];
        if (job.build[lane])
        {
            const auto choice = engine.choiceOf ((int) lane);
            if (! l.audioPending || ! choice || ! choice->sameAs (*job.build[lane]))
                continue; // chosen again since: the next job builds it
            if (! completed)
                job.built[lane] = tg::Lane();
            l.swapAudio (job.built[lane]);
            l.audioPending = l.notchesPending = false;
            released->lanes[lane] = std::move (job.built[lane]);
            landed[lane] = true;
        }
        else if (completed && job.shifted[lane] && ! l.audioPending)
        {
            l.adoptShifted (job.semis[lane], std::move (*job.shifted[lane]));
        }
    }

    // Phase Guard's answer, unless a newer one is asked for.
    const bool guardAnswered = job.finalGuard >= 0 && pendingLaneWork.phaseGuard == job.guards[(size_t) job.finalGuard].ask;
    if (guardAnswered)
        pendingLaneWork.phaseGuard.reset();

    unsigned int followUp = 0;
    std::array<bool, numLanes> repointed {};
    {
        const juce::SpinLock::ScopedLockType lock (lanes.lock());
        if (guardAnswered)
            for (int lane = 0; lane < numLanes; ++lane)
                lanes.view (lane).polarity = lane == tg::bass && completed ? job.bassPolarity.value_or (1.0f) : 1.0f;

        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto i = (size_t) lane;
            const auto& l = engine.lanes[i];
            if ((! pendingLaneWork.repoint[i] && ! landed[i]) || l.audioPending)
                continue;

            // After a scene's hand-over the view already plays this lane's new audio, from the
            // scene's prepared lane: it stays as it is (re-pointing would fade it in again).
            if (const auto& source = viewSources[i]; source != nullptr)
            {
                const auto& built = job.build[i];
                if (landed[i] && built && built->loop != nullptr && built->loop->identity == source->loop
                    && source->choice.sameCutAs (*built) && laneSemitoneTotal (lane) == source->semis)
                {
                    pendingLaneWork.repoint[i] = pendingLaneWork.offline[i] = false;
                    repointed[i] = true;
                    continue;
                }
                released->prepared.push_back (std::move (viewSources[i]));
                viewSources[i].reset();
            }
            if (pendingLaneWork.offline[i])
                lanes.view (lane).setEmpty();
            pendingLaneWork.repoint[i] = pendingLaneWork.offline[i] = false;
            repointed[i] = true;

            // A pitch change that came while the job ran has its own refresh queued; until then
            // the lane plays the transposition the job made.
            int semis = laneSemitoneTotal (lane);
            if (semis != 0 && l.play.getNumSamples() > 0 && l.pitched.count (semis) == 0)
            {
                semis = job.semis[i];
                followUp |= 1u << lane;
            }
            lanes.repointLocked (lane, l, semis, readSwitch (cache.deres, fallback::deres), shared.sampleRate.load());
            liveStatus.playGeneration.fetch_add (1);
        }
    }

    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        if (! repointed[lane])
            continue;
        released->retired.push_back (std::move (engine.lanes[lane].retired));
        engine.lanes[lane].retired.clear();
        laneRefreshes[lane].fetch_add (1);
    }
    laneWorker.dispose (std::move (released));

    // The Auto Mix entries it answered leave the pending work; a lane asked again since keeps
    // its newer ask, and this job's level for it is not set.
    auto& items = pendingLaneWork.autoMix;
    items.erase (std::remove_if (items.begin(), items.end(),
                                 [&job] (const AutoMixItem& item)
                                 {
                                     const void* id = item.ask != nullptr ? (const void*) item.ask.get() : item.restore.get();
                                     return std::find (job.consumed.begin(), job.consumed.end(), id) != job.consumed.end();
                                 }),
                 items.end());

    // Auto Mix's volumes, unless the user has touched one since it was asked for.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto i = (size_t) lane;
        const auto& volume = job.volume[i];
        if (! completed || ! volume || laneVolume (cache, lane) != job.volumeSeen[i]
            || volumeEdits.count (lane) != job.editsSeen[i])
            continue;
        const bool askedAgain = std::any_of (items.begin(), items.end(), [lane] (const AutoMixItem& item)
                                             { return item.ask != nullptr && item.ask->ref.lane == lane; });
        if (! askedAgain)
            volumeEdits.setOwn (lane, *volume);
    }

    if (followUp != 0)
    {
        shared.refreshLater (followUp);
    }

    landScenes (job, completed);

    // What was asked while it ran; once every view plays what the lanes hold, the lanes a
    // replacing load took out are freed.
    if (lanesAwaitWork())
        startLaneWork();
    else
        releaseReplacedLanes();
    publishSession();
}

bool GrooveSession::lanesAwaitWork() const
{
    if (pendingLaneWork.phaseGuard != nullptr || ! pendingLaneWork.autoMix.empty() || pendingLaneWork.scenes != 0)
        return true;
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        if (pendingLaneWork.repoint[lane] || engine.lanes[lane].audioPending)
            return true;
    return false;
}

void GrooveSession::settleLaneWork()
{
    // Each landing may post what was asked while it ran; every job makes progress, so this ends.
    while (laneJob != nullptr)
    {
        const auto job = laneJob;
        laneWorker.finish();
        if (laneJob == job)
            break; // the worker is shutting down
    }
}

void GrooveSession::loopsWillChange()
{
    // The job reads the loops in place: it stops, and nothing it could still touch is freed
    // before the worker has let go of it. The pending work is made into a job again later.
    if (laneJob != nullptr)
    {
        laneWorker.cancel();
        laneJob.reset();
    }
    laneWorker.join();
}

void GrooveSession::discardLaneWork()
{
    loopsWillChange();
    pendingLaneWork = {};
}

void GrooveSession::refreshLanePlay (int lane)
{
    if (lane < 0 || lane >= numLanes)
        return;
    askRefresh (lane, false);
    startLaneWork();
}

void GrooveSession::refreshLanePlayLocked (int lane)
{
    // A lane whose audio is still being built keeps playing what it had until it lands.
    if (engine.lanes[(size_t) lane].audioPending)
        return;
    releaseViewSource (lane);
    lanes.repointLocked (lane, engine.lanes[(size_t) lane], laneSemitoneTotal (lane),
                         readSwitch (cache.deres, fallback::deres), shared.sampleRate.load());
    liveStatus.playGeneration.fetch_add (1);
}

void GrooveSession::takeLanesOffline (int lane)
{
    lanes.takeOffline (lane);
    for (int i = 0; i < numLanes; ++i)
        if (lane < 0 || i == lane)
            releaseViewSource (i);
    if (lane < 0)
        releaseReplacedLanes();
}

void GrooveSession::releaseReplacedLanes()
{
    for (auto& lanesOut : replacedLanes)
        laneWorker.dispose (std::move (lanesOut));
    replacedLanes.clear();
}

void GrooveSession::rearmLanes()
{
    askAllScenes(); // the lanes' loops may be others now
    askPhaseGuard();
    askRefresh (-1, false);
    startLaneWork();
}
