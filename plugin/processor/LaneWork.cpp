// The groove steps' heavy work on the lane worker, and its landing. Message thread only; the
// job itself runs in runLaneJob (LaneJobs.cpp) on the worker.
//
// Order. A step changes the lanes' choices at once (random draws included, so the same seed
// gives the same groove) with the engine's deferAudio set: a lane whose loop, crop or shift
// changed is marked audioPending and keeps its audio, and its view keeps playing it. The step
// then asks for view refreshes, Phase Guard and Auto Mix, and startLaneWork makes one job of
// everything asked since the last landing: a step that comes while a job runs supersedes it,
// and the new job does its work again (Auto Mix asked by the older step included, measured
// first, so the volumes come out as if each step had finished before the next). Only the
// newest job lands, only while the processor exists, and in the hand-off's order: audio
// swapped in, views emptied where the step took its lanes offline and re-pointed under the
// lane lock, polarities set, the old buffers released on the worker, then Auto Mix's volumes
// written (unless the user moved a volume since Auto Mix was asked).
//
// Loops. A job reads the lanes' loops in place, by pointer. Whatever adds, moves or frees
// loops first waits for the newest job (settleLaneWork / loopsWillChange).
#include "TapegrubProcessor.h"

using namespace tgparams;

namespace
{
tg::LaneKey keyOf (const tg::Lane& l) noexcept
{
    return { l.keyRoot, l.keyMinor, l.keyConfidence, l.keyNamed };
}

// What a landing lets go of, released on the lane worker.
struct Released
{
    std::array<tg::Lane, tg::numLanes> lanes;
    std::vector<std::vector<juce::AudioBuffer<float>>> retired;
};
} // namespace

bool TapegrubProcessor::idle() const
{
    return laneJob == nullptr && loader.idle();
}

void TapegrubProcessor::setLaneWorkInBackground (bool background)
{
    settleLaneWork();
    laneWorkInBackground = background;
}

TapegrubProcessor::Snap TapegrubProcessor::captureSnap()
{
    auto snap = History::capture (parameters, engine);
    snap.pendingAutoMix = pendingLaneWork.autoMix;
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        snap.volumes[lane] = readFloat (cache.vol[lane], kVolumeFallback);
    return snap;
}

tg::KeyTarget TapegrubProcessor::keyTarget() const noexcept
{
    return { readSwitch (cache.keyon, false), readChoice (cache.root, 9), readChoice (cache.scale, 1) == 1 };
}

void TapegrubProcessor::askRefresh (int lane, bool offline)
{
    for (int i = 0; i < numLanes; ++i)
    {
        if (lane >= 0 && i != lane)
            continue;
        pendingLaneWork.repoint[(size_t) i] = true;
        pendingLaneWork.offline[(size_t) i] = pendingLaneWork.offline[(size_t) i] || offline;
    }
}

void TapegrubProcessor::askPhaseGuard()
{
    auto ask = std::make_shared<PhaseGuardAsk>();
    ask->on = readSwitch (cache.phase, true);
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

void TapegrubProcessor::askAutoMix (int lane)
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
        pendingLaneWork.autoMix.push_back ({ std::move (ask), nullptr });
    }
}

std::shared_ptr<LaneJob> TapegrubProcessor::makeLaneJob()
{
    auto job = std::make_shared<LaneJob>();
    job->repoint = pendingLaneWork.repoint;
    job->offline = pendingLaneWork.offline;
    job->key = keyTarget();
    if (auto* volume = parameters.getParameter (volId (0)))
        job->volumeRange = volume->getNormalisableRange();

    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& l = engine.lanes[(size_t) lane];
        job->tuning[(size_t) lane] = { pitchDialSemitones (cache, lane), l.autoSemi, keyOf (l) };

        if (l.audioPending)
        {
            // A deferred change always names its loop by pick (LoopEngine::assignLoop).
            auto choice = engine.choiceOf (lane);
            jassert (choice.has_value());
            if (choice)
                job->build[(size_t) lane] = std::move (*choice);
            job->repoint[(size_t) lane] = true;
            continue;
        }

        const int semis = laneSemitoneTotal (lane);
        if (! job->repoint[(size_t) lane] || semis == 0 || l.play.getNumSamples() < 1 || l.pitched.count (semis) > 0)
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
            continue;
        }

        // An ask whose loop has gone since (another pack, a cleared lane) has nothing to measure.
        auto choice = item.ask->ref.resolve (engine);
        if (! choice)
            continue;
        mix.ask = item.ask;
        mix.choice = std::move (*choice);
        mix.guard = guardIndex (item.ask->polarityFrom);
        job->autoMix.push_back (std::move (mix));
    }
    return job;
}

void TapegrubProcessor::startLaneWork()
{
    auto job = makeLaneJob();

    if (! job->needsWorker())
    {
        // Nothing heavy left (every copy the views need is cached): it lands now, and an older
        // job still running is of no use any more.
        if (laneJob != nullptr)
            laneWorker.supersede();
        laneJob.reset();
        landLaneJob (*job);
        return;
    }

    // The same work already under way (a refresh that changes nothing the worker computes):
    // it carries on, landing with the views this step asked for.
    if (laneJob != nullptr && job->sameWorkAs (*laneJob))
    {
        laneJob->repoint = job->repoint;
        laneJob->offline = job->offline;
        return;
    }

    laneJob = job;
    publishSession(); // a save made meanwhile on another thread holds the new choices
    laneWorker.post ([job, memo = &loudnessMemo] (const std::function<bool()>& stale) { runLaneJob (*job, *memo, stale); },
                     [this, job]
                     {
                         if (laneJob != job)
                             return;
                         laneJob.reset();
                         landLaneJob (*job);
                     });
}

void TapegrubProcessor::landLaneJob (LaneJob& job)
{
    auto released = std::make_shared<Released>();

    // New audio into the lanes; what they played stays alive (in `released`) until the views
    // no longer point at it.
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        auto& l = engine.lanes[lane];
        if (job.build[lane])
        {
            l.swapAudio (job.built[lane]);
            l.audioPending = l.notchesPending = false;
            released->lanes[lane] = std::move (job.built[lane]);
        }
        else if (job.shifted[lane])
        {
            l.adoptShifted (job.semis[lane], std::move (*job.shifted[lane]));
        }
    }

    unsigned int followUp = 0;
    {
        const juce::SpinLock::ScopedLockType lock (lanes.lock());
        if (job.finalGuard >= 0)
            for (int lane = 0; lane < numLanes; ++lane)
                lanes.view (lane).polarity = lane == tg::bass ? job.bassPolarity.value_or (1.0f) : 1.0f;

        for (int lane = 0; lane < numLanes; ++lane)
        {
            if (! job.repoint[(size_t) lane])
                continue;
            if (job.offline[(size_t) lane])
                lanes.view (lane).setEmpty();

            // A pitch change that came while the job ran has its own refresh queued; until then
            // the lane plays the transposition the job made.
            const auto& l = engine.lanes[(size_t) lane];
            int semis = laneSemitoneTotal (lane);
            if (semis != 0 && l.play.getNumSamples() > 0 && l.pitched.count (semis) == 0)
            {
                semis = job.semis[(size_t) lane];
                followUp |= 1u << lane;
            }
            lanes.repointLocked (lane, l, semis, readSwitch (cache.deres, true), sampleRate.load());
            liveStatus.playGeneration.fetch_add (1);
        }
    }

    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        if (! job.repoint[lane])
            continue;
        released->retired.push_back (std::move (engine.lanes[lane].retired));
        engine.lanes[lane].retired.clear();
        laneRefreshes[lane].fetch_add (1);
    }
    laneWorker.dispose (std::move (released));

    // Auto Mix's volumes, unless the user has moved one since it was asked for.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto& volume = job.volume[(size_t) lane];
        if (! volume || readFloat (cache.vol[(size_t) lane], kVolumeFallback) != job.volumeSeen[(size_t) lane])
            continue;
        if (auto* p = parameters.getParameter (volId (lane)))
            p->setValueNotifyingHost (p->convertTo0to1 (*volume));
    }

    pendingLaneWork = {};
    if (followUp != 0)
    {
        pendingLaneMask.fetch_or (followUp);
        triggerAsyncUpdate();
    }
    publishSession();
}

void TapegrubProcessor::settleLaneWork()
{
    if (laneJob != nullptr)
        laneWorker.finishNewest();
}

void TapegrubProcessor::loopsWillChange()
{
    settleLaneWork();
}
