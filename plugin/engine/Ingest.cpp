// Sorting a decoded pack onto the seven lanes: each file's analysis (IngestFile.cpp) weighed
// against the files before it (the kept-audio budget, counts, tempo votes), the pack tempo,
// conditioning, fallback borrowing and the initial picks.
//
// Runs on the loader's worker thread on a fresh engine nobody else sees; only `cancel` is
// shared (written by the processor's destructor).
#include "LoopEngine.h"
#include "IngestFile.h"
#include "LoadLimits.h"
#include "Tempo.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace tg
{
namespace
{
constexpr size_t kTopUpCap = 6;
constexpr double kRecheckOctaves = 0.03;
constexpr double kTempoChangeBpm = 0.5;

// Lanes without loops of their own borrow from these, first non-empty wins. BASS and LEAD
// are tonal and never borrow.
const std::vector<int>& fallbacksOf (int lane)
{
    static const std::vector<int> none;
    static const std::array<std::vector<int>, numLanes> table {
        std::vector<int> { perc2, perc1 }, // KICK
        std::vector<int> {},               // BASS
        std::vector<int> { perc2, perc1 }, // HATS
        std::vector<int> { perc1, perc2 }, // CLAP
        std::vector<int> { perc2, hats },  // PERC1
        std::vector<int> { perc1, hats },  // PERC2
        std::vector<int> {}                // LEAD
    };
    return lane >= 0 && lane < numLanes ? table[(size_t) lane] : none;
}

// An accepted loop waiting for the lane fill, with the index of its record and what its
// tempo detection (if any) kept for the re-check.
struct Pending
{
    Loop loop;
    size_t record = 0;
    TempoMemo tempo;
};

using Candidates = std::array<std::vector<Pending>, numLanes>;

void emptyLane (Lane& lane, int laneIndex)
{
    lane.loops.clear();
    lane.pick = -1;
    lane.source.setSize (0, 0);
    lane.loopName = {};
    lane.cropLen = 0;
    lane.cropStart = 0;
    lane.audioPending = lane.notchesPending = false;
    lane.rebuildPlayBuffer (laneIndex);
    lane.notches.clear();
}

size_t bytesOf (const Loop& loop) { return audioBytes (loop.audio.getNumChannels(), loop.audio.getNumSamples()); }

// One lane's share of the fill: which candidates it lists (source lane, index there) and
// which of them it plays first; pick -1 leaves the lane empty.
struct LanePlan
{
    std::vector<std::pair<int, size_t>> refs;
    int pick = -1;
};

// Gives every lane its candidates (its own loops, else a related lane's, topped up from the
// related lanes) and an initial pick so that no name sounds on two lanes and at most one
// full kit plays. A lane left with nothing unpicked is emptied rather than doubled. Only
// names and kit flags are looked at here; a loop listed on a lane other than its own is a
// second copy of its audio, and copies that would take the pack past audioLimit (the
// lanes' play buffers already set aside) are left out.
std::array<LanePlan, numLanes> planLanes (const Candidates& candidates, size_t audioLimit)
{
    std::array<LanePlan, numLanes> plans;
    size_t kept = 0;

    for (const auto& laneLoops : candidates)
        for (const auto& pending : laneLoops)
            kept += bytesOf (pending.loop);

    std::set<juce::String> pickedNames;
    bool kitPicked = false;
    std::map<int, int> drawsFrom; // source lane -> lanes that already drew from it

    for (int laneIndex = 0; laneIndex < numLanes; ++laneIndex)
    {
        auto& plan = plans[(size_t) laneIndex];
        const auto& fallbacks = fallbacksOf (laneIndex);

        int source = -1;

        if (! candidates[(size_t) laneIndex].empty())
            source = laneIndex;
        else
            for (auto fallback : fallbacks)
                if (! candidates[(size_t) fallback].empty())
                {
                    source = fallback;
                    break;
                }

        if (source < 0)
            continue;

        auto loopAt = [&candidates] (const std::pair<int, size_t>& ref) -> const Loop&
        {
            return candidates[(size_t) ref.first][ref.second].loop;
        };

        auto add = [&] (int from, size_t index)
        {
            if (from != laneIndex)
            {
                const auto bytes = bytesOf (candidates[(size_t) from][index].loop);

                if (kept + bytes > audioLimit)
                    return;

                kept += bytes;
            }

            plan.refs.emplace_back (from, index);
        };

        for (size_t i = 0; i < candidates[(size_t) source].size(); ++i)
            add (source, i);

        auto hasName = [&] (const juce::String& name)
        {
            return std::any_of (plan.refs.begin(), plan.refs.end(),
                                [&] (const auto& ref) { return loopAt (ref).name == name; });
        };

        // Top up from the related lanes to at most six candidates.
        for (auto fallback : fallbacks)
            for (size_t i = 0; i < candidates[(size_t) fallback].size(); ++i)
                if (plan.refs.size() < kTopUpCap && ! hasName (candidates[(size_t) fallback][i].loop.name))
                    add (fallback, i);

        const int count = (int) plan.refs.size();

        if (count == 0)
            continue;

        const int start = drawsFrom[source]++;

        auto isPicked = [&pickedNames] (const Loop& l) { return pickedNames.count (l.name) > 0; };

        // First index from start onwards, cyclically, that the predicate accepts; -1 none.
        auto firstFrom = [&] (auto&& accept)
        {
            for (int k = 0; k < count; ++k)
            {
                const int idx = (start + k) % count;

                if (accept (loopAt (plan.refs[(size_t) idx])))
                    return idx;
            }

            return -1;
        };

        int chosen = -1;

        if (pickedNames.empty())
            chosen = kitPicked ? firstFrom ([] (const Loop& l) { return ! l.fullKit; })
                               : start % count;
        else
            chosen = firstFrom ([&] (const Loop& l) { return ! isPicked (l) && ! (l.fullKit && kitPicked); });

        if (chosen < 0) // relaxed: a second full kit rather than a silent lane
            chosen = pickedNames.empty() ? start % count
                                         : firstFrom ([&] (const Loop& l) { return ! isPicked (l); });

        if (chosen < 0)
        {
            plan.refs.clear(); // emptied, as a lane without candidates
            continue;
        }

        plan.pick = chosen;
        const auto& picked = loopAt (plan.refs[(size_t) chosen]);
        pickedNames.insert (picked.name);
        kitPicked = kitPicked || picked.fullKit;
    }

    return plans;
}
} // namespace

// The accepted loops of an ingest under way, waiting for the pack tempo, and what the
// per-file decisions share. Owned by the engine's ingesting thread.
struct LoopEngine::IngestState
{
    Candidates candidates;                  // per lane, in file order
    std::map<long long, int> tempoVotes;    // round(bpm x 10) -> loops
    IngestScratch scratch;                  // addToIngest's analyses
    juce::AudioBuffer<float> mono;          // the tempo re-check's scratch
    size_t keptBytes = 0;                   // audio held in candidates
    size_t largestLoop = 0;                 // bytes of the largest candidate once conditioned, at most
    long long lastVote = 0;                 // the vote the file in work cast, if voted
    bool voted = false;
};

LoopEngine::LoopEngine() = default;
LoopEngine::~LoopEngine() = default;
LoopEngine::LoopEngine (LoopEngine&&) noexcept = default;
LoopEngine& LoopEngine::operator= (LoopEngine&&) noexcept = default;

void LoopEngine::beginIngest()
{
    loopCount = 0;
    oneShotCount = 0;
    movedCount = 0;
    skippedCount = 0;
    ingestReport.clear();
    ingestState = std::make_unique<IngestState>();
}

void LoopEngine::abandonIngest()
{
    ingestState.reset();
}

bool LoopEngine::addToIngest (const juce::String& path, juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (ingestState == nullptr)
        beginIngest();

    return commitToIngest (analyseForIngest (path, audio, sampleRate, cancel.get(), ingestState->scratch));
}

bool LoopEngine::commitToIngest (IngestAnalysis&& file)
{
    if (ingestState == nullptr)
        beginIngest();

    if (! file.complete || cancelled())
        return false;

    auto& state = *ingestState;
    state.voted = false;

    // What this file may change, so that running out of memory half-way leaves no trace.
    const auto records = ingestReport.size();
    const auto counts = std::make_tuple (loopCount, oneShotCount, movedCount, skippedCount);
    const auto keptBytes = state.keptBytes;
    const auto largestLoop = state.largestLoop;
    std::array<size_t, numLanes> laneSizes {};

    for (size_t lane = 0; lane < laneSizes.size(); ++lane)
        laneSizes[lane] = state.candidates[lane].size();

    try
    {
        commitFile (state, file);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        ingestReport.resize (records);
        std::tie (loopCount, oneShotCount, movedCount, skippedCount) = counts;

        if (state.voted && --state.tempoVotes[state.lastVote] <= 0)
            state.tempoVotes.erase (state.lastVote);
        state.keptBytes = keptBytes;
        state.largestLoop = largestLoop;

        for (size_t lane = 0; lane < laneSizes.size(); ++lane)
            while (state.candidates[lane].size() > laneSizes[lane])
                state.candidates[lane].pop_back();

        return false;
    }
}

void LoopEngine::commitFile (IngestState& state, IngestAnalysis& file)
{
    using Verdict = IngestRecord::Verdict;
    auto& record = file.record;

    if (record.verdict != Verdict::loop)
    {
        if (record.verdict == Verdict::oneShot)
            ++oneShotCount;
        else if (record.verdict == Verdict::texture || record.verdict == Verdict::noise)
            ++skippedCount;

        ingestReport.push_back (record); // unplaced: vanishes without a count
        return;
    }

    // What the loop costs kept, and the room its lane buffers would need if it were the
    // largest loop to play (its length once conditioned can only be shorter).
    const int n = file.audio.getNumSamples();
    const double sr = record.sampleRate;
    const auto bytes = audioBytes (file.audio.getNumChannels(), n);
    const auto largest = std::max (state.largestLoop,
                                   audioBytes (2, (int) std::min<double> (n, std::ceil (kLongestKeptLoopSeconds * sr))));

    if (state.keptBytes + bytes + laneBufferReserve (largest) > audioLimit)
    {
        ++skippedCount;
        record.verdict = Verdict::packFull;
        ingestReport.push_back (record);
        return;
    }

    state.lastVote = std::llround (record.bpm * 10.0);
    state.tempoVotes[state.lastVote] += 1;
    state.voted = true;

    movedCount += file.moves;
    record.lane = file.lane;
    ingestReport.push_back (record);

    Pending pending;
    pending.loop.name = record.name;
    pending.loop.audio = std::move (file.audio);
    pending.loop.sampleRate = sr;
    pending.loop.bpm = record.bpm;
    pending.loop.bars = record.bars;
    pending.loop.bpmFromName = record.bpmFromName;
    pending.loop.fullKit = record.fullKit;
    pending.record = ingestReport.size() - 1;
    pending.tempo = std::move (file.tempo);
    state.candidates[(size_t) file.lane].push_back (std::move (pending));
    state.keptBytes += bytes;
    state.largestLoop = largest;
    ++loopCount;
}

bool LoopEngine::finishIngest (const juce::String& newPackName)
{
    if (ingestState == nullptr)
        beginIngest();

    // Released on every way out: the lanes hold their own loops afterwards.
    const std::unique_ptr<IngestState> owned = std::move (ingestState);
    auto& candidates = owned->candidates;
    auto& tempoVotes = owned->tempoVotes;
    auto& mono = owned->mono;

    if (cancelled())
        return false;

    // Pack tempo: the most common loop tempo; on equal counts the slower one.
    if (! tempoVotes.empty())
    {
        auto best = tempoVotes.begin();

        for (auto it = tempoVotes.begin(); it != tempoVotes.end(); ++it)
            if (it->second > best->second)
                best = it;

        packBpm = (double) best->first / 10.0;
    }

    if (progress)
        progress (0.87f, "CHECKING TEMPOS");

    // Detected tempos that disagree with the pack are detected again, favouring the pack's
    // tempo. A tempo written in the name is trusted as it is.
    if (packBpm > 0.0)
    {
        for (auto& laneLoops : candidates)
        {
            for (auto& pending : laneLoops)
            {
                if (cancelled())
                    return false;

                auto& loop = pending.loop;

                if (loop.bpmFromName || std::abs (std::log2 (loop.bpm / packBpm)) < kRecheckOctaves)
                    continue;

                // The first detection's envelope stands in for the audio when it was made.
                if (! pending.tempo.made)
                    makeMonoSum (loop.audio, mono);

                int bars = loop.bars;
                const auto redetected = detectLoopBpm (pending.tempo.made ? nullptr : mono.getReadPointer (0),
                                                       loop.audio.getNumSamples(), loop.sampleRate, bars, packBpm,
                                                       &pending.tempo);

                if (std::abs (redetected - loop.bpm) > kTempoChangeBpm)
                {
                    loop.bpm = redetected;
                    loop.bars = bars;
                }
            }
        }
    }

    mono.setSize (0, 0);

    if (progress)
        progress (0.93f, "LOCKING TO THE GRID");

    for (auto& laneLoops : candidates)
    {
        for (auto& pending : laneLoops)
        {
            if (cancelled())
                return false;

            auto& loop = pending.loop;
            conditionLoopBuffer (loop.audio, loop.sampleRate, loop.bpm, loop.bars);

            auto& record = ingestReport[pending.record];
            record.bpm = loop.bpm;
            record.bars = loop.bars;
            record.samples = loop.audio.getNumSamples();

            if (inspectLoop)
                inspectLoop (pending.record, loop);
        }
    }

    // The lists are built aside, each loop moved to the last lane that lists it and copied
    // to the others, so the lanes are only touched once nothing can stop the fill.
    size_t largestLoop = 0;

    for (const auto& laneLoops : candidates)
        for (const auto& pending : laneLoops)
            largestLoop = std::max (largestLoop, bytesOf (pending.loop));

    const auto reserve = laneBufferReserve (largestLoop);
    const auto plans = planLanes (candidates, audioLimit > reserve ? audioLimit - reserve : 0);
    std::map<std::pair<int, size_t>, int> listings;

    for (const auto& plan : plans)
        for (const auto& ref : plan.refs)
            ++listings[ref];

    std::array<std::vector<Loop>, numLanes> lists;

    for (size_t laneIndex = 0; laneIndex < plans.size(); ++laneIndex)
    {
        for (const auto& ref : plans[laneIndex].refs)
        {
            if (cancelled())
                return false;

            auto& loop = candidates[(size_t) ref.first][ref.second].loop;

            if (--listings[ref] == 0)
                lists[laneIndex].push_back (std::move (loop));
            else
                lists[laneIndex].push_back (loop);
        }
    }

    for (int laneIndex = 0; laneIndex < numLanes; ++laneIndex)
    {
        auto& lane = lanes[(size_t) laneIndex];
        const int pick = plans[(size_t) laneIndex].pick;

        if (pick < 0)
        {
            emptyLane (lane, laneIndex);
            continue;
        }

        lane.loops = std::move (lists[(size_t) laneIndex]);
        lane.pick = pick;
        assignLoop (laneIndex, lane.loops[(size_t) pick]);
    }

    if (progress)
        progress (1.0f, "READY");

    packLoaded = loopCount >= 1;

    if (packLoaded)
        packName = newPackName;

    return packLoaded;
}

bool LoopEngine::ingest (std::vector<std::pair<juce::String, juce::AudioBuffer<float>>>& files,
                         const std::vector<double>& rates, const juce::String& newPackName)
{
    beginIngest();
    const auto fileCount = std::min (files.size(), rates.size());

    for (size_t i = 0; i < fileCount; ++i)
    {
        if (cancelled())
        {
            abandonIngest();
            return false;
        }

        auto& [path, audio] = files[i];

        if (! addToIngest (path, audio, rates[i]))
            continue; // no memory for it: skipped like a file that did not decode

        if (progress && ingestReport.back().verdict == IngestRecord::Verdict::loop)
            progress (0.45f + 0.4f * (float) (i + 1) / (float) files.size(), "SORTING ONTO LANES");
    }

    if (cancelled())
    {
        abandonIngest();
        return false;
    }

    return finishIngest (newPackName);
}
} // namespace tg
