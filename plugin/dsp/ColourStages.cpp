#include "ColourStages.h"
#include "OnePole.h"
#include "VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tgdsp
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Raw and Sparkle run in chunks of this many samples, each as a few passes over both channels:
// the per-sample arithmetic in passes without calls or branches, which vectorise, and the
// filters' recurrences in passes of their own (see onePole).
constexpr int kChunk = 128;

// A linear ramp x += clamp (target - x, -step, step) that has arrived stays where it is: then
// the whole chunk can use one value.
bool rampAtRest (float x, float target, float step) noexcept
{
    return x + std::clamp (target - x, -step, step) == x;
}

// sin (2 pi phase) for a phase that advances by a fixed step per sample, four samples at a time:
// four unit phasors, one for each sample of a group, each turned by four steps' angle per
// group, instead of a call of sin. The four rotations are independent, so they overlap. Seated
// from the exact phase, their rounding (about 1e-16 a turn) builds up only over one call.
struct QuadOscillator
{
    // The four phasors side by side; each slot is one phasor's scalar arithmetic.
    using Quad = double __attribute__ ((vector_size (32)));
    Quad s {}, c {};
    Quad stepS {}, stepC {}; // sin and cos of 1, 2, 3 and 4 steps
    bool seated = false;

    explicit QuadOscillator (double phaseStep) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            stepS[k] = std::sin (twoPi * phaseStep * (k + 1));
            stepC[k] = std::cos (twoPi * phaseStep * (k + 1));
        }
    }

    // The phasors at one, two, three and four steps past phase.
    void seat (double phase) noexcept
    {
        const double s0 = std::sin (twoPi * phase), c0 = std::cos (twoPi * phase);
        s = s0 * stepC + c0 * stepS;
        c = c0 * stepC - s0 * stepS;
        seated = true;
    }

    // The next count values of a and of b, in one loop so that the two rotations overlap
    // (count rounded up to whole groups: the outputs hold that many). A count that is not a
    // whole number of groups leaves the phasors past the last value: the next fill then needs
    // a new seat.
    static void fill (QuadOscillator& a, double* outA, QuadOscillator& b, double* outB, int count) noexcept
    {
        for (int j = 0; j < count; j += 4)
        {
            a.turn (outA + j);
            b.turn (outB + j);
        }
        a.seated = a.seated && count % 4 == 0;
        b.seated = b.seated && count % 4 == 0;
    }

private:
    // One group: its four values out, the phasors on by four steps.
    void turn (double* out) noexcept
    {
        const double rs = stepS[3], rc = stepC[3];
        std::memcpy (out, &s, sizeof s);
        const Quad ns = s * rc + c * rs;
        c = c * rc - s * rs;
        s = ns;
    }
};

// One channel of Raw: its audio, delay line and filter states.
struct RawChannel
{
    float* io;
    float* line;
    double* low;
    double* top;
};

// Raw over numChannels (0, 1 or 2) channels that share the oscillators, ramps and write index.
template <int numChannels>
TG_VECTOR_CLONES void runRaw (RawFx& fx, const RawChannel* channels, int numSamples, double sr, float mix) noexcept
{
    constexpr std::size_t slots = numChannels > 0 ? numChannels : 1;
    const float target = mix > kColourOffMix ? 1.0f : 0.0f;
    const float rampTime = target > fx.mixFade ? 0.04f : 0.01f; // seconds: slow in, quick out
    const float step = 1.0f / (rampTime * (float) sr);
    const double aLow = std::exp (-twoPi * 200.0 / sr);
    const double aTop = std::exp (-twoPi * 8500.0 / sr);
    const OnePole lowPass (aLow, 1.0 - aLow), topPass (aTop, 1.0 - aTop);
    const double norm = 1.0 / std::tanh (2.6); // a full-scale high band saturates to 1
    const double wowStep = 0.55 / sr, flutterStep = 6.3 / sr;
    // Samples: 6 ms base, wow up to 3.1 ms, flutter up to 0.5 ms at full amount.
    const double baseDelay = 0.006 * sr, wowDepth = 0.0031 * sr, flutterDepth = 0.0005 * sr;
    const int N = fx.N;
    const double lineLength = N;

    // A chunk's input goes into the delay line before its reads, which reads the same samples
    // as writing and reading in turn as long as no read reaches back past what the chunk
    // overwrites: the chunk, the longest delay and the interpolation's sample fit in the line.
    const int chunk = std::clamp (N - (int) std::ceil (baseDelay + wowDepth + flutterDepth) - 2, 1, kChunk);

    // Per sample of a chunk: the amount and fade in force, the read's two line positions and
    // fraction. Per channel and sample: the read, its band below 200 Hz, the saturated band above.
    double amts[kChunk], fades[kChunk], fracs[kChunk], wows[kChunk], flutters[kChunk];
    QuadOscillator wowOsc (wowStep), flutterOsc (flutterStep);
    int first[kChunk], second[kChunk];
    double reads[slots][kChunk], low[slots][kChunk], sat[slots][kChunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min (chunk, numSamples - start);

        // Ramps.
        float amount = fx.amount, mixFade = fx.mixFade;
        if (rampAtRest (amount, mix, step) && rampAtRest (mixFade, target, step))
        {
            std::fill (amts, amts + count, (double) amount);
            std::fill (fades, fades + count, (double) mixFade);
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                amount += std::clamp (mix - amount, -step, step);
                amts[j] = amount;
                fades[j] = mixFade;
                mixFade += std::clamp (target - mixFade, -step, step);
            }
        }
        fx.amount = amount;
        fx.mixFade = mixFade;

        // The oscillators at each sample's phase (one step on from the last), and where each
        // sample reads the line.
        const double wow0 = fx.wowPhase, flutter0 = fx.flutterPhase;
        if (! wowOsc.seated)
            wowOsc.seat (wow0);
        if (! flutterOsc.seated)
            flutterOsc.seat (flutter0);
        QuadOscillator::fill (wowOsc, wows, flutterOsc, flutters, count);
        const int write0 = fx.writeIndex;
        for (int j = 0; j < count; ++j)
        {
            const double amt = amts[j];
            const double delay = baseDelay + wowDepth * amt * wows[j] + flutterDepth * amt * flutters[j];
            const int writeIndex = write0 + j < N ? write0 + j : write0 + j - N;
            double p = (double) writeIndex - delay;
            p = p < 0.0 ? p + lineLength : p;
            const int whole = (int) p; // 0 .. N, N only when p rounded up to N
            const int i0 = whole < N ? whole : whole - N;
            first[j] = i0;
            second[j] = i0 + 1 < N ? i0 + 1 : 0;
            fracs[j] = p - whole;
        }
        const double wowEnd = wow0 + count * wowStep, flutterEnd = flutter0 + count * flutterStep;
        fx.wowPhase = wowEnd >= 1.0 ? wowEnd - 1.0 : wowEnd;
        fx.flutterPhase = flutterEnd >= 1.0 ? flutterEnd - 1.0 : flutterEnd;
        fx.writeIndex = write0 + count < N ? write0 + count : write0 + count - N;

        for (int c = 0; c < numChannels; ++c)
        {
            const RawChannel& ch = channels[c];
            float* const line = ch.line;
            const float* const in = ch.io + start;
            const int firstRun = std::min (count, N - write0);
            std::copy (in, in + firstRun, line + write0);
            std::copy (in + firstRun, in + count, line);

            double* const r = reads[c];
            for (int j = 0; j < count; ++j)
            {
                const double x0 = line[first[j]], x1 = line[second[j]];
                r[j] = x0 + (x1 - x0) * fracs[j];
            }
        }

        // filter on every channel, from reads into low (a stereo pair in one vector), with the
        // channel's state that state names.
        auto filterEach = [&] (const OnePole& filter, double* RawChannel::*state) {
            if constexpr (numChannels == 2)
                filter.runPair (reads[0], reads[1], low[0], low[1], count, *(channels[0].*state), *(channels[1].*state));
            else
                for (int c = 0; c < numChannels; ++c)
                    filter.run (reads[c], low[c], count, *(channels[c].*state));
        };

        // The read split at 200 Hz: low is the band below, read less low the band above,
        // saturated.
        filterEach (lowPass, &RawChannel::low);
        for (int c = 0; c < numChannels; ++c)
        {
            // The curve in float, four samples to a vector: it is scaled by 0.55 of the amount
            // and summed, so float's rounding stays near 1e-7 of the signal.
            const double* const r = reads[c];
            double* const s = sat[c];
            float curve[kChunk];
            for (int j = 0; j < count; ++j)
                curve[j] = (float) (2.6 * (r[j] - low[c][j]));
            for (int j = 0; j < count; ++j)
                curve[j] = block::tanhCoarse (curve[j]);
            for (int j = 0; j < count; ++j)
                s[j] = curve[j] * norm;
        }

        // Shaping, the 8500 Hz softening and the dry/processed crossfade. reads become the
        // shaped signal, low its softened copy.
        for (int c = 0; c < numChannels; ++c)
        {
            double* const shaped = reads[c];
            for (int j = 0; j < count; ++j)
            {
                const double amt = amts[j], high = shaped[j] - low[c][j];
                shaped[j] = (1.0 - amt) * high + 0.55 * amt * sat[c][j] + low[c][j];
            }
        }
        filterEach (topPass, &RawChannel::top);
        for (int c = 0; c < numChannels; ++c)
        {
            const double* const shaped = reads[c];
            const double* const top = low[c];
            float* const io = channels[c].io + start;
            for (int j = 0; j < count; ++j)
            {
                const double amt = amts[j], fade = fades[j];
                io[j] = (float) ((double) io[j] * (1.0 - fade) + (shaped[j] - 0.22 * amt * (shaped[j] - top[j])) * fade);
            }
        }
    }
}

// One channel of Sparkle: its audio and filter states.
struct SparkleChannel
{
    float* x;
    double* air;
    double* pres;
};

// Sparkle over numChannels (0, 1 or 2) channels that share the ramp. It runs in float, four
// samples to a vector: its filters are fast (9 and 3.5 kHz, their states forget within a few
// samples) and its output is added to the lane as it is, so float's rounding stays near 1e-7
// of the signal, far below the render's bound; the states are kept in double between calls.
template <int numChannels>
TG_VECTOR_CLONES void runSparkle (SparkleState& state, const SparkleChannel* channels, int numSamples, double sr,
                 float targetMix) noexcept
{
    const double cAir = 1.0 - std::exp (-twoPi * 9000.0 / sr);
    const double cPres = 1.0 - std::exp (-twoPi * 3500.0 / sr);
    const OnePoleOf<float> airPass (1.0 - cAir, cAir), presencePass (1.0 - cPres, cPres);
    const OnePoleQuad bothPasses (airPass, presencePass, airPass, presencePass);
    const float step = (float) (1.0 / (0.01 * sr)); // a full 0..1 change takes 10 ms

    // Per sample of a chunk: the smoothed mix (one ramp for both channels), the low-passed
    // input at 9 kHz and at 3.5 kHz.
    constexpr std::size_t slots = numChannels > 0 ? numChannels : 1;
    float gains[kChunk], airLow[slots][kChunk], presenceLow[slots][kChunk];

    float g = state.mix;
    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int count = std::min (kChunk, numSamples - start);
        if (rampAtRest (g, targetMix, step))
        {
            std::fill (gains, gains + count, g);
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                g += std::clamp (targetMix - g, -step, step);
                gains[j] = g;
            }
        }

        // The low-passed inputs: with two channels, the four filters (air and presence, left
        // and right) in one vector, each slot the bits of its filter's own run.
        if constexpr (numChannels == 2)
        {
            using Quad = OnePoleQuad::Quad;
            const float* const xl = channels[0].x + start;
            const float* const xr = channels[1].x + start;
            Quad s { (float) *channels[0].air, (float) *channels[0].pres, (float) *channels[1].air,
                     (float) *channels[1].pres };
            bothPasses.run (count, s, [xl, xr] (int j) { return Quad { xl[j], xl[j], xr[j], xr[j] }; },
                            [&] (int j, Quad low) {
                                airLow[0][j] = low[0];
                                presenceLow[0][j] = low[1];
                                airLow[1][j] = low[2];
                                presenceLow[1][j] = low[3];
                            });
            *channels[0].air = s[0];
            *channels[0].pres = s[1];
            *channels[1].air = s[2];
            *channels[1].pres = s[3];
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
            {
                float* const x = channels[c].x + start;
                float air = (float) *channels[c].air, pres = (float) *channels[c].pres;
                airPass.run (x, airLow[c], count, air);
                presencePass.run (x, presenceLow[c], count, pres);
                *channels[c].air = air;
                *channels[c].pres = pres;
            }
        }

        for (int c = 0; c < numChannels; ++c)
        {
            float* const x = channels[c].x + start;
            for (int j = 0; j < count; ++j)
            {
                const float in = x[j];
                const float saturated = block::tanhCoarse (2.5f * (in - presenceLow[c][j]));
                x[j] = in + (0.4f * (in - airLow[c][j]) + 0.3f * saturated) * gains[j];
            }
        }
    }
    state.mix = g;
}
} // namespace

//==============================================================================================
void RawFx::prepare (double sampleRate)
{
    N = std::max (16, (int) (0.03 * sampleRate)); // 30 ms: room for the 6 ms base plus wobble
    delayL.assign ((size_t) N, 0.0f);
    delayR.assign ((size_t) N, 0.0f);
    reset();
}

void RawFx::reset() noexcept
{
    std::fill (delayL.begin(), delayL.end(), 0.0f);
    std::fill (delayR.begin(), delayR.end(), 0.0f);
    writeIndex = 0;
    wowPhase = flutterPhase = 0.0;
    lowL = lowR = topL = topR = 0.0;
    mixFade = 0.0f;
    amount = 0.0f;
}

void RawFx::process (float* left, float* right, int numSamples, double sr, float mix) noexcept
{
    if (N <= 15)
        prepare (sr); // only when used before any preparation (a fresh offline instance)

    if (mix <= kColourOffMix && mixFade <= kColourOffMix)
        return; // faded out: the audio passes untouched

    const RawChannel l { left, delayL.data(), &lowL, &topL };
    const RawChannel r { right, delayR.data(), &lowR, &topR };
    if (left != nullptr && right != nullptr)
    {
        const RawChannel both[] { l, r };
        runRaw<2> (*this, both, numSamples, sr, mix);
    }
    else if (left != nullptr || right != nullptr)
    {
        runRaw<1> (*this, left != nullptr ? &l : &r, numSamples, sr, mix);
    }
    else
    {
        // Nothing to process, but the oscillators, ramps and write index move on as usual.
        runRaw<0> (*this, nullptr, numSamples, sr, mix);
    }
}

bool rawShouldRun (const RawFx& raw, float mix) noexcept
{
    return mix > kColourOffMix || raw.mixFade > 0.001f;
}

//==============================================================================================
void SparkleState::reset() noexcept
{
    airL = airR = presL = presR = 0.0;
    mix = 0.0f;
}

void processSparkle (SparkleState& state, float* left, float* right, int numSamples,
                     double sr, float targetMix) noexcept
{
    const SparkleChannel l { left, &state.airL, &state.presL };
    const SparkleChannel r { right, &state.airR, &state.presR };
    if (left != nullptr && right != nullptr)
    {
        const SparkleChannel both[] { l, r };
        runSparkle<2> (state, both, numSamples, sr, targetMix);
    }
    else if (left != nullptr || right != nullptr)
    {
        runSparkle<1> (state, left != nullptr ? &l : &r, numSamples, sr, targetMix);
    }
    else
    {
        runSparkle<0> (state, nullptr, numSamples, sr, targetMix); // the ramp still moves
    }
}

bool sparkleShouldRun (const SparkleState& state, float targetMix) noexcept
{
    if (targetMix > kColourOffMix)
        return true;
    if (targetMix > 0.0f) // on, at a negligible amount: run while the ramp is still audible
        return state.mix > kColourOffMix;
    return state.mix > 0.001f; // switched off
}
} // namespace tgdsp
