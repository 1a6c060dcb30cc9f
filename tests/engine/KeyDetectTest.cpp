// The key a lane hears in its loop's audio: low bass notes, whose window lobes spread over
// bins of several pitch classes, must count for the note they are, and a labelled set of
// bass and chord loops in all 24 keys must score well.
#include "engine/KeyDetect.h"
#include "engine/LoopEngine.h"
#include "SignalHelpers.h"
#include "TonalLoops.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
TEST (KeyDetect, SineBassLineInCMinorReadsAsCMinor)
{
    // Unnamed sine bass lines in C minor on the BASS lane, every note between F1 (44 Hz) and
    // G2 (98 Hz), where a bin (10.8 Hz) is wider than a semitone. Arpeggios over i-iv-v-i play
    // Eb, Ab and Bb: C minor. Roots, octaves and fifths over i-VI-III-VII (C, Ab, Eb, Bb) are Eb
    // major's notes too, which the key profiles prefer; while each bin counted for its own
    // centre frequency, that line read as F major with confidence 1.
    struct Case
    {
        int progression, rhythm;
        int root;
        bool minor;
    };
    const Case cases[] = { { 0, 2, 0, true }, { 1, 0, 3, false } };
    for (const auto& c : cases)
    {
        const auto loop = tgtest::tonalLoop (0, true, tgtest::TonalPart::bass, tgtest::Voice::sine, c.progression, 120.0, c.rhythm);
        SCOPED_TRACE (loop.name);
        tg::Lane lane;
        lane.source.setSize (1, (int) loop.audio.size());
        lane.source.copyFrom (0, 0, loop.audio.data(), (int) loop.audio.size());
        lane.sampleRate = tgtest::tonal::kSampleRate;
        lane.loopName = "Bass Loop";
        lane.rebuildPlayBuffer (tg::bass);
        EXPECT_EQ (lane.keyRoot, c.root);
        EXPECT_EQ (lane.keyMinor, c.minor);
        EXPECT_GT (lane.keyConfidence, 0.6f);
    }
}

TEST (KeyDetect, HeldLowNoteCountsForItsOwnPitchClass)
{
    // One held note with six saw partials reads as the major key of its pitch class: its
    // chroma is the tonic, fifth and third. Every bin of every partial's window lobe must count
    // for that partial's pitch. At 96 kHz the lowest notes' partials lie closer than a window
    // lobe is wide (under 2.3 bins apart) and merge, so the table starts at A1 (55 Hz) there.
    for (const double sr : { 44100.0, 48000.0, 96000.0 })
        for (int midi = sr > 50000.0 ? 33 : 28; midi <= 48; ++midi)
        {
            SCOPED_TRACE ("MIDI " + std::to_string (midi) + " at " + std::to_string ((int) sr) + " Hz");
            const double hz = 440.0 * std::pow (2.0, (midi - 69) / 12.0);
            std::vector<float> x ((size_t) sr, 0.0f);
            for (int h = 1; h <= 6; ++h)
                tgtest::addSine (x, h * hz, 0.4 / h, sr, 0.7 * h);
            const auto key = tg::detectKey (x.data(), (int) x.size(), sr);
            EXPECT_EQ (key.root, midi % 12);
            EXPECT_FALSE (key.minor);
        }
}

TEST (KeyDetect, ConstantOffsetNamesNoKey)
{
    // Everything in it belongs to the spectrum's peak at 0 Hz, which is no pitch.
    const std::vector<float> offset (44100, 0.25f);
    const auto key = tg::detectKey (offset.data(), (int) offset.size(), 44100.0);
    EXPECT_EQ (key.root, -1);
    EXPECT_EQ (key.confidence, 0.0f);
}

TEST (KeyDetect, LabelledLoopSetScore)
{
    // MIREX weighted score over the set, and per part, so that neither bass lines nor chords
    // can hide behind the other; and how often the finder reads the key the loop's notes give.
    // The notes themselves cap the score at 0.68 (bass 0.55, chords 0.81): the key profiles
    // read a minor i-VI-III-VII loop as its relative major, and a minor bass line on roots and
    // fifths as its parallel major, however well each bin is placed. Counting every bin for its
    // own centre frequency scored 0.32 (bass 0.10, chords 0.54) and agreed with the notes on 32%
    // of the loops.
    const auto scores = tgtest::scoreKeys (tgtest::tonalLoopSet(), [] (const tgtest::TonalLoop& loop)
    {
        return tg::detectKey (loop.audio.data(), (int) loop.audio.size(), tgtest::tonal::kSampleRate);
    });
    for (const auto& [name, value] : { std::pair { "weighted", scores.overall }, { "bass", scores.bass },
                                       { "chords", scores.chords }, { "agreement", scores.agreement } })
        RecordProperty (name, std::to_string (value));

    EXPECT_GE (scores.overall, 0.62) << scores.misses;
    EXPECT_GE (scores.bass, 0.45);
    EXPECT_GE (scores.chords, 0.77);
    EXPECT_GE (scores.agreement, 0.8);
}

TEST (KeyDetect, MirexScoreWeights)
{
    struct Case
    {
        int root;
        bool minor;
        int foundRoot;
        bool foundMinor;
        double score;
    };
    const Case cases[] = {
        { 0, true, 0, true, 1.0 },    // C minor as C minor
        { 0, true, 7, true, 0.5 },    // as G minor: a fifth above
        { 0, true, 5, true, 0.0 },    // as F minor: a fifth below counts nothing
        { 0, true, 3, false, 0.3 },   // as Eb major: relative
        { 9, false, 6, true, 0.3 },   // A major as F# minor: relative
        { 9, false, 9, true, 0.2 },   // as A minor: parallel
        { 0, true, 7, false, 0.0 },   // as G major
        { 0, true, -1, true, 0.0 },   // no key
        { 11, false, 6, false, 0.5 }, // B major as F# major wraps round
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (tgtest::mirexKeyScore (c.root, c.minor, c.foundRoot, c.foundMinor), c.score)
            << c.root << (c.minor ? "m" : "") << " as " << c.foundRoot << (c.foundMinor ? "m" : "");
}
} // namespace
