// The render's filters in their four-step forms against the same filters stepped one sample at
// a time: across block sizes that leave groups unfinished, with the state carried from block to
// block, for poles from far inside the unit circle to a hair from it.
#include "dsp/Biquad.h"
#include "dsp/OnePole.h"
#include "engine/SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// Noise with a DC offset and a slow swell, the kind of input that wakes a filter's poles.
std::vector<double> testSignal (int n, std::uint32_t seed)
{
    tgtest::Noise noise (seed);
    std::vector<double> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = 0.3 + 0.5 * noise.next() + 0.2 * std::sin (i * 0.0007);
    return x;
}
} // namespace

TEST (FourStepFilters, BiquadPairRunFollowsTheSampleBySampleSection)
{
    struct Case
    {
        const char* name;
        void (*set) (tgdsp::Biquad&);
    };
    const Case cases[] {
        { "low-pass 20 Hz", [] (tgdsp::Biquad& b) { b.setLowPass (20.0, kRate); } },
        { "low-pass 7 kHz", [] (tgdsp::Biquad& b) { b.setLowPass (7000.0, kRate); } },
        { "high-pass 18 Hz", [] (tgdsp::Biquad& b) { b.setHighPass (18.0, kRate); } },
        { "high-pass 4 kHz", [] (tgdsp::Biquad& b) { b.setHighPass (4000.0, kRate); } },
        { "notch 900 Hz", [] (tgdsp::Biquad& b) { b.setPeaking (900.0, 6.0, -9.0, kRate); } },
        { "low-pass near Nyquist", [] (tgdsp::Biquad& b) { b.setLowPass (21000.0, kRate); } },
    };
    const int blockSizes[] { 512, 1, 3, 4, 5, 333, 64, 7 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tgdsp::Biquad refL, refR, blockL, blockR;
        for (auto* b : { &refL, &refR, &blockL, &blockR })
            c.set (*b);

        const auto inL = testSignal (20000, 1), inR = testSignal (20000, 2);
        std::vector<double> outL (inL), outR (inR);
        std::vector<float> floatL (inL.begin(), inL.end()), floatR (inR.begin(), inR.end());
        tgdsp::Biquad floatStateL = blockL, floatStateR = blockR;
        int start = 0;
        for (int k = 0; start < (int) inL.size(); ++k)
        {
            const int n = std::min (blockSizes[k % 8], (int) inL.size() - start);
            tgdsp::BiquadPair pair (blockL, blockR);
            pair.run (outL.data() + start, outR.data() + start, n);
            pair.storeTo (blockL, blockR);

            tgdsp::BiquadPair floats (floatStateL, floatStateR);
            floats.run (floatL.data() + start, floatR.data() + start, n);
            floats.storeTo (floatStateL, floatStateR);
            start += n;
        }

        double peak = 0.0, worst = 0.0, worstFloat = 0.0;
        for (size_t i = 0; i < inL.size(); ++i)
        {
            const double l = refL.process (inL[i]), r = refR.process (inR[i]);
            peak = std::max ({ peak, std::abs (l), std::abs (r) });
            worst = std::max ({ worst, std::abs (outL[i] - l), std::abs (outR[i] - r) });
            worstFloat = std::max ({ worstFloat, std::abs (floatL[i] - l), std::abs (floatR[i] - r) });
        }
        EXPECT_GT (peak, 0.05);
        EXPECT_LE (worst, 1e-10 * std::max (peak, 1.0)); // -200 dB
        // Float samples in and out: the inputs and outputs rounded to float, the state in double.
        EXPECT_LE (worstFloat, 1e-6 * std::max (peak, 1.0));
    }
}

TEST (FourStepFilters, OnePoleRunFollowsTheSampleBySampleFilter)
{
    for (const double frequency : { 2.0, 200.0, 8500.0, 20000.0 })
    {
        SCOPED_TRACE (frequency);
        const double a = std::exp (-6.283185307179586 * frequency / kRate);
        const tgdsp::OnePole filter (a, 1.0 - a);
        const auto x = testSignal (5000, 3);
        std::vector<double> y (x.size());
        double state = 0.25, reference = 0.25, worst = 0.0;
        for (int start = 0, k = 0; start < (int) x.size(); ++k)
        {
            const int n = std::min (k % 2 == 0 ? 129 : 6, (int) x.size() - start);
            filter.run (x.data() + start, y.data() + start, n, state);
            start += n;
        }
        for (size_t i = 0; i < x.size(); ++i)
        {
            reference = a * reference + (1.0 - a) * x[i];
            worst = std::max (worst, std::abs (y[i] - reference));
        }
        EXPECT_LE (worst, 1e-13);
        EXPECT_NEAR (state, reference, 1e-13);
    }
}
