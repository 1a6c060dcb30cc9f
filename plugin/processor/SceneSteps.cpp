// Scenes on the message thread: store, clear and recall (each one undo step), the prepared
// audio every stored slot keeps on the lane worker's side, and the hand-over after the audio
// thread put a scene on air at a bar line.
//
// Order. A slot's scene is asked for (askScene) whenever it is stored, comes back with an undo,
// or the lanes' loops or the settings its audio depends on change; the next lane job prepares
// it (tgscene::prepare, in runLaneJob) and its landing publishes the set into the slot's views
// (landScenes). Until then a note for the slot waits for a later bar line. A set stays alive
// while its slot holds it; after a hand-over, the lanes a live view reads stay alive in
// viewSources until that view is re-pointed.
#include "GrooveSession.h"

using namespace tgparams;

namespace
{
bool validSlot (int slot) noexcept { return slot >= 0 && slot < tgscene::kSlots; }
} // namespace

std::array<bool, GrooveSession::numLanes> GrooveSession::holdFlags() const
{
    std::array<bool, numLanes> hold {};
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        hold[lane] = readSwitch (cache.hold[lane], fallback::hold);
    return hold;
}

bool GrooveSession::storeScene (int slot)
{
    if (! validSlot (slot))
        return false;
    absorbSceneSwitch();
    pushUndo();
    scenes[(size_t) slot] = tgscene::capture (engine, holdFlags());
    resetSlot (slot);
    askScene (slot);
    activeScene = slot;
    startLaneWork();
    publishSession();
    return true;
}

bool GrooveSession::clearScene (int slot)
{
    if (! validSlot (slot))
        return false;
    absorbSceneSwitch();
    if (! scenes[(size_t) slot])
        return false;
    pushUndo();
    scenes[(size_t) slot].reset();
    resetSlot (slot);
    if (activeScene == slot)
        activeScene = -1;
    publishSession();
    return true;
}

bool GrooveSession::recallScene (int slot)
{
    if (! validSlot (slot))
        return false;
    absorbSceneSwitch();
    if (! scenes[(size_t) slot])
        return false;
    pushUndo();
    applyScene (*scenes[(size_t) slot]);
    activeScene = slot;
    return true;
}

void GrooveSession::applyScene (const tgscene::Scene& scene)
{
    // The hold switches as the scene has them (the host is told), then every lane whose loop
    // the pack has, as a re-roll that drew it with the scene's crop, shift and offset. A lane
    // whose loop is not in the pack plays on as it is.
    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto* hold = parameters.getParameter ("hold_" + juce::String (lane));
        const bool want = scene.lanes[(size_t) lane].hold;
        if (hold != nullptr && (hold->getValue() >= 0.5f) != want)
        {
            hold->beginChangeGesture();
            hold->setValueNotifyingHost (want ? 1.0f : 0.0f);
            hold->endChangeGesture();
        }
    }
    copyHoldFlagsFromParameters();

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto& s = scene.lanes[(size_t) lane];
        auto& l = engine.lanes[(size_t) lane];
        const int index = tgscene::candidateNamed (l, s.loop);
        if (index < 0)
            continue;
        l.autoSemi = s.autoSemi;
        engine.recallLane (lane, index, s.cropLen, s.cropStart, s.beatShift);
    }
    askRefresh (-1, true);
    askPhaseGuard();
    startLaneWork();
    liveStatus.playGeneration.fetch_add (1);
}

void GrooveSession::absorbSceneSwitch()
{
    int slot = -1;
    std::shared_ptr<const tgscene::SceneSet> set;
    {
        const juce::SpinLock::ScopedLockType lock (lanes.lock());
        slot = lanes.handOverLocked();
        if (slot >= 0)
        {
            // The live views now read the set's lanes: they stay alive until re-pointed.
            set = sceneSets[(size_t) slot];
            for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
                if (set != nullptr && set->lanes[lane] != nullptr)
                    viewSources[lane] = set->lanes[lane];
        }
    }
    if (slot < 0 || set == nullptr)
        return;

    // The groove becomes the scene that played: one undo step, its lanes built as a recall
    // builds them, each view left on the prepared audio it plays (see landLaneJob).
    pushUndo();
    applyScene (set->scene);
    activeScene = slot;

    for (int s = 0; s < tgscene::kSlots; ++s)
        if ((std::exchange (republishAfterHandOver, republishAfterHandOver & ~(1u << s)) & (1u << s)) != 0 && scenes[(size_t) s])
            askScene (s);
    startLaneWork();
}

void GrooveSession::resetSlot (int slot)
{
    {
        const juce::SpinLock::ScopedLockType lock (lanes.lock());
        lanes.markSlotLocked (slot, scenes[(size_t) slot].has_value());
    }
    ++sceneVersions[(size_t) slot];
    pendingLaneWork.scenes &= ~(1u << slot);
    republishAfterHandOver &= ~(1u << slot);
    if (auto old = std::exchange (sceneSets[(size_t) slot], nullptr))
        laneWorker.dispose (std::const_pointer_cast<tgscene::SceneSet> (old));
}

void GrooveSession::askScene (int slot)
{
    ++sceneVersions[(size_t) slot];
    pendingLaneWork.scenes |= 1u << slot;
}

void GrooveSession::askAllScenes()
{
    sceneSettingsChanged(); // the sets asked for now are made with the settings as they stand
    for (int slot = 0; slot < tgscene::kSlots; ++slot)
        if (scenes[(size_t) slot])
            askScene (slot);
}

bool GrooveSession::sceneSettingsChanged()
{
    std::vector<float> now;
    now.reserve (numLanes + 5);
    for (int lane = 0; lane < numLanes; ++lane)
        now.push_back ((float) pitchDialSemitones (cache, lane));
    const auto key = keyTarget();
    now.push_back (key.on ? 1.0f : 0.0f);
    now.push_back ((float) key.root);
    now.push_back (key.minor ? 1.0f : 0.0f);
    now.push_back (readSwitch (cache.deres, fallback::deres) ? 1.0f : 0.0f);
    now.push_back (readSwitch (cache.phase, fallback::phase) ? 1.0f : 0.0f);
    if (now == sceneSettings)
        return false;
    sceneSettings = std::move (now);
    return true;
}

tgscene::SceneAsk GrooveSession::makeSceneAsk (int slot) const
{
    tgscene::SceneAsk ask;
    ask.slot = slot;
    ask.version = sceneVersions[(size_t) slot];
    ask.scene = *scenes[(size_t) slot];
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto& s = ask.scene.lanes[(size_t) lane];
        const auto& l = engine.lanes[(size_t) lane];
        if (const int index = tgscene::candidateNamed (l, s.loop); index >= 0)
            ask.choice[(size_t) lane] = tg::LoopEngine::recallChoice (l.loops[(size_t) index], s.cropLen, s.cropStart, s.beatShift);
        ask.pitchDial[(size_t) lane] = pitchDialSemitones (cache, lane);
    }
    ask.key = keyTarget();
    ask.phaseGuard = readSwitch (cache.phase, fallback::phase);
    for (const auto& set : sceneSets)
        if (set != nullptr)
            for (const auto& lane : set->lanes)
                if (lane != nullptr)
                    ask.reusable.push_back (lane);
    for (const auto& lane : viewSources)
        if (lane != nullptr)
            ask.reusable.push_back (lane);
    return ask;
}

void GrooveSession::landScenes (LaneJob& job, bool completed)
{
    for (size_t k = 0; k < job.scenes.size(); ++k)
    {
        const auto& ask = job.scenes[k];
        const auto slot = (size_t) ask.slot;
        if (ask.version != sceneVersions[slot] || ! scenes[slot])
            continue; // asked again since, or cleared: the newer ask stands
        pendingLaneWork.scenes &= ~(1u << ask.slot);
        auto set = completed && k < job.prepared.size() ? job.prepared[k] : nullptr;
        if (set == nullptr)
            continue; // out of memory: the slot stays unprepared, its notes wait

        std::shared_ptr<const tgscene::SceneSet> old;
        {
            const juce::SpinLock::ScopedLockType lock (lanes.lock());
            // A slot on air is not rewritten under the audio thread's feet: it is prepared
            // again once the hand-over has taken it off the air.
            if (lanes.handOverPending (ask.slot))
            {
                republishAfterHandOver |= 1u << ask.slot;
                continue;
            }
            lanes.publishSceneLocked (ask.slot, *set, readSwitch (cache.deres, fallback::deres), shared.sampleRate.load());
            old = std::exchange (sceneSets[slot], set);
        }
        if (old != nullptr)
            laneWorker.dispose (std::const_pointer_cast<tgscene::SceneSet> (old));
    }
}

void GrooveSession::releaseViewSource (int lane)
{
    viewSources[(size_t) lane].reset();
}
