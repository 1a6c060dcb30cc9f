// Undo, redo, GENERATE's history and the Grubhole: every step comes back exactly, parameters
// and lanes (loop, crop, shift, automatic offset and the audio the lane actually plays).
#include "support/ProcessorRig.h"
#include "support/ProcessorProbe.h"

namespace
{
// Candidates for one lane, each a different tone so that play buffers tell them apart.
void fillLane (TapegrubProcessor& p, int lane, const juce::StringArray& names, int bars = 2)
{
    // Each candidate k gets its own tone from this callback, so different candidates and lanes
    // give play buffers that capture can tell apart.
    tgtest::setCandidates (p, lane, names, bars, [lane, bars] (int k)
    {
        // The step grows with lane and candidate: lane 0, candidate 1 gives 0.002 + 0.0007 =
        // 0.0027 radians per sample.
        const double step = 0.002 * (lane + 1) + 0.0007 * k;
        // The buffer is bars * 88200 frames, which is two seconds per bar at 44.1 kHz. Channel 1
        // is 0.1 louder than channel 0, and each 22050-frame stretch ramps the level from half to
        // nearly full.
        return tgtest::makeBuffer (bars * 88200, [step] (int c, int i)
                                   { return (0.2 + 0.1 * c) * std::sin (i * step) * (1.0 + (i % 22050) / 22050.0) / 2.0; });
    });
}

// Numbering starts at 1, so namesOf ("Kick", 3) gives Kick 1, Kick 2 and Kick 3.
juce::StringArray namesOf (const char* stem, int count)
{
    juce::StringArray names;
    for (int k = 0; k < count; ++k)
        names.add (juce::String (stem) + " " + juce::String (k + 1));
    return names;
}

// Folds every raw byte of every channel, in channel order, into one 64-bit value by xor and then
// multiply. Identical buffers always hash alike, and almost any changed byte changes the result.
std::uint64_t hashOf (const juce::AudioBuffer<float>& b)
{
    std::uint64_t h = 1469598103934665603ull;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        // Works on the bytes of the floats rather than their values, so 0.0 and -0.0 count as
        // different audio.
        const auto* bytes = reinterpret_cast<const unsigned char*> (b.getReadPointer (c));
        for (size_t i = 0; i < sizeof (float) * (size_t) b.getNumSamples(); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return h;
}

// Everything a user step may change, including what the audio thread is pointed at.
struct State
{
    // The whole parameter tree as XML, compared as one string.
    juce::String params;
    // One entry per lane, indexed by lane number in capture.
    std::array<juce::String, 7> loop;
    std::array<int, 7> cropLen {}, cropStart {}, beatShift {}, autoSemi {}, viewShift {}, viewSamples {};
    // A hash of each lane's play buffer, standing for the audio the lane actually plays.
    std::array<std::uint64_t, 7> play {};
};

// Reads each engine lane and the matching playback view side by side, so a step that updates one
// but not the other shows up as a mismatch.
State capture (TapegrubProcessor& p)
{
    tgtest::settle (p); // what the step left playing, once its lane work has landed
    State s;
    s.params = p.parameterState().toXmlString();
    for (size_t i = 0; i < 7; ++i)
    {
        const auto& l = tgtest::probe (p).engine().lanes[i];
        s.loop[i] = l.loopName;
        s.cropLen[i] = l.cropLen;
        s.cropStart[i] = l.cropStart;
        s.beatShift[i] = l.beatShift;
        s.autoSemi[i] = l.autoSemi;
        s.play[i] = hashOf (l.play);
        // The view is what playback reads; its shift and length are recorded apart from the engine
        // lane's own fields.
        s.viewShift[i] = tgtest::probe (p).view (i).beatShift;
        s.viewSamples[i] = tgtest::probe (p).view (i).numSamples;
    }
    return s;
}

// Reports every differing field rather than stopping at the first, and where names the state in
// the failure trace.
void expectSame (const State& a, const State& b, const std::string& where)
{
    SCOPED_TRACE (where);
    // Comparing with == inside EXPECT_TRUE keeps the two long XML strings out of the failure
    // message.
    EXPECT_TRUE (a.params == b.params) << "parameters differ";
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (a.loop[i], b.loop[i]) << "lane " << i;
        EXPECT_EQ (a.cropLen[i], b.cropLen[i]) << "lane " << i;
        EXPECT_EQ (a.cropStart[i], b.cropStart[i]) << "lane " << i;
        EXPECT_EQ (a.beatShift[i], b.beatShift[i]) << "lane " << i;
        EXPECT_EQ (a.autoSemi[i], b.autoSemi[i]) << "lane " << i;
        EXPECT_EQ (a.play[i], b.play[i]) << "lane " << i << ": play buffer";
        EXPECT_EQ (a.viewShift[i], b.viewShift[i]) << "lane " << i << ": view shift";
        EXPECT_EQ (a.viewSamples[i], b.viewSamples[i]) << "lane " << i << ": view";
    }
}

// Only the loop names of the engine's capture set, which the Grubhole test compares generation by
// generation.
std::array<juce::String, 7> loops (const TapegrubProcessor& p)
{
    return tgtest::probe (p).engine().captureSet().loop;
}

// Counts parameter-change notifications per parameter index, standing in for a host listening to
// the processor.
struct ParameterCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::map<int, int> changes;
};
} // namespace

TEST (Undo, KeepsTheLastSixtyFourSteps)
{
    TapegrubProcessor p;
    auto* vol = p.parameter ("vol_0");
    for (int step = 1; step <= 65; ++step)
    {
        // The state is recorded before each change, so the entry pushed at step n holds the value
        // of step n - 1 (the default for n = 1).
        tgtest::probe (p).pushUndo();
        vol->setValueNotifyingHost ((float) step / 100.0f);
    }
    // 65 pushes against a limit of 64: the entry recorded before step 1 is dropped.
    EXPECT_EQ (tgtest::probe (p).history().undoDepth(), 64u);

    // The 64 undos walk from 0.65 down to 0.02; each undo lands on the value of the previous step.
    for (int step = 65; step >= 2; --step)
    {
        ASSERT_NEAR (vol->getValue(), (float) step / 100.0f, 1e-6f);
        ASSERT_TRUE (p.undoStep()) << step;
    }
    // The first step fell off the list: its value stays.
    EXPECT_NEAR (vol->getValue(), 0.01f, 1e-6f);
    // With the list empty, undoStep returns false and changes nothing.
    EXPECT_FALSE (p.undoStep());
    EXPECT_NEAR (vol->getValue(), 0.01f, 1e-6f);

    // Every undo became a redo, so the redo depth matches the 64 undos.
    EXPECT_EQ (tgtest::probe (p).history().redoDepth(), 64u);
    for (int step = 2; step <= 65; ++step)
    {
        ASSERT_TRUE (p.redoStep());
        ASSERT_NEAR (vol->getValue(), (float) step / 100.0f, 1e-6f);
    }
    EXPECT_FALSE (p.redoStep());
}

TEST (Undo, UndoThenRedoRetracesEveryStepExactly)
{
    tgtest::Rig rig;
    auto& p = rig.processor;
    p.setRandomSeed (11);
    fillLane (p, tg::kick, namesOf ("Kick", 3));
    fillLane (p, tg::hats, namesOf ("Hats", 2));
    fillLane (p, tg::clap, namesOf ("Clap", 3));

    // states[0] is the start and states[k] is the state after step k: eight states for seven
    // steps.
    std::vector<State> states { capture (p) };
    // setCrop and parameter writes get an explicit pushUndo, while shiftLane and rerollLane record
    // their own, since the undo depth must equal the step count.
    const std::vector<std::function<void()>> steps {
        [&] { tgtest::probe (p).pushUndo(); p.setCrop (tg::kick, 1, 1, true); },
        [&] { p.shiftLane (tg::kick, 1); },  // cropped: the shift lives in the play buffer
        [&] { p.shiftLane (tg::hats, 3); },  // uncropped: the shift is played live
        [&] { p.rerollLane (tg::clap); },
        [&] { tgtest::probe (p).pushUndo(); tgtest::setParam (p, "vol_2", 2.0f); tgtest::setParam (p, "fx_1_3", 0.7f); },
        [&] { p.shiftLane (tg::kick, -1); }, // back to no shift, still cropped
        [&] { tgtest::probe (p).pushUndo(); p.setCrop (tg::kick, 0, 0, false); },
    };
    for (const auto& step : steps)
    {
        step();
        states.push_back (capture (p));
    }
    ASSERT_EQ (tgtest::probe (p).history().undoDepth(), steps.size());

    // The condition i-- > 0 tests before it decrements, so the first undo compares with states[6]
    // and the last with states[0].
    for (size_t i = states.size() - 1; i-- > 0;)
    {
        ASSERT_TRUE (p.undoStep());
        expectSame (capture (p), states[i], "undo to state " + std::to_string (i));
    }
    EXPECT_FALSE (p.undoStep());

    // Redo replays forward from states[1] to states[7].
    for (size_t i = 1; i < states.size(); ++i)
    {
        ASSERT_TRUE (p.redoStep());
        expectSame (capture (p), states[i], "redo to state " + std::to_string (i));
    }
    EXPECT_FALSE (p.redoStep());
}

TEST (Undo, UndoOfGenerateRestoresLoopsCropsShiftsAndOffsets)
{
    tgtest::Rig rig;
    auto& p = rig.processor;
    p.setRandomSeed (5);
    fillLane (p, tg::kick, namesOf ("Kick", 3));
    fillLane (p, tg::hats, namesOf ("Hats", 3));
    fillLane (p, tg::clap, namesOf ("Clap", 3));
    fillLane (p, tg::perc1, namesOf ("Conga", 3));
    fillLane (p, tg::lead, namesOf ("Keys", 3));

    // Setup for GENERATE: a cropped, shifted kick, shifted hats and perc1, and a lead whose
    // automatic offset is set straight on the engine and then refreshed into its play buffer.
    p.setCrop (tg::kick, 1, 1, false);
    p.shiftLane (tg::kick, 2);
    p.shiftLane (tg::hats, 3);
    p.shiftLane (tg::perc1, 1);
    tgtest::probe (p).engine().lanes[tg::lead].autoSemi = 1;
    tgtest::probe (p).refreshLanePlay (tg::lead);
    // This hold setting keeps perc1 through GENERATE, as the held checks below expect.
    tgtest::setParam (p, "hold_4", 1.0f);
    // Clears the setup's steps so that GENERATE is the only undo step and the only generation.
    tgtest::probe (p).history().clearSteps();

    const auto before = capture (p);
    ASSERT_TRUE (p.generateGroove());
    const auto after = capture (p);
    // Each lane with candidates and no hold gets a new loop.
    for (const int lane : { tg::kick, tg::hats, tg::clap, tg::lead })
        EXPECT_NE (after.loop[(size_t) lane], before.loop[(size_t) lane]) << "lane " << lane;
    EXPECT_EQ (after.loop[tg::perc1], before.loop[tg::perc1]) << "held";
    EXPECT_EQ (after.beatShift[tg::perc1], 1) << "held";
    EXPECT_EQ (tgtest::probe (p).history().undoDepth(), 1u);
    EXPECT_EQ (tgtest::probe (p).history().generationDepth(), 1u);

    // One undo brings back every lane field and play hash as captured before GENERATE.
    ASSERT_TRUE (p.undoStep());
    expectSame (capture (p), before, "undo of GENERATE");
    ASSERT_TRUE (p.redoStep());
    expectSame (capture (p), after, "redo of GENERATE");
}

TEST (Undo, GrubholeStepsBackThroughThreeGenerations)
{
    tgtest::Rig rig;
    auto& p = rig.processor;
    p.setRandomSeed (3);
    fillLane (p, tg::kick, namesOf ("Kick", 4));
    fillLane (p, tg::clap, namesOf ("Clap", 4));
    fillLane (p, tg::perc2, namesOf ("Shaker", 4));

    std::vector<std::array<juce::String, 7>> beforeGeneration;
    // Four generations, with the loops recorded before each one.
    for (int g = 0; g < 4; ++g)
    {
        beforeGeneration.push_back (loops (p));
        ASSERT_TRUE (p.generateGroove());
    }
    // Only three of the four generations are kept to step back through.
    EXPECT_EQ (tgtest::probe (p).history().generationDepth(), 3u);
    const auto undoDepth = tgtest::probe (p).history().undoDepth();

    for (int g = 3; g >= 1; --g)
    {
        // Each Grubhole step returns to the loops before the latest remaining generation: 3, then
        // 2, then 1.
        ASSERT_TRUE (p.grubholeStep());
        EXPECT_EQ (loops (p), beforeGeneration[(size_t) g]) << "back before generation " << g;
        // After each step, the playback view must point into the kick's current play buffer.
        EXPECT_EQ (tgtest::probe (p).view (tg::kick).left, tgtest::probe (p).engine().lanes[tg::kick].play.getReadPointer (0));
    }
    EXPECT_EQ (tgtest::probe (p).history().undoDepth(), undoDepth + 3) << "each Grubhole step is an undo step";
    const auto last = loops (p);
    // With nothing left to go back to, grubholeStep returns false and leaves the loops as they
    // are.
    EXPECT_FALSE (p.grubholeStep());
    EXPECT_EQ (loops (p), last);

    // Undo takes back the last Grubhole step and returns to the loops before generation 2.
    ASSERT_TRUE (p.undoStep());
    EXPECT_EQ (loops (p), beforeGeneration[2]) << "undoing the last Grubhole step";

    // An empty engine records no generation at all.
    TapegrubProcessor empty;
    EXPECT_FALSE (empty.generateGroove());
    EXPECT_TRUE (! tgtest::probe (empty).history().canUndo());
    EXPECT_TRUE (! tgtest::probe (empty).history().canGrubhole());
}

TEST (Undo, WithoutAPackOnlyParametersComeBack)
{
    tgtest::Rig rig;
    auto& p = rig.processor;
    // Read before anything happens, so the later check proves that undo moved the play generation
    // on.
    const int generation = p.live().playGeneration.load();

    // Recorded before any pack: undo brings the parameter back and leaves the lane alone.
    tgtest::probe (p).pushUndo();
    tgtest::setParam (p, "vol_0", 3.0f);
    fillLane (p, tg::kick, namesOf ("Kick", 2));
    tgtest::probe (p).engine().lanes[tg::kick].beatShift = 2; // no undo step: only the pack-less one stays
    tgtest::probe (p).refreshLanePlay (tg::kick);
    // The lane state after setup; after the undo only its parameters may differ.
    auto lane = capture (p);

    ASSERT_TRUE (p.undoStep());
    // vol_0 returns to 0.75, the value it had when the step was recorded.
    EXPECT_NEAR (tgparams::readFloat (p.paramCache().vol[0], 0.0f), 0.75f, 1e-4f);
    auto now = capture (p);
    // Parameters are blanked on both sides, so the comparison covers the lanes only.
    now.params = lane.params = {};
    expectSame (now, lane, "lanes untouched");
    // Undo still bumps the play generation even though no lane changed.
    EXPECT_GT (p.live().playGeneration.load(), generation);

    // No pack at all, either side.
    TapegrubProcessor bare;
    tgtest::probe (bare).pushUndo();
    tgtest::setParam (bare, "root", 2.0f);
    ASSERT_TRUE (bare.undoStep());
    // The root falls back to 9, its value before setParam, and lane 0 still has nothing to play.
    EXPECT_EQ (tgparams::readChoice (bare.paramCache().root, -1), 9);
    EXPECT_EQ (tgtest::probe (bare).view (0).numSamples, 0);
}

TEST (Undo, NothingToUndoAndRedoAfterANewStep)
{
    TapegrubProcessor p;
    ParameterCounter host;
    p.addListener (&host);
    auto* vol = p.parameter ("vol_6");
    const int volIndex = vol->getParameterIndex();

    EXPECT_FALSE (p.undoStep());
    EXPECT_FALSE (p.redoStep());
    // A failed undo or redo sends no notifications.
    EXPECT_TRUE (host.changes.empty());

    tgtest::probe (p).pushUndo();
    vol->setValueNotifyingHost (0.9f);
    // The count from the edit itself is cleared, so only the undo's notification is counted.
    host.changes.clear();
    ASSERT_TRUE (p.undoStep());
    EXPECT_NEAR (vol->getValue(), p.parameter ("vol_6")->getDefaultValue(), 1e-6f);
    EXPECT_GE (host.changes[volIndex], 1) << "the host hears about the undone knob";

    // A new step drops the redo list.
    tgtest::probe (p).pushUndo();
    vol->setValueNotifyingHost (0.2f);
    // The redo list held the undo of 0.9; the new step cleared it, so 0.2 stays.
    EXPECT_FALSE (p.redoStep());
    EXPECT_NEAR (vol->getValue(), 0.2f, 1e-6f);
    p.removeListener (&host);
}

TEST (Undo, UndoingAKeyChangeKeepsItsRedo)
{
    // A BASS lane offering an A minor and a B minor loop: each root change swaps the bass and
    // records the state just before the swap.
    TapegrubProcessor p;
    tgtest::setParam (p, "automix", 0.0f);
    fillLane (p, 1, { "Bass Am 120", "Bass Bm 120" });
    // Runs the pending asynchronous update now instead of waiting for the message loop, so the
    // engine reflects the change before the next check.
    p.handleUpdateNowIfNeeded();

    tgtest::setParam (p, "root", 11.0f); // B minor
    p.handleUpdateNowIfNeeded();
    ASSERT_EQ (tgtest::probe (p).engine().lanes[1].loopName, "Bass Bm 120");
    tgtest::setParam (p, "root", 9.0f); // back to A minor
    p.handleUpdateNowIfNeeded();
    ASSERT_EQ (tgtest::probe (p).engine().lanes[1].loopName, "Bass Am 120");
    // Each root change recorded one step.
    ASSERT_EQ (tgtest::probe (p).history().undoDepth(), 2u);

    // Undo twice: the second brings back root B with the A minor bass it had at that moment.
    // The restored root must not start a re-pick (and an undo step) of its own.
    ASSERT_TRUE (p.undoStep());
    // The restored root is processed here. If it started a re-pick, the bass would swap and a new
    // step would clear the redo list, failing the depth check below.
    p.handleUpdateNowIfNeeded();
    ASSERT_TRUE (p.undoStep());
    p.handleUpdateNowIfNeeded();
    EXPECT_EQ (tgparams::readChoice (p.paramCache().root, 9), 11);
    EXPECT_EQ (tgtest::probe (p).engine().lanes[1].loopName, "Bass Am 120");
    // Both undone steps are still redoable.
    EXPECT_EQ (tgtest::probe (p).history().redoDepth(), 2u);

    ASSERT_TRUE (p.redoStep());
    ASSERT_TRUE (p.redoStep());
    p.handleUpdateNowIfNeeded();
    EXPECT_EQ (tgtest::probe (p).engine().lanes[1].loopName, "Bass Am 120");
    // After two redos the root is back to 9, with the A minor bass.
    EXPECT_EQ (tgparams::readChoice (p.paramCache().root, 9), 9);
}
