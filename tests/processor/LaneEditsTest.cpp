// One-lane edits: beat shifts that wrap, crops that carry the shift in the play buffer,
// re-rolls that never repeat themselves, effect dials, and audibility under mute and solo.
#include "support/ProcessorRig.h"
#include "support/ProcessorProbe.h"

namespace
{
// A stereo loop whose every sample tells where it sits: sample i of n holds i / n.
juce::AudioBuffer<float> ramp (int n)
{
    // The lambda ignores the channel, so both channels hold i / n, and a play-buffer sample names
    // the source position it came from: 0.875 means source sample 0.875 n.
    return tgtest::makeBuffer (n, [n] (int, int i) { return (double) i / n; });
}

// Four beats of 0.5 s each is 2 s per bar, and 2 s times 44100 gives 88200 samples.
constexpr double kSamplesPerBar = 88200.0; // 120 BPM at 44.1 kHz

// Candidates named names[0..] on one lane, the first one playing.
void fillLane (TapegrubProcessor& p, int lane, const juce::StringArray& names, int bars = 2)
{
    tgtest::setCandidates (p, lane, names, bars, [bars] (int k)
    {
        // The step grows with k, so each candidate is a differently pitched sine. For k = 0, 0.06
        // rad per sample times 44100 over 2π is about 421 Hz.
        const double step = 0.06 + 0.01 * k; // radians per sample: a few hundred Hz
        return tgtest::makeBuffer (bars * (int) kSamplesPerBar, [step] (int, int i) { return 0.4 * std::sin (i * step); });
    });
}
} // namespace

TEST (LaneEdits, BeatShiftWrapsWithinTheLoop)
{
    struct Case
    {
        const char* name;
        int bars, cropLen, cropStart;
        std::vector<std::pair<int, int>> deltaThenShift;
    };
    // The shift accumulates modulo the beats in the whole loop, cropped or not. Two bars have 8
    // beats: -1 gives 7, then 7 + 9 = 16 gives 0, then 17 gives 1. Four bars have 16 beats: -1
    // gives 15, +16 gives 15 again, and +3 gives 18 mod 16 = 2.
    const Case cases[] {
        { "uncropped 2 bars", 2, 0, 0, { { -1, 7 }, { 9, 0 }, { 17, 1 } } },
        { "1 bar", 1, 0, 0, { { -5, 3 }, { -4, 3 } } },
        { "4 bars cropped to 1: counted over the loop", 4, 1, 2, { { -1, 15 }, { 16, 15 }, { 3, 2 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tgtest::Rig rig;
        auto& p = rig.processor;
        tgtest::installLoop (p, tg::hats, ramp (c.bars * (int) kSamplesPerBar), 44100.0, 120.0, c.bars);
        if (c.cropLen > 0)
            p.setCrop (tg::hats, c.cropLen, c.cropStart, false);

        size_t steps = 0;
        for (const auto& [delta, shift] : c.deltaThenShift)
        {
            p.shiftLane (tg::hats, delta);
            EXPECT_EQ (tgtest::probe (p).engine().lanes[tg::hats].beatShift, shift) << "after " << delta;
            // A cropped lane bakes the shift into its play window, so the view reports 0 there.
            EXPECT_EQ (tgtest::probe (p).view (tg::hats).beatShift, c.cropLen > 0 ? 0 : shift) << "after " << delta;
            // Every call adds one undo step, even a delta that wraps back to the same shift, such
            // as +16 on a 16-beat loop.
            EXPECT_EQ (tgtest::probe (p).history().undoDepth(), ++steps);
        }
    }

    // A lane with nothing to play does not move and records nothing.
    tgtest::Rig rig;
    // The fresh rig installs nothing on CLAP.
    rig.processor.shiftLane (tg::clap, 1);
    EXPECT_EQ (tgtest::probe (rig.processor).engine().lanes[tg::clap].beatShift, 0);
    EXPECT_TRUE (! tgtest::probe (rig.processor).history().canUndo());
}

TEST (LaneEdits, ShiftingACroppedLaneMovesItsCropWindow)
{
    tgtest::Rig rig;
    auto& p = rig.processor;
    const int n = 2 * (int) kSamplesPerBar;
    tgtest::installLoop (p, tg::kick, ramp (n), 44100.0, 120.0, 2);
    // These references are read after each edit, so they follow the live lane state rather than a
    // snapshot.
    const auto& kick = tgtest::probe (p).engine().lanes[tg::kick];
    const auto& view = tgtest::probe (p).view (tg::kick);

    // Uncropped: the buffer stays, the view plays the shift.
    const int refreshes = tgtest::probe (p).laneRefreshCount (tg::kick);
    p.shiftLane (tg::kick, 2);
    // Uncropped, the play buffer still starts at source sample 0; only the view carries the shift.
    EXPECT_FLOAT_EQ (kick.play.getSample (0, 0), 0.0f);
    EXPECT_EQ (view.beatShift, 2);
    // One shift costs exactly one lane refresh.
    EXPECT_EQ (tgtest::probe (p).laneRefreshCount (tg::kick), refreshes + 1);

    // Cropped to the first bar: a shift of -1 (7 of 8 beats) starts the window 1.75 bars in,
    // wrapping round the loop's end.
    p.setCrop (tg::kick, 1, 0, true);
    tgtest::settle (p);
    EXPECT_FLOAT_EQ (kick.play.getSample (0, 0), 0.0f);
    p.shiftLane (tg::kick, -1);
    tgtest::settle (p);
    ASSERT_EQ (kick.beatShift, 7);
    ASSERT_EQ (kick.play.getNumSamples(), (int) kSamplesPerBar);
    // 7 of 8 beats is 1.75 bars, so the window starts at source sample 154350.
    const int start = (int) (1.75 * kSamplesPerBar);
    EXPECT_FLOAT_EQ (kick.play.getSample (0, 0), (float) start / n);
    // The last source sample lands at 176400 − 154350 − 1 = 22049. The next position wraps to
    // source sample 0.
    EXPECT_FLOAT_EQ (kick.play.getSample (1, n - start - 1), (float) (n - 1) / n);
    EXPECT_FLOAT_EQ (kick.play.getSample (0, n - start), 0.0f);
    EXPECT_EQ (view.left, kick.play.getReadPointer (0));
    EXPECT_EQ (view.numSamples, (int) kSamplesPerBar);
    EXPECT_EQ (view.beatShift, 0) << "the window already holds the shift";

    // Removing the crop with a reset gives back the whole loop, unshifted.
    p.setCrop (tg::kick, 0, 0, true);
    tgtest::settle (p);
    EXPECT_EQ (kick.cropLen, 0);
    EXPECT_EQ (kick.cropStart, 0);
    // A reset crop also clears the beat shift.
    EXPECT_EQ (kick.beatShift, 0);
    EXPECT_EQ (kick.playBars, 2);
    ASSERT_EQ (kick.play.getNumSamples(), n);
    EXPECT_FLOAT_EQ (kick.play.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (kick.play.getSample (1, n - 1), (float) (n - 1) / n);
    EXPECT_EQ (view.beatShift, 0);
    EXPECT_EQ (view.numSamples, n);

    // Without the reset a crop keeps the shift.
    p.shiftLane (tg::kick, 3);
    p.setCrop (tg::kick, 1, 1, false);
    tgtest::settle (p);
    EXPECT_EQ (kick.beatShift, 3);
    // The earlier reset zeroed the shift. A shift of 3 beats (0.75 bar) plus a crop start of 1 bar
    // gives 1.75 bars, the same window start as before.
    EXPECT_FLOAT_EQ (kick.play.getSample (0, 0), (float) (int) (1.75 * kSamplesPerBar) / n);
}

TEST (LaneEdits, RerollNeverRepeatsOrTakesAnotherLanesLoop)
{
    tgtest::Rig rig;
    auto& p = rig.processor;
    // A fixed seed makes the 20 rolls repeat run to run.
    p.setRandomSeed (21);
    fillLane (p, tg::hats, { "X", "Y", "Z" });
    fillLane (p, tg::clap, { "Y", "W" }); // CLAP plays Y

    // HATS starts on X. Y is taken by CLAP and the current loop is excluded, so each roll must
    // flip between X and Z.
    for (int i = 0; i < 20; ++i)
    {
        const auto before = tgtest::probe (p).engine().lanes[tg::hats].loopName;
        const auto depth = tgtest::probe (p).history().undoDepth();
        p.rerollLane (tg::hats);
        tgtest::settle (p);
        const auto& hats = tgtest::probe (p).engine().lanes[tg::hats];
        ASSERT_NE (hats.loopName, before);
        ASSERT_NE (hats.loopName, "Y");
        // pick indexes the lane's candidate list and must agree with the name it reports.
        EXPECT_EQ (hats.loops[(size_t) hats.pick].name, hats.loopName);
        EXPECT_EQ (tgtest::probe (p).history().undoDepth(), depth + 1);
        // After a roll the view must point at the new play buffer, not the old one.
        EXPECT_EQ (tgtest::probe (p).view (tg::hats).left, hats.play.getReadPointer (0));
    }
    const auto rolled = tgtest::probe (p).engine().lanes[tg::hats].loopName;
    // Because rolls alternate, one undo brings back the other of X and Z.
    ASSERT_TRUE (p.undoStep());
    EXPECT_NE (tgtest::probe (p).engine().lanes[tg::hats].loopName, rolled);

    // A lane with a single candidate keeps it, but still records a step and re-levels it.
    fillLane (p, tg::perc2, { "Only" });
    tgtest::setParam (p, "automix", 1.0f);
    // The volume is set high so that Auto Mix has something to pull down.
    tgtest::setParam (p, "vol_5", 4.0f);
    const auto depth = tgtest::probe (p).history().undoDepth();
    p.rerollLane (tg::perc2);
    tgtest::settle (p);
    EXPECT_EQ (tgtest::probe (p).engine().lanes[tg::perc2].loopName, "Only");
    EXPECT_EQ (tgtest::probe (p).history().undoDepth(), depth + 1);
    // The default of 4.0 matches the value just set, so a missing parameter would read as no
    // change.
    EXPECT_LT (tgparams::readFloat (p.paramCache().vol[5], 4.0f), 3.9f) << "Auto Mix ran for the lane";
}

TEST (LaneEdits, RerolledLeadLandsWithinASemitone)
{
    tgtest::Rig rig;
    auto& p = rig.processor;
    p.setRandomSeed (8);
    fillLane (p, tg::lead, { "Keys 1", "Keys 2", "Keys 3" }, 1);
    fillLane (p, tg::bass, { "Bass 1", "Bass 2" }, 1);

    std::map<int, int> leadOffsets;
    for (int i = 0; i < 40; ++i)
    {
        p.rerollLane (tg::lead);
        ++leadOffsets[tgtest::probe (p).engine().lanes[tg::lead].autoSemi];
        // BASS is pushed off zero each pass so the reroll is seen to reset it.
        tgtest::probe (p).engine().lanes[tg::bass].autoSemi = 5;
        p.rerollLane (tg::bass);
        ASSERT_EQ (tgtest::probe (p).engine().lanes[tg::bass].autoSemi, 0) << "only the LEAD wobbles";
    }
    for (const auto& [offset, count] : leadOffsets)
        EXPECT_TRUE (offset >= -1 && offset <= 1) << offset;
    // Over 40 seeded rolls, both an unshifted result and a ±1 result must occur.
    EXPECT_GT (leadOffsets[0], 0);
    EXPECT_GT (leadOffsets[1] + leadOffsets[-1], 0);
}

TEST (LaneEdits, LaneFxSetsTheRawDialAndTellsTheHost)
{
    TapegrubProcessor p;
    struct Case
    {
        int lane, fx;
        float value, raw;
    };
    // Values are clamped to 0..1, so 1.7 stores 1.0 and -1.0 stores 0.0. The -1 default in
    // readFloat marks an unread dial.
    const Case cases[] { { 2, 4, 0.25f, 0.25f }, { 6, 0, 1.7f, 1.0f }, { 0, 6, -1.0f, 0.0f }, { 3, 0, 0.5f, 0.5f } };
    for (const auto& c : cases)
    {
        p.setLaneFX (c.lane, c.fx, c.value);
        EXPECT_FLOAT_EQ (tgparams::readFloat (p.paramCache().fx[(size_t) c.lane][(size_t) c.fx], -1.0f), c.raw)
            << c.lane << "/" << c.fx;
    }
}

TEST (LaneEdits, LaneEnabledUnderMuteAndSolo)
{
    TapegrubProcessor p;
    struct Case
    {
        const char* name;
        unsigned muted, soloed, audible; // bit i: lane i
    };
    // A mute always silences a lane. Once any lane is soloed, only soloed, unmuted lanes play. So
    // a soloed muted KICK alone leaves nothing audible, and 0x7f covers all seven lanes.
    const Case cases[] {
        { "nothing set", 0, 0, 0x7f },
        { "mute BASS", 0x02, 0, 0x7d },
        { "solo HATS", 0, 0x04, 0x04 },
        { "solo HATS and PERC 2, PERC 2 muted", 0x20, 0x24, 0x04 },
        { "solo a muted KICK only", 0x01, 0x01, 0x00 },
        { "everything soloed", 0, 0x7f, 0x7f },
    };
    for (const auto& c : cases)
    {
        for (int lane = 0; lane < 7; ++lane)
        {
            // Every lane is rewritten per case, so no mute or solo carries over from the case
            // before.
            tgtest::setParam (p, "mute_" + juce::String (lane), (c.muted >> lane) & 1u ? 1.0f : 0.0f);
            tgtest::setParam (p, "solo_" + juce::String (lane), (c.soloed >> lane) & 1u ? 1.0f : 0.0f);
        }
        for (int lane = 0; lane < 7; ++lane)
            EXPECT_EQ (p.laneEnabled (lane), ((c.audible >> lane) & 1u) != 0) << c.name << ", lane " << lane;
    }
}
