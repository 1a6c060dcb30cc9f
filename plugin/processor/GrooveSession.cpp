// The groove's session: construction, what the editor reads, and every step's choices
// (GENERATE, the Grubhole, undo and redo, the one-lane edits, the key re-pick). Message thread
// only. Each step changes the lanes' choices here and leaves their audio, Phase Guard and Auto
// Mix to the lane work (LaneWork.cpp); a lane plays on until its new audio lands.
#include "GrooveSession.h"
#include "engine/KeyLock.h"
#include "engine/KeyNames.h"
#include "engine/LoopDrop.h"

using namespace tgparams;

namespace
{
bool validLane (int lane) noexcept { return lane >= 0 && lane < GrooveSession::numLanes; }
} // namespace

GrooveSession::GrooveSession (Shared s, LaneWorker::Mode laneWork)
    : shared (std::move (s)),
      parameters (shared.parameters),
      cache (shared.cache),
      lanes (shared.lanes),
      liveStatus (shared.live),
      volumeEdits (shared.volumeEdits),
      laneWorker (laneWork)
{
    random.setSeedRandomly();
}

GrooveSession::~GrooveSession()
{
    // No lane job lands from now on; the lane worker (which reads the engine's loops) is joined
    // first, then the loads' workers. Loader threads and queued callbacks check the loader's
    // lifetime flag before touching the session.
    laneWorker.shutdown();
    loader.shutdown();
}

// --- what the editor reads ------------------------------------------------------------------

ProcessorStatus GrooveSession::status() const
{
    ProcessorStatus s;
    s.playGeneration = liveStatus.playGeneration.load();
    s.playing = liveStatus.playing.load();
    s.phraseProgress = liveStatus.phraseProgress.load();
    s.limiterActive = liveStatus.limiterActive.load();

    const auto sink = loader.progress();
    s.loadFraction = sink->fraction.load();
    s.loadMessage = sink->getMessage();

    s.canUndo = history.canUndo();
    s.canRedo = history.canRedo();
    s.canGrubhole = history.canGrubhole();

    s.packLoaded = engine.packLoaded;
    s.packName = engine.packName;
    s.packBpm = engine.packBpm;
    s.loopCount = engine.loopCount;
    s.oneShotCount = engine.oneShotCount;
    s.movedCount = engine.movedCount;
    s.skippedCount = engine.skippedCount;
    s.restoring = saved.restoreInProgress.load();
    s.missingPack = missingPack;
    s.loadLeftOut = loadLeftOut;

    for (int i = 0; i < numLanes; ++i)
        s.lanes[(size_t) i] = laneStatus (i);

    for (int slot = 0; slot < tgscene::kSlots; ++slot)
        s.sceneStored[(size_t) slot] = scenes[(size_t) slot].has_value();
    if (activeScene >= 0 && scenes[(size_t) activeScene] && *scenes[(size_t) activeScene] == tgscene::capture (engine, holdFlags()))
        s.scenePlaying = activeScene;
    return s;
}

LaneStatus GrooveSession::laneStatus (int lane) const
{
    LaneStatus out;
    if (! validLane (lane))
        return out;

    const auto& l = engine.lanes[(size_t) lane];
    out.loopName = l.loopName;
    out.pending = l.audioPending;
    out.hasAudio = l.play.getNumSamples() > 0;
    out.candidates = (int) l.loops.size();
    out.bpm = l.bpm;
    out.bars = l.bars;
    out.playBars = l.playBars;
    out.cropLen = l.cropLen;
    out.cropStart = l.cropStart;
    out.beatShift = l.beatShift;
    out.autoSemi = l.autoSemi;
    // A pending lane's key is its old audio's: not shown as the new loop's.
    out.semitones = l.audioPending ? pitchDialSemitones (cache, lane) + l.autoSemi : laneSemitoneTotal (lane);
    out.keyRoot = l.audioPending ? -1 : l.keyRoot;
    out.keyMinor = l.keyMinor;
    out.held = readSwitch (cache.hold[(size_t) lane], fallback::hold);
    out.polarity = lanes.view (lane).polarity;
    return out;
}

std::vector<LoopEntry> GrooveSession::laneLoops (int lane) const
{
    std::vector<LoopEntry> list;
    if (! validLane (lane))
        return list;

    const auto& l = engine.lanes[(size_t) lane];
    list.reserve (l.loops.size());
    for (size_t i = 0; i < l.loops.size(); ++i)
    {
        const auto& loop = l.loops[i];
        LoopEntry e;
        e.name = loop.name;
        e.bars = loop.bars;
        e.bpm = loop.bpm;
        int root = -1;
        bool minor = true;
        if (! tg::keyFromName (loop.name, root, minor) && loop.analysis != nullptr)
            if (const auto measured = loop.analysis->find (tg::highPassesLane (lane)))
                root = measured->keyRoot, minor = measured->keyMinor;
        if (root >= 0)
            e.key = tg::sharpKeyName (root) + (minor ? "m" : "");
        e.playing = (int) i == l.pick && loop.name == l.loopName;
        e.elsewhere = ! e.playing && tg::loopTakenElsewhere (engine.lanes.data(), lane, loop.name);
        list.push_back (std::move (e));
    }
    return list;
}

juce::AudioBuffer<float> GrooveSession::laneMonoSum (int lane, bool wholeLoop) const
{
    juce::AudioBuffer<float> mono (1, 0);
    if (! validLane (lane))
        return mono;

    const auto& l = engine.lanes[(size_t) lane];
    if (wholeLoop)
        tg::makeMonoSum (l.source, mono);
    else if (l.play.getNumChannels() > 0 && l.mono.getNumSamples() > 0)
        mono.makeCopyOf (l.mono);
    return mono;
}

void GrooveSession::setPackBpm (double bpm)
{
    engine.packBpm = bpm;
    shared.packBpm.store (bpm);
}

// --- undo, GENERATE and the Grubhole -----------------------------------------------------------

void GrooveSession::pushUndo()
{
    history.push (captureSnap());
}

void GrooveSession::applySnap (const Snap& snap)
{
    if (snap.params.isValid())
    {
        // Undo and redo step through the groove and its settings, never the transport: the
        // play switch stays as it is.
        auto state = snap.params.createCopy();
        if (auto play = state.getChildWithProperty ("id", "play"); play.isValid())
            play.setProperty ("value", readSwitch (cache.play, fallback::play) ? 1.0f : 0.0f, nullptr);
        parameters.replaceState (state);
    }

    // The snapshot's lanes already belong to its key settings: a key re-pick triggered by the
    // restored parameters would change them again and, recording its own step, drop the redo list.
    shared.keyDirty.store (false);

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
        // A snapshot is the groove as it was, held lanes too (a loop chosen for a held lane
        // comes back with its undo): applySet passes over no lane, then the holds are the
        // snapshot's.
        for (auto& lane : engine.lanes)
            lane.hold = false;
        engine.applySet (snap.set);
        copyHoldFlagsFromParameters();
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

    // The scene slots as they were: a slot that changed is prepared again.
    for (int slot = 0; slot < tgscene::kSlots; ++slot)
    {
        if (scenes[(size_t) slot] == snap.scenes[(size_t) slot])
            continue;
        scenes[(size_t) slot] = snap.scenes[(size_t) slot];
        resetSlot (slot);
        if (scenes[(size_t) slot])
            askScene (slot);
    }

    startLaneWork();
    liveStatus.playGeneration.fetch_add (1);
}

bool GrooveSession::undoStep()
{
    absorbSceneSwitch();
    if (! history.canUndo())
        return false;
    applySnap (history.stepBack (captureSnap()));
    return true;
}

bool GrooveSession::redoStep()
{
    absorbSceneSwitch();
    if (! history.canRedo())
        return false;
    applySnap (history.stepForward (captureSnap()));
    return true;
}

bool GrooveSession::generateGroove()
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

bool GrooveSession::grubholeStep()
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

// --- one-lane edits ---------------------------------------------------------------------------

void GrooveSession::shiftLane (int lane, int delta)
{
    if (! validLane (lane))
        return;
    auto& l = engine.lanes[(size_t) lane];
    if (! l.sounding())
        return;

    pushUndo();
    const int beats = l.shiftCycleBeats();
    const int before = l.beatShift;
    l.beatShift = (beats + ((delta + l.beatShift) % beats)) % beats;

    // A cropped window holds the shift: cut again (the lane offline until it lands); an
    // uncropped lane only has its view follow.
    const bool recut = l.cropLen > 0 && l.beatShift != before;
    if (recut)
        engine.recut (lane);
    askRefresh (lane, recut);
    startLaneWork();
    liveStatus.playGeneration.fetch_add (1);
}

void GrooveSession::setCrop (int lane, int cropLen, int cropStart, bool resetShift, bool newStep)
{
    if (! validLane (lane))
        return;
    if (newStep)
        pushUndo();
    auto& l = engine.lanes[(size_t) lane];
    l.cropLen = cropLen;
    l.cropStart = cropStart;
    if (resetShift)
        l.beatShift = 0;

    engine.recut (lane);
    askRefresh (lane, true);
    startLaneWork();
}

void GrooveSession::rerollLane (int lane)
{
    // Only lanes 0..6: a negative index would take every lane offline and bring none back.
    if (! validLane (lane))
        return;

    pushUndo();
    const int idx = tg::pickDistinctIdx (engine.lanes.data(), lane, random);
    if (idx >= 0)
    {
        engine.pickLoop (lane, idx);
        if (lane == tg::lead)
            engine.lanes[(size_t) lane].autoSemi = tg::leadWobble (random);
    }
    askRefresh (lane, true);
    if (lane == tg::kick || lane == tg::bass)
        askPhaseGuard();
    askAutoMix (lane);
    startLaneWork();
}

bool GrooveSession::chooseLoop (int lane, int index)
{
    if (! validLane (lane))
        return false;
    auto& l = engine.lanes[(size_t) lane];
    if (index < 0 || (size_t) index >= l.loops.size())
        return false;
    const auto& loop = l.loops[(size_t) index];
    if ((index == l.pick && loop.name == l.loopName) || tg::loopTakenElsewhere (engine.lanes.data(), lane, loop.name))
        return false;

    // What a re-roll that drew this loop leaves, with no draw: LEAD keeps the offset it has.
    pushUndo();
    const int offset = l.autoSemi;
    engine.pickLoop (lane, index);
    if (lane == tg::lead)
        l.autoSemi = offset;
    askRefresh (lane, true);
    if (lane == tg::kick || lane == tg::bass)
        askPhaseGuard();
    askAutoMix (lane);
    startLaneWork();
    return true;
}

bool GrooveSession::dropLoopOnLane (int lane, const juce::File& file)
{
    if (! validLane (lane))
        return false;

    // The undo step stays recorded whatever the verdict: the lane is rebuilt either way.
    pushUndo();

    auto loop = tg::loopFromDroppedFile (file);
    if (loop.has_value())
    {
        loopsWillChange(); // a job may be reading this lane's loops
        auto& l = engine.lanes[(size_t) lane];
        l.loops.push_back (std::move (*loop));
        l.pick = (int) l.loops.size() - 1;
        engine.assignLoop (lane, l.loops.back());
        l.autoSemi = 0;
    }

    askRefresh (lane, true); // the new loop, or the old one back
    if (loop.has_value())
    {
        if (lane == tg::kick || lane == tg::bass)
            askPhaseGuard();
        askAutoMix (lane);
    }
    startLaneWork();
    return loop.has_value();
}

// --- the key lock: the re-pick and the lanes' transpositions ----------------------------------------

int keyRepickChoice (const tg::Lane& l, const tg::KeyTarget& target, juce::Random& random)
{
    int pc = 0;
    bool minor = true;
    if (l.loops.empty() || l.loopName.isEmpty() || ! tg::keyFromName (l.loopName, pc, minor) || tg::fitsKey (pc, minor, target))
        return -1;

    std::vector<int> inKey;
    for (size_t i = 0; i < l.loops.size(); ++i)
    {
        int cpc = 0;
        bool cminor = true;
        if (l.loops[i].name != l.loopName && tg::keyFromName (l.loops[i].name, cpc, cminor)
            && tg::fitsKey (cpc, cminor, target))
            inKey.push_back ((int) i);
    }
    if (inKey.empty())
        return -1;

    return inKey[(size_t) random.nextInt ((int) inKey.size())];
}

bool GrooveSession::repickLanesForKey (bool withUndo, bool startWork)
{
    keyRepicks.fetch_add (1);

    const auto target = keyTarget();
    if (! engine.packLoaded || ! target.on)
        return false;

    // With undo this is a step of its own; without, a part of the caller's step, which asks
    // for the lanes' refreshes and levels itself.
    bool changed = false;

    for (const int lane : { (int) tg::bass, (int) tg::lead })
    {
        auto& l = engine.lanes[(size_t) lane];
        if (readSwitch (cache.hold[(size_t) lane], fallback::hold))
            continue;

        const int chosen = keyRepickChoice (l, target, random);
        if (chosen < 0)
            continue;

        if (withUndo && ! changed)
            pushUndo();
        changed = true;
        engine.pickLoop (lane, chosen);

        if (withUndo)
        {
            askRefresh (lane, true);
            if (lane == tg::bass)
                askPhaseGuard();
            askAutoMix (lane);
        }
    }

    if (withUndo && changed && startWork)
        startLaneWork();
    return changed;
}

int GrooveSession::laneKeySemis (int lane) const
{
    if (lane < 0 || lane >= numLanes)
        return 0;

    return tg::keyLockSemitones (lane, tg::laneKeyOf (engine.lanes[(size_t) lane]), keyTarget());
}

int GrooveSession::laneSemitoneTotal (int lane) const
{
    const auto& l = engine.lanes[(size_t) lane];
    return tg::semitoneTotal (lane, pitchDialSemitones (cache, lane), l.autoSemi, tg::laneKeyOf (l), keyTarget());
}

void GrooveSession::parametersChanged (bool keyChanged, unsigned int laneMask)
{
    // Prepared scenes follow the tuning, key lock, De-Res and Phase Guard settings.
    if (sceneSettingsChanged())
        askAllScenes();

    // The re-pick and the refreshes after it become one piece of lane work.
    const bool repicked = keyChanged && repickLanesForKey (true, false);
    for (int lane = 0; lane < numLanes; ++lane)
        if ((laneMask & (1u << lane)) != 0)
            askRefresh (lane, false);
    if (repicked || laneMask != 0 || pendingLaneWork.scenes != 0)
        startLaneWork();
}

void GrooveSession::repointViewsLocked()
{
    for (int lane = 0; lane < numLanes; ++lane)
        refreshLanePlayLocked (lane);
}

void GrooveSession::copyHoldFlagsFromParameters()
{
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        engine.lanes[lane].hold = readSwitch (cache.hold[lane], fallback::hold);
}
