// The engine's records and its small operations: defaults, assigning a loop to a lane,
// capturing and re-applying the lanes' picks by name, and moving lanes.
#include "engine/LoopEngine.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Every lane buffer in these tests is sized from this rate, so the sample counts checked below,
// such as 2 * 16000 for a two-bar play buffer, depend on it together with kBpm.
constexpr double kRate = 8000.0; // small buffers keep the rebuilds cheap
constexpr double kBpm = 120.0;   // 16000 samples per bar at kRate

// A stereo loop of the given bars: noise plus a strong resonance near 1 kHz, so that the
// resonance analysis has something to find.
tg::Loop makeLoop (const juce::String& name, int bars, std::uint32_t seed = 1)
{
    // n is the frame count of the whole loop, so a 4-bar loop gets four bars' worth of frames.
    const int n = tgtest::loopLength (kBpm, bars, kRate);
    tgtest::Noise noise (seed);
    tg::Loop loop;
    loop.name = name;
    loop.sampleRate = kRate;
    loop.bpm = kBpm;
    loop.bars = bars;
    loop.audio.setSize (2, n);
    for (int i = 0; i < n; ++i)
    {
        // The noise seed varies between candidates, but every loop carries the same 1023 Hz sine
        // at 0.5, which the resonance analysis of non-tonal lanes is expected to find.
        const float v = 0.05f * noise.next() + 0.5f * (float) std::sin (2.0 * tgtest::kPi * 1023.0 * i / kRate);
        loop.audio.setSample (0, i, v);
        // The right channel is the left one inverted at half level, so the two channels are not
        // identical.
        loop.audio.setSample (1, i, -0.5f * v);
    }
    return loop;
}

using tgtest::sameAudio;

// Tonal lanes must have no notches at all; any other lane's notches must equal, exactly and in
// order, a fresh analyseResonances run on its mono buffer, so stale or hand-set notches fail here.
void expectNotchesMatchMono (const tg::Lane& lane, int index)
{
    if (tg::isTonalLane (index))
    {
        EXPECT_TRUE (lane.notches.empty()) << "lane " << index;
        return;
    }
    const auto expected = tg::analyseResonances (lane.mono.getReadPointer (0), lane.mono.getNumSamples(), lane.sampleRate);
    // ASSERT rather than EXPECT, so that a size mismatch leaves the helper before the loop indexes
    // past the shorter list.
    ASSERT_EQ (lane.notches.size(), expected.size()) << "lane " << index;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (lane.notches[i].frequency, expected[i].frequency);
        EXPECT_EQ (lane.notches[i].gainDb, expected[i].gainDb);
    }
}

TEST (LoopEngineModel, NewEngineDefaults)
{
    const tg::LoopEngine engine;
    for (int i = 0; i < tg::numLanes; ++i)
    {
        const auto& lane = engine.lanes[(size_t) i];
        EXPECT_EQ (lane.pick, -1);
        EXPECT_TRUE (lane.loopName.isEmpty());
        EXPECT_TRUE (lane.loops.empty());
        EXPECT_EQ (lane.bpm, 120.0);
        EXPECT_EQ (lane.bars, 1);
        EXPECT_EQ (lane.sampleRate, 44100.0);
        EXPECT_EQ (lane.cropLen, 0);
        EXPECT_EQ (lane.cropStart, 0);
        EXPECT_EQ (lane.beatShift, 0);
        EXPECT_EQ (lane.playBars, 1);
        EXPECT_EQ (lane.keyRoot, -1);
        EXPECT_TRUE (lane.keyMinor);
        EXPECT_EQ (lane.keyConfidence, 0.0f);
        EXPECT_FALSE (lane.keyNamed);
        EXPECT_FALSE (lane.tonal);
        EXPECT_FALSE (lane.hold);
        EXPECT_EQ (lane.autoSemi, 0);
        EXPECT_EQ (lane.source.getNumChannels(), 0);
        EXPECT_EQ (lane.play.getNumChannels(), 0);
        EXPECT_TRUE (lane.pitched.empty());
    }
    EXPECT_EQ (engine.packBpm, 125.0);
    EXPECT_TRUE (engine.packName.isEmpty());
    // The four counters are checked as one sum in a single expectation.
    EXPECT_EQ (engine.loopCount + engine.oneShotCount + engine.movedCount + engine.skippedCount, 0);
    EXPECT_FALSE (engine.packLoaded);
    EXPECT_EQ (engine.cancel, nullptr);
}

// Each verdict maps to a fixed text; PackLoadPoolTest builds its fingerprint lines from these
// names and searches for them.
TEST (LoopEngineModel, VerdictNames)
{
    using V = tg::IngestRecord::Verdict;
    const std::pair<V, const char*> cases[] = {
        { V::loop, "loop" }, { V::oneShot, "one-shot" }, { V::texture, "texture" },
        { V::noise, "noise" }, { V::unplaced, "unplaced" },
    };
    for (const auto& [verdict, name] : cases)
        EXPECT_STREQ (tg::verdictName (verdict), name);
}

TEST (LoopEngineAssign, ResetsCropAndShiftAndFillsNotchesExceptOnTonalLanes)
{
    tg::LoopEngine engine;
    const auto first = makeLoop ("First", 4, 1);
    const auto second = makeLoop ("Second Am", 2, 2);

    for (int i = 0; i < tg::numLanes; ++i)
    {
        SCOPED_TRACE (i);
        auto& lane = engine.lanes[(size_t) i];
        engine.assignLoop (i, first);
        lane.cropLen = 2;
        lane.cropStart = 1;
        lane.beatShift = 3;
        // With a 2-bar crop the rebuild makes playBars 2, which the ASSERT below confirms before
        // the second assignment.
        lane.rebuildPlayBuffer (i);
        // The notch is planted after the rebuild, so only a recomputation during the next
        // assignLoop can remove it.
        lane.notches = { tg::Notch { 500.0, 8.0, -6.0 } }; // stale: must not survive
        ASSERT_EQ (lane.playBars, 2);

        engine.assignLoop (i, second);
        EXPECT_EQ (lane.cropLen, 0);
        EXPECT_EQ (lane.cropStart, 0);
        EXPECT_EQ (lane.beatShift, 0);
        // Still 2, but now because the crop is cleared and the new loop is 2 bars long.
        EXPECT_EQ (lane.playBars, 2);
        EXPECT_EQ (lane.loopName, "Second Am");
        EXPECT_EQ (lane.bars, 2);
        EXPECT_TRUE (sameAudio (lane.source, second.audio));
        EXPECT_EQ (lane.play.getNumSamples(), second.audio.getNumSamples());
        EXPECT_EQ (lane.keyRoot, 9); // the play buffer was rebuilt for the new name
        EXPECT_EQ (lane.pick, -1);   // the caller sets pick
        expectNotchesMatchMono (lane, i);
        if (! tg::isTonalLane (i))
        {
            EXPECT_FALSE (lane.notches.empty()); // the 1 kHz resonance is found
        }
    }
}

// An engine whose lanes each offer the candidates A (4 bars), B (2 bars), C (1 bar), with
// A picked and cropped to bars 1..2 and shifted by a beat.
tg::LoopEngine makeStockedEngine()
{
    tg::LoopEngine engine;
    for (int i = 0; i < tg::numLanes; ++i)
    {
        auto& lane = engine.lanes[(size_t) i];
        lane.loops = { makeLoop ("A", 4, 1), makeLoop ("B", 2, 2), makeLoop ("C", 1, 3) };
        lane.pick = 0;
        // The first assignment's pending build is done before the crop is set, so the explicit
        // rebuildPlayBuffer below works on loop A's audio.
        engine.assignLoop (i, lane.loops[0]);
        engine.buildPendingLanes();
        // A is 4 bars long, so a 2-bar crop starting at bar 1 ends at bar 3 and fits.
        lane.cropLen = 2;
        lane.cropStart = 1;
        lane.beatShift = 1;
        lane.rebuildPlayBuffer (i);
    }
    return engine;
}

TEST (LoopEngineSet, CaptureAndApplyRestoreLoopsAndCrops)
{
    auto engine = makeStockedEngine();
    const auto set = engine.captureSet();
    for (int i = 0; i < tg::numLanes; ++i)
    {
        EXPECT_EQ (set.loop[(size_t) i], "A");
        EXPECT_EQ (set.cropLen[(size_t) i], 2);
        EXPECT_EQ (set.cropStart[(size_t) i], 1);
    }

    for (int i = 0; i < tg::numLanes; ++i)
    {
        auto& lane = engine.lanes[(size_t) i];
        // Every lane is moved to B so that applySet has a real loop change to make back to A.
        lane.pick = 1;
        engine.assignLoop (i, lane.loops[1]);
    }

    engine.applySet (set);
    engine.buildPendingLanes();
    for (int i = 0; i < tg::numLanes; ++i)
    {
        SCOPED_TRACE (i);
        const auto& lane = engine.lanes[(size_t) i];
        EXPECT_EQ (lane.pick, 0);
        EXPECT_EQ (lane.loopName, "A");
        EXPECT_EQ (lane.cropLen, 2);
        EXPECT_EQ (lane.cropStart, 1);
        EXPECT_EQ (lane.beatShift, 0); // the loop change reset it; undo restores it itself
        EXPECT_EQ (lane.playBars, 2);
        // Two cropped bars at 16000 samples each.
        EXPECT_EQ (lane.play.getNumSamples(), 2 * 16000);
        expectNotchesMatchMono (lane, i);
    }
}

TEST (LoopEngineSet, ApplyCases)
{
    struct Case
    {
        const char* what;
        const char* name; // wanted loop
        int cropLen, cropStart;
        bool hold, noCandidates;
        // expected afterwards
        int pick;
        const char* loopName;
        int expectLen, expectStart;
        bool rebuilt; // play rebuilt and notches recomputed
    };
    // Crop limits traced for A (4 bars): start 3 with length 2 reaches 5 and is cleared to (0, 0),
    // while start 2 with length 2 reaches exactly 4 and is kept. For B (2 bars): (1, 1) reaches 2
    // and is kept, while (2, 1) reaches 3 and is cleared.
    const Case cases[] = {
        // The stocked lane plays A (4 bars) cropped to (2, 1) with beatShift 1.
        { "same loop and crop: untouched", "A", 2, 1, false, false, 0, "A", 2, 1, false },
        { "same loop, new crop", "A", 1, 3, false, false, 0, "A", 1, 3, true },
        { "same loop, crop past the end", "A", 2, 3, false, false, 0, "A", 0, 0, true },
        { "same loop, crop exactly to the end", "A", 2, 2, false, false, 0, "A", 2, 2, true },
        { "same loop, no crop", "A", 0, 0, false, false, 0, "A", 0, 0, true },
        { "other loop with crop", "B", 1, 1, false, false, 1, "B", 1, 1, true },
        { "other loop, crop past its end", "B", 2, 1, false, false, 1, "B", 0, 0, true },
        { "other loop, no crop", "C", 0, 0, false, false, 2, "C", 0, 0, true },
        { "unknown name with a crop clears the crop", "Gone", 2, 1, false, false, 0, "A", 0, 0, true },
        { "unknown name without a crop takes it as is", "Gone", 0, 1, false, false, 0, "A", 0, 1, true },
        { "empty name: untouched", "", 0, 0, false, false, 0, "A", 2, 1, false },
        { "held lane: untouched", "B", 0, 0, true, false, 0, "A", 2, 1, false },
        { "lane without candidates: untouched", "B", 0, 0, false, true, 0, "A", 2, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto engine = makeStockedEngine();
        constexpr int laneIndex = tg::clap;
        // Only the clap lane is changed; the other lanes get back exactly what captureSet
        // recorded.
        auto& lane = engine.lanes[laneIndex];
        lane.hold = c.hold;
        if (c.noCandidates)
            lane.loops.clear();
        // Cleared so that notches present afterwards can only come from a rebuild.
        lane.notches.clear(); // a rebuild recomputes them: their return marks one

        auto set = engine.captureSet();
        set.loop[laneIndex] = c.name;
        set.cropLen[laneIndex] = c.cropLen;
        set.cropStart[laneIndex] = c.cropStart;
        engine.applySet (set);
        engine.buildPendingLanes();

        EXPECT_EQ (lane.pick, c.pick);
        EXPECT_EQ (lane.loopName, c.loopName);
        EXPECT_EQ (lane.cropLen, c.expectLen);
        EXPECT_EQ (lane.cropStart, c.expectStart);
        EXPECT_EQ (! lane.notches.empty(), c.rebuilt);
        // An uncropped lane plays the whole loop, so its bar count is the loop's own.
        const int expectBars = c.expectLen > 0 ? c.expectLen : lane.bars;
        EXPECT_EQ (lane.playBars, expectBars);
        EXPECT_EQ (lane.play.getNumSamples(), expectBars * 16000);
        // beatShift stays at its stocked value of 1 only while the lane keeps loop A; the rows
        // that switch to B or C expect it reset to 0.
        EXPECT_EQ (lane.beatShift, std::string (c.loopName) == "A" ? 1 : 0);

        // Every other lane was asked for what it already had.
        for (int i = 0; i < tg::numLanes; ++i)
            if (i != laneIndex)
            {
                EXPECT_EQ (engine.lanes[(size_t) i].cropLen, 2);
            }
    }
}

TEST (LoopEngineSet, DuplicateNamesSelectTheFirst)
{
    tg::LoopEngine engine;
    auto& lane = engine.lanes[tg::perc1];
    lane.loops = { makeLoop ("Other", 1, 1), makeLoop ("Dup", 2, 2), makeLoop ("Dup", 4, 3) };
    // Index 2 is the second "Dup", the 4-bar one.
    lane.pick = 2;
    engine.assignLoop (tg::perc1, lane.loops[2]);

    auto set = engine.captureSet();
    // Switching to "Other" first makes the later "Dup" request a real change rather than a match
    // with the loop already playing.
    set.loop[tg::perc1] = "Other";
    engine.applySet (set);
    // pick changes at applySet time, before any build.
    ASSERT_EQ (lane.pick, 0);

    set.loop[tg::perc1] = "Dup";
    engine.applySet (set);
    engine.buildPendingLanes();
    EXPECT_EQ (lane.pick, 1);
    // Two bars and B's audio show the first "Dup" (index 1) was chosen, not the 4-bar one at index
    // 2.
    EXPECT_EQ (lane.bars, 2);
    EXPECT_TRUE (sameAudio (lane.source, lane.loops[1].audio));
}

TEST (LoopEngineModel, LanesMoveWithAllTheirBuffers)
{
    tg::LoopEngine engine;
    engine.lanes[tg::hats].loops = { makeLoop ("Hat Loop", 2) };
    engine.lanes[tg::hats].pick = 0;
    engine.assignLoop (tg::hats, engine.lanes[tg::hats].loops[0]);
    engine.buildPendingLanes();
    auto& from = engine.lanes[tg::hats];
    // After this the pitched map holds an entry under key 3, whose buffer pointer is captured
    // below.
    from.shifted (3.0f);
    from.retired.emplace_back (2, 10);
    from.hold = true;
    from.autoSemi = -1;

    // Raw sample pointers are taken before the move so that identity, not just equal contents, can
    // be checked afterwards.
    const float* source = from.source.getReadPointer (0);
    const float* play = from.play.getReadPointer (0);
    const float* mono = from.mono.getReadPointer (0);
    const float* pitched = from.pitched.at (3).getReadPointer (0);
    const auto onsets = from.onsets;
    const auto notches = from.notches.size();

    tg::LoopEngine other;
    // The lane moves into another engine and to a different lane index.
    other.lanes[tg::lead] = std::move (from);
    const auto& to = other.lanes[tg::lead];

    // Moved, not copied: the same sample memory now belongs to the new lane.
    EXPECT_EQ (to.source.getReadPointer (0), source);
    EXPECT_EQ (to.play.getReadPointer (0), play);
    EXPECT_EQ (to.mono.getReadPointer (0), mono);
    ASSERT_EQ (to.pitched.count (3), 1u);
    EXPECT_EQ (to.pitched.at (3).getReadPointer (0), pitched);
    EXPECT_EQ (to.retired.size(), 1u);
    EXPECT_EQ (to.loops.size(), 1u);
    EXPECT_EQ (to.pick, 0);
    EXPECT_EQ (to.loopName, "Hat Loop");
    EXPECT_EQ (to.onsets, onsets);
    EXPECT_EQ (to.notches.size(), notches);
    EXPECT_TRUE (to.hold);
    EXPECT_EQ (to.autoSemi, -1);

    // The test requires the moved-from lane's containers to be empty after the move.
    EXPECT_TRUE (from.loops.empty());
    EXPECT_TRUE (from.pitched.empty());
    EXPECT_TRUE (from.retired.empty());
    EXPECT_TRUE (from.onsets.empty());
    EXPECT_TRUE (from.notches.empty());
}
} // namespace

namespace
{
// The audio a lane plays and everything derived from it, compared field by field.
void expectSameLaneAudio (const tg::Lane& a, const tg::Lane& b)
{
    EXPECT_TRUE (sameAudio (a.source, b.source));
    EXPECT_TRUE (sameAudio (a.play, b.play));
    EXPECT_TRUE (sameAudio (a.mono, b.mono));
    EXPECT_EQ (a.playBars, b.playBars);
    EXPECT_EQ (a.cutShift, b.cutShift);
    EXPECT_EQ (a.onsets, b.onsets);
    // The four key fields are compared together through std::tie, so any single difference fails
    // one expectation.
    EXPECT_EQ (std::tie (a.keyRoot, a.keyMinor, a.keyConfidence, a.keyNamed),
               std::tie (b.keyRoot, b.keyMinor, b.keyConfidence, b.keyNamed));
    ASSERT_EQ (a.notches.size(), b.notches.size());
    for (size_t i = 0; i < a.notches.size(); ++i)
        EXPECT_TRUE (a.notches[i].frequency == b.notches[i].frequency && a.notches[i].q == b.notches[i].q
                     && a.notches[i].gainDb == b.notches[i].gainDb) << i;
}
} // namespace

// The engine only chooses: the lane keeps playing what it had (and counts as sounding by its
// new choice) until its audio is built. Built once after several changes, it equals what
// building after every change gives, notches measured on the window they would have been
// measured on then.
TEST (LoopEngineDeferred, BuiltOnceEqualsBuiltAfterEveryChange)
{
    using Build = std::function<void()>;
    struct Case
    {
        const char* what;
        // change receives a build callback: the immediate engine builds through it between steps,
        // while the deferred engine passes a no-op so its changes pile up unbuilt.
        std::function<void (tg::LoopEngine&, int lane, const Build& build)> change;
    };
    const Case cases[] {
        { "a new pick", [] (tg::LoopEngine& e, int lane, const Build&) { e.pickLoop (lane, 1); } },
        { "a new pick, cropped", [] (tg::LoopEngine& e, int lane, const Build& build) {
              e.pickLoop (lane, 0);
              // Building here makes the pick land before the crop on the immediate engine; the
              // deferred engine applies the crop on top of an unbuilt pick.
              build();
              auto set = e.captureSet();
              set.cropLen[(size_t) lane] = 2;
              set.cropStart[(size_t) lane] = 1;
              e.applySet (set);
          } },
        { "cropped, then shifted (the re-cut keeps the notches)", [] (tg::LoopEngine& e, int lane, const Build& build) {
              auto set = e.captureSet();
              set.cropLen[(size_t) lane] = 1;
              set.cropStart[(size_t) lane] = 2;
              e.applySet (set);
              build();
              e.lanes[(size_t) lane].beatShift = 3;
              // recut follows a shift change on an already cropped lane.
              e.recut (lane);
          } },
        { "shifted while whole, then cropped", [] (tg::LoopEngine& e, int lane, const Build& build) {
              auto set = e.captureSet();
              set.cropLen[(size_t) lane] = 0;
              e.applySet (set);
              build();
              e.lanes[(size_t) lane].beatShift = 2;
              // The set captured before the shift still holds cropLen 0, so only the crop fields
              // are changed before applying it again.
              set.cropLen[(size_t) lane] = 2;
              set.cropStart[(size_t) lane] = 2;
              e.applySet (set);
          } },
    };

    // Each case runs on four lanes, each on a fresh pair of stocked engines, so one case cannot
    // leak state into the next.
    for (const auto& c : cases)
        for (const int lane : { (int) tg::kick, (int) tg::bass, (int) tg::clap, (int) tg::lead })
        {
            SCOPED_TRACE (testing::Message() << c.what << ", lane " << lane);
            auto now = makeStockedEngine();
            auto deferred = makeStockedEngine();
            // The pointer to the deferred engine's current play audio is taken before any change.
            const auto* playing = deferred.lanes[(size_t) lane].play.getReadPointer (0);

            c.change (now, lane, [&now] { now.buildPendingLanes(); });
            // A final build catches anything the case's last step left pending.
            now.buildPendingLanes();
            c.change (deferred, lane, [] {});

            auto& l = deferred.lanes[(size_t) lane];
            // The deferred engine has recorded a change but has not built it yet.
            ASSERT_TRUE (l.audioPending);
            EXPECT_EQ (l.play.getReadPointer (0), playing) << "the old audio stays until built";
            // The lane already counts as sounding by its new choice while the old audio is still
            // in place.
            EXPECT_TRUE (l.sounding());
            EXPECT_EQ (l.loopName, now.lanes[(size_t) lane].loopName);

            // One build after all the steps must reach the same audio, onsets, key and notches as
            // building after every step.
            deferred.buildPendingLanes();
            EXPECT_FALSE (l.audioPending);
            expectSameLaneAudio (l, now.lanes[(size_t) lane]);
        }
}
