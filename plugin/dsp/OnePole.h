#pragma once
// The one-pole filter of the render's block passes, and its four-step form.
#include "Biquad.h"

#include <type_traits>

namespace tgdsp
{
// The one-pole y = a y + b x over a block, four samples to each step of the recurrence: the
// fourth output is a^4 y plus a sum of the inputs that does not wait for y, so one multiply and
// one add lie between a group's state and the next instead of four of each. It rounds a little
// differently from the sample-by-sample form (a few ulps of the state).
template <typename Sample>
struct OnePoleOf
{
    Sample a, b, a2, a3, a4;

    OnePoleOf (double pole, double gain) noexcept
        : a ((Sample) pole), b ((Sample) gain), a2 ((Sample) (pole * pole)), a3 ((Sample) (pole * pole * pole)),
          a4 ((Sample) (pole * pole * pole * pole)) {}

    void run (const Sample* x, Sample* y, int count, Sample& state) const noexcept
    {
        runWith (a, b, a2, a3, a4, x, y, count, state);
    }

    // run's arithmetic on any type that has it: a scalar, or a vector of several one-poles, each
    // slot with its own coefficients (and then each slot gives the bits its scalar run would).
    template <typename V>
    static void runWith (V a, V b, V a2, V a3, V a4, const V* x, V* y, int count, V& state) noexcept
    {
        runWith (a, b, a2, a3, a4, count, state, [x] (int i) { return x[i]; }, [y] (int i, V v) { y[i] = v; });
    }

    // The same with the inputs from load (i) and the outputs to store (i, y).
    template <typename V, typename Load, typename Store>
    static void runWith (V a, V b, V a2, V a3, V a4, int count, V& state, Load load, Store store) noexcept
    {
        V s = state;
        int i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const V u0 = b * load (i), u1 = b * load (i + 1), u2 = b * load (i + 2), u3 = b * load (i + 3);
            const V v1 = a * u0 + u1;
            const V v2 = a * v1 + u2;
            const V v3 = a * v2 + u3;
            store (i, a * s + u0);
            store (i + 1, a2 * s + v1);
            store (i + 2, a3 * s + v2);
            s = a4 * s + v3;
            store (i + 3, s);
        }
        for (; i < count; ++i)
        {
            s = a * s + b * load (i);
            store (i, s);
        }
        state = s;
    }

    // run on a left and a right channel at once, the two in one vector: each lane is run's
    // arithmetic in its order (the same bits), and the two recurrences share their steps.
    // In double only.
    void runPair (const Sample* xl, const Sample* xr, Sample* yl, Sample* yr, int count, Sample& stateL,
                  Sample& stateR) const noexcept
    {
        static_assert (std::is_same_v<Sample, double>);
        using Pair = BiquadPair::Pair;
        Pair s { stateL, stateR };
        runWith (Pair { a, a }, Pair { b, b }, Pair { a2, a2 }, Pair { a3, a3 }, Pair { a4, a4 }, count, s,
                 [xl, xr] (int i) { return Pair { xl[i], xr[i] }; },
                 [yl, yr] (int i, Pair y) { yl[i] = y[0], yr[i] = y[1]; });
        stateL = s[0];
        stateR = s[1];
    }
};
using OnePole = OnePoleOf<double>;

// Four float one-poles stepped side by side in one vector, slot k with filter k's coefficients:
// each slot gives the bits of that filter's own run.
struct OnePoleQuad
{
    using Quad = float __attribute__ ((vector_size (16)));
    Quad a, b, a2, a3, a4;

    OnePoleQuad (const OnePoleOf<float>& f0, const OnePoleOf<float>& f1, const OnePoleOf<float>& f2,
                 const OnePoleOf<float>& f3) noexcept
        : a { f0.a, f1.a, f2.a, f3.a }, b { f0.b, f1.b, f2.b, f3.b }, a2 { f0.a2, f1.a2, f2.a2, f3.a2 },
          a3 { f0.a3, f1.a3, f2.a3, f3.a3 }, a4 { f0.a4, f1.a4, f2.a4, f3.a4 } {}

    // Inputs from load (i), outputs to store (i, y), as OnePoleOf::runWith.
    template <typename Load, typename Store>
    void run (int count, Quad& state, Load load, Store store) const noexcept
    {
        OnePoleOf<float>::runWith (a, b, a2, a3, a4, count, state, load, store);
    }
};
} // namespace tgdsp
