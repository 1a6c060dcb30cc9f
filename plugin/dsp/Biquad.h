#pragma once
// The one biquad of the code base: direct form I in double precision, coefficients already
// divided by a0. The playback filters, the K-weighting and the demo pack's synthesis all use it.
#include <cmath>

namespace tgdsp
{
// A biquad's difference equation over count samples, four samples to each step of the
// recurrence: each of a group's outputs is its inputs' response from rest (which does not wait
// for the state) plus fixed multiples of the last two outputs, so a multiply and two adds lie
// between a group's state and the next instead of four steps' worth. V is double or a vector of
// several sections side by side; load (i) gives input i, store (i, y) takes output i. It rounds
// a little differently from the sample-by-sample step (a few ulps of the output, more as the
// poles near the unit circle).
template <typename V, typename Load, typename Store>
inline void fourStep (V b0, V b1, V b2, V a1, V a2, V& x1, V& x2, V& y1, V& y2, int count, Load load,
                      Store store) noexcept
{
    // How much of y1 (p) and of y2 (q) each of a group's four outputs carries.
    V p[4], q[4];
    {
        V p1 = V {} + 1.0, p2 {}, q1 {}, q2 = V {} + 1.0;
        for (int k = 0; k < 4; ++k)
        {
            p[k] = -a1 * p1 - a2 * p2;
            q[k] = -a1 * q1 - a2 * q2;
            p2 = p1, p1 = p[k];
            q2 = q1, q1 = q[k];
        }
    }
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const V in0 = load (i), in1 = load (i + 1), in2 = load (i + 2), in3 = load (i + 3);
        const V c0 = b0 * in0 + b1 * x1 + b2 * x2;
        const V c1 = (b0 * in1 + b1 * in0 + b2 * x1) - a1 * c0;
        const V c2 = (b0 * in2 + b1 * in1 + b2 * in0) - a1 * c1 - a2 * c0;
        const V c3 = (b0 * in3 + b1 * in2 + b2 * in1) - a1 * c2 - a2 * c1;
        const V out0 = c0 + p[0] * y1 + q[0] * y2, out1 = c1 + p[1] * y1 + q[1] * y2,
                out2 = c2 + p[2] * y1 + q[2] * y2, out3 = c3 + p[3] * y1 + q[3] * y2;
        store (i, out0);
        store (i + 1, out1);
        store (i + 2, out2);
        store (i + 3, out3);
        x2 = in2, x1 = in3;
        y2 = out2, y1 = out3;
    }
    for (; i < count; ++i)
    {
        const V x = load (i);
        const V y = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
        x2 = x1, x1 = x;
        y2 = y1, y1 = y;
        store (i, y);
    }
}

struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (double x) noexcept { return step (x, x1, x2, y1, y2); }

    // The difference equation from in to out (which may be the same) over count samples, four
    // to each step of the recurrence (fourStep above).
    template <typename Sample>
    void run (const Sample* in, Sample* out, int count) noexcept
    {
        // The state in locals for the pass: out could otherwise be taken to alias it.
        double s1 = x1, s2 = x2, t1 = y1, t2 = y2;
        fourStep (b0, b1, b2, a1, a2, s1, s2, t1, t2, count, [in] (int i) { return (double) in[i]; },
                  [out] (int i, double y) { out[i] = (Sample) y; });
        x1 = s1, x2 = s2, y1 = t1, y2 = t2;
    }

    // One step of the difference equation on state held elsewhere, for loops that keep the
    // state in registers.
    double step (double x, double& sx1, double& sx2, double& sy1, double& sy2) const noexcept
    {
        const double y = b0 * x + b1 * sx1 + b2 * sx2 - a1 * sy1 - a2 * sy2;
        sx2 = sx1;
        sx1 = x;
        sy2 = sy1;
        sy1 = y;
        return y;
    }

    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }

    void setCoefficients (double nb0, double nb1, double nb2, double na1, double na2) noexcept
    {
        b0 = nb0; b1 = nb1; b2 = nb2; a1 = na1; a2 = na2;
    }

    // Cookbook sections, alpha = sin(w) / (2 q); the default q (0.707) is the Butterworth
    // section of the playback filters (alpha = sin(w) / 1.414, bit for bit). Coefficients only;
    // the state is kept.
    static constexpr double butterworthQ = 0.707;
    void setLowPass (double frequency, double sampleRate, double q = butterworthQ) noexcept;
    void setHighPass (double frequency, double sampleRate, double q = butterworthQ) noexcept;
    // Constant 0 dB peak gain band-pass.
    void setBandPass (double frequency, double sampleRate, double q) noexcept;
    // Peaking equaliser; a negative gain cuts.
    void setPeaking (double frequency, double q, double gainDb, double sampleRate) noexcept;
};

// Two biquads, a left and a right one, stepped side by side in one two-double vector, at half
// the instructions of two scalar steps. step sums the feedback terms last, y1's the very last,
// so that one multiply and one subtraction lie between an output and the next; it may round
// differently from Biquad::step in the last bit.
struct BiquadPair
{
    using Pair = double __attribute__ ((vector_size (16)));

    Pair b0, b1, b2, a1, a2;
    Pair x1, x2, y1, y2;

    BiquadPair() noexcept = default;
    BiquadPair (const Biquad& l, const Biquad& r) noexcept
        : b0 { l.b0, r.b0 }, b1 { l.b1, r.b1 }, b2 { l.b2, r.b2 }, a1 { l.a1, r.a1 }, a2 { l.a2, r.a2 },
          x1 { l.x1, r.x1 }, x2 { l.x2, r.x2 }, y1 { l.y1, r.y1 }, y2 { l.y2, r.y2 } {}

    Pair step (Pair x) noexcept
    {
        const Pair y = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // step over count samples in place, four to each step of the recurrence (fourStep).
    template <typename Sample>
    void run (Sample* l, Sample* r, int count) noexcept
    {
        fourStep (b0, b1, b2, a1, a2, x1, x2, y1, y2, count,
                  [&] (int i) { return Pair { l[i], r[i] }; },
                  [&] (int i, Pair y) { l[i] = (Sample) y[0], r[i] = (Sample) y[1]; });
    }

    void storeTo (Biquad& l, Biquad& r) const noexcept
    {
        l.x1 = x1[0]; l.x2 = x2[0]; l.y1 = y1[0]; l.y2 = y2[0];
        r.x1 = x1[1]; r.x2 = x2[1]; r.y1 = y1[1]; r.y2 = y2[1];
    }
};
} // namespace tgdsp
