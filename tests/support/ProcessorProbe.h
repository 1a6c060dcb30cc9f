#pragma once
// White-box access to a TapegrubProcessor's owned parts for the test suite: fixtures that
// put loops straight on the lanes, and checks of what the audio thread would read.
#include "processor/TapegrubProcessor.h"

struct ProcessorProbe
{
    TapegrubProcessor& p;

    GrooveSession& groove() const { return p.groove; }
    tg::LoopEngine& engine() const { return p.groove.engine; }
    // The lane views rebuilt per lane, and the key re-picks run.
    int laneRefreshCount (int lane) const { return p.groove.laneRefreshes[(size_t) lane].load(); }
    int keyRepickCount() const { return p.groove.keyRepicks.load(); }
    void autoMixLevels (int lane) const { p.groove.autoMixLevels (lane); }
    void refreshPhaseGuard() const { p.groove.refreshPhaseGuard(); }
    void repickForKey (bool withUndo) const { p.groove.repickLanesForKey (withUndo, true); }
    // Records the current state as an undo step, as a gesture's start does.
    void pushUndo() const { p.groove.pushUndo(); }
    LanePlayView& view (int lane) const { return p.lanes.view (lane); }
    std::array<LanePlayView, tg::numLanes> views() const
    {
        std::array<LanePlayView, tg::numLanes> copy;
        for (int lane = 0; lane < tg::numLanes; ++lane)
            copy[(size_t) lane] = p.lanes.view (lane);
        return copy;
    }
    juce::SpinLock& laneLock() const { return p.lanes.lock(); }
    History& history() const { return p.groove.history; }
    SessionState& session() const { return p.groove.saved; }
    juce::Random& random() const { return p.groove.random; }
    juce::AudioProcessorValueTreeState& parameters() const { return p.parameters; }
    LiveStatus& liveStatus() const { return p.liveStatus; }

    // No load running or waiting for its completion.
    bool loaderIdle() const { return p.groove.loader.idle(); }

    // Holds the lane worker's job in flight at its next step (until released or cancelled),
    // so that a test can act while a step's work is under way.
    void holdLaneWork (bool held) const { p.groove.laneWorker.hold (held); }
    // Lands the lane work in flight now, without running the message loop.
    void settleLaneWork() const { p.groove.settleLaneWork(); }
    // A job posted and not yet landed or cancelled.
    bool laneJobInFlight() const { return p.groove.laneJob != nullptr; }
    // A job queued or running on the lane worker, a cancelled one included.
    bool laneWorkerBusy() const { return p.groove.laneWorker.busy(); }
    // Auto Mix asks no landing has answered yet.
    size_t pendingAutoMixAsks() const { return p.groove.pendingLaneWork.autoMix.size(); }

    void refreshLanePlay (int lane) const { p.groove.refreshLanePlay (lane); }
    void takeLanesOffline (int lane) const { p.groove.takeLanesOffline (lane); }
    // The pack tempo as a load sets it (the engine's and the audio thread's copy).
    void setPackBpm (double bpm) const { p.groove.setPackBpm (bpm); }
};

namespace tgtest
{
inline ProcessorProbe probe (TapegrubProcessor& p) { return { p }; }
// Tests may look inside a processor they hold as const.
inline ProcessorProbe probe (const TapegrubProcessor& p) { return { const_cast<TapegrubProcessor&> (p) }; }
} // namespace tgtest
