#pragma once
// The plug-in: the host interface, and the small API the editor, the command-line tool and the
// tests drive. Threads meet here and nowhere else: the message thread (editor, commands,
// refreshes, completions of pack loads, landings of lane work), the audio thread
// (processBlock), host threads (state, prepare), loader threads (inside PackLoader) and the
// lane worker (inside LaneWorker). Each owned part states its own thread rules.
#include "AudioThreadWake.h"
#include "History.h"
#include "LaneHandOff.h"
#include "LaneJobs.h"
#include "LaneVoices.h"
#include "LaneWorker.h"
#include "MasterBus.h"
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

class TapegrubProcessor : public juce::AudioProcessor,
                          public juce::AudioProcessorValueTreeState::Listener,
                          public juce::AsyncUpdater
{
public:
    static constexpr int numLanes = tgparams::kNumLanes;
    using Snap = History::Snap;
    using HistoryEntry = History::HistoryEntry;
    using PackList = SessionState::PackList;
    using RawFx = tgdsp::RawFx;
    using LoadProgressSink = ::LoadProgressSink;

    // laneWork: where the groove steps' lane work runs. The plug-in gives it a worker thread
    // (the lanes play on until a step's audio lands); the command-line tool runs it inline, so
    // that every step has landed when its call returns. The results are the same.
    explicit TapegrubProcessor (LaneWorker::Mode laneWork = LaneWorker::Mode::thread);
    ~TapegrubProcessor() override;

    // --- host interface -------------------------------------------------------------------
    const juce::String getName() const override { return "Tapegrub"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override; // host thread
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override; // audio thread
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock& block) override;          // host or message thread
    void setStateInformation (const void* data, int sizeInBytes) override; // any thread; applied on the message thread

    // Any thread (the audio thread when a host automates): records which lanes need a refresh
    // and wakes the message thread without allocating or locking.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    // Message thread: play-switch reset, key re-pick, then lane refreshes.
    void handleAsyncUpdate() override;

    // --- parameters -----------------------------------------------------------------------
    // Typed handles on every parameter, for the editor and tools (never null; valid for the
    // processor's lifetime). Read values from any thread; set them through the edits below.
    struct ParameterHandles
    {
        juce::AudioParameterChoice *lenmode = nullptr, *bars = nullptr, *root = nullptr, *scale = nullptr;
        juce::AudioParameterFloat *lentrim = nullptr, *sparkleMix = nullptr, *rawMix = nullptr;
        juce::AudioParameterBool *keyOn = nullptr, *sparkle = nullptr, *raw = nullptr, *dc = nullptr, *mono = nullptr,
                                 *deres = nullptr, *phase = nullptr, *autoMix = nullptr, *play = nullptr;
        std::array<juce::AudioParameterFloat*, numLanes> volume {};
        std::array<juce::AudioParameterBool*, numLanes> mute {}, solo {}, hold {};
        std::array<std::array<juce::AudioParameterFloat*, tgparams::kNumFx>, numLanes> fx {};
    };
    const ParameterHandles& params() const noexcept { return handles; }

    // A user's edits with a control (message thread): each is one host gesture and one undo
    // step. A drag: beginDrag records the step and opens the gesture, dragTo moves the value
    // (normalised 0..1), endDrag closes the gesture.
    void setByUser (juce::RangedAudioParameter& parameter, float plainValue);
    void toggleByUser (juce::AudioParameterBool& parameter);
    void beginDrag (juce::RangedAudioParameter& parameter);
    void dragTo (juce::RangedAudioParameter& parameter, float normalised);
    void endDrag (juce::RangedAudioParameter& parameter);
    // KEY switched by the user: one step; switching it on hands the tuning to the key lock
    // (every Pitch dial back to the centre, a gesture each).
    void setKeyLockByUser (bool on);
    // A Pitch dial grabbed by hand: one step that also ends the key lock's say over pitch.
    // True when it switched the key lock off.
    bool beginPitchDrag (int lane);

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();
    static juce::String volId (int lane);
    static juce::String fxId (int lane, int fx);

    // A parameter by ID, null when there is none. Set values with begin/setValueNotifyingHost/
    // end gestures; the processor picks changes up through its listener and cache.
    juce::RangedAudioParameter* parameter (const juce::String& id) const;
    // The whole tree's current state (a copy). Message thread.
    juce::ValueTree parameterState() { return parameters.copyState(); }
    // The raw-value cache every reader goes through. Any thread.
    const tgparams::ParamCache& paramCache() const noexcept { return cache; }

    // --- what the editor reads --------------------------------------------------------------
    // Message thread: everything the editor shows, as one snapshot.
    ProcessorStatus status() const;
    // Message thread: one lane of that snapshot (a default LaneStatus outside 0..6).
    LaneStatus laneStatus (int lane) const;
    // Message thread: a copy of what a lane plays summed to one channel, or with wholeLoop the
    // one-channel sum of its whole uncropped loop; no samples when the lane has nothing. For
    // drawing the lane's waveform, rebuilt when playGeneration moves.
    juce::AudioBuffer<float> laneMonoSum (int lane, bool wholeLoop) const;
    // Any thread: the audio thread's published facts.
    const LiveStatus& live() const noexcept { return liveStatus; }
    // Message thread: the current load's progress (its fraction may be read from any thread).
    std::shared_ptr<const LoadProgressSink> loadProgress() const { return loader.progress(); }
    // Any thread: a saved session's packs are still loading.
    bool isRestoring() const noexcept { return session.restoreInProgress.load(); }
    // Message thread: nothing is in flight. Every step's lane work has landed (the lanes play
    // what the last step chose, with its transpositions, Phase Guard and Auto Mix) and no
    // pack load is running or waiting to land.
    bool idle() const;

    // Message thread: a lane's key-lock retune (-2..+2) and its whole transposition (Pitch
    // dial + automatic offset + key lock), in semitones.
    int laneKeySemis (int lane) const;
    int laneSemitoneTotal (int lane) const;
    // Whether a lane is heard: not muted, and soloed when any lane is.
    bool laneEnabled (int lane) const;
    // Bars per phrase from the "bars" parameter: 1, 2, 4 or 8. Any thread.
    int barsPerPhrase() const noexcept;
    // The file name (without extension) a lane exports under.
    juce::String exportName (int lane, bool displayNameWhenEmpty) const;

    // --- commands (message thread) --------------------------------------------------------
    // GENERATE: undo step, history entry, new picks for every lane not held, key re-pick,
    // refresh, Phase Guard and Auto Mix. False (and nothing changes) without any loops.
    // The groove steps below change the lanes' choices at once; with a lane worker their audio
    // lands later (idle() tells). A save, a render or an export made meanwhile waits for it.
    bool generateGroove();
    // Back to the picks before the last generation; false when there is none.
    bool grubholeStep();
    bool undoStep();          // false: nothing to undo
    bool redoStep();          // false: nothing to redo
    // Records the current state as an undo step (a knob drag calls it once, at its start).
    void pushUndo();

    // Moves a lane by whole beats (wrapping in the loop); an undo step.
    void shiftLane (int lane, int beats);
    // Crops a lane to cropLen bars (0 = whole loop) from bar cropStart. newStep: the first
    // change of a gesture, recorded as an undo step (the later ones of that gesture are not).
    void setCrop (int lane, int cropLen, int cropStart, bool resetShift, bool newStep = false);
    // Another loop for one lane; an undo step.
    void rerollLane (int lane);
    // A single audio file dropped on a lane: an undo step, then the file decoded and judged on
    // the spot; a loop becomes the lane's pick, anything else leaves the old loop playing.
    // True when the file was taken.
    bool dropLoopOnLane (int lane, const juce::File& file);
    // Sets an effect dial (plain value) and tells the host.
    void setLaneFX (int lane, int fx, float value);

    // Loads a folder or zip pack on a worker thread; the result lands on the message thread
    // only if this is still the newest load and the processor still exists. onDone(false)
    // may run after the processor is gone and must not touch it then. onApplied runs after a
    // successful load changed the engine, before the lanes are re-armed. add blends the pack
    // into the lanes instead of replacing them. A replacing load (not restoring, no onApplied,
    // no lane held) has its groove drawn and built on the loader's worker and plays when
    // onDone(true) runs; other loads may still be re-arming their lanes then (idle() tells).
    // Returns the load's number (see PackLoader).
    int loadPackAsync (const juce::File& file, bool isFolder, std::function<void (bool)> onDone,
                       std::function<void()> onApplied = {}, bool add = false, bool restoring = false);
    // Back to empty lanes; stops a restore that is still loading. Not an undo step.
    void clearPack();

    // One lane rendered alone (16-bit, 44.1 kHz, one phrase) into the temporary "TapegrubDrag"
    // folder; an empty file on failure.
    juce::File writeLaneWavTemp (int lane);
    // Every lane with a loop into a new "Tapegrub Loops" temporary folder; empty if none.
    juce::File writeAllWavsTemp();
    // The lane alone, bars bars at 44.1 kHz with its rack, colour stages and reverb return.
    juce::AudioBuffer<float> renderLane (int lane, int bars);


    // The random source of GENERATE, re-roll and the key re-pick (a seed makes grooves repeat).
    void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }

private:
    friend struct ProcessorProbe; // the test suite's white-box access (tests/support)

    // Master tools measured at once on the message thread (the steps ask for them as lane
    // work): lane volumes from measured loudness (one lane, or all when negative) and BASS
    // polarity against the KICK. For the tests, through the probe.
    void autoMixLevels (int lane);
    void refreshPhaseGuard();
    // Swaps BASS and LEAD loops named too far from the chosen key for in-key candidates.
    void repickForKey (bool withUndo);

    // Lane hand-off, message thread (refreshLanePlayLocked also from prepareToPlay's host
    // thread, holding the lock).
    void refreshLanePlay (int lane);
    void refreshLanePlayLocked (int lane);
    void takeLanesOffline (int lane);
    // Phase Guard and every view asked for again, as lane work.
    void rearmLanes();
    std::array<float, numLanes> phaseGuardPolarities() const;
    void copyHoldFlagsFromParameters();
    Snap captureSnap();
    // repickForKey, leaving the lane work it asks for to be started by the caller when not
    // startWork (handleAsyncUpdate starts one job for the re-pick and the refreshes after it).
    // True when it changed a lane.
    bool repickLanesForKey (bool withUndo, bool startWork);
    void applySnap (const Snap& snap);
    void applyLoad (tg::LoopEngine& fresh, const juce::File& file, bool isFolder, bool add, bool restoring,
                    const std::function<void()>& onApplied);
    void adoptPackFacts (const tg::LoopEngine& fresh);
    void setPackBpm (double bpm);

    void restoreOnMessageThread (const void* data, int sizeInBytes);
    void restorePackChain (std::shared_ptr<const PackList> list, size_t index, juce::ValueTree tg, bool first);
    // The restore's end: the session settled when something loaded, else a failed restore.
    void finishRestore (bool nothingLoaded);
    void endFailedRestore();
    // Seven empty lanes and no pack (the lanes must be offline).
    void emptyEngine();
    // The "TG" element a save writes now, and its copy for saves on other threads.
    juce::ValueTree sessionElementNow() const;
    void publishSession();

    void makeHandles();
    void cacheParams();
    void addListeners();
    void removeListeners();

    // Lane work on the lane worker (LaneWork.cpp), message thread. A step first changes the
    // lanes' choices (LoopEngine::deferAudio, random draws included), then asks for what
    // follows from them; startLaneWork turns everything asked since the last landing into
    // one job, which supersedes the job before it. When the newest job lands, its audio is
    // swapped into the lanes and the views re-pointed in the hand-off's order (offline where
    // the step took lanes offline, then re-pointed, then the old buffers freed on the worker),
    // then Phase Guard's polarity is set and Auto Mix's volumes are written.
    struct PendingLaneWork
    {
        std::array<bool, numLanes> repoint {}, offline {};
        std::shared_ptr<const PhaseGuardAsk> phaseGuard;            // the latest asked for
        std::vector<AutoMixItem> autoMix;                           // in the order asked
    };
    tg::KeyTarget keyTarget() const noexcept;
    // Auto Mix of one lane measured and set at once, on this thread (no settling).
    void autoMixLaneNow (int lane);
    // lane 0..6, or every lane when negative.
    void askRefresh (int lane, bool offline);
    void askPhaseGuard();
    void askAutoMix (int lane);
    // The lanes Auto Mix sets: the lane (all when negative) unless muted or, while any lane is
    // soloed, not soloed. None while Auto Mix is off.
    std::array<bool, numLanes> autoMixTargets (int lane) const;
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
    // Before reading what a step may still be building (saves, renders, exports).
    void settleLaneWork();
    // Before anything that adds, moves or frees lanes' loops: the job in flight (which reads
    // them in place) is cancelled and the worker joined; what was asked stays pending.
    void loopsWillChange();
    // loopsWillChange, and the pending work dropped too (the lanes are being replaced whole).
    void discardLaneWork();
    // How long a save on a host thread waits for a step's work to land.
    static constexpr int kSaveWaitMs = 5000;

    // Parameters: the tree's state is replaced on the message thread only; values are atomics
    // any thread reads through the cache.
    juce::AudioProcessorValueTreeState parameters;
    tgparams::ParamCache cache;
    ParameterHandles handles; // filled at construction, constant afterwards

    // Message thread only. The audio thread never touches it: it reads lane audio through the
    // hand-off and the pack tempo through packBpm. The lane worker reads the lanes' loops (the
    // tg::Loop records, never the lanes) that its job names, without changing them; the message
    // thread adds, moves or frees loops only once no job is in flight (loopsWillChange).
    tg::LoopEngine engine;
    // engine.packBpm for the audio thread: written with it on the message thread.
    std::atomic<double> packBpm { 125.0 };
    juce::Random random; // message thread

    LaneHandOff lanes;   // see LaneHandOff for its lock protocol
    LaneVoices voices;   // audio thread (prepared on the host thread)
    MasterBus master;    // audio thread (prepared on the host thread)
    // Written in prepareToPlay (host thread), read by the audio and message threads.
    std::atomic<double> sampleRate { 44100.0 };

    // Transport, audio thread only.
    double playPos = 0.0;          // samples into the phrase
    bool wasPlaying = false;
    bool wasHostPlaying = false;
    // Audio thread to itself across blocks: a block was missed while a writer held the lock.
    std::atomic<bool> missedBlock { false };

    LiveStatus liveStatus;
    History history;         // message thread
    SessionState session;    // message thread, except the atomics it names

    // Work handed from any thread to the message thread: the flags, then audioWake.wake() (never
    // triggerAsyncUpdate from the audio thread, which may allocate and lock).
    std::atomic<unsigned int> pendingLaneMask { 0 };
    std::atomic<bool> keyDirty { false };
    std::atomic<bool> resetPlayRequest { false }; // audio thread: the host stopped
    AudioThreadWake audioWake { *this };          // any thread wakes; its timer runs on the message thread

    std::array<std::atomic<int>, numLanes> laneRefreshes {}; // message thread writes, any reads
    std::atomic<int> keyRepicks { 0 };
    // Every volume change not made by Auto Mix, counted on whatever thread made it.
    VolumeEdits volumeEdits;

    // Lane work: message thread, except loudnessMemo (used only inside jobs, which run one at
    // a time on the lane worker, or inline on the message thread).
    PendingLaneWork pendingLaneWork;
    std::shared_ptr<LaneJob> laneJob;   // the job in flight, until it lands or is cancelled
    std::vector<std::shared_ptr<void>> replacedLanes; // see releaseReplacedLanes
    LoudnessMemo loudnessMemo;
    // Shut down first in the destructor: its jobs read the engine's loops.
    LaneWorker laneWorker;

    // Last: its shutdown in the destructor joins the workers before anything above goes.
    PackLoader loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapegrubProcessor)
};
