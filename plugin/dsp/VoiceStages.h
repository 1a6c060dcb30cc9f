#pragma once
// The lane voice's stages, shared by the live render and the offline lane render, with the
// block-wise forms the live render runs: dials, length gate, onset punch, the effect rack,
// loop wrapping and edge fades. Everything here is allocation-free and lock-free.
#include "Biquad.h"
#include "ColourStages.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <array>
#include <cmath>

namespace tgvoice
{
// The send reverb of the live mix and of every offline lane render.
inline juce::Reverb::Parameters grooveReverbParameters() noexcept
{
    juce::Reverb::Parameters p;
    p.roomSize = 0.55f;
    p.damping = 0.62f;
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}

// Dial indices, as in the parameter table.
enum Dial { pitch = 0, pan, drive, crush, filter, verb, punch, numDials };

// Per-block values derived from a lane's raw dial values.
struct LaneDials
{
    float panL = 1.0f, panR = 1.0f;
    bool driveOn = false;
    float driveK = 1.0f, driveNorm = 1.0f, driveMakeup = 1.0f;
    bool crushOn = false;
    double crushSteps = 2.0;
    bool filterOn = false;
    float filterValue = 0.5f;
    float send = 0.0f;            // reverb send gain
    bool punchOn = false;
    double punchPeak = 1.0;       // onset gain, 0.25 .. 2.2

    static LaneDials fromRaw (const std::array<float, numDials>& raw) noexcept;
};

// Sets the Filter dial's coefficients on both channels: low-pass below 0.48 (200 Hz .. 20 kHz),
// high-pass above 0.52 (20 Hz .. 4 kHz), untouched in between. maxFrequency is the clamp's top.
void setFilterDial (tgdsp::Biquad& left, tgdsp::Biquad& right, float value, double sampleRate, double maxFrequency) noexcept;

// The "Transients" length gate: after each onset the lane holds, then fades to silence.
struct LengthGate
{
    bool active = false;
    double hold = 0.0, fade = 0.0; // seconds
    double coef = 1.0;             // 2 ms one-pole smoothing

    // lenmode and lentrim are raw parameter values; missing ones are passed as 0 and 0.5.
    static LengthGate forLane (int lane, float lenmodeRaw, float lentrimRaw, double sampleRate) noexcept;
};

// The trackers a voice keeps between samples.
struct VoiceState
{
    std::array<tgdsp::Biquad, 3> notchL {}, notchR {};
    int notchCount = 0;
    tgdsp::Biquad filterL, filterR;
    float lastFilter = -1.0f;
    double punchEnv = 1.0;
    int nextOnset = 0;
    double lastSrcPos = 0.0;
    double gateTime = -1.0;
    double gateGain = 1.0;
};

// Onset tracking, punch and length gate for one sample at buffer position src; returns the
// gain to apply. timeStep is 1 / sample rate of the output. v is the VoiceState, or anything
// with its punchEnv, nextOnset, lastSrcPos, gateTime and gateGain (a copy a block loop keeps
// in locals). punch and gateOn are the dials' switches (d.punchOn, gate.active), fixed for a
// block pass; onsetPunchGate below reads them itself.
template <bool punch, bool gateOn, typename Trackers>
inline double onsetPunchGateWith (Trackers& v, double src, double rate, const int* onsets, int onsetCount,
                                  const LaneDials& d, const LengthGate& gate, double punchDecay, double timeStep) noexcept
{
    if ((punch || gateOn) && onsets != nullptr && onsetCount > 0)
    {
        if (src < v.lastSrcPos)
            v.nextOnset = 0;

        while (v.nextOnset < onsetCount && src >= (double) onsets[v.nextOnset])
        {
            // Only an onset crossed just now counts, not one a jump skipped over.
            if (src < (double) onsets[v.nextOnset] + 1.5 * rate)
            {
                v.gateTime = 0.0;
                if constexpr (punch)
                    v.punchEnv = d.punchPeak;
            }
            ++v.nextOnset;
        }
        v.lastSrcPos = src;
    }

    double g = 1.0;
    if constexpr (punch)
    {
        v.punchEnv += (1.0 - v.punchEnv) * punchDecay;
        g *= v.punchEnv;
    }

    if constexpr (gateOn)
    {
        double target = 1.0;
        if (v.gateTime >= 0.0)
        {
            v.gateTime += timeStep;
            target = v.gateTime <= gate.hold ? 1.0
                                             : juce::jlimit (0.0, 1.0, 1.0 - (v.gateTime - gate.hold) / gate.fade);
        }
        v.gateGain += (target - v.gateGain) * gate.coef;
        g *= v.gateGain;
    }
    else
    {
        v.gateGain = 1.0;
    }
    return g;
}

template <typename Trackers>
inline double onsetPunchGate (Trackers& v, double src, double rate, const int* onsets, int onsetCount,
                              const LaneDials& d, const LengthGate& gate, double punchDecay, double timeStep) noexcept
{
    if (d.punchOn)
        return gate.active ? onsetPunchGateWith<true, true> (v, src, rate, onsets, onsetCount, d, gate, punchDecay, timeStep)
                           : onsetPunchGateWith<true, false> (v, src, rate, onsets, onsetCount, d, gate, punchDecay, timeStep);
    return gate.active ? onsetPunchGateWith<false, true> (v, src, rate, onsets, onsetCount, d, gate, punchDecay, timeStep)
                       : onsetPunchGateWith<false, false> (v, src, rate, onsets, onsetCount, d, gate, punchDecay, timeStep);
}

// std::round (halves away from zero) without the library call, to the same double.
using tgdsp::block::roundHalfAway;

// Notches, Drive, Crush, Filter and Pan on one stereo sample.
inline void effectRack (VoiceState& v, const LaneDials& d, double& l, double& r) noexcept
{
    for (int i = 0; i < v.notchCount; ++i)
    {
        l = v.notchL[(size_t) i].process (l);
        r = v.notchR[(size_t) i].process (r);
    }

    if (d.driveOn)
    {
        const float scale = d.driveNorm * d.driveMakeup;
        l = tgdsp::fastTanh ((double) d.driveK * l) * scale;
        r = tgdsp::fastTanh ((double) d.driveK * r) * scale;
    }

    if (d.crushOn)
    {
        l = roundHalfAway (l * d.crushSteps) / d.crushSteps;
        r = roundHalfAway (r * d.crushSteps) / d.crushSteps;
    }

    if (d.filterOn)
    {
        l = v.filterL.process (l);
        r = v.filterR.process (r);
    }

    l *= d.panL;
    r *= d.panR;
}

namespace detail
{
// The first numNotches De-Res notches, all in one pass: their recurrences overlap, each
// notch's left and right side by side.
template <int numNotches>
void notchPass (VoiceState& v, double* l, double* r, int count) noexcept
{
    constexpr auto n = (size_t) numNotches;
    tgdsp::BiquadPair notch[n];
    for (size_t k = 0; k < n; ++k)
        notch[k] = tgdsp::BiquadPair (v.notchL[k], v.notchR[k]);
    for (int i = 0; i < count; ++i)
    {
        tgdsp::BiquadPair::Pair x { l[i], r[i] };
        for (size_t k = 0; k < n; ++k)
            x = notch[k].step (x);
        l[i] = x[0];
        r[i] = x[1];
    }
    for (size_t k = 0; k < n; ++k)
        notch[k].storeTo (v.notchL[k], v.notchR[k]);
}

// Crush over a block: block::roundHalfAway is std::round bit for bit, and the division by the
// step count is a product with its reciprocal, within a bit of the quotient.
inline void crushPass (double* x, int count, double steps) noexcept
{
    const double perStep = 1.0 / steps;
    for (int i = 0; i < count; ++i)
        x[i] = tgdsp::block::roundHalfAway (x[i] * steps) * perStep;
}

// Drive (and Crush, when on) over a block of one channel, with tanhCoarse in float, eight
// samples to a vector: its error (5e-7 of full scale) is far below the render's bound, but for
// Crush it would round a sample lying that close to a step's boundary to the neighbouring step.
// So a stretch with any sample within 1e-4 of a step's boundary (the float error is under 3e-5
// of a step at 26 steps) is driven again with block::tanh in double: Crush's output is then the
// exact tanh's, step for step.
inline void drivePass (const LaneDials& d, double* x, int count) noexcept
{
    constexpr int stretch = 256;
    const double k = d.driveK, scale = d.driveNorm * d.driveMakeup;
    const double steps = d.crushSteps, perStep = 1.0 / steps;
    const float stepScale = (float) (scale * steps);
    for (int start = 0; start < count; start += stretch)
    {
        const int n = std::min (stretch, count - start);
        double* const y = x + start;
        if (! d.crushOn)
        {
            for (int i = 0; i < n; ++i)
                y[i] = (double) tgdsp::block::tanhCoarse ((float) (k * y[i])) * scale;
            continue;
        }

        // Per sample: the crushed value and its distance from the nearest step boundary.
        double crushed[stretch];
        float clearance[stretch];
        for (int i = 0; i < n; ++i)
        {
            const float v = tgdsp::block::tanhCoarse ((float) (k * y[i])) * stepScale;
            const float whole = tgdsp::block::roundHalfAway (v);
            clearance[i] = 0.5f - std::abs (v - whole);
            crushed[i] = (double) whole * perStep;
        }
        int nearBoundary = 0; // summed over the whole stretch, so that the loop vectorises
        for (int i = 0; i < n; ++i)
            nearBoundary |= clearance[i] >= 1e-4f ? 0 : 1;
        if (nearBoundary != 0)
            for (int i = 0; i < n; ++i)
                crushed[i] = tgdsp::block::roundHalfAway ((tgdsp::block::tanh (k * y[i]) * scale) * steps) * perStep;
        std::copy (crushed, crushed + n, y);
    }
}

// Filter and Pan: with the filter, in one pass, the two channels side by side; without it,
// Pan alone in loops that vectorise.
template <bool filter>
void finishPass (VoiceState& v, const LaneDials& d, double* l, double* r, int count) noexcept
{
    const double panL = d.panL, panR = d.panR;
    if constexpr (filter)
    {
        using Pair = tgdsp::BiquadPair::Pair;
        const Pair pan { panL, panR };
        tgdsp::BiquadPair f (v.filterL, v.filterR);
        for (int i = 0; i < count; ++i)
        {
            const Pair x = f.step (Pair { l[i], r[i] }) * pan;
            l[i] = x[0];
            r[i] = x[1];
        }
        f.storeTo (v.filterL, v.filterR);
    }
    else
    {
        // A centred pan's gains are 1 exactly: nothing to do.
        if (panL != 1.0)
            for (int i = 0; i < count; ++i)
                l[i] *= panL;
        if (panR != 1.0)
            for (int i = 0; i < count; ++i)
                r[i] *= panR;
    }
}
} // namespace detail

// effectRack over a block of count samples in place, as a few passes over the block: the
// filters' recurrences in short loops the processor overlaps from sample to sample, Drive and
// Crush in loops that vectorise. Each stage rounds at most a bit or two away from the
// per-sample form (the block forms of tanh and rounding, the filters' order of summing).
inline void effectRack (VoiceState& v, const LaneDials& d, double* l, double* r, int count) noexcept
{
    switch (v.notchCount)
    {
        case 0: break;
        case 1: detail::notchPass<1> (v, l, r, count); break;
        case 2: detail::notchPass<2> (v, l, r, count); break;
        default: detail::notchPass<3> (v, l, r, count); break;
    }

    if (d.driveOn)
    {
        detail::drivePass (d, l, count);
        detail::drivePass (d, r, count);
    }
    else if (d.crushOn)
    {
        detail::crushPass (l, count, d.crushSteps);
        detail::crushPass (r, count, d.crushSteps);
    }

    d.filterOn ? detail::finishPass<true> (v, d, l, r, count) : detail::finishPass<false> (v, d, l, r, count);
}

// fmod (pos, loopLen) for positions of 0 or more that mostly step forwards, without the library
// call. It keeps the start of the loop that held the last position as an exact sum of two
// doubles (loops x loopLen split by Dekker's product), so pos less that start is the very double
// fmod returns: fmod is exact, and so is each subtraction here. A position outside that loop
// falls back to fmod and moves the start to its own loop.
class LoopWrap
{
public:
    explicit LoopWrap (double loopLength) noexcept : loopLen (loopLength) {}

    double operator() (double pos) noexcept
    {
        // pos - startHi is exact: pos lies between startHi / 2 and 2 startHi (or startHi is 0).
        const double t = (pos - startHi) - startLo;
        return t >= 0.0 && t < loopLen ? t : reseat (pos);
    }

    // When the loop that held the last position also holds first and last (and so, the
    // subtraction being monotonic, everything between): true, and at (pos) is operator()'s
    // result for every position from first to last. Lets a block pass take its positions
    // without the check per sample.
    bool holds (double first, double last) const noexcept
    {
        return at (first) >= 0.0 && at (last) < loopLen;
    }

    double at (double pos) const noexcept { return (pos - startHi) - startLo; }

private:
    double reseat (double pos) noexcept
    {
        const double t = std::fmod (pos, loopLen);
        const double loops = std::round ((pos - t) / loopLen);

        // Dekker: loops x loopLen == startHi + startLo exactly.
        constexpr double splitter = 134217729.0; // 2^27 + 1
        auto split = [] (double a, double& hi, double& lo) {
            const double c = splitter * a;
            hi = c - (c - a);
            lo = a - hi;
        };
        double aHi, aLo, bHi, bLo;
        split (loops, aHi, aLo);
        split (loopLen, bHi, bLo);
        startHi = loops * loopLen;
        startLo = ((aHi * bHi - startHi) + aHi * bLo + aLo * bHi) + aLo * bLo;
        return t;
    }

    double loopLen;
    double startHi = 0.0, startLo = 0.0;
};

// De-click fade at a loop boundary: t is the position in the loop, in output samples.
inline double edgeFade (double t, double loopLen, double edgeLen) noexcept
{
    if (t < edgeLen)
        return t / edgeLen;
    const double r = loopLen - t;
    return r < edgeLen ? r / edgeLen : 1.0;
}
} // namespace tgvoice
