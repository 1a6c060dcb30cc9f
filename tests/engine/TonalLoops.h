#pragma once
// A labelled set of tonal loops for scoring key detection, generated in code: bass lines
// (every fundamental between E1, 41.2 Hz, and B2, 123.5 Hz) and triad loops around middle C in
// all 24 keys, with sine, saw and square voices, two chord progressions per mode, three rhythms
// and 4-bar 4/4 loops at 90..140 BPM. Plus the MIREX weighted key score, and each loop's note
// content for telling a finder's misplaced bins from what its key profiles make of right ones.
// Header-only; mono float vectors at 44.1 kHz.
#include "engine/KeyDetect.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tgtest
{
enum class TonalPart { bass, chords };
enum class Voice { sine, saw, square };

struct TonalLoop
{
    std::string name; // for failure messages: "Cm bass saw i-iv-v-i 120"
    int root = 0;     // pitch class 0 = C .. 11 = B
    bool minor = false;
    TonalPart part = TonalPart::bass;
    std::vector<float> audio;

    // The notes' content per pitch class (0 = C) as a key finder that hears every partial as
    // its own pitch would count it: each partial within 55..2000 Hz adds its amplitude times
    // the seconds its note is held. Scored by the same ranking, it is the best a finder's
    // pitch assignment can do; what it gets wrong is down to the key profiles.
    double noteChroma[12] {};
};

// MIREX weighted score of one estimate: 1 for the right key, 0.5 for the key a fifth above in
// the same mode, 0.3 for the relative key, 0.2 for the parallel key, else 0 (no key included).
inline double mirexKeyScore (int root, bool minor, int foundRoot, bool foundMinor)
{
    if (foundRoot < 0)
        return 0.0;
    const int up = ((foundRoot - root) % 12 + 12) % 12; // semitones from the true tonic
    if (foundMinor == minor)
        return up == 0 ? 1.0 : up == 7 ? 0.5 : 0.0;
    if (up == (minor ? 3 : 9))
        return 0.3;
    return up == 0 ? 0.2 : 0.0;
}

namespace tonal
{
constexpr double kSampleRate = 44100.0;
constexpr double kTwoPi = 6.28318530717958647692;
constexpr int kMajorScale[7] { 0, 2, 4, 5, 7, 9, 11 };
constexpr int kMinorScale[7] { 0, 2, 3, 5, 7, 8, 10 };

struct Progression
{
    const char* name;
    int degree[4]; // scale degree (0 = tonic) of the chord on each bar
};
constexpr Progression kMajorProgressions[2] { { "I-IV-V-I", { 0, 3, 4, 0 } }, { "I-vi-IV-V", { 0, 5, 3, 4 } } };
constexpr Progression kMinorProgressions[2] { { "i-iv-v-i", { 0, 3, 4, 0 } }, { "i-VI-III-VII", { 0, 5, 2, 6 } } };
constexpr double kTempos[] { 90.0, 100.0, 120.0, 128.0, 140.0 };
constexpr const char* kPitchNames[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

struct Note
{
    double step;   // sixteenths from the loop start
    double length; // sixteenths
    int midi;
    float level;
};

inline double midiHz (int midi) { return 440.0 * std::pow (2.0, (midi - 69) / 12.0); }

// Moves a note by octaves into lo..hi (an octave wide or more).
inline int fold (int midi, int lo, int hi)
{
    while (midi > hi)
        midi -= 12;
    while (midi < lo)
        midi += 12;
    return midi;
}

// Correction that band-limits a naive saw or square at each jump (polyBLEP); t in 0..1 is the
// phase, dt the phase step per sample.
inline double polyBlep (double t, double dt)
{
    if (t < dt)
    {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt)
    {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Adds the notes into x; each note gets a 5 ms attack and a linear release after its length.
inline void renderNotes (std::vector<float>& x, const std::vector<Note>& notes, Voice voice, double samplesPerStep,
                         double releaseSeconds)
{
    const int attack = (int) (0.005 * kSampleRate);
    const int release = (int) (releaseSeconds * kSampleRate);
    for (const auto& note : notes)
    {
        const int start = (int) std::lround (note.step * samplesPerStep);
        const int held = (int) std::lround (note.length * samplesPerStep);
        const int end = std::min ((int) x.size(), start + held + release);
        const double dt = midiHz (note.midi) / kSampleRate;
        double phase = 0.0;
        // Sine by a two-term recurrence: a note is at most a few seconds, far too short for it
        // to drift.
        const double twoCos = 2.0 * std::cos (kTwoPi * dt);
        double sinNow = 0.0, sinBefore = -std::sin (kTwoPi * dt);
        for (int i = start; i < end; ++i)
        {
            const int t = i - start;
            double gain = t < attack ? (double) t / attack : 1.0;
            if (t >= held)
                gain *= 1.0 - (double) (t - held) / release;

            double v = 0.0;
            switch (voice)
            {
                case Voice::sine:
                    v = sinNow;
                    break;
                case Voice::saw:
                    v = 2.0 * phase - 1.0 - polyBlep (phase, dt);
                    break;
                case Voice::square:
                    v = (phase < 0.5 ? 1.0 : -1.0) + polyBlep (phase, dt) - polyBlep (phase < 0.5 ? phase + 0.5 : phase - 0.5, dt);
                    break;
            }
            x[(size_t) i] += (float) (note.level * gain * v);

            const double sinNext = twoCos * sinNow - sinBefore;
            sinBefore = sinNow;
            sinNow = sinNext;
            phase += dt;
            if (phase >= 1.0)
                phase -= 1.0;
        }
    }
}

// One bar of bass on a chord whose root, third and fifth are r, third, fifth (MIDI): two
// riffs on the root, its octave and fifth, and an arpeggio that also plays the third. Notes
// fold into E1..B2.
inline void addBassBar (std::vector<Note>& notes, int pattern, double bar, int r, int third, int fifth)
{
    auto add = [&] (double s, double len, int midi, float level)
    { notes.push_back ({ 16.0 * bar + s, len, fold (midi, 28, 47), level }); };
    switch (pattern % 3)
    {
        case 0: // syncopated, octave on the off-beat
            add (0, 3, r, 0.5f), add (3, 1, r, 0.35f), add (6, 2, r + 12, 0.4f), add (10, 2, r, 0.45f), add (12, 3, fifth, 0.4f);
            break;
        case 1: // driving eighths
            for (int e = 0; e < 8; ++e)
                add (2 * e, 1.5, e == 5 ? r + 12 : r, e % 2 == 0 ? 0.5f : 0.35f);
            break;
        default: // arpeggio
            add (0, 4, r, 0.5f), add (4, 2, third, 0.4f), add (6, 2, fifth, 0.4f), add (8, 4, r + 12, 0.45f), add (12, 2, fifth, 0.4f), add (14, 2, third, 0.35f);
            break;
    }
}

// One bar of a triad (MIDI notes around middle C): a held pad, off-beat stabs or a pushed
// rhythm.
inline void addChordBar (std::vector<Note>& notes, int pattern, double bar, const int (&triad)[3])
{
    auto hit = [&] (double s, double len, float level)
    {
        for (int m : triad)
            notes.push_back ({ 16.0 * bar + s, len, m, level });
    };
    switch (pattern % 3)
    {
        case 0:
            hit (0, 15, 0.22f);
            break;
        case 1:
            for (int s = 2; s < 16; s += 4)
                hit (s, 1.5, 0.25f);
            break;
        default:
            hit (0, 6.5, 0.25f), hit (7, 2.5, 0.18f), hit (10, 5.5, 0.22f);
            break;
    }
}
} // namespace tonal

// One loop of the set: 4 bars of the progression in the key, bass line or chords.
inline TonalLoop tonalLoop (int root, bool minor, TonalPart part, Voice voice, int progression, double bpm, int pattern)
{
    using namespace tonal;
    const int* scale = minor ? kMinorScale : kMajorScale;
    const auto& prog = (minor ? kMinorProgressions : kMajorProgressions)[progression];
    const double samplesPerStep = 60.0 / bpm * kSampleRate / 4.0;
    std::vector<float> x ((size_t) std::lround (64.0 * samplesPerStep), 0.0f);

    std::vector<Note> notes;
    for (int bar = 0; bar < 4; ++bar)
    {
        const int d = prog.degree[bar];
        auto degree = [&] (int k) { return 12 * (k / 7) + scale[k % 7]; }; // semitones above the tonic
        if (part == TonalPart::bass)
        {
            const int r = fold (root + degree (d), 28, 39); // E1..D#2
            addBassBar (notes, pattern, bar, r, r + degree (d + 2) - degree (d), r + degree (d + 4) - degree (d));
        }
        else
        {
            const int r = fold (60 + root + degree (d), 55, 66); // G3..F#4
            const int triad[3] { r, r + degree (d + 2) - degree (d), r + degree (d + 4) - degree (d) };
            addChordBar (notes, pattern, bar, triad);
        }
    }
    renderNotes (x, notes, voice, samplesPerStep, part == TonalPart::bass ? 0.02 : 0.08);

    TonalLoop loop;
    for (const auto& note : notes)
        for (int h = 1; h * midiHz (note.midi) <= 2000.0 && (h == 1 || voice != Voice::sine); ++h)
        {
            const double hz = h * midiHz (note.midi);
            if (hz < 55.0 || (voice == Voice::square && h % 2 == 0))
                continue;
            const long pitch = std::lround (12.0 * std::log2 (hz / 440.0) + 69.0);
            loop.noteChroma[pitch % 12] += note.level / h * note.length * samplesPerStep / kSampleRate;
        }

    static const char* const voices[] { "sine", "saw", "square" };
    loop.name = std::string (kPitchNames[root]) + (minor ? "m " : " ") + (part == TonalPart::bass ? "bass " : "chords ")
                + voices[(int) voice] + " " + prog.name + " " + std::to_string ((int) bpm);
    loop.root = root;
    loop.minor = minor;
    loop.part = part;
    loop.audio = std::move (x);
    return loop;
}

// The whole set: 24 keys x bass and chords x three voices x two progressions (288 loops).
// Tempo and rhythm pattern rotate through the set, so every key meets several of each.
inline std::vector<TonalLoop> tonalLoopSet()
{
    std::vector<TonalLoop> set;
    int index = 0;
    for (int minor = 0; minor < 2; ++minor)
        for (int root = 0; root < 12; ++root)
            for (auto part : { TonalPart::bass, TonalPart::chords })
                for (auto voice : { Voice::sine, Voice::saw, Voice::square })
                    for (int progression = 0; progression < 2; ++progression, ++index)
                        set.push_back (tonalLoop (root, minor == 1, part, voice, progression,
                                                  tonal::kTempos[index % 5], index % 3));
    return set;
}

// MIREX weighted scores of a key finder over a set, overall and per part, beside the same
// scores of the loops' note content (noteChroma) ranked by keyFromChroma.
struct KeyScores
{
    double overall = 0.0, bass = 0.0, chords = 0.0;
    double noteOverall = 0.0, noteBass = 0.0, noteChords = 0.0;
    double agreement = 0.0; // share of loops read as the key of their note content
    std::string misses;     // one line per loop not read as its own key
};

// findKey (const TonalLoop&) returns a tg::DetectedKey.
template <typename FindKey>
KeyScores scoreKeys (const std::vector<TonalLoop>& set, FindKey&& findKey)
{
    auto keyName = [] (int root, bool minor)
    { return root < 0 ? std::string ("no key") : std::string (tonal::kPitchNames[root]) + (minor ? "m" : ""); };

    double sum[2] {}, noteSum[2] {}, count[2] {}, agree = 0.0;
    KeyScores scores;
    for (const auto& loop : set)
    {
        const tg::DetectedKey key = findKey (loop);
        const auto fromNotes = tg::keyFromChroma (loop.noteChroma);
        const double score = mirexKeyScore (loop.root, loop.minor, key.root, key.minor);
        const int part = (int) loop.part;
        sum[part] += score;
        noteSum[part] += mirexKeyScore (loop.root, loop.minor, fromNotes.root, fromNotes.minor);
        count[part] += 1.0;
        const bool same = key.root == fromNotes.root && (key.root < 0 || key.minor == fromNotes.minor);
        agree += same ? 1.0 : 0.0;
        if (score < 1.0)
            scores.misses += loop.name + ": read as " + keyName (key.root, key.minor) + " (its notes give "
                             + keyName (fromNotes.root, fromNotes.minor) + "), scores " + std::to_string (score).substr (0, 3) + "\n";
    }
    auto mean = [] (double total, double n) { return n > 0.0 ? total / n : 0.0; };
    scores.bass = mean (sum[0], count[0]);
    scores.chords = mean (sum[1], count[1]);
    scores.overall = mean (sum[0] + sum[1], count[0] + count[1]);
    scores.noteBass = mean (noteSum[0], count[0]);
    scores.noteChords = mean (noteSum[1], count[1]);
    scores.noteOverall = mean (noteSum[0] + noteSum[1], count[0] + count[1]);
    scores.agreement = mean (agree, count[0] + count[1]);
    return scores;
}
} // namespace tgtest
