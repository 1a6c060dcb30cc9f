// One-lane edits: shift, crop, re-roll, effect dials, audibility. Message thread only.
// Each edit chooses here; the lane plays on until the lane work (LaneWork.cpp) lands its new
// audio.
#include "TapegrubProcessor.h"
#include "engine/LoopDrop.h"

using namespace tgparams;

namespace
{
bool validLane (int lane) noexcept { return lane >= 0 && lane < TapegrubProcessor::numLanes; }

} // namespace

void TapegrubProcessor::shiftLane (int lane, int delta)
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

void TapegrubProcessor::setCrop (int lane, int cropLen, int cropStart, bool resetShift, bool newStep)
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

void TapegrubProcessor::rerollLane (int lane)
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

bool TapegrubProcessor::dropLoopOnLane (int lane, const juce::File& file)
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

void TapegrubProcessor::setLaneFX (int lane, int fx, float value)
{
    if (auto* p = parameters.getParameter (fxId (lane, fx)))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

bool TapegrubProcessor::laneEnabled (int lane) const
{
    return validLane (lane) && laneHeard (cache, lane);
}
