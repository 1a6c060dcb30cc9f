// Length-preserving pitch shift of a lane's play buffer: exact lengths and the same bits every
// time, pitch to a fifth of a cent, hits kept where they are heard with nothing of them
// before, the one-piece rule for small tonal shifts, and the two-entry cache.
#include "engine/LoopEngine.h"
#include "engine/Tempo.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
constexpr double kRate = 44100.0;

// A lane playing the given mono signal on both channels (the second a little quieter).
void load (tg::Lane& lane, int laneIndex, const std::vector<float>& x, double sampleRate = kRate)
{
    const int n = (int) x.size();
    lane.source.setSize (2, n);
    if (n > 0)
    {
        lane.source.copyFrom (0, 0, x.data(), n);
        lane.source.copyFrom (1, 0, x.data(), n, 0.8f);
    }
    lane.sampleRate = sampleRate;
    lane.bpm = 120.0;
    lane.bars = 1;
    lane.loopName = "Loop";
    lane.rebuildPlayBuffer (laneIndex);
}

using tgtest::sameAudio;

// The mean frequency of the partial near hz over x[from .. to): x demodulated by hz under
// 8192-sample Hann windows every 1024 samples, the phase of each window unwrapped, and a line
// fitted through phase against time. Exact to well under a hundredth of a cent on a steady
// tone, harmonics or not, and it reads the phase across the whole span, so a pitch that
// drifts shows however it drifts.
double measureHz (const float* x, int from, int to, double hz, double sampleRate)
{
    constexpr int size = 8192, step = 1024;
    std::vector<double> window ((size_t) size);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * tgtest::kPi * i / size);

    const double w = 2.0 * tgtest::kPi * hz / sampleRate;
    double sumT = 0.0, sumP = 0.0, sumTT = 0.0, sumTP = 0.0, previous = 0.0;
    int count = 0;
    for (int start = from; start + size <= to; start += step)
    {
        std::complex<double> acc, turn = std::polar (1.0, -w * start);
        const std::complex<double> rotate = std::polar (1.0, -w);
        for (int i = 0; i < size; ++i, turn *= rotate)
            acc += window[(size_t) i] * (double) x[start + i] * turn;
        double phase = std::arg (acc);
        if (count > 0)
            phase = previous + std::remainder (phase - previous, 2.0 * tgtest::kPi);
        previous = phase;
        const double t = start + size / 2;
        sumT += t, sumP += phase, sumTT += t * t, sumTP += t * phase, ++count;
    }
    const double slope = (count * sumTP - sumT * sumP) / (count * sumTT - sumT * sumT); // radians per sample
    return hz + slope * sampleRate / (2.0 * tgtest::kPi);
}

double cents (double hz, double target)
{
    return 1200.0 * std::log2 (hz / target);
}

// Decaying tone bursts (a plucked bass line) at the given positions: sharp onsets with
// the lane's pieces between them.
std::vector<float> plucks (int n, std::initializer_list<int> at, double hz)
{
    std::vector<float> x ((size_t) n, 0.0f);
    for (const int start : at)
        for (int i = 0; start + i < n; ++i)
            x[(size_t) (start + i)] += (float) (0.6 * std::exp (-i / (0.15 * kRate)) * std::sin (2.0 * tgtest::kPi * hz * i / kRate));
    return x;
}

TEST (PitchShiftLength, EveryShiftKeepsTheLengthAndTheBits)
{
    // Odd lengths, onsets near the end and a piece shorter than a grain all occur here.
    const auto drums = tgtest::drumLoop (120.0, 1, kRate);
    std::vector<float> odd (drums.begin(), drums.begin() + 61237);
    const auto bassLine = plucks (88200 + 17, { 0, 22050, 44100, 60000, 87000 }, 110.0);

    // Grains, leads and the hit search scale with the sample rate: two other rates as well.
    struct Case
    {
        const char* what;
        int lane;
        const std::vector<float>* audio;
        double sampleRate;
    };
    const Case cases[] = {
        { "drum loop on KICK", tg::kick, &drums, kRate },
        { "odd length on PERC 2", tg::perc2, &odd, kRate },
        { "bass line on BASS", tg::bass, &bassLine, kRate },
        { "drum loop at 96 kHz", tg::perc1, &drums, 96000.0 },
        { "odd length at 22.05 kHz", tg::clap, &odd, 22050.0 },
    };

    for (const auto& c : cases)
    {
        tg::Lane lane, twin;
        load (lane, c.lane, *c.audio, c.sampleRate);
        load (twin, c.lane, *c.audio, c.sampleRate);
        ASSERT_GT (lane.onsets.size(), 2u) << c.what;
        for (int s = -12; s <= 12; ++s)
        {
            SCOPED_TRACE (std::string (c.what) + " shift " + std::to_string (s));
            const auto* out = lane.shifted ((float) s);
            if (s == 0)
            {
                EXPECT_EQ (out, nullptr);
                continue;
            }
            ASSERT_NE (out, nullptr);
            EXPECT_EQ (out->getNumChannels(), 2);
            EXPECT_EQ (out->getNumSamples(), lane.play.getNumSamples());
            EXPECT_GT (out->getMagnitude (0, out->getNumSamples()), 0.05f);
            EXPECT_LT (out->getMagnitude (0, out->getNumSamples()), 2.0f);
            // The same input gives the same output, bit for bit.
            const auto* again = twin.shifted ((float) s);
            ASSERT_NE (again, nullptr);
            EXPECT_TRUE (sameAudio (*out, *again));
        }
    }
}

// A tone of the given partials (amplitude 1 / k), 0.3 at its loudest partial.
std::vector<float> harmonicTone (double hz, int partials, int n)
{
    std::vector<float> x ((size_t) n, 0.0f);
    for (int k = 1; k <= partials; ++k)
        tgtest::addSine (x, k * hz, 0.3 / k, kRate);
    return x;
}

TEST (PitchShiftPitch, TonesLandWithinAFifthOfACent)
{
    // Held tones, stretched whole: a sine on a lane that is not tonal and on one that is
    // (and high-passes), and harmonic tones on LEAD and BASS. A join that lands a fraction of
    // a sample off, always the same way, detunes the whole tone.
    const int n = 3 * 44100;
    const auto sine = tgtest::sine (330.0, 0.5, n, kRate);
    const auto tone220 = harmonicTone (220.0, 8, n);
    const auto tone110 = harmonicTone (110.0, 8, n);
    struct Tone
    {
        const char* what;
        int lane;
        const std::vector<float>* audio;
        double hz;
    };
    const Tone tones[] = {
        { "sine on KICK", tg::kick, &sine, 330.0 },
        { "sine on LEAD", tg::lead, &sine, 330.0 },
        { "harmonic tone on LEAD", tg::lead, &tone220, 220.0 },
        { "harmonic tone on BASS", tg::bass, &tone110, 110.0 },
    };

    for (const auto& tone : tones)
        for (const int s : { -12, -7, -3, -2, -1, 1, 2, 3, 5, 7, 12 })
        {
            SCOPED_TRACE (std::string (tone.what) + " shift " + std::to_string (s));
            tg::Lane lane;
            load (lane, tone.lane, *tone.audio);
            const auto* out = lane.shifted ((float) s);
            ASSERT_NE (out, nullptr);
            const double target = tone.hz * std::pow (2.0, s / 12.0);
            for (int c = 0; c < 2; ++c)
            {
                const double hz = measureHz (out->getReadPointer (c), n / 4, 3 * n / 4, target, kRate);
                EXPECT_NEAR (cents (hz, target), 0.0, 0.2) << hz << " Hz on channel " << c;
            }
            if (tone.audio == &sine)
            {
                // Steady level: a stretched sine neither fades nor doubles up between grains.
                EXPECT_NEAR (out->getMagnitude (0, n / 4, n / 2), 0.5f, 0.05f);
            }
        }
}

// A two-second percussion loop: noise hits (snare, hat) and pitched drums (a falling tone,
// like a conga's), loud and soft, unevenly spaced, two pairs only 50 ms apart, each ringing
// on under the next. The hit positions are returned in at.
std::vector<float> percussionLoop (std::vector<int>& at)
{
    std::vector<float> x ((size_t) 88200, 0.0f);
    struct Hit
    {
        int at;
        bool pitched;
        float level;
    };
    const Hit hits[] = {
        { 0, true, 0.7f },      { 6300, false, 0.5f },  { 11025, false, 0.25f }, { 13230, true, 0.8f },
        { 22050, true, 0.5f },  { 30870, false, 0.4f }, { 37973, true, 0.45f },  { 44100, false, 0.6f },
        { 55125, false, 0.3f }, { 57330, true, 0.7f },  { 66150, true, 0.7f },   { 77175, false, 0.45f },
    };
    at.clear();
    for (const auto& hit : hits)
    {
        at.push_back (hit.at);
        if (! hit.pitched)
        {
            tgtest::addNoiseBurst (x, hit.at, 8000, hit.level, 0.04, kRate, (std::uint32_t) hit.at + 1);
            continue;
        }
        double phase = 0.0;
        for (int i = 0; hit.at + i < (int) x.size() && i < 20000; ++i)
        {
            const double t = i / kRate;
            phase += 2.0 * tgtest::kPi * (170.0 + 90.0 * std::exp (-t / 0.015)) / kRate;
            x[(size_t) (hit.at + i)] += (float) (hit.level * std::exp (-t / 0.08) * std::sin (phase));
        }
    }
    return x;
}

// When each hit the onset detector finds is heard: the first sample at which the energy of
// the next millisecond has come halfway from the quiet before the hit to its peak, looked for
// from a detector frame before the hit to two after.
std::vector<int> hitTimes (const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> mono;
    tg::makeMonoSum (audio, mono);
    const float* x = mono.getReadPointer (0);
    const int n = mono.getNumSamples(), frame = 441, w = 44;
    auto energy = [&] (int i)
    {
        double e = 0.0;
        for (int k = i; k < i + w; ++k)
            e += (double) x[k] * x[k];
        return e;
    };

    std::vector<int> times;
    for (const int coarse : tg::detectOnsets (x, n, kRate))
    {
        const int lo = std::max (0, coarse - frame), hi = std::min (n - w, coarse + 2 * frame);
        int peak = lo;
        for (int i = lo; i <= hi; ++i)
            if (energy (i) > energy (peak))
                peak = i;
        int quiet = lo;
        for (int i = lo; i <= peak; ++i)
            if (energy (i) < energy (quiet))
                quiet = i;
        const double half = 0.5 * (energy (quiet) + energy (peak));
        int at = quiet;
        while (at < peak && energy (at) < half)
            ++at;
        times.push_back (at);
    }
    return times;
}

double rms (const juce::AudioBuffer<float>& audio, int from, int to)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = std::max (from, 0); i < to; ++i)
            sum += (double) audio.getSample (c, i) * audio.getSample (c, i);
    return std::sqrt (sum / (audio.getNumChannels() * std::max (1, to - std::max (from, 0))));
}

TEST (PitchShiftPieces, HitsStayWhereTheyWere)
{
    std::vector<int> placed;
    const auto loop = percussionLoop (placed);
    tg::Lane lane;
    load (lane, tg::perc1, loop);
    const auto heard = hitTimes (lane.play);
    ASSERT_EQ (heard.size(), placed.size()); // every hit stands out in the source

    // How far (ms) the moment each hit is heard may move. Noise hits keep it to the sample;
    // a pitched hit's first cycles last twice as long an octave down (half as long up), and
    // its energy envelope, which follows those cycles, moves by a fraction of one.
    struct Case
    {
        int semitones;
        double ms;
    };
    const Case cases[] = { { -12, 3.0 }, { -7, 1.5 }, { -2, 0.5 }, { -1, 0.5 }, { 1, 0.5 }, { 2, 0.5 }, { 7, 1.5 }, { 12, 3.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("shift " + std::to_string (c.semitones));
        lane.pitched.clear();
        const auto* out = lane.shifted ((float) c.semitones);
        ASSERT_NE (out, nullptr);

        // Each hit found again, none missing, none added.
        const auto found = hitTimes (*out);
        ASSERT_EQ (found.size(), heard.size());
        for (size_t i = 0; i < heard.size(); ++i)
        {
            EXPECT_NEAR (found[i], heard[i], c.ms * kRate / 1000.0) << "hit " << i << " at " << heard[i];

            // Nothing of a hit ahead of it: from 30 to 6 ms before it the output carries the
            // previous hit's tail at about its level in the source, not the hit itself.
            if (i == 0)
                continue;
            const int from = heard[i] - (int) (0.03 * kRate), to = heard[i] - (int) (0.006 * kRate);
            EXPECT_LT (rms (*out, from, to), 2.0 * rms (lane.play, from, to) + 1e-3) << "hit " << i << " at " << heard[i];
        }
    }
}

// The same lane twice, the second told that its only onset is the start.
struct LanePair
{
    tg::Lane split, whole;

    LanePair (int laneIndex, const std::vector<float>& x)
    {
        load (split, laneIndex, x);
        load (whole, laneIndex, x);
        whole.onsets = { 0 };
    }
};

TEST (PitchShiftPieces, SmallTonalShiftsAreOnePiece)
{
    const auto bassLine = plucks (88200, { 0, 20000, 41000, 66000 }, 110.0);
    struct Case
    {
        int lane, semitones;
        bool onePiece;
    };
    const Case cases[] = {
        { tg::bass, 2, true }, { tg::bass, -2, true }, { tg::lead, 1, true },
        { tg::bass, 3, false }, { tg::lead, -3, false },
        { tg::kick, 1, false }, { tg::perc2, -2, false }, // not tonal: always split
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("lane " + std::to_string (c.lane) + " shift " + std::to_string (c.semitones));
        LanePair pair (c.lane, bassLine);
        ASSERT_GT (pair.split.onsets.size(), 3u);
        const auto* split = pair.split.shifted ((float) c.semitones);
        const auto* whole = pair.whole.shifted ((float) c.semitones);
        ASSERT_TRUE (split != nullptr && whole != nullptr);
        EXPECT_EQ (sameAudio (*split, *whole), c.onePiece);
    }
}

TEST (PitchShiftCache, KeepsTwoTranspositions)
{
    tg::Lane lane;
    load (lane, tg::hats, tgtest::drumLoop (120.0, 1, kRate));

    EXPECT_EQ (lane.shifted (0.4f), nullptr);
    EXPECT_EQ (lane.shifted (-0.5f + 0.01f), nullptr);
    EXPECT_TRUE (lane.pitched.empty());

    const auto* up = lane.shifted (0.6f);
    ASSERT_NE (up, nullptr);
    EXPECT_EQ (lane.shifted (1.2f), up);
    EXPECT_EQ (lane.shifted (0.5f), up); // halves round away from zero

    const auto* down = lane.shifted (-1.0f);
    ASSERT_NE (down, nullptr);
    EXPECT_NE (down, up);
    EXPECT_EQ (lane.shifted (1.0f), up); // +1, -1, +1: computed twice
    EXPECT_EQ (lane.pitched.size(), 2u);
    EXPECT_TRUE (lane.retired.empty());

    const float* upSamples = up->getReadPointer (0);
    const auto* third = lane.shifted (3.0f); // +1, -1, +3: the first two are retired
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (lane.pitched.size(), 1u);
    EXPECT_EQ (lane.pitched.count (3), 1u);
    ASSERT_EQ (lane.retired.size(), 2u);
    EXPECT_EQ (lane.retired[1].getReadPointer (0), upSamples); // moved, still alive

    lane.rebuildPlayBuffer (tg::hats);
    EXPECT_TRUE (lane.pitched.empty());
    EXPECT_EQ (lane.retired.size(), 3u);
}

TEST (PitchShiftEdges, TinyAndEmptyBuffers)
{
    for (const int n : { 1, 7 })
    {
        SCOPED_TRACE (n);
        tg::Lane lane;
        load (lane, tg::kick, std::vector<float> ((size_t) n, 0.5f));
        const auto* out = lane.shifted (5.0f);
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (out->getNumChannels(), 2);
        ASSERT_EQ (out->getNumSamples(), n);
        EXPECT_EQ (out->getMagnitude (0, n), 0.0f); // too short to carry a piece: silent
    }

    tg::Lane empty;
    EXPECT_EQ (empty.shifted (5.0f), nullptr);
    load (empty, tg::kick, {});
    EXPECT_EQ (empty.shifted (5.0f), nullptr);
}
} // namespace
