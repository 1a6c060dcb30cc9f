#pragma once
// The loop engine: seven lanes of candidate loops, the current pick of each lane and
// everything playback derives from it. Plain value types; no locks of their own. The
// processor's engine is changed on the message thread only; a loader thread owns a fresh
// engine privately until it is handed over.
#include "Conditioning.h"
#include "Lanes.h"
#include "LoadLimits.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tg
{
// What a loop's whole (uncropped) play buffer on a lane yields: its onsets, the key detected
// from its audio (a key in the loop's name is applied on top, per lane) and its resonance
// notches as the non-tonal lanes use them. It depends only on the loop's audio and on whether
// the lane high-passes it.
struct PlayAnalysis
{
    std::vector<int> onsets;
    int keyRoot = -1;
    bool keyMinor = true;
    float keyConfidence = 0.0f;
    std::vector<Notch> notches;
    // The high-pass's section states at the loop's start, as its priming pass over the whole
    // loop leaves them (four a channel); empty where the lane does not high-pass. A lane that
    // plays the loop whole starts from them and skips the priming.
    std::vector<float> highPassStart;
};

// A loop's play-buffer analyses, measured once by whichever thread builds the loop's audio
// first (the loader's worker for a prepared groove, the lane worker for GENERATE) and shared by
// every copy of the loop. Any thread; the lock guards only the two pointers.
class PlayAnalysisCache
{
public:
    // The analysis for lanes that do (highPassed) or do not high-pass; null until measured.
    std::shared_ptr<const PlayAnalysis> find (bool highPassed) const;
    // Keeps the first analysis given for a filter; returns the one kept.
    std::shared_ptr<const PlayAnalysis> keep (bool highPassed, std::shared_ptr<const PlayAnalysis> analysis);

private:
    mutable std::mutex lock;
    std::shared_ptr<const PlayAnalysis> measured[2];
};

// A number no other loop made in this process has (copies keep their original's).
std::uint64_t newLoopIdentity() noexcept;

// One analysed loop of a pack: a candidate of one lane. Identified by name everywhere.
struct Loop
{
    juce::String name;               // file name without folders and last extension
    juce::AudioBuffer<float> audio;  // always two channels, at sampleRate, conditioned
    double sampleRate = 44100.0;
    double bpm = 120.0;
    int bars = 1;                    // 1, 2, 4 or 8 after conditioning
    bool bpmFromName = false;        // tempo written in the path: never re-detected
    bool fullKit = false;            // the keyword that placed it names a whole kit

    // Its play buffer's analyses, shared with its copies.
    std::shared_ptr<PlayAnalysisCache> analysis = std::make_shared<PlayAnalysisCache>();

    // Which loop this is, for memos of measurements that outlive the lanes' loops (a loop's
    // audio is set once, before anything measures it).
    std::uint64_t identity = newLoopIdentity();
};

// Measures a loop's play-buffer analysis the way rebuildPlayBuffer and the notch analysis
// would on a lane that does (highPassed) or does not high-pass it. Null for a loop without
// audio. Any thread; allocates.
std::shared_ptr<const PlayAnalysis> measurePlayAnalysis (const Loop& loop, bool highPassed);

struct Lane
{
    Lane() = default;
    Lane (Lane&&) noexcept = default;
    Lane& operator= (Lane&&) noexcept = default;
    Lane (const Lane&) = delete;
    Lane& operator= (const Lane&) = delete;

    std::vector<Loop> loops;          // candidates in the order ingest appended them
    int pick = -1;                    // index into loops, -1 none
    juce::AudioBuffer<float> source;  // copy of the picked loop's audio, uncropped
    double sampleRate = 44100.0;
    juce::String loopName;            // empty: the lane plays nothing
    double bpm = 120.0;
    int bars = 1;
    int cropLen = 0;                  // bars, 0 = not cropped
    int cropStart = 0;                // first bar of the crop window
    int beatShift = 0;                // beats, kept in 0 .. shiftCycleBeats() - 1 by its writers

    // Derived by rebuildPlayBuffer only.
    juce::AudioBuffer<float> play;    // what the audio thread plays, two channels
    juce::AudioBuffer<float> mono;    // one-channel sum of play
    int playBars = 1;
    bool tonal = false;
    bool fullKit = false;
    std::vector<int> onsets;          // sample positions in mono, ascending
    std::vector<Notch> notches;       // always empty on BASS and LEAD
    int keyRoot = -1;                 // pitch class, -1 unknown
    bool keyMinor = true;
    float keyConfidence = 0.0f;       // 0..1, 1 when named
    bool keyNamed = false;
    std::vector<float> highPassStart; // what the last whole-loop high-pass started from (see PlayAnalysis)

    // Pitch-shifted copies of play by whole semitones (at most two), and buffers taken out
    // of that cache that a lane view may still point at: freed by the processor only after
    // the views are re-pointed.
    std::map<int, juce::AudioBuffer<float>> pitched;
    std::vector<juce::AudioBuffer<float>> retired;

    int autoSemi = 0;                 // automatic semitone offset (LEAD's random -1/0/+1)
    bool hold = false;                // mirrored from the lane's hold parameter

    // The current loop's play-buffer analysis for this lane's filter (from the loop); used
    // while the lane plays the loop uncropped. Null: rebuildPlayBuffer measures.
    std::shared_ptr<const PlayAnalysis> analysis;

    // Set by a change of the lane's choice (the engine only chooses): the choice (loopName, pick, bpm,
    // bars, crop, beatShift, autoSemi) is already the new one, while the audio (source,
    // play, mono, playBars, onsets, the key, notches, pitched) is still what the lane played
    // before, until the new audio is built and swapped in (swapAudio).
    bool audioPending = false;
    bool pendingAudible = false;      // the new choice will have audio
    // Whether the new audio measures its notches again, and on which window (crop length,
    // crop start, shift): the one assignLoop or applySet measured them on. Otherwise the
    // notches stay as they are, as a shift's re-cut leaves them.
    bool notchesPending = false;
    int notchCropLen = 0, notchCropStart = 0, notchShift = 0;

    // Whether the lane plays (or, its audio pending, will play) anything: what GENERATE and
    // re-roll count as sounding.
    bool sounding() const noexcept { return audioPending ? pendingAudible : play.getNumSamples() > 0; }

    // Exchanges everything rebuildPlayBuffer, the notch analysis and shifted() derive (source,
    // play, mono, playBars, tonal, onsets, notches, key, highPassStart, cutShift, analysis,
    // pitched) with another lane's; the choice, retired, autoSemi and hold stay. No allocation.
    void swapAudio (Lane& other) noexcept;

    // Puts a transposition made elsewhere into the pitch cache, under shifted()'s rules (at
    // most two entries; older ones are retired).
    void adoptShifted (int semitones, juce::AudioBuffer<float>&& buffer);

    // A beat shift is played in one of two ways. An uncropped lane is shifted live by the
    // player, its play buffer untouched. A cropped lane's window is cut that many beats later
    // (rebuildPlayBuffer), so the window itself holds the shift and the player adds none.
    // cutShift is the shift the current window was cut with (0 when not cropped).
    int cutShift = 0;

    // The shift the player applies on top of the play buffer, in beats.
    int liveBeatShift() const noexcept { return cropLen > 0 ? 0 : beatShift; }
    // After a change of beatShift: the window no longer holds the lane's shift and must be
    // cut again (the caller takes the lane offline, rebuilds and refreshes it).
    bool needsRecut() const noexcept { return cropLen > 0 && cutShift != beatShift; }
    // The beats a shift wraps in: the whole loop's, also while a crop plays part of it.
    int shiftCycleBeats() const noexcept { return 4 * std::max (cropLen > 0 || audioPending ? bars : playBars, 1); }

    // Rebuilds play, mono, playBars, tonal, onsets and the key from source, crop and shift,
    // and retires the pitch cache. laneIndex is this lane's position 0..6.
    void rebuildPlayBuffer (int laneIndex);

    // A copy of play transposed by round(semitones) with its length kept, cached; null
    // when the shift is 0 or play is empty. Valid until moved to retired.
    const juce::AudioBuffer<float>* shifted (float semitones);
};

// What a lane's audio is built from: its loop, crop window and shift, and where its notches
// come from. A value that names its loop by pointer: the loop must outlive every build.
struct LaneChoice
{
    const Loop* loop = nullptr;       // null: the lane has no loop and plays nothing
    int cropLen = 0, cropStart = 0, beatShift = 0;
    bool measureNotches = true;       // measure on the window below; otherwise keep `notches`
    int notchCropLen = 0, notchCropStart = 0, notchShift = 0;
    std::vector<Notch> notches;

    bool sameAs (const LaneChoice& other) const noexcept;
    // The same apart from which loop (window, shift and notches).
    bool sameCutAs (const LaneChoice& other) const noexcept;
};

// A lane's audio built from scratch for a choice, exactly as assignLoop (and applySet's crop,
// and a re-cut for the shift) would leave it on the lane laneIndex; out is a lane nobody else
// sees. Any thread; allocates and runs the lane's analyses (for a whole loop, the loop's
// shared ones, measured here the first time).
void buildLaneAudio (Lane& out, int laneIndex, const LaneChoice& choice);

// Per-file decisions of the last ingest, in the order ingest saw the files.
struct IngestRecord
{
    // packFull: a loop that would have taken the kept audio past the engine's audioLimit.
    enum class Verdict { loop, oneShot, texture, noise, unplaced, packFull };

    juce::String path;
    juce::String name;
    Verdict verdict = Verdict::unplaced;
    int lane = -1;          // final lane, -1 if none
    int laneByName = -1;    // lane the name chose
    bool primary = false;
    bool fullKit = false;
    double bpm = 0.0;
    int bars = 0;           // after conditioning
    bool bpmFromName = false;
    int samples = 0;        // conditioned length
    double sampleRate = 0.0;
};

const char* verdictName (IngestRecord::Verdict verdict) noexcept;

struct IngestAnalysis; // one file's decisions before its turn (IngestFile.h)

class LoopEngine
{
public:
    // The lanes' picks in a form that survives a change of pack.
    struct LoopSet
    {
        std::array<juce::String, numLanes> loop;
        std::array<int, numLanes> cropLen {};
        std::array<int, numLanes> cropStart {};
    };

    LoopEngine();
    ~LoopEngine();
    LoopEngine (LoopEngine&&) noexcept;
    LoopEngine& operator= (LoopEngine&&) noexcept;

    std::array<Lane, numLanes> lanes;
    juce::String packName;
    std::function<void (float fraction, const juce::String& message)> progress;
    std::shared_ptr<std::atomic<bool>> cancel;
    double packBpm = 125.0;
    int loopCount = 0;
    int oneShotCount = 0;
    int movedCount = 0;
    int skippedCount = 0;
    bool packLoaded = false;

    // Most decoded loop audio an ingest keeps, in bytes: every copy on every lane, and the
    // lanes' play buffers (laneBufferReserve of the largest loop).
    std::size_t audioLimit = kMaxPackAudioBytes;

    std::vector<IngestRecord> ingestReport;

    // Optional, for tools that inspect a pack: called by ingest on its own thread for every
    // accepted loop once it is conditioned, with the index of its record in ingestReport.
    // Sees loops the lane fill may later drop.
    std::function<void (size_t record, const Loop& loop)> inspectLoop;

    // The changes below only choose. A lane that plays its pick (loops[pick]) keeps the audio
    // it had, marked audioPending, until the audio for its new choice is built from choiceOf
    // (buildPendingLanes here, or the plug-in's lane work); a lane set up by hand with a loop
    // that is not its pick has nothing to rebuild from and is built at once.

    // Makes the loop the lane's current loop (crop and shift reset, notches measured again).
    // The caller sets pick and owns autoSemi.
    void assignLoop (int lane, const Loop& loop);

    // A new pick: candidate index of the lane becomes its current loop with no automatic
    // semitone offset. Every kind of pick (generation, re-roll, key re-pick, a blended pack's
    // empty lane) goes through here.
    void pickLoop (int lane, int index);

    // A scene's lane recalled: candidate index becomes the lane's loop (as pickLoop), then the
    // crop window (dropped when it runs past the loop) and the shift (wrapped in the loop's
    // beats) are set; the choice left is recallChoice of the same. The caller owns autoSemi.
    void recallLane (int lane, int index, int cropLen, int cropStart, int beatShift);
    // What recallLane leaves as the lane's choice, for a loop of that lane.
    static LaneChoice recallChoice (const Loop& loop, int cropLen, int cropStart, int beatShift);

    LoopSet captureSet() const;
    void applySet (const LoopSet& set);

    // After a change of a cropped lane's beatShift (needsRecut): the window is cut again,
    // its notches kept.
    void recut (int lane);

    // What the lane's audio is built from as its choice stands (pending or not): its loop
    // is loops[pick]. Nothing when the lane names a loop that is not its pick (a lane set
    // up by hand), which no build can reproduce.
    std::optional<LaneChoice> choiceOf (int lane) const;

    // Builds the audio of every audioPending lane now, on this thread (an engine nobody
    // plays from: the old buffers are freed).
    void buildPendingLanes();

    // Sorts decoded files onto the lanes; buffers are moved out of files. True when at
    // least one loop was accepted. False, with the lanes untouched, when cancelled.
    bool ingest (std::vector<std::pair<juce::String, juce::AudioBuffer<float>>>& files,
                 const std::vector<double>& rates, const juce::String& packName);

    // The same ingest one file at a time, for a reader that hands files over as it decodes
    // them (see loadPack): beginIngest, addToIngest (or commitToIngest of an analysis made
    // on another thread) for every decoded file in scan order, then finishIngest. Between
    // the calls the engine holds only the accepted loops; the records, counts, lanes and
    // picks come out as ingest() over the same files gives them. Same thread throughout, on
    // an engine nobody else uses meanwhile.
    void beginIngest();

    // Decides one file and keeps its audio (moved out) when it is an accepted loop. False,
    // leaving no record, when the file could not be analysed (memory ran out) or the
    // cancel flag went up. The same as commitToIngest of analyseForIngest of the file.
    bool addToIngest (const juce::String& path, juce::AudioBuffer<float>& audio, double sampleRate);

    // The second half of addToIngest, for a load that analyses files ahead on other threads:
    // weighs one file's analysis against the files before it (the kept-audio budget and the
    // pack-full verdict, counts, tempo votes) and appends its record, keeping its audio as a
    // candidate when it is an accepted loop. Call it for every analysed file in scan order.
    // False, leaving no record, when the analysis is incomplete, memory ran out or the
    // cancel flag is up.
    bool commitToIngest (IngestAnalysis&& file);

    // Pack tempo, tempo re-check, conditioning, lane fill and picks. Returns as ingest().
    bool finishIngest (const juce::String& packName);

    // Drops what a begun ingest holds, leaving the lanes as they are.
    void abandonIngest();

    // New picks for every lane that is not held.
    void generate (juce::Random& random);

private:
    struct IngestState; // the accepted loops and tempo votes of an ingest under way
    std::unique_ptr<IngestState> ingestState;

    void commitFile (IngestState& state, IngestAnalysis& file); // may throw std::bad_alloc
    bool cancelled() const noexcept { return cancel != nullptr && cancel->load(); }
    void refreshNotches (int lane);
    // The lane's pending audio built now for its choice; the buffers it played are retired.
    void buildPending (int lane);
};

// LEAD's wobble on every generation or re-roll: 0 half the time, +1 and -1 a quarter each.
// One draw, or two when it is not 0; the draws are part of the groove a seed gives.
int leadWobble (juce::Random& random);

// Index of a new loop for one lane, avoiding its current loop, loops sounding on other
// lanes and a second full kit; -1 when the lane has no candidates. One random draw.
int pickDistinctIdx (const Lane* lanes, int lane, juce::Random& random);

// Whether a lane other than `lane` sounds the loop named `name`: one loop never plays on two
// lanes, so that loop is not the lane's to choose. The same test pickDistinctIdx draws by.
bool loopTakenElsewhere (const Lane* lanes, int lane, const juce::String& name);
} // namespace tg
