// The engine's small operations: putting a loop on a lane and capturing or re-applying
// the lanes' picks by name, and building a lane's audio for a choice made earlier. Message
// thread, or a worker on an engine (or a lane) nobody else sees.
#include "LoopEngine.h"

namespace tg
{
namespace
{
// A deferred change: the lane keeps its audio until the new one is built for its choice.
// measureNotches: the change is one that measures the notches (on the window as it is now).
void markPending (Lane& l, bool audible, bool measureNotches)
{
    l.audioPending = true;
    l.pendingAudible = audible;
    if (measureNotches)
    {
        l.notchesPending = true;
        l.notchCropLen = l.cropLen;
        l.notchCropStart = l.cropStart;
        l.notchShift = l.beatShift;
    }
}

bool hasAudio (const juce::AudioBuffer<float>& b) noexcept
{
    return b.getNumChannels() > 0 && b.getNumSamples() > 0;
}

// Whether the lane's loop is its pick, so that a deferred build can find it again.
bool playsItsPick (const Lane& l) noexcept
{
    return l.pick >= 0 && (size_t) l.pick < l.loops.size() && l.loops[(size_t) l.pick].name == l.loopName;
}

bool sameNotches (const std::vector<Notch>& a, const std::vector<Notch>& b) noexcept
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const Notch& x, const Notch& y)
                          { return x.frequency == y.frequency && x.q == y.q && x.gainDb == y.gainDb; });
}

// The notches a lane measures in its current play buffer (none on BASS and LEAD): the
// loop's shared analysis when the lane plays it whole.
std::vector<Notch> measureNotches (const Lane& l, int lane)
{
    if (isTonalLane (lane) || l.mono.getNumChannels() < 1)
        return {};
    if (l.cropLen <= 0 && l.analysis != nullptr)
        return l.analysis->notches;
    return analyseResonances (l.mono.getReadPointer (0), l.mono.getNumSamples(), l.sampleRate);
}
} // namespace

std::shared_ptr<const PlayAnalysis> PlayAnalysisCache::find (bool highPassed) const
{
    const std::lock_guard<std::mutex> hold (lock);
    return measured[highPassed ? 1 : 0];
}

std::shared_ptr<const PlayAnalysis> PlayAnalysisCache::keep (bool highPassed, std::shared_ptr<const PlayAnalysis> analysis)
{
    const std::lock_guard<std::mutex> hold (lock);
    auto& slot = measured[highPassed ? 1 : 0];
    if (slot == nullptr)
        slot = std::move (analysis);
    return slot;
}

std::shared_ptr<const PlayAnalysis> measurePlayAnalysis (const Loop& loop, bool highPassed)
{
    if (! hasAudio (loop.audio))
        return nullptr;

    // The same rebuild a lane runs, on a scratch lane without a name (so the key is the one
    // heard, not read).
    Lane scratch;
    scratch.source.makeCopyOf (loop.audio);
    scratch.sampleRate = loop.sampleRate;
    scratch.bpm = loop.bpm;
    scratch.bars = loop.bars;
    const int lane = highPassed ? hats : kick;
    scratch.rebuildPlayBuffer (lane);

    auto analysis = std::make_shared<PlayAnalysis>();
    analysis->onsets = std::move (scratch.onsets);
    analysis->keyRoot = scratch.keyRoot;
    analysis->keyMinor = scratch.keyMinor;
    analysis->keyConfidence = scratch.keyConfidence;
    analysis->highPassStart = std::move (scratch.highPassStart);
    analysis->notches = measureNotches (scratch, lane);
    return analysis;
}

std::uint64_t newLoopIdentity() noexcept
{
    static std::atomic<std::uint64_t> next { 1 };
    return next.fetch_add (1, std::memory_order_relaxed);
}

bool LaneChoice::sameAs (const LaneChoice& o) const noexcept
{
    return loop == o.loop && sameCutAs (o);
}

bool LaneChoice::sameCutAs (const LaneChoice& o) const noexcept
{
    return cropLen == o.cropLen && cropStart == o.cropStart && beatShift == o.beatShift
           && measureNotches == o.measureNotches
           && (measureNotches ? notchCropLen == o.notchCropLen && notchCropStart == o.notchCropStart
                                    && notchShift == o.notchShift
                              : sameNotches (notches, o.notches));
}

void buildLaneAudio (Lane& out, int laneIndex, const LaneChoice& choice)
{
    if (choice.loop == nullptr)
    {
        out.source.setSize (0, 0);
        out.loopName = {};
        out.cropLen = out.cropStart = out.beatShift = 0;
        out.rebuildPlayBuffer (laneIndex);
        out.notches.clear();
        return;
    }

    const auto& loop = *choice.loop;
    const bool highPassed = highPassesLane (laneIndex);
    const bool wholeLoop = choice.cropLen <= 0 || (choice.measureNotches && choice.notchCropLen <= 0);
    out.analysis = loop.analysis != nullptr ? loop.analysis->find (highPassed) : nullptr;
    if (out.analysis == nullptr && wholeLoop && loop.analysis != nullptr)
        out.analysis = loop.analysis->keep (highPassed, measurePlayAnalysis (loop, highPassed));

    out.source.makeCopyOf (loop.audio);
    out.sampleRate = loop.sampleRate;
    out.loopName = loop.name;
    out.bpm = loop.bpm;
    out.fullKit = loop.fullKit;
    out.bars = loop.bars;

    // The notches come from the window they were measured on, the play buffer from the window
    // as it is now; one cut serves both when they agree (a whole loop ignores start and shift).
    const bool sameWindow = choice.measureNotches && choice.notchCropLen == choice.cropLen
                            && (choice.cropLen <= 0
                                || (choice.notchCropStart == choice.cropStart && choice.notchShift == choice.beatShift));
    if (choice.measureNotches)
    {
        out.cropLen = choice.notchCropLen;
        out.cropStart = choice.notchCropStart;
        out.beatShift = choice.notchShift;
        out.rebuildPlayBuffer (laneIndex);
        out.notches = measureNotches (out, laneIndex);
    }
    else
    {
        out.notches = choice.notches;
    }

    out.cropLen = choice.cropLen;
    out.cropStart = choice.cropStart;
    out.beatShift = choice.beatShift;
    if (! sameWindow)
        out.rebuildPlayBuffer (laneIndex);
}

void Lane::swapAudio (Lane& other) noexcept
{
    using std::swap;
    swap (source, other.source);
    swap (play, other.play);
    swap (mono, other.mono);
    swap (playBars, other.playBars);
    swap (tonal, other.tonal);
    swap (onsets, other.onsets);
    swap (notches, other.notches);
    swap (keyRoot, other.keyRoot);
    swap (keyMinor, other.keyMinor);
    swap (keyConfidence, other.keyConfidence);
    swap (keyNamed, other.keyNamed);
    swap (highPassStart, other.highPassStart);
    swap (cutShift, other.cutShift);
    swap (analysis, other.analysis);
    swap (pitched, other.pitched);
}

void Lane::adoptShifted (int semitones, juce::AudioBuffer<float>&& buffer)
{
    if (pitched.count (semitones) > 0)
        return;
    if (pitched.size() >= 2)
    {
        for (auto& entry : pitched)
            retired.push_back (std::move (entry.second));
        pitched.clear();
    }
    pitched.emplace (semitones, std::move (buffer));
}

const char* verdictName (IngestRecord::Verdict verdict) noexcept
{
    switch (verdict)
    {
        case IngestRecord::Verdict::loop:     return "loop";
        case IngestRecord::Verdict::oneShot:  return "one-shot";
        case IngestRecord::Verdict::texture:  return "texture";
        case IngestRecord::Verdict::noise:    return "noise";
        case IngestRecord::Verdict::unplaced: return "unplaced";
        case IngestRecord::Verdict::packFull: return "pack-full";
    }
    return "unplaced";
}

void LoopEngine::assignLoop (int lane, const Loop& loop)
{
    auto& l = lanes[(size_t) lane];
    // Deferred only for the lane's own candidate: the choice names its loop by pick.
    const bool defer = l.pick >= 0 && (size_t) l.pick < l.loops.size() && &l.loops[(size_t) l.pick] == &loop;
    if (! defer)
        l.source.makeCopyOf (loop.audio);
    l.sampleRate = loop.sampleRate;
    l.loopName = loop.name;
    l.bpm = loop.bpm;
    l.fullKit = loop.fullKit;
    l.bars = loop.bars;
    l.cropLen = 0;
    l.cropStart = 0;
    l.beatShift = 0;

    if (defer)
    {
        markPending (l, hasAudio (loop.audio), true);
        return;
    }

    l.analysis = loop.analysis != nullptr ? loop.analysis->find (highPassesLane (lane)) : nullptr;
    l.audioPending = l.notchesPending = false;
    l.rebuildPlayBuffer (lane);
    refreshNotches (lane);
}

void LoopEngine::pickLoop (int lane, int index)
{
    auto& l = lanes[(size_t) lane];
    l.pick = index;
    assignLoop (lane, l.loops[(size_t) index]);
    l.autoSemi = 0;
}

namespace
{
// A recalled window: the crop kept only when it lies inside the loop, the shift wrapped in the
// loop's beats (a crop window is cut that many beats later, so the whole loop's beats count).
struct RecallWindow
{
    int cropLen = 0, cropStart = 0, beatShift = 0;

    RecallWindow (int bars, int len, int start, int shift) noexcept
    {
        if (len > 0 && start >= 0 && start + len <= bars)
            cropLen = len, cropStart = start;
        const int beats = 4 * std::max (bars, 1);
        beatShift = ((shift % beats) + beats) % beats;
    }
};
} // namespace

void LoopEngine::recallLane (int lane, int index, int cropLen, int cropStart, int beatShift)
{
    auto& l = lanes[(size_t) lane];
    const int autoSemi = l.autoSemi;
    pickLoop (lane, index);
    l.autoSemi = autoSemi;
    const RecallWindow w (l.bars, cropLen, cropStart, beatShift);
    if (w.cropLen > 0)
    {
        // The notches measured on the crop window before the shift, as a crop then a shift
        // would leave them.
        l.cropLen = w.cropLen;
        l.cropStart = w.cropStart;
        markPending (l, l.sounding(), true);
    }
    l.beatShift = w.beatShift;
    if (w.cropLen > 0 && ! l.audioPending)
        l.rebuildPlayBuffer (lane); // a lane set up by hand: built at once
}

LaneChoice LoopEngine::recallChoice (const Loop& loop, int cropLen, int cropStart, int beatShift)
{
    const RecallWindow w (loop.bars, cropLen, cropStart, beatShift);
    LaneChoice choice;
    choice.loop = &loop;
    choice.cropLen = w.cropLen;
    choice.cropStart = w.cropStart;
    choice.beatShift = w.beatShift;
    choice.measureNotches = true;
    choice.notchCropLen = w.cropLen;
    choice.notchCropStart = w.cropStart;
    choice.notchShift = 0;
    return choice;
}

LoopEngine::LoopSet LoopEngine::captureSet() const
{
    LoopSet set;
    for (size_t i = 0; i < (size_t) numLanes; ++i)
    {
        set.loop[i] = lanes[i].loopName;
        set.cropLen[i] = lanes[i].cropLen;
        set.cropStart[i] = lanes[i].cropStart;
    }
    return set;
}

void LoopEngine::applySet (const LoopSet& set)
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& l = lanes[(size_t) lane];
        const auto& name = set.loop[(size_t) lane];
        const int len = set.cropLen[(size_t) lane];
        const int start = set.cropStart[(size_t) lane];

        if (l.hold || l.loops.empty() || name.isEmpty())
            continue;

        int wantLen = len, wantStart = start;
        bool loopKept = true;

        if (name != l.loopName)
        {
            // The first candidate of that name: duplicates always resolve the same way.
            int found = -1;
            for (size_t j = 0; j < l.loops.size(); ++j)
                if (l.loops[j].name == name)
                {
                    found = (int) j;
                    break;
                }

            if (found >= 0)
            {
                l.pick = found;
                assignLoop (lane, l.loops[(size_t) found]);
            }
            else
            {
                // A loop from another pack: its crop means nothing for the loop we keep.
                loopKept = false;
                if (len > 0)
                    wantLen = wantStart = 0;
            }
        }

        // A crop window that runs past the loop's end is dropped rather than wrapped.
        if (loopKept && len > 0 && start + len > l.bars)
            wantLen = wantStart = 0;

        if (wantLen == l.cropLen && wantStart == l.cropStart)
            continue;

        l.cropLen = wantLen;
        l.cropStart = wantStart;
        if (playsItsPick (l))
        {
            markPending (l, l.sounding(), true);
            continue;
        }
        if (l.audioPending)
            buildPending (lane);
        l.rebuildPlayBuffer (lane);
        refreshNotches (lane);
    }
}

void LoopEngine::recut (int lane)
{
    auto& l = lanes[(size_t) lane];
    if (playsItsPick (l))
    {
        markPending (l, l.sounding(), false);
        return;
    }
    if (l.audioPending)
        buildPending (lane);
    else
        l.rebuildPlayBuffer (lane);
}

std::optional<LaneChoice> LoopEngine::choiceOf (int lane) const
{
    const auto& l = lanes[(size_t) lane];
    LaneChoice choice;

    const bool picked = l.pick >= 0 && (size_t) l.pick < l.loops.size();
    if (picked && l.loops[(size_t) l.pick].name == l.loopName)
        choice.loop = &l.loops[(size_t) l.pick];
    else if (l.loopName.isNotEmpty() || (! l.audioPending && hasAudio (l.source)))
        return std::nullopt;

    choice.cropLen = l.cropLen;
    choice.cropStart = l.cropStart;
    choice.beatShift = l.beatShift;
    choice.measureNotches = l.audioPending && l.notchesPending;
    if (choice.measureNotches)
    {
        choice.notchCropLen = l.notchCropLen;
        choice.notchCropStart = l.notchCropStart;
        choice.notchShift = l.notchShift;
    }
    else
    {
        choice.notches = l.notches;
    }
    return choice;
}

void LoopEngine::buildPending (int lane)
{
    auto& l = lanes[(size_t) lane];
    const auto choice = choiceOf (lane);
    Lane built;
    if (choice)
        buildLaneAudio (built, lane, *choice);
    l.swapAudio (built);
    for (auto& entry : built.pitched)
        l.retired.push_back (std::move (entry.second));
    l.retired.push_back (std::move (built.play));
    l.audioPending = l.notchesPending = false;
}

void LoopEngine::buildPendingLanes()
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        if (! lanes[(size_t) lane].audioPending)
            continue;
        buildPending (lane);
        lanes[(size_t) lane].retired.clear();
    }
}

void LoopEngine::refreshNotches (int lane)
{
    auto& l = lanes[(size_t) lane];
    l.notches = measureNotches (l, lane);
}
} // namespace tg
