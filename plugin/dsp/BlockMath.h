#pragma once
// Arithmetic for the render's block passes: each function is branch-free and calls nothing, so
// that a loop applying it to a block of samples vectorises. Each one matches its library
// counterpart to the last bit or two (std::exp, std::tanh, std::round); the render equivalence
// test holds them to that.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tgdsp::block
{
// exp (x) for x from -40 to 0, within 2 ulp of std::exp: Cephes' reduction by ln 2 and its Padé
// form, with 2^n built from the bits of the rounding constant's sum instead of a call of ldexp.
inline double expNegative (double x) noexcept
{
    constexpr double log2e = 1.4426950408889634073599;
    constexpr double ln2Hi = 6.93145751953125e-1, ln2Lo = 1.42860682030941723212e-6;
    constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to a whole number
    const double shifted = x * log2e + shifter;
    const double n = shifted - shifter;
    double r = x - n * ln2Hi;
    r -= n * ln2Lo;
    const double rr = r * r;
    const double p = r * ((1.26177193074810590878e-4 * rr + 3.02994407707441961300e-2) * rr + 9.99999999999999999910e-1);
    const double q = ((3.00198505138664455042e-6 * rr + 2.52448340349684104192e-3) * rr + 2.27265548208155028766e-1) * rr
                     + 2.00000000000000000009e0;
    const double e = 1.0 + 2.0 * (p / (q - p));

    // The sum's low bits hold n (two's complement); shifted into the exponent field and added
    // to 1.0's bits they make 2^n for any n from -1022 to 1023.
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    const std::uint64_t scaleBits = (bits << 52) + 0x3ff0000000000000ull;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    return e * scale;
}

// tanh for 0 <= a <= 0.625: the rational approximation of Moshier's Cephes library.
inline double tanhSmall (double a) noexcept
{
    const double s = a * a;
    const double p = (-9.64399179425052238628e-1 * s - 9.92877231001918586564e1) * s - 1.61468768441708447952e3;
    const double q = ((s + 1.12811678491632931402e2) * s + 2.23548839060100448583e3) * s + 4.84406305325125486048e3;
    return a + a * s * (p / q);
}

// tanh, the formula of tgdsp::fastTanh (Cephes' rational up to 0.625, (1 - e) / (1 + e) with
// e = exp (-2 |x|) above) with both halves computed and one chosen. Within 4e-16 of std::tanh.
inline double tanh (double x) noexcept
{
    const double a = std::abs (x);
    const double twice = -2.0 * a;
    const double e = expNegative (twice < -40.0 ? -40.0 : twice); // exp (-40) no longer moves 1 - e
    const double outer = (1.0 - e) / (1.0 + e);
    return std::copysign (a > 0.625 ? outer : tanhSmall (a), x); // copysign keeps tanh (-0) = -0
}

// tanh within 3e-8 in double (5e-7 in float, four samples to a vector) for the colour stages'
// saturators, which nothing quantises afterwards: the odd 13th-over-6th-degree rational of
// Eigen's single-precision tanh, with the input clamped to +-9 (where tanh is 1 to 3e-8). A
// third of block::tanh's arithmetic.
template <typename Real>
inline Real tanhCoarse (Real x) noexcept
{
    const Real c = x < Real (-9) ? Real (-9) : (x > Real (9) ? Real (9) : x);
    const Real s = c * c;
    Real p = Real (-2.76076847742355e-16);
    p = p * s + Real (2.00018790482477e-13);
    p = p * s - Real (8.60467152213735e-11);
    p = p * s + Real (5.12229709037114e-08);
    p = p * s + Real (1.48572235717979e-05);
    p = p * s + Real (6.37261928875436e-04);
    p = p * s + Real (4.89352455891786e-03);
    Real q = Real (1.19825839466702e-06);
    q = q * s + Real (1.18534705686654e-04);
    q = q * s + Real (2.26843463243900e-03);
    q = q * s + Real (4.89352518554385e-03);
    return c * p / q;
}

// std::round (halves away from zero), to the same double for every input: adding and taking
// away 2^52 rounds to the nearest whole number with ties to even, and a tie rounded down is
// moved up.
inline double roundHalfAway (double x) noexcept
{
    constexpr double two52 = 4503599627370496.0;
    const double a = std::abs (x);
    const double nearest = (a + two52) - two52;
    const double whole = nearest + (a - nearest == 0.5 ? 1.0 : 0.0);
    return std::copysign (a < two52 ? whole : a, x); // 2^52 and above are whole already, as is NaN
}

// The same in float, with 2^23.
inline float roundHalfAway (float x) noexcept
{
    constexpr float two23 = 8388608.0f;
    const float a = std::abs (x);
    const float nearest = (a + two23) - two23;
    const float whole = nearest + (a - nearest == 0.5f ? 1.0f : 0.0f);
    return std::copysign (a < two23 ? whole : a, x);
}

} // namespace tgdsp::block
