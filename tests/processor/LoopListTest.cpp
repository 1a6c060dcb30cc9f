// A lane's loop list: what it offers, and a loop chosen from it by hand.
#include "support/ProcessorRig.h"

using namespace tgtest;

namespace
{
// Short loops keep the lane builds cheap: 120 BPM at 8 kHz is 16000 samples a bar.
void fillLane (TapegrubProcessor& p, int lane, const juce::StringArray& names, int bars = 2)
{
    setCandidates (p, lane, names, bars, [bars] (int k)
    {
        return makeBuffer (bars * 16000, [k] (int, int i) { return 0.3 * std::sin (i * (0.05 + 0.013 * k)); });
    }, 8000.0, 120.0);
}

std::vector<juce::String> namesOf (const std::vector<LoopEntry>& list)
{
    std::vector<juce::String> names;
    for (const auto& e : list)
        names.push_back (e.name);
    return names;
}
} // namespace

TEST (LoopList, ListsTheCandidatesInOrderWithWhatPlaysAndWhatOtherLanesTake)
{
    Rig rig;
    auto& p = rig.processor;
    fillLane (p, tg::bass, { "Bass Am 120bpm", "Shared Loop", "Bass F#maj", "Bass Plain" }, 4);
    fillLane (p, tg::lead, { "Shared Loop" }); // LEAD plays a loop of the same name

    const auto list = p.laneLoops (tg::bass);
    ASSERT_EQ (namesOf (list), (std::vector<juce::String> { "Bass Am 120bpm", "Shared Loop", "Bass F#maj", "Bass Plain" }));

    struct Row { bool playing, elsewhere; const char* key; };
    const Row want[] = { { true, false, "Am" }, { false, true, "" }, { false, false, "F#" }, { false, false, "" } };
    for (size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE (list[i].name);
        EXPECT_EQ (list[i].playing, want[i].playing);
        EXPECT_EQ (list[i].elsewhere, want[i].elsewhere);
        EXPECT_EQ (list[i].key, want[i].key);
        EXPECT_EQ (list[i].bars, 4);
        EXPECT_DOUBLE_EQ (list[i].bpm, 120.0);
    }

    // Nothing outside the seven lanes, nothing on an empty lane.
    EXPECT_TRUE (p.laneLoops (-1).empty());
    EXPECT_TRUE (p.laneLoops (7).empty());
    EXPECT_TRUE (p.laneLoops (tg::hats).empty());
}

TEST (LoopList, AChoiceIsOneUndoStepLikeAReRollThatDrewIt)
{
    Rig rig;
    auto& p = rig.processor;
    fillLane (p, tg::lead, { "Lead A", "Lead B", "Lead C" }, 4);
    fillLane (p, tg::kick, { "Lead C" }); // taken by KICK
    auto& lead = probe (p).engine().lanes[tg::lead];
    lead.autoSemi = -1; // LEAD's offset from its last draw
    p.setCrop (tg::lead, 2, 1, false, true);
    p.shiftLane (tg::lead, 3);
    settle (p);
    setParam (p, "hold_6", 1.0f); // a held lane can still be chosen for
    p.handleUpdateNowIfNeeded();

    p.setRandomSeed (77);
    const auto depth = probe (p).history().undoDepth();
    const auto generationBefore = probe (p).liveStatus().playGeneration.load();

    // Refused, without a step: the loop it plays, one another lane plays, no candidate.
    EXPECT_FALSE (p.chooseLoop (tg::lead, 0));
    EXPECT_FALSE (p.chooseLoop (tg::lead, 2));
    EXPECT_FALSE (p.chooseLoop (tg::lead, 3));
    EXPECT_FALSE (p.chooseLoop (tg::lead, -1));
    EXPECT_FALSE (p.chooseLoop (9, 0));
    EXPECT_EQ (probe (p).history().undoDepth(), depth);

    ASSERT_TRUE (p.chooseLoop (tg::lead, 1));
    settle (p);
    EXPECT_EQ (probe (p).history().undoDepth(), depth + 1);
    const auto s = p.laneStatus (tg::lead);
    EXPECT_EQ (s.loopName, "Lead B");
    EXPECT_EQ (s.cropLen, 0);
    EXPECT_EQ (s.cropStart, 0);
    EXPECT_EQ (s.beatShift, 0);
    EXPECT_EQ (s.autoSemi, -1); // LEAD keeps its offset
    EXPECT_TRUE (s.hasAudio);
    EXPECT_FALSE (s.pending);
    EXPECT_GT (probe (p).liveStatus().playGeneration.load(), generationBefore);
    EXPECT_TRUE (p.laneLoops (tg::lead)[1].playing);

    // No random draw was spent: the session's source is where seed 77 starts.
    juce::Random fresh (77);
    EXPECT_EQ (probe (p).random().nextInt (1 << 30), fresh.nextInt (1 << 30));

    // One undo brings back the loop with its crop and shift.
    ASSERT_TRUE (p.undoStep());
    settle (p);
    const auto back = p.laneStatus (tg::lead);
    EXPECT_EQ (back.loopName, "Lead A");
    EXPECT_EQ (back.cropLen, 2);
    EXPECT_EQ (back.cropStart, 1);
    EXPECT_EQ (back.beatShift, 3);
}

TEST (LoopList, AChoiceOnKickOrBassAsksPhaseGuardAndAutoMixAgain)
{
    Rig rig;
    auto& p = rig.processor;
    setParam (p, "automix", 1.0f);
    p.handleUpdateNowIfNeeded();
    fillLane (p, tg::kick, { "Kick A" });
    fillLane (p, tg::bass, { "Bass A", "Bass B" });
    const float volumeBefore = tgparams::laneVolume (p.paramCache(), tg::bass);

    probe (p).holdLaneWork (true);
    ASSERT_TRUE (p.chooseLoop (tg::bass, 1));
    EXPECT_TRUE (p.laneStatus (tg::bass).pending);
    EXPECT_EQ (probe (p).pendingAutoMixAsks(), 1u);
    probe (p).holdLaneWork (false);
    settle (p);
    EXPECT_EQ (probe (p).pendingAutoMixAsks(), 0u);
    EXPECT_NE (tgparams::laneVolume (p.paramCache(), tg::bass), volumeBefore); // Auto Mix measured the new loop
}
