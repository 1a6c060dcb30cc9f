/*
 * Computes the coefficients of four second-order shapes (low-pass, high-pass, peaking and
 * band-pass) from a frequency in Hz, a sample rate and a q. Each one divides every term by a0, so
 * setCoefficients receives b0, b1, b2, a1 and a2 ready for the difference equation, and the
 * filter's state is left as it is.
 */
#include "Biquad.h"

#include <juce_core/juce_core.h>

namespace tgdsp
{
void Biquad::setLowPass (double f, double sr, double q) noexcept
{
    // w is the angle the frequency turns per sample: 1000 Hz at 48000 Hz gives w ≈ 0.1309 radians.
    const double w = juce::MathConstants<double>::twoPi * f / sr;
    const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    setCoefficients ((1.0 - cw) * 0.5 / a0, (1.0 - cw) / a0, (1.0 - cw) * 0.5 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0);
}

void Biquad::setHighPass (double f, double sr, double q) noexcept
{
    const double w = juce::MathConstants<double>::twoPi * f / sr;
    const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    setCoefficients ((1.0 + cw) * 0.5 / a0, -(1.0 + cw) / a0, (1.0 + cw) * 0.5 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0);
}

void Biquad::setPeaking (double f, double q, double gainDb, double sr) noexcept
{
    // A is the square root of the linear gain: 6 dB gives A ≈ 1.413. At 0 dB, A is 1, so the
    // numerator and denominator coefficients match and the section passes its input unchanged.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w = juce::MathConstants<double>::twoPi * f / sr;
    const double alpha = std::sin (w) / (2.0 * q);
    const double d = 1.0 + alpha / A;
    setCoefficients ((1.0 + alpha * A) / d, -2.0 * std::cos (w) / d, (1.0 - alpha * A) / d,
                     -2.0 * std::cos (w) / d, (1.0 - alpha / A) / d);
}

void Biquad::setBandPass (double f, double sr, double q) noexcept
{
    const double w = juce::MathConstants<double>::twoPi * f / sr;
    const double cw = std::cos (w), alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    // Since b1 is zero and b2 is -b0, the response is zero both at DC and at Nyquist.
    setCoefficients (alpha / a0, 0.0, -alpha / a0, -2.0 * cw / a0, (1.0 - alpha) / a0);
}
} // namespace tgdsp
