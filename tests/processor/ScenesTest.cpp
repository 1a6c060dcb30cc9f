// Scenes: stored, recalled and cleared as undo steps, saved with the session, and switched in
// by MIDI notes on the first sample of the next bar line.
#include "support/ProcessorRig.h"

using namespace tgtest;

namespace
{
// 120 BPM at 8 kHz: 4000 samples a beat, 16000 a bar.
constexpr double kRate = 8000.0;
constexpr int kBar = 16000;

// KICK with three one-bar loops of steady, different levels (no onsets, so nothing but the
// loop's level and its place in the bar tells them apart), shifted a beat so that no loop's
// edge falls on a bar line.
void kickLoops (TapegrubProcessor& p)
{
    setCandidates (p, tg::kick, { "Kick A", "Kick B", "Kick C" }, 1, [] (int k)
    {
        return makeBuffer (kBar, [k] (int, int i) { return (0.2 + 0.15 * k) * (1.0 + 0.25 * std::sin (i * 0.003)); });
    }, kRate, 120.0);
}

// A processor with scene 1 (Kick A) and scene 2 (Kick B, shifted 2 beats) stored, playing scene 1.
std::unique_ptr<Rig> twoScenes()
{
    auto rig = std::make_unique<Rig> (kRate, 512);
    auto& p = rig->processor;
    setParam (p, "bars", 0.0f); // one-bar phrases
    kickLoops (p);
    p.shiftLane (tg::kick, 1);
    settle (p);
    EXPECT_TRUE (p.storeScene (0));
    EXPECT_TRUE (p.chooseLoop (tg::kick, 1));
    p.shiftLane (tg::kick, 2);
    settle (p);
    EXPECT_TRUE (p.storeScene (1));
    EXPECT_TRUE (p.recallScene (0));
    settle (p);
    p.handleUpdateNowIfNeeded();
    settle (p);
    return rig;
}

// Renders total samples in blocks of `block`, with scene notes (sample, note) at their places.
juce::AudioBuffer<float> renderWithNotes (Rig& rig, int total, int block, const std::vector<std::pair<int, int>>& notes)
{
    juce::AudioBuffer<float> out (2, total), buffer (2, block);
    juce::MidiBuffer midi;
    for (int done = 0; done < total; done += block)
    {
        const int n = juce::jmin (block, total - done);
        buffer.setSize (2, n, false, false, true);
        midi.clear();
        for (const auto& [at, note] : notes)
            if (at >= done && at < done + n)
                midi.addEvent (juce::MidiMessage::noteOn (3, note, (juce::uint8) 90), at - done);
        rig.processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, done, buffer, c, 0, n);
        *rig.head.ppq += n / kRate * (*rig.head.bpm / 60.0);
    }
    return out;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample (0, i) != b.getSample (0, i) || a.getSample (1, i) != b.getSample (1, i))
            return i;
    return -1;
}
} // namespace

TEST (Scenes, StoreRecallAndClearAreUndoStepsAndRecallBringsTheWholeGroove)
{
    Rig rig (kRate, 512);
    auto& p = rig.processor;
    kickLoops (p);
    p.setCrop (tg::kick, 0, 0, false);
    p.shiftLane (tg::kick, 3);
    setParam (p, "hold_0", 1.0f);
    settle (p);
    const auto depth = probe (p).history().undoDepth();

    EXPECT_FALSE (p.recallScene (2)); // empty: nothing to recall, no step
    EXPECT_FALSE (p.clearScene (2));
    EXPECT_FALSE (p.storeScene (8));
    ASSERT_TRUE (p.storeScene (2));
    EXPECT_TRUE (p.status().sceneStored[2]);
    EXPECT_EQ (p.status().scenePlaying, 2);

    // Another groove: another loop, no shift, not held, and a mixer change a scene leaves alone.
    setParam (p, "hold_0", 0.0f);
    ASSERT_TRUE (p.chooseLoop (tg::kick, 2));
    setParam (p, "vol_0", 2.0f);
    settle (p);
    EXPECT_EQ (p.status().scenePlaying, -1);

    ASSERT_TRUE (p.recallScene (2));
    settle (p);
    const auto s = p.laneStatus (tg::kick);
    EXPECT_EQ (s.loopName, "Kick A");
    EXPECT_EQ (s.beatShift, 3);
    EXPECT_TRUE (s.held);
    EXPECT_FLOAT_EQ (tgparams::laneVolume (p.paramCache(), tg::kick), 2.0f);
    EXPECT_EQ (p.status().scenePlaying, 2);

    ASSERT_TRUE (p.clearScene (2));
    EXPECT_FALSE (p.status().sceneStored[2]);
    EXPECT_EQ (probe (p).history().undoDepth(), depth + 4); // store, the loop chosen, recall, clear

    ASSERT_TRUE (p.undoStep()); // the clear
    EXPECT_TRUE (p.status().sceneStored[2]);
    ASSERT_TRUE (p.undoStep()); // the recall
    settle (p);
    EXPECT_EQ (p.laneStatus (tg::kick).loopName, "Kick C");
    ASSERT_TRUE (p.redoStep());
    settle (p);
    EXPECT_EQ (p.laneStatus (tg::kick).loopName, "Kick A");
}

TEST (Scenes, TheSessionKeepsItsScenesAndAStateWithoutThemHasEightEmptySlots)
{
    auto rig = twoScenes();
    juce::MemoryBlock state;
    rig->processor.getStateInformation (state);

    // A fresh processor restores the slots; its pack lanes come from the session's own pack,
    // so here the loops are put back by hand and the scenes prepared again.
    Rig other (kRate, 512);
    other.processor.setStateInformation (state.getData(), (int) state.getSize());
    settle (other.processor);
    auto stored = other.processor.status().sceneStored;
    EXPECT_TRUE (stored[0] && stored[1]);
    EXPECT_FALSE (stored[2] || stored[7]);
    juce::MemoryBlock again;
    other.processor.getStateInformation (again);
    // Saved back: the binary state starts with its length, so it is read back, not searched.
    const auto savedBack = SessionState::parse (again.getData(), (int) again.getSize(), "PARAMS");
    ASSERT_TRUE (savedBack.has_value());
    const auto original = SessionState::parse (state.getData(), (int) state.getSize(), "PARAMS");
    ASSERT_TRUE (original.has_value());
    const auto backSlots = tgscene::readSlots (savedBack->tg);
    EXPECT_TRUE (backSlots[0].has_value() && backSlots[1].has_value()) << "saved back";
    EXPECT_EQ (backSlots, tgscene::readSlots (original->tg));

    // The same state with its scenes taken out (as sessions saved before scenes are), and
    // with hostile ones: out-of-range slots and values are bounded or ignored.
    const auto withTg = [&] (const std::function<void (juce::ValueTree&)>& change)
    {
        auto parsed = SessionState::parse (state.getData(), (int) state.getSize(), "PARAMS");
        EXPECT_TRUE (parsed.has_value());
        auto tree = parsed->parameters.createCopy();
        auto tg = parsed->tg.createCopy();
        change (tg);
        tree.appendChild (tg, nullptr);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    };
    const auto old = withTg ([] (juce::ValueTree& tg)
    {
        for (int i = tg.getNumChildren(); --i >= 0;)
            if (tg.getChild (i).hasType ("SCENE"))
                tg.removeChild (i, nullptr);
    });
    Rig fromOld (kRate, 512);
    fromOld.processor.setStateInformation (old.getData(), (int) old.getSize());
    settle (fromOld.processor);
    for (bool slot : fromOld.processor.status().sceneStored)
        EXPECT_FALSE (slot);

    const auto hostile = withTg ([] (juce::ValueTree& tg)
    {
        juce::ValueTree bad ("SCENE");
        bad.setProperty ("slot", 99, nullptr);
        tg.appendChild (bad, nullptr);
        juce::ValueTree wild ("SCENE");
        wild.setProperty ("slot", 5, nullptr);
        juce::ValueTree lane ("LANE");
        lane.setProperty ("i", 0, nullptr);
        lane.setProperty ("loop", juce::String::repeatedString ("x", 5000), nullptr);
        lane.setProperty ("beatShift", 1e12, nullptr);
        lane.setProperty ("cropLen", -4, nullptr);
        wild.appendChild (lane, nullptr);
        tg.appendChild (wild, nullptr);
    });
    const auto parsed = SessionState::parse (hostile.getData(), (int) hostile.getSize(), "PARAMS");
    ASSERT_TRUE (parsed.has_value());
    const auto slots = tgscene::readSlots (parsed->tg);
    ASSERT_TRUE (slots[5].has_value());
    EXPECT_TRUE (slots[5]->lanes[0].loop.isEmpty());
    EXPECT_EQ (slots[5]->lanes[0].beatShift, 31);
    EXPECT_EQ (slots[5]->lanes[0].cropLen, 0);
    EXPECT_TRUE (slots[0].has_value() && slots[1].has_value());
}

TEST (Scenes, ANoteSwitchesOnTheFirstSampleOfTheNextBarLine)
{
    struct Case
    {
        const char* what;
        int block;
        int noteAt;    // sample of the note for scene 2
        int switchAt;  // the bar line's first sample
    };
    const Case cases[] {
        { "a block that splits the bar line", 1024, 5000, kBar },
        { "one-sample blocks", 1, 7, kBar },
        { "the bar line on a block's first sample", 1000, 15999, kBar },
        { "a note on the bar line's sample switches there", 333, kBar, kBar },
        { "a note just after a bar line waits for the next", 512, kBar + 1, 2 * kBar },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plain = twoScenes();
        auto switched = twoScenes();
        const auto a = renderWithNotes (*plain, 3 * kBar, c.block, {});
        const auto b = renderWithNotes (*switched, 3 * kBar, c.block, { { c.noteAt, tgscene::kFirstNote + 1 } });
        EXPECT_EQ (firstDifference (a, b), c.switchAt);
        EXPECT_GT (b.getMagnitude (0, 3 * kBar), 0.1f);
    }

    // A note for an empty slot, or out of the C1..G1 range, changes nothing.
    auto plain = twoScenes();
    auto ignored = twoScenes();
    const auto a = renderWithNotes (*plain, 2 * kBar, 512, {});
    const auto b = renderWithNotes (*ignored, 2 * kBar, 512, { { 100, tgscene::kFirstNote + 5 }, { 200, 60 }, { 300, 35 } });
    EXPECT_EQ (firstDifference (a, b), -1);
}

TEST (Scenes, AfterTheSwitchTheGrooveIsThatSceneAndTheLaneDoesNotFadeInAgain)
{
    auto rig = twoScenes();
    auto& p = rig->processor;
    const auto depth = probe (p).history().undoDepth();
    renderWithNotes (*rig, kBar + 2000, 256, { { 10, tgscene::kFirstNote + 1 } });
    EXPECT_EQ (p.live().sceneSwitches.load(), 1);

    // The message thread hands over: one undo step, the groove is scene 2, and the view keeps
    // reading the prepared audio at full level.
    p.handleUpdateNowIfNeeded();
    settle (p);
    EXPECT_EQ (probe (p).history().undoDepth(), depth + 1);
    EXPECT_EQ (p.laneStatus (tg::kick).loopName, "Kick B");
    EXPECT_EQ (p.laneStatus (tg::kick).beatShift, 2);
    EXPECT_EQ (p.status().scenePlaying, 1);
    const auto& view = probe (p).view (tg::kick);
    EXPECT_FLOAT_EQ (view.gain, 1.0f); // re-pointed, it would start again from 0
    EXPECT_NE (view.left, nullptr);
    EXPECT_NE (view.left, probe (p).engine().lanes[tg::kick].play.getReadPointer (0));

    // Stopped, a note recalls at once.
    rig->head.playing = false;
    renderWithNotes (*rig, 512, 512, { { 0, tgscene::kFirstNote } });
    p.handleUpdateNowIfNeeded();
    settle (p);
    EXPECT_EQ (p.laneStatus (tg::kick).loopName, "Kick A");
    EXPECT_EQ (p.live().sceneSwitches.load(), 2);
}
