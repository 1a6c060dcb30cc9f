#pragma once
// The groove's message-thread session: it owns the lanes' choices (the engine), the random
// source, undo and the Grubhole's history, the saved-session bookkeeping, the pack loads and
// the lane work that builds what the choices need. Message thread only, except where a member
// says otherwise.
//
// Every step has one body here. A command only decides: it draws, picks, crops and shifts in
// the designed order, then says which lane work follows (askRefresh, askPhaseGuard,
// askAutoMix) and starts it (startLaneWork). One function, runLaneJob, builds that work on
// the executor the session was given (the lane worker, or inline); the landing hands the new
// audio to the lane hand-off, which publishes it to the audio thread.
//
// The processor hands the session what it shares with the host and the audio thread (the
// parameters, the hand-off, the live status) as references that outlive the session.
#include "History.h"
#include "LaneHandOff.h"
#include "LaneJobs.h"
#include "LaneWorker.h"
#include "PackLoader.h"
#include "Parameters.h"
#include "ProcessorStatus.h"
#include "SessionState.h"
#include "VolumeEdits.h"
#include "engine/LoopEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

// The key re-pick's choice for one lane (BASS or LEAD): a candidate named within a semitone of
// target, drawn with random, when the lane's loop is named further away; -1 (and no draw)
// otherwise. Any thread.
int keyRepickChoice (const tg::Lane& lane, const tg::KeyTarget& target, juce::Random& random);

class GrooveSession
{
public:
    static constexpr int numLanes = tgparams::kNumLanes;
    using Snap = History::Snap;
    using PackList = SessionState::PackList;

    // What the processor shares with the session; every part outlives it.
    struct Shared
    {
        juce::AudioProcessorValueTreeState& parameters; // replaced on the message thread only
        const tgparams::ParamCache& cache;              // any thread reads
        LaneHandOff& lanes;                             // see LaneHandOff for its lock protocol
        LiveStatus& live;                               // the audio thread's facts; playGeneration here
        const std::atomic<double>& sampleRate;          // written by prepareToPlay
        std::atomic<double>& packBpm;                   // the pack tempo for the audio thread
        VolumeEdits& volumeEdits;                       // volume changes, counted on any thread
        std::atomic<bool>& keyDirty;                    // the key settings changed (any thread sets)
        // Lanes whose views the message thread brings up to date on its next update (any thread).
        std::function<void (unsigned int laneMask)> refreshLater;
    };

    GrooveSession (Shared shared, LaneWorker::Mode laneWork);
    // Joins the lane worker, then the pack loads' workers.
    ~GrooveSession();

    // --- what the editor reads ----------------------------------------------------------------
    ProcessorStatus status() const;
    LaneStatus laneStatus (int lane) const;
    juce::AudioBuffer<float> laneMonoSum (int lane, bool wholeLoop) const;
    bool isRestoring() const noexcept { return saved.restoreInProgress.load(); } // any thread
    std::shared_ptr<const LoadProgressSink> loadProgress() const { return loader.progress(); }
    // Nothing in flight: every step's lane work has landed and no pack load runs or waits.
    bool idle() const;
    // A pack load (the user's or a restore's) runs or waits to land.
    bool loadingPack() const noexcept { return ! loader.idle(); }
    // The lane's candidates in their order (empty outside 0..6).
    std::vector<LoopEntry> laneLoops (int lane) const;
    int laneKeySemis (int lane) const;
    int laneSemitoneTotal (int lane) const;
    juce::String exportName (int lane, bool displayNameWhenEmpty) const;

    // --- the groove steps -------------------------------------------------------------------------
    bool generateGroove();
    bool grubholeStep();
    bool undoStep();
    bool redoStep();
    // Records the current state as an undo step.
    void pushUndo();
    void shiftLane (int lane, int beats);
    void setCrop (int lane, int cropLen, int cropStart, bool resetShift, bool newStep);
    void rerollLane (int lane);
    // The lane's candidate `index` chosen by hand: a re-roll that drew it, without the draw.
    bool chooseLoop (int lane, int index);
    bool dropLoopOnLane (int lane, const juce::File& file);

    // --- scenes (SceneSteps.cpp) ---------------------------------------------------------------
    // Each is one undo step; false (and no step) when there is nothing to do.
    bool storeScene (int slot);
    bool clearScene (int slot);
    bool recallScene (int slot);
    // The audio thread put a scene on air at a note: the live views take its audio, and the
    // groove becomes that scene (one undo step). Nothing when no scene went on air.
    void absorbSceneSwitch();
    void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }

    // The processor's update: the key settings changed (keyChanged: re-pick with undo) and the
    // lanes in laneMask need their views brought up to date; one piece of lane work.
    void parametersChanged (bool keyChanged, unsigned int laneMask);
    // Under the hand-off's lock, on the message thread: every view re-pointed at the rate in
    // force (a lane still being built keeps its old audio).
    void repointViewsLocked();

    // --- packs --------------------------------------------------------------------------------------
    int loadPackAsync (const juce::File& file, bool isFolder, std::function<void (bool)> onDone,
                       std::function<void()> onApplied, bool add, bool restoring);
    void clearPack();

    // --- exports -------------------------------------------------------------------------------------
    juce::File writeLaneWavTemp (int lane);
    juce::File writeAllWavsTemp();
    juce::AudioBuffer<float> renderLane (int lane, int bars);

    // --- the saved session -----------------------------------------------------------------------
    // The "TG" element a save writes. On the message thread the step in flight lands first;
    // on any other thread the save waits (bounded) for it and takes the published copy.
    juce::ValueTree elementForSave();
    // A state a host set on its own thread, not restored yet: a save hands it back as it came.
    std::optional<juce::MemoryBlock> deferredState() const { return saved.deferred(); }
    // Any thread: restores state on the message thread, unless the session is gone by then.
    void restoreLater (const void* data, int sizeInBytes);
    // Message thread: parameters at once, then the chain of loads that brings the packs back.
    void restore (const void* data, int sizeInBytes);

private:
    friend struct ProcessorProbe; // the test suite's white-box access (tests/support)

    // --- choices (GrooveSession.cpp) -------------------------------------------------------------
    Snap captureSnap();
    void applySnap (const Snap& snap);
    void copyHoldFlagsFromParameters();
    tg::KeyTarget keyTarget() const noexcept;
    // Swaps BASS and LEAD loops named too far from the chosen key for in-key candidates. With
    // undo: a step of its own, asking for its work (started when startWork). True when it
    // changed a lane.
    bool repickLanesForKey (bool withUndo, bool startWork);
    void setPackBpm (double bpm);

    // --- lane work (LaneWork.cpp, MasterTools.cpp) ------------------------------------------------
    // A step first changes the lanes' choices, then asks for what follows from them;
    // startLaneWork turns everything asked since the last landing into one job.
    struct PendingLaneWork
    {
        std::array<bool, numLanes> repoint {}, offline {};
        std::shared_ptr<const PhaseGuardAsk> phaseGuard;            // the latest asked for
        std::vector<AutoMixItem> autoMix;                           // in the order asked
        unsigned int scenes = 0;                                    // scene slots to prepare (bits)
    };
    // lane 0..6, or every lane when negative.
    void askRefresh (int lane, bool offline);
    void askPhaseGuard();
    void askAutoMix (int lane);
    void refreshLanePlay (int lane);
    void refreshLanePlayLocked (int lane);
    void takeLanesOffline (int lane);
    // Phase Guard and every view asked for again, as lane work.
    void rearmLanes();
    // The lanes Auto Mix sets: the lane (all when negative) unless muted or, while any lane is
    // soloed, not soloed. None while Auto Mix is off.
    std::array<bool, numLanes> autoMixTargets (int lane) const;
    // Measured at once on this thread (tools and tests; a lane set up by hand).
    void autoMixLevels (int lane);
    void autoMixLaneNow (int lane);
    std::array<float, numLanes> phaseGuardPolarities() const;
    void refreshPhaseGuard();
    void startLaneWork();
    std::shared_ptr<LaneJob> makeLaneJob();
    // Whether the job in flight still works on something the lanes will play or a level still
    // asked for (else a new step cancels it).
    bool stillWanted (const LaneJob& job) const;
    void landLaneJob (LaneJob& job, bool completed);
    // Anything asked for that no landing has answered yet.
    bool lanesAwaitWork() const;
    // The lanes a replacing load took out, kept alive while the views still play them (the old
    // groove plays on until the new one lands), then freed on the worker.
    void releaseReplacedLanes();
    // Waits for the lane work in flight, and what was asked while it ran, and lands it now.
    void settleLaneWork();
    // Before anything that adds, moves or frees lanes' loops: the job in flight (which reads
    // them in place) is cancelled and the worker joined; what was asked stays pending.
    void loopsWillChange();
    // loopsWillChange, and the pending work dropped too (the lanes are being replaced whole).
    void discardLaneWork();

    // --- scenes (SceneSteps.cpp) -----------------------------------------------------------------
    void applyScene (const tgscene::Scene& scene);
    std::array<bool, numLanes> holdFlags() const;
    // The slot's prepared audio asked for again (all stored slots: askAllScenes).
    void askScene (int slot);
    void askAllScenes();
    tgscene::SceneAsk makeSceneAsk (int slot) const;
    // A slot's stored state in the hand-off, its prepared set let go (the slot is not on air).
    void resetSlot (int slot);
    // A job's prepared scenes published to the hand-off (LaneWork.cpp's landing calls it).
    void landScenes (LaneJob& job, bool completed);
    // The settings prepared scenes depend on changed since they were asked for.
    bool sceneSettingsChanged();
    // Message thread; the live views that read a prepared lane after a hand-over keep it alive.
    void releaseViewSource (int lane);

    // --- packs and restores (PackLoading.cpp, SessionRestore.cpp) ---------------------------------
    void applyLoad (tg::LoopEngine& fresh, const juce::File& file, bool isFolder, bool add, bool restoring,
                    const std::function<void()>& onApplied);
    void adoptPackFacts (const tg::LoopEngine& fresh);
    // Seven empty lanes and no pack (the lanes must be offline).
    void emptyEngine();
    void restorePackChain (std::shared_ptr<const PackList> list, size_t index, juce::ValueTree tg, bool first);
    // The restore's end: the session settled when something loaded, else a failed restore.
    void finishRestore (bool nothingLoaded);
    void endFailedRestore();
    // The "TG" element a save writes now, and its copy for saves on other threads.
    juce::ValueTree sessionElementNow() const;
    void publishSession();
    // How long a save on a host thread waits for a step's work to land.
    static constexpr int kSaveWaitMs = 5000;

    Shared shared;
    // Short names for the shared parts the bodies use throughout.
    juce::AudioProcessorValueTreeState& parameters;
    const tgparams::ParamCache& cache;
    LaneHandOff& lanes;
    LiveStatus& liveStatus;
    VolumeEdits& volumeEdits;

    // The lanes' choices. The audio thread never touches it: it reads lane audio through the
    // hand-off and the pack tempo through shared.packBpm. The lane worker reads the loops (the
    // tg::Loop records, never the lanes) that its job names, without changing them; loops are
    // added, moved or freed here only once no job is in flight (loopsWillChange).
    tg::LoopEngine engine;
    juce::Random random; // GENERATE, re-roll and the key re-pick draw from it
    History history;
    SessionState saved;  // the saved-session bookkeeping; its atomics and published copy any thread

    std::array<std::atomic<int>, numLanes> laneRefreshes {}; // here written, any thread reads
    std::atomic<int> keyRepicks { 0 };

    PendingLaneWork pendingLaneWork;
    std::shared_ptr<LaneJob> laneJob;                 // the job in flight, until it lands or is cancelled
    std::vector<std::shared_ptr<void>> replacedLanes; // see releaseReplacedLanes
    LoudnessMemo loudnessMemo;                        // used only inside jobs, one at a time
    // The first pack a restore could not find (its session plays nothing), until a pack loads.
    juce::String missingPack;
    // What the newest finished load's folder walk left out, as one line.
    juce::String loadLeftOut;
    // Scenes, message thread only. The hand-off's slot views point into sceneSets, and after a
    // hand-over a live view may point into a prepared lane (viewSources) until it is re-pointed.
    tgscene::Slots scenes;
    std::array<int, tgscene::kSlots> sceneVersions {};
    std::array<std::shared_ptr<const tgscene::SceneSet>, tgscene::kSlots> sceneSets;
    std::array<std::shared_ptr<const tgscene::PreparedLane>, numLanes> viewSources;
    unsigned int republishAfterHandOver = 0; // slots whose new set waited for them to leave the air
    int activeScene = -1;                    // the slot last stored or recalled
    std::vector<float> sceneSettings;        // what the prepared sets were made with (sceneSettingsChanged)

    // Shut down first: its jobs read the engine's loops.
    LaneWorker laneWorker;
    // Last: its shutdown joins the loads' workers before anything above goes.
    PackLoader loader;

    JUCE_DECLARE_NON_COPYABLE (GrooveSession)
};
