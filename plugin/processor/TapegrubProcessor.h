#pragma once
// The plug-in: the host adapter. It answers the host (buses, parameters, state in and out,
// the real-time render) and composes its parts: the parameters, the lane hand-off, the lane
// voices and master bus the audio thread runs, and the groove's message-thread session
// (GrooveSession), which owns the choices, the history, the packs and the lane work. Its
// member definitions live in TapegrubProcessor.cpp (construction, parameters, the API),
// ProcessorState.cpp (state in and out) and RenderLoop.cpp (the audio thread).
// Threads: the message thread (editor, commands, refreshes, landings), the audio thread
// (processBlock), host threads (state, prepare), loader threads (inside PackLoader) and the
// lane worker (inside LaneWorker). Each owned part states its own thread rules.
#include "AudioThreadWake.h"
#include "GrooveSession.h"
#include "LaneHandOff.h"
#include "LaneVoices.h"
#include "LaneWorker.h"
#include "MasterBus.h"
#include "Parameters.h"
#include "ProcessorStatus.h"
#include "TransportClock.h"
#include "VolumeEdits.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

class TapegrubProcessor : public juce::AudioProcessor,
                          public juce::AudioProcessorValueTreeState::Listener,
                          public juce::AsyncUpdater
{
public:
    static constexpr int numLanes = tgparams::kNumLanes;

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
    // PLAY switched by the user: one host gesture, not an undo step (undo never starts or stops
    // playback). A running host transport plays the groove whatever the switch says.
    void setPlaySwitch (bool on);
    // KEY switched by the user: one step; switching it on hands the tuning to the key lock
    // (every Pitch dial back to the centre, a gesture each).
    void setKeyLockByUser (bool on);
    // A Pitch dial grabbed by hand: one step that also ends the key lock's say over pitch.
    // True when it switched the key lock off.
    bool beginPitchDrag (int lane);

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout() { return tgparams::makeLayout(); }
    static juce::String volId (int lane) { return tgparams::volId (lane); }
    static juce::String fxId (int lane, int fx) { return tgparams::fxId (lane, fx); }

    // A parameter by ID, null when there is none. Set values with begin/setValueNotifyingHost/
    // end gestures; the processor picks changes up through its listener and cache.
    juce::RangedAudioParameter* parameter (const juce::String& id) const;
    // The whole tree's current state (a copy). Message thread.
    juce::ValueTree parameterState() { return parameters.copyState(); }
    // The raw-value cache every reader goes through. Any thread.
    const tgparams::ParamCache& paramCache() const noexcept { return cache; }

    // --- what the editor reads --------------------------------------------------------------
    // Message thread: everything the editor shows, as one snapshot.
    ProcessorStatus status() const { return groove.status(); }
    // Message thread: one lane of that snapshot (a default LaneStatus outside 0..6).
    LaneStatus laneStatus (int lane) const { return groove.laneStatus (lane); }
    // Message thread: a copy of what a lane plays summed to one channel, or with wholeLoop the
    // one-channel sum of its whole uncropped loop; no samples when the lane has nothing. For
    // drawing the lane's waveform, rebuilt when playGeneration moves.
    juce::AudioBuffer<float> laneMonoSum (int lane, bool wholeLoop) const { return groove.laneMonoSum (lane, wholeLoop); }
    // Any thread: the audio thread's published facts.
    const LiveStatus& live() const noexcept { return liveStatus; }
    // Message thread: the current load's progress (its fraction may be read from any thread).
    std::shared_ptr<const LoadProgressSink> loadProgress() const { return groove.loadProgress(); }
    // Any thread: a saved session's packs are still loading.
    bool isRestoring() const noexcept { return groove.isRestoring(); }
    // Message thread: nothing is in flight. Every step's lane work has landed (the lanes play
    // what the last step chose, with its transpositions, Phase Guard and Auto Mix) and no
    // pack load is running or waiting to land.
    bool idle() const { return groove.idle(); }
    // Message thread: a pack load (the user's or a restore's) runs or waits to land; the groove
    // playing now is about to be replaced.
    bool loadingPack() const noexcept { return groove.loadingPack(); }

    // Message thread: the lane's loop list, its candidates in their order, each with its
    // length, tempo and key, the one it plays and the ones other lanes play (not its to choose).
    std::vector<LoopEntry> laneLoops (int lane) const { return groove.laneLoops (lane); }
    // Message thread: a lane's key-lock retune (-2..+2) and its whole transposition (Pitch
    // dial + automatic offset + key lock), in semitones.
    int laneKeySemis (int lane) const { return groove.laneKeySemis (lane); }
    int laneSemitoneTotal (int lane) const { return groove.laneSemitoneTotal (lane); }
    // Whether a lane is heard: not muted, and soloed when any lane is.
    bool laneEnabled (int lane) const;
    // Bars per phrase from the "bars" parameter: 1, 2, 4 or 8. Any thread.
    int barsPerPhrase() const noexcept { return juce::jmax (1, tgparams::readBarsPerPhrase (cache.bars)); }
    // The file name (without extension) a lane exports under.
    juce::String exportName (int lane, bool displayNameWhenEmpty) const { return groove.exportName (lane, displayNameWhenEmpty); }

    // --- commands (message thread) --------------------------------------------------------
    // GENERATE: undo step, history entry, new picks for every lane not held, key re-pick,
    // refresh, Phase Guard and Auto Mix. False (and nothing changes) without any loops.
    // The groove steps below change the lanes' choices at once; with a lane worker their audio
    // lands later (idle() tells). A save, a render or an export made meanwhile waits for it.
    bool generateGroove() { return groove.generateGroove(); }
    // Back to the picks before the last generation; false when there is none.
    bool grubholeStep() { return groove.grubholeStep(); }
    bool undoStep() { return groove.undoStep(); } // false: nothing to undo
    bool redoStep() { return groove.redoStep(); } // false: nothing to redo

    // Moves a lane by whole beats (wrapping in the loop); an undo step.
    void shiftLane (int lane, int beats) { groove.shiftLane (lane, beats); }
    // Crops a lane to cropLen bars (0 = whole loop) from bar cropStart. newStep: the first
    // change of a gesture, recorded as an undo step (the later ones of that gesture are not).
    void setCrop (int lane, int cropLen, int cropStart, bool resetShift, bool newStep = false)
    {
        groove.setCrop (lane, cropLen, cropStart, resetShift, newStep);
    }
    // Another loop for one lane; an undo step.
    void rerollLane (int lane) { groove.rerollLane (lane); }
    // Candidate `index` of laneLoops (lane) becomes the lane's loop, as a re-roll that drew it
    // would leave it (crop and shift reset, LEAD's offset kept), in one undo step; no random
    // draw is spent. A held lane too. False, and no step, for the loop it already plays, one
    // another lane plays, or an index that is not a candidate.
    bool chooseLoop (int lane, int index) { return groove.chooseLoop (lane, index); }
    // A single audio file dropped on a lane: an undo step, then the file decoded and judged on
    // the spot; a loop becomes the lane's pick, anything else leaves the old loop playing.
    // True when the file was taken.
    bool dropLoopOnLane (int lane, const juce::File& file) { return groove.dropLoopOnLane (lane, file); }
    // Scenes (slots 0..7): store the groove as it plays, clear, recall (each one undo step; false
    // and no step when there is nothing to do). A recall from here lands at once; MIDI notes C1 to
    // G1 recall at the next bar line of the host's transport, sample-exact (processBlock).
    bool storeScene (int slot) { return groove.storeScene (slot); }
    bool clearScene (int slot) { return groove.clearScene (slot); }
    bool recallScene (int slot) { return groove.recallScene (slot); }

    // The first sample at or after `from` (block-relative) on which a bar of four quarter notes
    // starts, for a block starting at blockBeat quarter notes; may lie past the block.
    static int firstBarSample (double blockBeat, double quartersPerSample, int from) noexcept;

    // Sets an effect dial (plain value) and tells the host.
    void setLaneFX (int lane, int fx, float value);

    // Loads a folder or zip pack on a worker thread; the result lands on the message thread
    // only if this is still the newest load and the processor still exists. onDone(false)
    // may run after the processor is gone and must not touch it then. onApplied runs after a
    // successful load changed the engine, before the lanes are re-armed. add blends the pack
    // into the lanes instead of replacing them. A plain replacing load keeps the old groove
    // playing until the new one lands (idle() tells). Returns the load's number (see PackLoader).
    int loadPackAsync (const juce::File& file, bool isFolder, std::function<void (bool)> onDone,
                       std::function<void()> onApplied = {}, bool add = false, bool restoring = false)
    {
        return groove.loadPackAsync (file, isFolder, std::move (onDone), std::move (onApplied), add, restoring);
    }
    // Back to empty lanes; stops a restore that is still loading. Not an undo step.
    void clearPack() { groove.clearPack(); }

    // One lane rendered alone (16-bit, 44.1 kHz, one phrase) into the temporary "TapegrubDrag"
    // folder; an empty file on failure.
    juce::File writeLaneWavTemp (int lane) { return groove.writeLaneWavTemp (lane); }
    // Every lane with a loop into a new "Tapegrub Loops" temporary folder; empty if none.
    juce::File writeAllWavsTemp() { return groove.writeAllWavsTemp(); }
    // The lane alone, bars bars at 44.1 kHz with its rack, colour stages and reverb return.
    juce::AudioBuffer<float> renderLane (int lane, int bars) { return groove.renderLane (lane, bars); }

    // The random source of GENERATE, re-roll and the key re-pick (a seed makes grooves repeat).
    void setRandomSeed (juce::int64 seed) { groove.setRandomSeed (seed); }

private:
    friend struct ProcessorProbe; // the test suite's white-box access (tests/support)

    void makeHandles();
    void addListeners();
    void removeListeners();

    // Parameters: the tree's state is replaced on the message thread only; values are atomics
    // any thread reads through the cache.
    juce::AudioProcessorValueTreeState parameters;
    tgparams::ParamCache cache; // filled at construction, constant afterwards
    ParameterHandles handles;   // filled at construction, constant afterwards

    LaneHandOff lanes;   // see LaneHandOff for its lock protocol
    LaneVoices voices;   // audio thread (prepared on the host thread)
    MasterBus master;    // audio thread (prepared on the host thread)
    // Written in prepareToPlay (host thread), read by the audio and message threads.
    std::atomic<double> sampleRate { 44100.0 };
    // The pack tempo for the audio thread: written by the session on the message thread.
    std::atomic<double> packBpm { 125.0 };

    // Transport, audio thread only.
    TransportClock clock;

    // Scene notes, audio thread only: the block's notes for stored slots (place, slot), the
    // slot a note armed for the next bar line, and a switch a silent block (lock held by a
    // writer) owes to the next block's first sample.
    struct SceneNotes
    {
        std::array<int, 32> at {}, slot {};
        int count = 0;
    };
    SceneNotes sceneNotes;
    int armedScene = -1;
    bool lateSceneSwitch = false;
    // The audio thread raises it when a scene went on air; the message thread hands over.
    std::atomic<bool> sceneWake { false };
    // Audio thread, holding the lane lock: the armed slot on air if ready. False when it is
    // still being prepared (it stays armed).
    bool trySceneSwitch() noexcept;
    // Audio thread, holding the lane lock: the lanes of samples start..start+count into buffer.
    void renderLanes (juce::AudioBuffer<float>& buffer, int start, int count, const LaneVoices::Block& block) noexcept;
    bool wasHostPlaying = false;
    // Audio thread to itself across blocks: a block was missed while a writer held the lock.
    std::atomic<bool> missedBlock { false };

    LiveStatus liveStatus;

    // Work handed from any thread to the message thread: the flags, then audioWake.wake() (never
    // triggerAsyncUpdate from the audio thread, which may allocate and lock).
    std::atomic<unsigned int> pendingLaneMask { 0 };
    std::atomic<bool> keyDirty { false };
    std::atomic<bool> resetPlayRequest { false }; // audio thread: the host stopped
    AudioThreadWake audioWake { *this };          // any thread wakes; its timer runs on the message thread

    // Every volume change not made by Auto Mix, counted on whatever thread made it.
    VolumeEdits volumeEdits;

    // Last: its destructor joins the lane worker and the loads' workers before anything above goes.
    GrooveSession groove;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TapegrubProcessor)
};
