// A lane's play buffer: crop windows with beat shift, the 150 Hz high-pass, the key from
// the name or the audio, and the retirement of the pitch cache.
#include "engine/LoopEngine.h"
#include "engine/Tempo.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// Puts a loop on a lane directly (what assignLoop does, minus the notches).
void setSource (tg::Lane& lane, const std::vector<float>& left, const std::vector<float>& right,
                double sampleRate, double bpm, int bars, const juce::String& name = "Loop")
{
    const int n = (int) left.size();
    lane.source.setSize (right.empty() ? 1 : 2, n);
    lane.source.copyFrom (0, 0, left.data(), n);
    if (! right.empty())
        lane.source.copyFrom (1, 0, right.data(), n);
    lane.sampleRate = sampleRate;
    lane.bpm = bpm;
    lane.bars = bars;
    lane.loopName = name;
}

double rms (const float* x, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / std::max (count, 1));
}

// Sample i of a ramp source holds i (exact in float below 2^24), so every play sample
// names the source sample it came from.
std::vector<float> ramp (int n, float sign)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = sign * (float) i;
    return x;
}

// Each case's window start is (cropStart × 96000 + beatShift × 24000) mod n, because at 48 kHz and
// 120 BPM a beat is 24000 samples and a bar 96000. For example, "two beats later wraps" starts at
// 96000 + 48000 = 144000, runs past n = 192000 and returns to source sample 0 at k = 48000. A
// shift of -5 on one bar gives -120000 mod 96000 = 72000, the same as -1 and 3. A crop of two bars
// on a one-bar loop plays 96000 samples, yet playBars still reports 2.
TEST (PlayBufferCrop, WindowsWrapRoundTheLoop)
{
    struct Case
    {
        const char* what;
        int bars, cropLen, cropStart, beatShift;
        int start, len; // expected window in source samples (96000 per bar, 24000 per beat)
    };
    const Case cases[] = {
        { "second bar", 2, 1, 1, 0, 96000, 96000 },
        { "two beats later wraps", 2, 1, 1, 2, 144000, 96000 },
        { "first bar shifted a beat", 2, 1, 0, 1, 24000, 96000 },
        { "shift of a whole loop is none", 2, 1, 1, 8, 96000, 96000 },
        { "shift -1 on one bar", 1, 1, 0, -1, 72000, 96000 },
        { "shift 3 on one bar", 1, 1, 0, 3, 72000, 96000 },
        { "shift -5 on one bar", 1, 1, 0, -5, 72000, 96000 },
        { "window longer than the loop", 1, 2, 0, 1, 24000, 96000 },
        { "start past the end wraps", 2, 1, 3, 0, 96000, 96000 },
        { "whole 2-bar crop", 2, 2, 0, 0, 0, 192000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tg::Lane lane;
        // The source is exactly the given number of bars, so n is also the modulus every expected
        // sample wraps by.
        const int n = c.bars * 96000;
        setSource (lane, ramp (n, 1.0f), ramp (n, -1.0f), 48000.0, 120.0, c.bars);
        lane.cropLen = c.cropLen;
        lane.cropStart = c.cropStart;
        lane.beatShift = c.beatShift;
        lane.rebuildPlayBuffer (tg::kick);

        ASSERT_EQ (lane.play.getNumChannels(), 2);
        ASSERT_EQ (lane.play.getNumSamples(), c.len);
        EXPECT_EQ (lane.playBars, c.cropLen);
        int wrong = 0;
        for (int k = 0; k < c.len; ++k)
        {
            // The right channel holds the negated ramp, so a swapped or duplicated channel fails
            // as well as a wrong offset.
            const float expected = (float) ((c.start + k) % n);
            // Each mismatch adds one (bool to int), so a wrong window gives a single failure
            // carrying a count instead of thousands of separate ones.
            wrong += lane.play.getSample (0, k) != expected || lane.play.getSample (1, k) != -expected;
        }
        EXPECT_EQ (wrong, 0);
    }
}

// A shift of two beats on one bar starts at 48000. The probes straddle the wrap: k = 47999 reads
// 95999 and k = 48000 reads 0, on both channels from the one source channel.
TEST (PlayBufferCrop, OneChannelSourceFeedsBothChannels)
{
    tg::Lane lane;
    setSource (lane, ramp (96000, 1.0f), {}, 48000.0, 120.0, 1);
    lane.cropLen = 1;
    lane.beatShift = 2;
    lane.rebuildPlayBuffer (tg::kick);
    ASSERT_EQ (lane.play.getNumChannels(), 2);
    ASSERT_EQ (lane.play.getNumSamples(), 96000);
    for (int k : { 0, 47999, 48000, 95999 })
    {
        EXPECT_EQ (lane.play.getSample (0, k), (float) ((48000 + k) % 96000));
        EXPECT_EQ (lane.play.getSample (1, k), (float) ((48000 + k) % 96000));
    }
}

// Runs every lane index over the same stereo loop. Only kick and bass must come out byte-equal to
// the source, and only bass and lead are marked tonal.
TEST (PlayBufferUncropped, KickAndBassPlayTheSourceOthersAreHighPassed)
{
    const double sr = 44100.0;
    const auto left = tgtest::drumLoop (120.0, 2, sr, 3);
    auto right = tgtest::drumLoop (120.0, 2, sr, 4);

    for (int i = 0; i < tg::numLanes; ++i)
    {
        SCOPED_TRACE (i);
        tg::Lane lane;
        setSource (lane, left, right, sr, 120.0, 2);
        lane.beatShift = 3; // an uncropped lane is not rotated here; the voice does it live
        lane.rebuildPlayBuffer (i);

        ASSERT_EQ (lane.play.getNumChannels(), 2);
        ASSERT_EQ (lane.play.getNumSamples(), (int) left.size());
        EXPECT_EQ (lane.playBars, 2);
        EXPECT_EQ (lane.tonal, i == tg::bass || i == tg::lead);

        const bool plain = i == tg::kick || i == tg::bass;
        for (int c = 0; c < 2; ++c)
        {
            const float* src = lane.source.getReadPointer (c);
            // The play length was asserted equal to the source length just above, so reading the
            // source's length from the play pointer stays in range.
            const bool equal = std::equal (src, src + lane.source.getNumSamples(), lane.play.getReadPointer (c));
            EXPECT_EQ (equal, plain);
        }

        // mono and onsets follow the play buffer, not the source.
        ASSERT_EQ (lane.mono.getNumChannels(), 1);
        ASSERT_EQ (lane.mono.getNumSamples(), lane.play.getNumSamples());
        // Spot checks that mono is the plain average of the two play channels.
        for (int k : { 0, 1000, 50000 })
            EXPECT_FLOAT_EQ (lane.mono.getSample (0, k), 0.5f * (lane.play.getSample (0, k) + lane.play.getSample (1, k)));
        // Onsets must match running detectOnsets on the mono buffer itself. More than four of them
        // shows the drum loop's hits were actually found.
        EXPECT_EQ (lane.onsets, tg::detectOnsets (lane.mono.getReadPointer (0), lane.mono.getNumSamples(), sr));
        EXPECT_GT (lane.onsets.size(), 4u);
    }
}

// Fourth-order Butterworth high-pass at 150 Hz: |H(f)| = 1 / sqrt(1 + (150 / f)^8).
TEST (PlayBufferHighPass, ButterworthGainFromTheFirstSample)
{
    // Expected gains worked out: at 40 Hz, (150/40)^8 = 3.75^8 ≈ 39107, so the gain is about
    // 1/197.8 ≈ 0.0051. At 150 Hz it is 1/√2 ≈ 0.707, and at 500 Hz it is about 0.99997.
    const double sr = 48000.0;
    const int n = 96000; // one bar at 120 BPM: every tone below has whole cycles in the loop
    for (const double hz : { 40.0, 150.0, 500.0, 2000.0 })
    {
        SCOPED_TRACE (hz);
        // A cosine starts at full level: without priming the filter would ring at the start.
        const auto tone = tgtest::sine (hz, 0.5, n, sr, tgtest::kPi / 2);
        const double expected = 1.0 / std::sqrt (1.0 + std::pow (150.0 / hz, 8.0));
        // Covers the lanes from hats through lead in enum order. The previous test shows that kick
        // and bass skip the filter.
        for (int laneIndex = tg::hats; laneIndex <= tg::lead; ++laneIndex)
        {
            tg::Lane lane;
            setSource (lane, tone, tone, sr, 120.0, 1);
            lane.rebuildPlayBuffer (laneIndex);
            const double inLevel = rms (tone.data(), n);
            // Both channels carry the same tone, so the whole-loop level is read from one channel
            // and the start-only level from the other. The absolute 1e-4 term matters only at 40
            // Hz, where 1% of about 0.005 would be too tight.
            const double whole = rms (lane.play.getReadPointer (1), n) / inLevel;
            const double head = rms (lane.play.getReadPointer (0), 4800) / inLevel; // first 100 ms
            EXPECT_NEAR (whole, expected, 0.01 * expected + 1e-4);
            EXPECT_NEAR (head, expected, 0.01 * expected + 1e-4);
        }
        if (hz == 40.0)
        {
            EXPECT_LT (expected, 0.006); // about -45 dB
        }
    }
}

// The high-pass is the framework's IIR filter computed bit for bit, silences included: a loop
// whose hits die away into long silences leaves the sections cycling through subnormal states
// (the stretches the filter copies instead of computing). Reference: juce::IIRFilter with the
// same sections, primed with one pass over the loop, then run over it. A lane that plays the
// loop whole after its analysis was measured starts from the states the analysis kept: the
// same bytes again.
TEST (PlayBufferHighPass, BitForBitTheFrameworkFilter)
{
    // Each case's generator is handed the loop length and may return a different length. The
    // resize below trims it or pads it with zeros.
    struct Case
    {
        const char* what;
        double sampleRate;
        std::function<std::vector<float> (int n)> signal;
    };
    // Quantised to 16 bits, as decoded files are: silences are exact zeros.
    auto quantised = [] (std::vector<float> x) { for (auto& v : x) v = std::round (v * 32767.0f) / 32768.0f; return x; };
    const Case cases[] = {
        { "clicks and silence", 44100.0, [] (int n) { return tgtest::clickTrain (n, 22050, { 0.9f, -0.4f }); } },
        { "16-bit drum loop", 44100.0, [&] (int) { return quantised (tgtest::drumLoop (120.0, 2, 44100.0, 5)); } },
        { "drum loop at 48 kHz, raw floats", 48000.0, [] (int) { return tgtest::drumLoop (120.0, 2, 48000.0, 9); } },
        { "one hit, then silence to the end", 22050.0, [] (int n) { return tgtest::clickTrain (n, n); } },
        { "decaying noise bursts", 44100.0, [] (int n) {
              // Four noise bursts, one at the start of each quarter, each seeded by its own
              // position so the signal is repeatable.
              std::vector<float> x ((size_t) n, 0.0f);
              for (int at = 0; at < n; at += n / 4)
                  tgtest::addNoiseBurst (x, at, n / 4, 0.5f, 0.01, 44100.0, (std::uint32_t) at + 1);
              return x; } },
        { "silence", 44100.0, [] (int n) { return std::vector<float> ((size_t) n, 0.0f); } },
        { "a tone that runs on over the loop's end", 48000.0, [] (int n) {
              std::vector<float> x ((size_t) n, 0.0f);
              tgtest::addSine (x, 233.0, 0.5, 48000.0, 0.0);
              return x; } },
    };
    // These are the Q values of the two biquads of a fourth-order Butterworth, 1/(2cos(π/8)) and
    // 1/(2cos(3π/8)).
    const double qs[] { 0.541196100, 1.306562965 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int n = tgtest::loopLength (120.0, 2, c.sampleRate);
        auto x = c.signal (n);
        // Pads with exact zeros or truncates, so the lane and the reference filter see identical
        // samples.
        x.resize ((size_t) n, 0.0f);

        tg::Lane lane;
        setSource (lane, x, x, c.sampleRate, 120.0, 2);
        lane.rebuildPlayBuffer (tg::clap);

        // The reference runs each section over the whole buffer before the next. Per sample this
        // is the same arithmetic as a cascade, so the results are comparable bit for bit.
        std::vector<float> expected = x, prime = x;
        juce::IIRFilter sections[2];
        for (int i = 0; i < 2; ++i)
            sections[i].setCoefficients (juce::IIRCoefficients::makeHighPass (c.sampleRate, 150.0, qs[i]));
        // The priming pass over a copy leaves both sections' states as they are at the loop's end.
        // The real pass then starts as if the loop had wrapped around.
        for (auto& f : sections)
            f.processSamples (prime.data(), n);
        for (auto& f : sections)
            f.processSamples (expected.data(), n);

        // A second lane gets its analysis from measurePlayAnalysis over a copy of the same audio.
        // Its rebuild must reproduce the same bytes from the stored high-pass start values, and
        // the test requires exactly eight of them.
        tg::Loop loop;
        loop.audio.makeCopyOf (lane.source);
        loop.sampleRate = c.sampleRate;
        loop.bpm = 120.0;
        loop.bars = 2;
        tg::Lane measured;
        setSource (measured, x, x, c.sampleRate, 120.0, 2);
        measured.analysis = tg::measurePlayAnalysis (loop, true);
        ASSERT_NE (measured.analysis, nullptr);
        EXPECT_EQ (measured.analysis->highPassStart.size(), 8u);
        measured.rebuildPlayBuffer (tg::clap);

        // memcmp rather than float comparison, so signed zeros and subnormal values must match
        // exactly too.
        for (const auto* built : { &lane, &measured })
        {
            ASSERT_EQ (built->play.getNumSamples(), n);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (built->play.getReadPointer (ch), expected.data(), sizeof (float) * (size_t) n), 0)
                    << (built == &lane ? "measuring" : "from the analysis") << ", channel " << ch;
        }
    }
}

// Chord tones with a few harmonics, held for the whole buffer.
std::vector<float> chord (std::initializer_list<double> hz, int n, double sr)
{
    // Each note gets harmonics 1 to 3, at amplitude 0.12/h and phase 0.3h.
    std::vector<float> x ((size_t) n, 0.0f);
    for (const double f : hz)
        for (int h = 1; h <= 3; ++h)
            tgtest::addSine (x, f * h, 0.12 / h, sr, 0.3 * h);
    return x;
}

// Roots are pitch classes counted from C = 0, so A = 9, D = 2, E flat = 3 and F sharp = 6. A root
// of -1 means no key. A key parsed from the name forces confidence 1 and overrides the audio. The
// 4095- and 4096-sample slices sit either side of the shortest length that still yields a key from
// audio.
TEST (PlayBufferKey, FromAudioOrName)
{
    const double sr = 44100.0;
    const int bar = 88200;
    const auto aMinor = chord ({ 220.0, 261.63, 329.63, 440.0 }, bar, sr);
    const auto cMajor = chord ({ 261.63, 329.63, 392.0, 523.25 }, bar, sr);
    const auto dMinor = chord ({ 293.66, 349.23, 440.0 }, bar, sr);
    const std::vector<float> silence ((size_t) bar, 0.0f);
    const std::vector<float> shortChord (aMinor.begin(), aMinor.begin() + 4095);
    const std::vector<float> justLongEnough (aMinor.begin(), aMinor.begin() + 4096);

    struct Case
    {
        const char* what;
        const std::vector<float>* audio;
        const char* name;
        int root;
        bool minor, named;
    };
    const Case cases[] = {
        { "A minor chord", &aMinor, "Keys Loop", 9, true, false },
        { "C major chord", &cMajor, "Keys Loop", 0, false, false },
        { "D minor chord", &dMinor, "Keys Loop", 2, true, false },
        { "one full frame is enough", &justLongEnough, "Keys Loop", 9, true, false },
        { "name wins over audio", &cMajor, "Keys Am 90", 9, true, true },
        { "major name", &aMinor, "Keys_Ebmaj_120", 3, false, true },
        { "silence has no key", &silence, "Keys Loop", -1, true, false },
        { "short buffer has no key", &shortChord, "Keys Loop", -1, true, false },
        { "named short buffer", &shortChord, "Keys F#min", 6, true, true },
    };

    // Key detection is expected to run the same on a drum lane and a tonal lane.
    for (int laneIndex : { int (tg::kick), int (tg::lead) })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + " on lane " + std::to_string (laneIndex));
            tg::Lane lane;
            lane.keyRoot = 4; // stale values from an earlier loop must not survive
            lane.keyConfidence = 0.7f;
            lane.keyNamed = true;
            setSource (lane, *c.audio, *c.audio, sr, 120.0, 1, c.name);
            lane.rebuildPlayBuffer (laneIndex);

            EXPECT_EQ (lane.keyRoot, c.root);
            EXPECT_EQ (lane.keyNamed, c.named);
            // keyMinor is only compared when a key was found, since the test sets no rule for it
            // otherwise.
            if (c.root >= 0)
            {
                EXPECT_EQ (lane.keyMinor, c.minor);
            }
            if (c.named)
            {
                EXPECT_EQ (lane.keyConfidence, 1.0f);
            }
            else if (c.root >= 0)
            {
                EXPECT_TRUE (lane.keyConfidence > 0.0f && lane.keyConfidence <= 1.0f) << lane.keyConfidence;
            }
            else
            {
                EXPECT_EQ (lane.keyConfidence, 0.0f);
            }
        }
}

// The noise generator is seeded, so this broadband signal is the same on every run and must yield
// no key and zero confidence.
TEST (PlayBufferKey, NoiseHasNoKey)
{
    const double sr = 44100.0;
    std::vector<float> noise (88200);
    tgtest::Noise gen (11);
    for (auto& v : noise)
        v = 0.3f * gen.next();
    tg::Lane lane;
    setSource (lane, noise, noise, sr, 120.0, 1);
    lane.rebuildPlayBuffer (tg::kick);
    EXPECT_EQ (lane.keyRoot, -1);
    EXPECT_EQ (lane.keyConfidence, 0.0f);
}

// The pitched cache is keyed by semitone. A rebuild must empty it by moving each buffer, in
// ascending key order (-2 before 3), to the end of retired, after whatever already waits there.
// The pointer check shows the sample memory itself moved.
TEST (PlayBufferLifecycle, RebuildRetiresThePitchCache)
{
    tg::Lane lane;
    const auto tone = tgtest::sine (440.0, 0.3, 22050, 44100.0);
    setSource (lane, tone, tone, 44100.0, 120.0, 1);
    lane.rebuildPlayBuffer (tg::hats);
    lane.retired.emplace_back (1, 5); // already waiting to be freed: stays first
    lane.pitched[3] = juce::AudioBuffer<float> (1, 33);
    lane.pitched[-2] = juce::AudioBuffer<float> (1, 22);
    const float* kept = lane.pitched[3].getReadPointer (0);

    lane.rebuildPlayBuffer (tg::hats);
    EXPECT_TRUE (lane.pitched.empty());
    ASSERT_EQ (lane.retired.size(), 3u);
    EXPECT_EQ (lane.retired[0].getNumSamples(), 5);
    EXPECT_EQ (lane.retired[1].getNumSamples(), 22); // ascending semitones
    EXPECT_EQ (lane.retired[2].getNumSamples(), 33);
    EXPECT_EQ (lane.retired[2].getReadPointer (0), kept); // moved, not copied
}

// The first rebuild sets the key from the name "Bass Am" (root 9) and playBars from the one-bar
// crop. After the source is emptied, the rebuild yields empty two-channel play and one-channel
// mono buffers. It also retires the single cached buffer, but leaves playBars at 1 despite bars =
// 4, and keeps the key and the tonal flag.
TEST (PlayBufferLifecycle, EmptySourcePlaysNothingAndKeepsTheKey)
{
    tg::Lane lane;
    const auto tone = chord ({ 220.0, 261.63, 329.63 }, 88200, 44100.0);
    setSource (lane, tone, tone, 44100.0, 120.0, 2, "Bass Am");
    lane.cropLen = 1;
    lane.rebuildPlayBuffer (tg::bass);
    ASSERT_EQ (lane.playBars, 1);
    lane.cropLen = 0;
    lane.bars = 4;
    lane.pitched[1] = juce::AudioBuffer<float> (2, 10);

    lane.source.setSize (2, 0);
    lane.rebuildPlayBuffer (tg::bass);
    EXPECT_EQ (lane.play.getNumChannels(), 2);
    EXPECT_EQ (lane.play.getNumSamples(), 0);
    EXPECT_EQ (lane.mono.getNumChannels(), 1);
    EXPECT_EQ (lane.mono.getNumSamples(), 0);
    EXPECT_EQ (lane.playBars, 1);
    EXPECT_TRUE (lane.onsets.empty());
    EXPECT_TRUE (lane.pitched.empty());
    EXPECT_EQ (lane.retired.size(), 1u);
    EXPECT_EQ (lane.keyRoot, 9);
    EXPECT_TRUE (lane.keyNamed);
    EXPECT_TRUE (lane.tonal);
}
} // namespace
