// The synthesized demo pack. All randomness comes from fixed seeds, so every run writes the
// same samples; everything is computed in double and written at 44.1 kHz.
#include "DemoPack.h"
#include "dsp/Biquad.h"
#include "dsp/WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <cstring>
#include <functional>

namespace tg::demo
{
namespace
{
constexpr double kTwoPi = juce::MathConstants<double>::twoPi;

// Equal temperament from note 69 at 440 Hz, doubling every 12 notes: note 33 gives 55 Hz.
double midiToHz (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

// Cookbook sections for the synthesis: low-pass, high-pass and band-pass at a chosen q.
tgdsp::Biquad lowPassAt (double hz, double q, double sr)
{
    tgdsp::Biquad f;
    f.setLowPass (hz, sr, q);
    return f;
}

tgdsp::Biquad bandPassAt (double hz, double q, double sr)
{
    tgdsp::Biquad f;
    f.setBandPass (hz, sr, q);
    return f;
}

// Uniform noise in [-1, 1) from a seeded generator.
struct Noise
{
    explicit Noise (int seed) : random ((juce::int64) seed) {}
    double next() { return random.nextDouble() * 2.0 - 1.0; }
    juce::Random random;
};

void normalise (juce::AudioBuffer<float>& buffer, float peak)
{
    // Peak over every channel, so one gain scales both sides of a stereo buffer and keeps its
    // balance.
    const auto current = buffer.getMagnitude (0, buffer.getNumSamples());

    // A silent buffer has magnitude 0 and is left as it is; any other buffer is scaled up or down
    // to exactly peak.
    if (current > 0.0f)
        buffer.applyGain (peak / current);
}

// Any character not listed, '.' included, gives 0, which drumPattern treats as a rest.
float velocityOf (char c)
{
    switch (c)
    {
        case 'X': return 1.0f;
        case 'x': return 0.7f;
        case 'o': return 0.4f;
        default:  return 0.0f;
    }
}

// Adds source (any length) into a loop buffer at position, wrapping round its end.
void addWrapped (juce::AudioBuffer<float>& loop, const juce::AudioBuffer<float>& source, int position,
                 float gain, int sourceChannelOffset = 0)
{
    const int length = loop.getNumSamples();

    // An empty loop would make the modulo below divide by zero.
    if (length <= 0)
        return;

    for (int ch = 0; ch < loop.getNumChannels(); ++ch)
    {
        // Loop channels past the source's last channel reuse that last channel, so a mono hit
        // feeds both sides of a stereo loop.
        const int from = std::min (ch + sourceChannelOffset, source.getNumChannels() - 1);
        const float* in = source.getReadPointer (from);
        float* out = loop.getWritePointer (ch);

        // A source longer than the loop wraps as many times as needed; tails past the end land at
        // the start, so the loop repeats seamlessly.
        for (int i = 0; i < source.getNumSamples(); ++i)
            out[(position + i) % length] += gain * in[i];
    }
}

juce::AudioBuffer<float> makeHit (double seconds, double sr, const std::function<double (double t)>& voice)
{
    // At least one sample; 0.5 s at 44.1 kHz is 22050 samples.
    const int n = std::max (1, (int) (seconds * sr));
    juce::AudioBuffer<float> hit (1, n);

    // The voice is called once per sample in order, which the phase accumulators and filters
    // captured by the drum voices rely on.
    for (int i = 0; i < n; ++i)
        hit.setSample (0, i, (float) voice (i / sr));

    // A short fade-out so the tail never ends on a step.
    const int fade = std::min (n, (int) (0.005 * sr));
    // At 44.1 kHz the fade is 220 samples; a hit shorter than 5 ms is faded over its whole length.
    hit.applyGainRamp (n - fade, fade, 1.0f, 0.0f);
    // Every hit leaves at a 0.9 peak, so its level in a pattern is set by the pattern gain and the
    // step velocity.
    normalise (hit, 0.9f);
    return hit;
}

//==============================================================================
// Tonal voices: one note of a given length (in seconds) rendered with its release.
enum class Instrument { bass, subBass, keys, pluck, piano };

// Positions and lengths are in sixteenth steps and may be fractional; renderNotes converts them
// with the loop's exact samples per step.
struct Note
{
    double startStep;   // sixteenths from the loop start
    double lengthSteps; // held length in sixteenths
    int midi;
    float velocity = 1.0f;
};

// Partials at or above 0.45 of the sample rate are left out, so high notes lose upper partials
// rather than alias.
double instrumentSample (Instrument instrument, double f, double t, double sr)
{
    double sum = 0.0;
    const double nyquist = 0.45 * sr;

    switch (instrument)
    {
        case Instrument::bass:
        {
            // Saw-like partials whose brightness closes like a filter envelope, plus a sub.
            const double closing = 0.25 + 0.9 * (1.0 - std::exp (-t / 0.12));

            // At t = 0 closing is 0.25, so partial 2 weighs 0.5 × e^-0.25 ≈ 0.39; as closing nears
            // 1.15 it falls to about 0.16, darkening the note.
            for (int k = 1; k <= 16 && k * f < nyquist; ++k)
                sum += std::sin (kTwoPi * k * f * t) / k * std::exp (-(k - 1) * closing);

            sum += 0.6 * std::sin (kTwoPi * f * t);
            return 0.5 * sum;
        }
        case Instrument::subBass:
            // tanh saturation of a sine with a little second harmonic; the output stays within ±1.
            return std::tanh (1.6 * (std::sin (kTwoPi * f * t) + 0.15 * std::sin (kTwoPi * 2 * f * t)));

        case Instrument::keys:
        {
            // Electric-piano partials, each decaying at its own rate.
            static const double amps[] { 1.0, 0.35, 0.12, 0.05 };
            // Indexed by k - 1, so the loop bound of 4 matches the four entries of both tables.
            static const double decays[] { 1.6, 0.6, 0.3, 0.2 };

            for (int k = 1; k <= 4 && k * f < nyquist; ++k)
                sum += amps[k - 1] * std::exp (-t / decays[k - 1]) * std::sin (kTwoPi * k * f * t);

            return sum;
        }
        case Instrument::pluck:
            // Higher partials die faster (3 + 5k per second), and the whole note also fades with a
            // 0.45 s time constant.
            for (int k = 1; k <= 10 && k * f < nyquist; ++k)
                sum += std::sin (kTwoPi * k * f * t) / k * std::exp (-t * (3.0 + 5.0 * k));

            return sum * std::exp (-t / 0.45);

        case Instrument::piano:
            // Partial k is weighted 1/k^1.3 and decays at 1.5 + 1.2k per second.
            for (int k = 1; k <= 8 && k * f < nyquist; ++k)
                sum += std::sin (kTwoPi * k * f * t) / std::pow (k, 1.3) * std::exp (-t * (1.5 + 1.2 * k));

            return sum;
    }

    return 0.0;
}

// Renders notes into a loop of `bars` bars; tails wrap round. Two channels get a slight
// detune between them so melodic parts sound wide.
juce::AudioBuffer<float> renderNotes (Instrument instrument, const std::vector<Note>& notes, double bpm,
                                      int bars, int channels, float peak)
{
    // Length comes from loopLength, so melodic parts match drum loops of the same tempo and bars
    // sample for sample.
    const double sr = kSampleRate;
    const int length = loopLength (bpm, bars, sr);
    // Can be fractional: 2 bars at 120 bpm are 176400 samples at 44.1 kHz, 5512.5 per step.
    const double samplesPerStep = (double) length / (16.0 * bars);
    const double release = instrument == Instrument::bass || instrument == Instrument::subBass ? 0.03 : 0.12;
    juce::AudioBuffer<float> loop (channels, length);
    loop.clear();

    for (const auto& note : notes)
    {
        // A 3-step note at 5512.5 samples per step holds 0.375 s; with the 30 ms bass release n is
        // 17860 samples.
        const double held = note.lengthSteps * samplesPerStep / sr;
        const int n = (int) ((held + release) * sr);
        juce::AudioBuffer<float> voice (channels, n);

        for (int ch = 0; ch < channels; ++ch)
        {
            // The two sides are tuned 0.07% apart in opposite directions; a mono render gets no
            // detune.
            const double detune = channels > 1 ? (ch == 0 ? 0.9993 : 1.0007) : 1.0;
            const double f = midiToHz (note.midi) * detune;

            for (int i = 0; i < n; ++i)
            {
                const double t = i / sr;
                // A 4 ms linear attack keeps the onset free of a click; after the held time the
                // tail falls linearly to zero over the release.
                const double attack = std::min (1.0, t / 0.004);
                const double tail = t < held ? 1.0 : std::max (0.0, 1.0 - (t - held) / release);
                voice.setSample (ch, i, (float) (note.velocity * attack * tail * instrumentSample (instrument, f, t, sr)));
            }
        }

        // Onsets round to the nearest sample; a release running past the loop's end wraps to its
        // start.
        addWrapped (loop, voice, (int) std::lround (note.startStep * samplesPerStep), 1.0f);
    }

    // Normalising after all notes are mixed sets the peak however many notes overlap.
    normalise (loop, peak);
    return loop;
}

// The same chord (MIDI notes) on every step listed, each held for lengthSteps.
void addChord (std::vector<Note>& notes, const std::vector<int>& chord, double step, double lengthSteps,
               float velocity = 1.0f)
{
    for (auto midi : chord)
        notes.push_back ({ step, lengthSteps, midi, velocity });
}

// Both sides copy channel 0 of mono, each with its own gain, which places the part in the stereo
// field.
juce::AudioBuffer<float> stereoOf (const juce::AudioBuffer<float>& mono, float left, float right)
{
    juce::AudioBuffer<float> out (2, mono.getNumSamples());
    out.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    out.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    out.applyGain (0, 0, out.getNumSamples(), left);
    out.applyGain (1, 0, out.getNumSamples(), right);
    return out;
}

//==============================================================================
// The pack's parts. Key: A minor throughout (Am, F, C, G), tempos 120, 124 and 128.
constexpr int A1 = 33, C2 = 36, F1 = 29, G1 = 31;

// Sixteen notes over 32 steps, two bars of sixteenths, rendered mono with a 0.8 peak.
juce::AudioBuffer<float> bassLoopAm120()
{
    // Two bars: A, then F and G, octave jumps on the off-beats.
    const std::vector<Note> notes {
        { 0, 3, A1 }, { 3, 1, A1 + 12, 0.8f }, { 4, 2, A1 }, { 6, 2, A1 + 12, 0.8f },
        { 8, 3, A1 }, { 11, 1, 43, 0.8f }, { 12, 2, A1 + 12 }, { 14, 2, 40, 0.8f },
        { 16, 3, F1 }, { 19, 1, F1 + 12, 0.8f }, { 20, 2, F1 }, { 22, 2, F1 + 12, 0.8f },
        { 24, 3, G1 }, { 27, 1, G1 + 12, 0.8f }, { 28, 2, G1 }, { 30, 2, 38, 0.8f },
    };
    return renderNotes (Instrument::bass, notes, 120.0, 2, 1, 0.8f);
}

juce::AudioBuffer<float> subBassAm128()
{
    const std::vector<Note> notes {
        { 0, 6, A1 }, { 6, 2, A1 }, { 8, 4, C2 }, { 12, 4, G1 },
        { 16, 6, F1 }, { 22, 2, F1 }, { 24, 8, G1 },
    };
    return renderNotes (Instrument::subBass, notes, 128.0, 2, 1, 0.8f);
}

juce::AudioBuffer<float> deepBassGroove120()
{
    // Four bars following the chords, syncopated, with the fifth for movement. Named with its
    // key but not its tempo: low bass notes are too coarse for the key finder to read.
    std::vector<Note> notes;
    const int roots[] { A1, F1, C2, G1 };

    // Five notes per bar, each bar on the next root: the root on steps 0, 3 and 10, the octave on
    // 6, the fifth on 12.
    for (int bar = 0; bar < 4; ++bar)
    {
        const double s = 16.0 * bar;
        const int r = roots[bar];
        notes.push_back ({ s + 0, 2, r });
        notes.push_back ({ s + 3, 1, r, 0.7f });
        notes.push_back ({ s + 6, 2, r + 12, 0.8f });
        notes.push_back ({ s + 10, 2, r });
        notes.push_back ({ s + 12, 3, r + 7, 0.8f });
    }

    return renderNotes (Instrument::bass, notes, 120.0, 4, 1, 0.75f);
}

juce::AudioBuffer<float> keysChordsAm120()
{
    std::vector<Note> notes;
    const std::vector<std::vector<int>> chords { { 57, 60, 64 }, { 57, 60, 65 }, { 55, 60, 64 }, { 55, 59, 62 } };

    for (int bar = 0; bar < 4; ++bar)
    {
        const double s = 16.0 * bar;
        const auto& chord = chords[(size_t) bar];
        // Hits on steps 0, 7 and 10 with lengths 6.5, 2.5 and 5.5 each end before the next begins;
        // only the 120 ms release overlaps.
        addChord (notes, chord, s + 0, 6.5);
        addChord (notes, chord, s + 7, 2.5, 0.6f);
        addChord (notes, chord, s + 10, 5.5, 0.8f);
    }

    auto loop = renderNotes (Instrument::keys, notes, 120.0, 4, 2, 0.7f);

    // A slow tremolo in opposite phase on the two sides, like a stage piano's autopan.
    const double samplesPerBeat = 60.0 / 120.0 * kSampleRate;

    // One tremolo cycle per beat (22050 samples at 44.1 kHz); each gain swings between 0.7 and
    // 1.0, and the two always sum to 1.7.
    for (int i = 0; i < loop.getNumSamples(); ++i)
    {
        const auto phase = kTwoPi * i / samplesPerBeat;
        loop.setSample (0, i, loop.getSample (0, i) * (float) (0.85 + 0.15 * std::sin (phase)));
        loop.setSample (1, i, loop.getSample (1, i) * (float) (0.85 - 0.15 * std::sin (phase)));
    }

    return loop;
}

juce::AudioBuffer<float> leadPluckAm120()
{
    // A minor pentatonic, so the line sits over every chord of the progression.
    const std::vector<Note> notes {
        { 0, 2, 76 }, { 2, 1, 74, 0.7f }, { 3, 2, 72 }, { 6, 2, 69, 0.8f },
        { 8, 1, 72 }, { 9, 2, 74, 0.7f }, { 12, 2, 76 }, { 14, 2, 79, 0.8f },
        { 16, 2, 76 }, { 18, 2, 74, 0.8f }, { 20, 2, 72 }, { 22, 4, 69 },
        { 27, 1, 67, 0.7f }, { 28, 2, 69 }, { 30, 2, 72, 0.8f },
    };
    return renderNotes (Instrument::pluck, notes, 120.0, 2, 2, 0.65f);
}

juce::AudioBuffer<float> pianoStabs120()
{
    // Off-beat stabs: Am7, then Fmaj7.
    const std::vector<int> am7 { 57, 60, 64, 67 }, fmaj7 { 53, 57, 60, 64 };
    std::vector<Note> notes;

    // Eight stabs on steps 2, 6, ..., 30, the first four on the first chord and the rest on the
    // second; steps 2, 10, 18 and 26 play at full velocity, the others at 0.75.
    for (int step = 2; step < 32; step += 4)
        addChord (notes, step < 16 ? am7 : fmaj7, step, 1.5, step % 8 == 2 ? 1.0f : 0.75f);

    return renderNotes (Instrument::piano, notes, 120.0, 2, 2, 0.6f);
}

juce::AudioBuffer<float> fullDrumLoop128()
{
    // Patterns shorter than 32 characters repeat, so the 16-step lines play in both bars; unequal
    // left and right gains spread the parts across the stereo field.
    auto loop = stereoOf (drumPattern (Drum::kick, "X.....x...X.....X.....x...X..x..", 128.0, 2), 0.9f, 0.9f);
    mixInto (loop, stereoOf (drumPattern (Drum::snare, "....X.......X...", 128.0, 2), 0.8f, 0.75f), 0.7f);
    mixInto (loop, stereoOf (drumPattern (Drum::closedHat, "x.o.x.o.x.o.x.ox", 128.0, 2), 0.6f, 0.8f), 0.45f);
    mixInto (loop, stereoOf (drumPattern (Drum::openHat, "..............x.", 128.0, 2), 0.5f, 0.7f), 0.35f);
    // Overlapping parts can peak above any one part, so the mix is normalised once at the end.
    normalise (loop, 0.85f);
    return loop;
}

juce::AudioBuffer<float> topLoop124()
{
    auto loop = stereoOf (drumPattern (Drum::closedHat, "XoxoXoxoXoxoXoxo", 124.0, 2), 0.7f, 0.9f);
    mixInto (loop, stereoOf (drumPattern (Drum::shaker, "..x...x...x...x.", 124.0, 2), 0.9f, 0.5f), 0.5f);
    mixInto (loop, stereoOf (drumPattern (Drum::rim, "...........x.......x.......x..x.", 124.0, 2), 0.6f, 0.8f), 0.4f);
    normalise (loop, 0.8f);
    return loop;
}

juce::AudioBuffer<float> hatsLoop124()
{
    // Kept mono: pattern and mixInto both work on single-channel buffers here.
    auto loop = drumPattern (Drum::closedHat, "Xo.oXo.oXo.oXo.o", 124.0, 2, 0.8f);
    mixInto (loop, drumPattern (Drum::openHat, "..x...x...x...x.", 124.0, 2), 0.45f);
    normalise (loop, 0.8f);
    return loop;
}

juce::AudioBuffer<float> congaLoop124()
{
    auto loop = drumPattern (Drum::congaLow, "X..x...X..x.....", 124.0, 2);
    mixInto (loop, drumPattern (Drum::congaHigh, "..X..X.....X.xX.", 124.0, 2), 0.8f);
    normalise (loop, 0.8f);
    return loop;
}

juce::AudioBuffer<float> vinylCrackle (double seconds)
{
    const double sr = kSampleRate;
    const int n = (int) (seconds * sr);
    juce::AudioBuffer<float> out (2, n);
    out.clear();

    for (int ch = 0; ch < 2; ++ch)
    {
        // Seeds 71 and 72 give the two sides different pops and hiss.
        Noise noise (71 + ch);
        auto hissFilter = lowPassAt (3500.0, 0.7, sr);
        double click = 0.0;

        for (int i = 0; i < n; ++i)
        {
            // About 30 pops a second, each a fast-decaying impulse of random size and sign.
            if (noise.random.nextDouble() < 30.0 / sr)
                click += (noise.random.nextDouble() * 0.6 + 0.1) * (noise.random.nextBool() ? 1.0 : -1.0);

            // Each pop shrinks by 0.55 per sample, to under 1% after 8 samples.
            click *= 0.55;
            // One generator drives pop timing, pop size and hiss alike, so the whole sequence
            // rests on the seed alone.
            out.setSample (ch, i, (float) (click + 0.03 * hissFilter.process (noise.next())));
        }
    }

    normalise (out, 0.5f);
    return out;
}

// A single hit followed by silence: long enough to pass the length test, but all of its
// energy is in the first few hundred milliseconds.
juce::AudioBuffer<float> singleHitFile (Drum drum, double seconds)
{
    // At the 3 s the pack uses this is 132300 samples; mixInto adds only the hit's own length,
    // leaving the rest silent.
    juce::AudioBuffer<float> out (1, (int) (seconds * kSampleRate));
    out.clear();
    mixInto (out, drumHit (drum));
    return out;
}
} // namespace

//==============================================================================
int loopLength (double bpm, int bars, double sampleRate)
{
    // Four beats per bar, bars × 240 / bpm seconds, rounded to the nearest sample: 2 bars at 128
    // bpm are 3.75 s, 165375 samples at 44.1 kHz.
    return (int) std::lround (bars * 240.0 / bpm * sampleRate);
}

juce::AudioBuffer<float> drumHit (Drum drum, double sr)
{
    // Seed 11 plus the drum's enum value gives each drum its own fixed noise stream.
    Noise noise (11 + (int) drum);

    switch (drum)
    {
        case Drum::kick:
        {
            // Phase is accumulated rather than computed from t, so the falling pitch glides
            // without jumps; the voice updates it by reference.
            double phase = 0.0;
            auto soften = lowPassAt (2500.0, 0.7, sr);
            return makeHit (0.5, sr, [&, sr] (double t)
            {
                // Pitch falls from 158 Hz at the onset toward 48 Hz with a 35 ms time constant.
                const double f = 48.0 + 110.0 * std::exp (-t / 0.035);
                phase += kTwoPi * f / sr;
                const double body = std::sin (phase) * std::exp (-t / 0.25) * std::min (1.0, t / 0.001);
                const double click = 0.6 * soften.process (noise.next()) * std::exp (-t / 0.003);
                // tanh with a drive of 1.5 rounds off the peaks of body plus click.
                return std::tanh (1.5 * (body + click));
            });
        }
        case Drum::snare:
        {
            auto band = bandPassAt (2500.0, 0.9, sr), dull = lowPassAt (7000.0, 0.7, sr);
            return makeHit (0.35, sr, [&] (double t)
            {
                const double tone = 0.5 * std::sin (kTwoPi * 190.0 * t) * std::exp (-t / 0.05)
                                    + 0.2 * std::sin (kTwoPi * 330.0 * t) * std::exp (-t / 0.03);
                // The noise is band-passed, then low-passed, and decays over 100 ms under the two
                // tones.
                return tone + 1.2 * dull.process (band.process (noise.next())) * std::exp (-t / 0.1);
            });
        }
        case Drum::clap:
        {
            auto band = bandPassAt (1200.0, 1.2, sr);
            return makeHit (0.4, sr, [&] (double t)
            {
                double env = 0.0;

                // Three 5 ms bursts 11 ms apart, then a 120 ms tail starting at 30 ms, all shaping
                // the same band-passed noise.
                for (double start : { 0.0, 0.011, 0.022 })
                    if (t >= start)
                        env += std::exp (-(t - start) / 0.005);

                if (t >= 0.03)
                    env += 0.7 * std::exp (-(t - 0.03) / 0.12);

                return band.process (noise.next()) * env;
            });
        }
        case Drum::closedHat:
        case Drum::openHat:
        {
            // Band-limited rather than white above a corner, as metal sounds: the brightness
            // sits around 9 kHz and falls away above.
            auto band = bandPassAt (9000.0, 1.2, sr), top = lowPassAt (13000.0, 0.7, sr);
            // The closed hat decays in 20 ms within a 0.1 s buffer, the open one in 120 ms within
            // 0.4 s; both share the filter chain.
            const double decay = drum == Drum::closedHat ? 0.02 : 0.12;
            return makeHit (drum == Drum::closedHat ? 0.1 : 0.4, sr, [&, decay] (double t)
            {
                return top.process (band.process (noise.next())) * std::exp (-t / decay);
            });
        }
        case Drum::rim:
        {
            auto band = bandPassAt (2000.0, 1.0, sr);
            return makeHit (0.1, sr, [&] (double t)
            {
                return std::sin (kTwoPi * 1700.0 * t) * std::exp (-t / 0.012)
                       + 0.5 * std::sin (kTwoPi * 820.0 * t) * std::exp (-t / 0.02)
                       + 0.3 * band.process (noise.next()) * std::exp (-t / 0.001);
            });
        }

        case Drum::congaLow:
        case Drum::congaHigh:
        {
            const double base = drum == Drum::congaLow ? 220.0 : 329.63; // tuned to A3 and E4
            const double decay = drum == Drum::congaLow ? 0.16 : 0.12;
            double phase = 0.0;
            auto slap = bandPassAt (1800.0, 1.0, sr);
            return makeHit (0.4, sr, [&, base, decay, sr] (double t)
            {
                // Pitch starts 20% above base (264 Hz for the low conga) and settles to base with
                // a 10 ms time constant.
                phase += kTwoPi * (base + 0.2 * base * std::exp (-t / 0.01)) / sr;
                return std::sin (phase) * std::exp (-t / decay) + 0.4 * slap.process (noise.next()) * std::exp (-t / 0.004);
            });
        }
        case Drum::shaker:
        {
            auto band = bandPassAt (6000.0, 1.0, sr);
            return makeHit (0.15, sr, [&] (double t)
            {
                // A 12 ms linear rise, then a 30 ms decay.
                const double env = t < 0.012 ? t / 0.012 : std::exp (-(t - 0.012) / 0.03);
                return band.process (noise.next()) * env;
            });
        }
        case Drum::cowbell:
        {
            auto band = bandPassAt (900.0, 1.5, sr);
            return makeHit (0.6, sr, [&] (double t)
            {
                double square = 0.0;

                // Odd harmonics 1, 3, 5 and 7 at 1/k of two tones, then band-passed round 900 Hz
                // with a 100 ms decay.
                for (int k = 1; k <= 7; k += 2)
                    square += (std::sin (kTwoPi * 545.0 * k * t) + std::sin (kTwoPi * 815.0 * k * t)) / k;

                return band.process (square) * std::exp (-t / 0.1);
            });
        }
    }

    return juce::AudioBuffer<float> (1, 1);
}

juce::AudioBuffer<float> drumPattern (Drum drum, const char* steps, double bpm, int bars, float gain, double sr)
{
    const int length = loopLength (bpm, bars, sr);
    // The buffer has at least one sample even when the loop length rounds to zero.
    juce::AudioBuffer<float> loop (1, std::max (1, length));
    loop.clear();

    const auto hit = drumHit (drum, sr);
    // A pattern shorter than 16 × bars steps repeats through step % patternLength; an empty
    // pattern leaves the loop silent.
    const int patternLength = (int) std::strlen (steps);
    const double samplesPerStep = (double) length / (16.0 * bars);

    // Onsets round to the nearest sample: at 120 bpm over 2 bars, step 3 falls at 16537.5 and
    // lands on 16538.
    for (int step = 0; patternLength > 0 && step < 16 * bars; ++step)
        if (const auto velocity = velocityOf (steps[step % patternLength]); velocity > 0.0f)
            addWrapped (loop, hit, (int) std::lround (step * samplesPerStep), gain * velocity);

    return loop;
}

juce::AudioBuffer<float> whiteNoise (double seconds, int seed, double sr)
{
    const int n = std::max (1, (int) (seconds * sr));
    juce::AudioBuffer<float> out (1, n);
    Noise noise (seed);

    // Uniform in [-a, a] has RMS a / sqrt(3); a = 0.308 gives about -15 dBFS.
    for (int i = 0; i < n; ++i)
        out.setSample (0, i, (float) (0.308 * noise.next()));

    return out;
}

void mixInto (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source, float gain)
{
    // A source with no channels would make the channel clamp below negative, so it is skipped.
    if (source.getNumChannels() == 0)
        return;

    // Only the overlap of the two lengths is mixed; a longer source is cut and a shorter one
    // leaves the rest of the destination untouched.
    const int n = std::min (destination.getNumSamples(), source.getNumSamples());

    // Destination channels past the source's last reuse that channel, so a mono source feeds every
    // side.
    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
        destination.addFrom (ch, 0, source, std::min (ch, source.getNumChannels() - 1), 0, n, gain);
}

std::vector<DemoFile> demoPackFiles()
{
    std::vector<DemoFile> files;
    // Only files above 0.9 are brought down; quieter ones keep their levels.
    auto add = [&files] (const char* path, juce::AudioBuffer<float> audio)
    {
        // Overlapping tails can add up past full scale; keep every file clear of clipping.
        if (audio.getMagnitude (0, audio.getNumSamples()) > 0.9f)
            normalise (audio, 0.9f);

        files.push_back ({ path, std::move (audio) });
    };

    // Files come out in this fixed order, which is the order of the folder writes and of the zip
    // entries.
    add ("Drums/Kick Loop 120bpm.wav", drumPattern (Drum::kick, "X...X...X...X...X...X...X...X.x.", 120.0, 2, 0.9f));
    add ("Drums/Kick Loop Broken 120bpm.wav", drumPattern (Drum::kick, "X..x..X...X..x..X..x..X...X.x.x.", 120.0, 2, 0.9f));
    add ("Drums/Kick Loop Skippy 124bpm.wav", drumPattern (Drum::kick, "X.....x.X.....x.X.....x.X..x..x.", 124.0, 2, 0.9f));
    add ("Drums/Hats Loop 124.wav", hatsLoop124());
    add ("Drums/Clap Loop 120bpm.wav", drumPattern (Drum::clap, "....X.......X...", 120.0, 2, 0.8f));
    add ("Drums/Snare Loop 120bpm.wav", drumPattern (Drum::snare, "....X.......X..x....X.......X.x.", 120.0, 2, 0.8f));
    add ("Drums/Rim Groove 124bpm.wav", drumPattern (Drum::rim, "X..x..X.x.X..x.x", 124.0, 2, 0.7f));
    add ("Drums/Conga Loop 124bpm.wav", congaLoop124());
    add ("Drums/Shaker Loop 120bpm.wav", drumPattern (Drum::shaker, "XoxoXoxoXoxoXoxo", 120.0, 2, 0.6f));
    add ("Drums/Full Drum Loop 128bpm.wav", fullDrumLoop128());
    // 4 s is exactly two bars at 120 bpm.
    add ("Drums/Shaker Wash Loop 120bpm.wav", whiteNoise (4.0, 5));
    add ("Drums/Cowbell Ping.wav", singleHitFile (Drum::cowbell, 3.0));
    add ("Tops/Top Loop 124bpm.wav", topLoop124());
    add ("Bass/Bass Loop Am 120bpm.wav", bassLoopAm120());
    add ("Bass/Sub Bass Groove 128 Am.wav", subBassAm128());
    add ("Bass/Deep Bass Groove Am.wav", deepBassGroove120());
    add ("Music/Keys Chords Am 120bpm.wav", keysChordsAm120());
    add ("Music/Lead Pluck Am 120bpm.wav", leadPluckAm120());
    add ("Music/Piano Stabs.wav", pianoStabs120());
    add ("One Shots/Kick One Shot.wav", drumHit (Drum::kick));
    add ("One Shots/Clap One Shot.wav", drumHit (Drum::clap));
    add ("FX/Vinyl Crackle Loop.wav", vinylCrackle (4.0));
    return files;
}

bool writeZip (const juce::File& zip, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;
    const juce::Time stamp (2024, 0, 1, 12, 0); // fixed, so the archive is reproducible

    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes, true), 9, name, stamp);

    juce::MemoryOutputStream out;

    // The whole archive is built in memory before any file is touched, so a failure here leaves an
    // existing archive as it was.
    if (! builder.writeToStream (out, nullptr))
        return false;

    // Creates the parent folder if needed, then replaces the file's contents with the archive
    // bytes.
    return zip.getParentDirectory().createDirectory() && zip.replaceWithData (out.getData(), out.getDataSize());
}

bool writeDemoPack (const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;

    // Stops at the first file that fails and reports false; files written before it stay on disk.
    for (const auto& file : demoPackFiles())
        if (! tgdsp::writeWavFile (folder.getChildFile (file.path), file.audio, kSampleRate, 16))
            return false;

    return true;
}

bool writeDemoPackZip (const juce::File& zip)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;

    // Renders the whole pack again and encodes each file as 16-bit WAV bytes in memory at the
    // pack's sample rate.
    for (const auto& file : demoPackFiles())
        entries.emplace_back (file.path, tgdsp::wavBytes (file.audio, kSampleRate, 16));

    return writeZip (zip, entries);
}
} // namespace tg::demo
