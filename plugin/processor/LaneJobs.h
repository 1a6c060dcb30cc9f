#pragma once
// What the lane worker does for the groove commands (GENERATE, Grubhole, undo and redo,
// re-roll, the key re-pick, crop and shift edits, key and pitch changes): the lanes' new audio,
// their transpositions, Phase Guard and Auto Mix's measurements, computed off the message
// thread from a description the message thread made. The description names loops by pointer;
// the processor keeps every lane's loops in place while a job may read them (see
// TapegrubProcessor::settleLaneWork).
#include "LaneRender.h"
#include "Scenes.h"
#include "engine/KeyLock.h"
#include "engine/LoopEngine.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

// A lane's choice as a step saw it, named by candidate index and loop name, so that it can be
// found again later (loops may have been added since) or found gone.
struct LaneRef
{
    int lane = 0;
    int pick = -1;
    juce::String loopName;
    tg::LaneChoice choice; // its loop pointer is filled only by resolve()

    // The lane's choice as it stands; nothing for a lane set up by hand (see choiceOf).
    static std::optional<LaneRef> of (const tg::LoopEngine& engine, int lane);

    // The choice with its loop found in the engine's lanes again; nothing when that loop is
    // no longer the lane's candidate at that index.
    std::optional<tg::LaneChoice> resolve (const tg::LoopEngine& engine) const;
};

// Phase Guard as a step asked for it: the polarity BASS gets from the KICK and BASS lanes as
// they were then, with the "phase" switch as it was. known holds the answer when both lanes'
// audio was in place and it could be measured at once.
struct PhaseGuardAsk
{
    LaneRef kick, bass;
    bool on = true;
    std::optional<float> known; // BASS polarity
};

// Auto Mix of one lane as a step asked for it: the lane as it was then, the render settings
// (with the lane's volume at that moment), and its polarity, fixed or still to come from a
// Phase Guard asked for before.
struct AutoMixAsk
{
    LaneRef ref;
    LaneRenderSettings settings;
    std::shared_ptr<const PhaseGuardAsk> polarityFrom; // BASS only; overrides settings.polarity
    int pitchDial = 0, autoSemi = 0;                   // the lane's transposition, with key below
    tg::KeyTarget key;
    std::uint32_t edits = 0; // the lane's volume edits counted when asked (VolumeEdits)
};

// A snapshot applied while Auto Mix asked for before it was taken had not landed yet: the
// lanes' volumes the snapshot held, and the ones the parameters showed right after it was
// applied. Auto Mix's measurements before this mark count as landed when the snapshot was
// taken, so the volumes they give are restored the way applying a snapshot sets a volume.
struct VolumeRestore
{
    std::array<float, tg::numLanes> captured {}, restored {};
    std::array<std::uint32_t, tg::numLanes> edits {}; // the volume edits counted after it was applied
};

// One entry of the Auto Mix a step left pending: an ask, or a restore mark.
struct AutoMixItem
{
    std::shared_ptr<const AutoMixAsk> ask;
    std::shared_ptr<const VolumeRestore> restore;
};

// A lane's transposition apart from its key: pitch dial and automatic offset, and the key of
// a lane whose audio is in place (a built lane brings its own).
struct LaneTuning
{
    int pitchDial = 0, autoSemi = 0;
    tg::LaneKey key;

    bool operator== (const LaneTuning& o) const noexcept
    {
        return pitchDial == o.pitchDial && autoSemi == o.autoSemi && key.root == o.key.root && key.minor == o.key.minor
               && key.confidence == o.key.confidence && key.named == o.key.named;
    }
};

// Auto Mix loudness already measured, keyed by everything a measurement depends on: the lane,
// its choice (loop, window, notches), its transposition and the render settings (volume,
// polarity and tempo included). Lives on the worker thread only.
class LoudnessMemo
{
public:
    std::optional<std::optional<double>> find (int lane, const tg::LaneChoice& choice, int semis,
                                               const LaneRenderSettings& settings) const;
    void add (int lane, const tg::LaneChoice& choice, int semis, const LaneRenderSettings& settings,
              std::optional<double> loudness);

private:
    struct Entry
    {
        int lane = 0, semis = 0;
        std::uint64_t loop = 0; // identity, 0 for none
        tg::LaneChoice choice;  // its loop pointer cleared
        LaneRenderSettings settings;
        std::optional<double> loudness;
    };
    static constexpr size_t capacity = 64;
    std::vector<Entry> entries; // oldest first
};

// One job: made on the message thread, run once on the worker, landed on the message thread.
struct LaneJob
{
    static constexpr int numLanes = tg::numLanes;

    // --- made by the message thread, then read-only until the job lands -------------------
    std::array<std::optional<tg::LaneChoice>, numLanes> build;   // audio built anew (audioPending lanes)
    std::array<std::optional<tg::LaneChoice>, numLanes> reshift; // a transposition of audio in place
    std::array<LaneTuning, numLanes> tuning;
    tg::KeyTarget key;
    // Phase Guard asks this job answers (the pending one and those Auto Mix asks refer to),
    // with their lanes found again.
    struct Guard
    {
        std::shared_ptr<const PhaseGuardAsk> ask;
        std::optional<tg::LaneChoice> kick, bass;
    };
    std::vector<Guard> guards;
    int finalGuard = -1; // index into guards of the Phase Guard the views take, -1 none
    struct Mix
    {
        std::shared_ptr<const AutoMixAsk> ask;           // or, when null, a restore mark
        std::shared_ptr<const VolumeRestore> restore;
        tg::LaneChoice choice;
        int guard = -1; // index into guards for BASS's polarity
    };
    std::vector<Mix> autoMix;                                // in the order asked
    std::vector<tgscene::SceneAsk> scenes;                   // stored scenes to prepare
    juce::NormalisableRange<float> volumeRange;

    // The Auto Mix entries the job answers, and those it found gone (their loop replaced):
    // both leave the pending work when it lands.
    std::vector<const void*> consumed;

    // --- filled by the worker --------------------------------------------------------------
    std::array<tg::Lane, numLanes> built;                    // for build lanes (their pitch cache too)
    std::array<int, numLanes> semis {};                      // every lane's transposition
    std::array<std::optional<juce::AudioBuffer<float>>, numLanes> shifted; // for reshift lanes
    std::optional<float> bassPolarity;                       // the final Phase Guard's answer
    // Auto Mix's outcome per lane: the value to set, and the volume the lane must still have
    // for it to be set (the one the last ask or restore saw; a different one means the user
    // moved it since).
    std::array<std::optional<float>, numLanes> volume;
    std::array<float, numLanes> volumeSeen {};
    std::array<std::uint32_t, numLanes> editsSeen {}; // the edits count of that ask or restore
    // One per scene ask, in their order (null where memory ran out).
    std::vector<std::shared_ptr<const tgscene::SceneSet>> prepared;

    // Whether the worker has anything to do (otherwise the job lands at once).
    bool needsWorker() const noexcept;
};

// The worker's part of a job. Returns early, leaving the outputs unusable, once stale().
void runLaneJob (LaneJob& job, LoudnessMemo& memo, const std::function<bool()>& stale);

// Phase Guard's BASS polarity from the two lanes' audio (KICK's mono sum, rate and tempo and
// BASS's mono sum), +1 when the switch is off.
float phaseGuardPolarity (const tg::Lane& kick, const tg::Lane& bass, bool on);
