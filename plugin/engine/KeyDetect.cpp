#include "KeyDetect.h"

#include "Tempo.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tg
{
namespace
{
constexpr int keyFftOrder = 12;
constexpr int keyFrame = 1 << keyFftOrder; // samples
constexpr int keyHop = keyFrame / 2;
constexpr double keyLowHz = 55.0;
constexpr double keyHighHz = 2000.0;
constexpr double keySilence = 1e-9;
constexpr double keyMinCorrelation = 0.55;
constexpr double keyMinSpread = 0.45;

// Krumhansl-Kessler profiles, index 0 = the tonic.
constexpr double majorProfile[12] { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
constexpr double minorProfile[12] { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

// Pearson correlation of the chroma rotated to root k against a key profile. Both sides
// are centred; zero spread on either side gives 0.
double profileCorrelation (const double* chroma, double chromaMean, int k, const double* profile)
{
    double profileMean = 0.0;
    for (int i = 0; i < 12; ++i)
        profileMean += profile[i];
    profileMean /= 12.0;

    double num = 0.0, cc = 0.0, pp = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        const double x = chroma[(k + i) % 12] - chromaMean;
        const double y = profile[i] - profileMean;
        num += x * y;
        cc += x * x;
        pp += y * y;
    }
    const double den = std::sqrt (cc * pp);
    return den > 0.0 ? num / den : 0.0;
}

// Pitch class of the spectral peak at bin k (a local maximum of mag, bins 0..half), its
// frequency refined by a parabola through the log magnitudes of k and its neighbours. The
// spectrum of a real signal is mirrored at 0 and at half. -1 for a peak at 0 Hz, no pitch.
int refinedPitchClass (const float* mag, int k, int half, double sampleRate)
{
    constexpr double tiny = 1e-30; // keeps the log finite on silent bins
    const double below = std::log (mag[k > 0 ? k - 1 : 1] + tiny);
    const double at = std::log (mag[k] + tiny);
    const double above = std::log (mag[k < half ? k + 1 : half - 1] + tiny);
    const double curve = below - 2.0 * at + above;
    const double offset = curve < 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (below - above) / curve) : 0.0; // bins

    const double f = (k + offset) * sampleRate / keyFrame;
    if (f <= 0.0)
        return -1;
    const long note = std::lround (12.0 * std::log2 (f / 440.0) + 69.0);
    return (int) (((note % 12) + 12) % 12);
}
} // namespace

DetectedKey detectKey (const float* mono, int count, double sampleRate)
{
    if (count < keyFrame || sampleRate <= 0.0)
        return {};

    std::vector<float> re ((size_t) keyFrame), im ((size_t) keyFrame);
    std::vector<float> window ((size_t) keyFrame);
    for (int i = 0; i < keyFrame; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (keyFrame - 1)));

    // The band's bins: those whose centre frequency lies in 55..2000 Hz.
    constexpr int half = keyFrame / 2; // the Nyquist bin
    int bandLo = half, bandHi = 0;
    for (int j = 1; j < half; ++j)
    {
        const double f = j * sampleRate / keyFrame;
        if (f >= keyLowHz && f <= keyHighHz)
        {
            bandLo = std::min (bandLo, j);
            bandHi = j;
        }
    }

    // Per frame, over the bins lo..hi around the band: magnitude, the peak a bin reaches
    // climbing up-frequency, and the pitch class of each peak once refined (unset -2, no
    // pitch -1).
    std::vector<float> mag ((size_t) half + 1);
    std::vector<int> climbUp ((size_t) half + 1), peakClass ((size_t) half + 1);

    double chroma[12] {};
    // Frames are real, so one complex transform serves two: a frame in the real part and the
    // next in the imaginary part, parted again by the spectrum's symmetry (X[k] and the
    // conjugate of X[n - k]).
    for (int o = 0, frame = 0; bandLo <= bandHi && o + keyFrame <= count; o += keyHop, ++frame)
    {
        const bool first = frame % 2 == 0;
        if (first)
        {
            const bool paired = o + keyHop + keyFrame <= count;
            for (int i = 0; i < keyFrame; ++i)
            {
                re[(size_t) i] = mono[o + i] * window[(size_t) i];
                im[(size_t) i] = paired ? mono[o + keyHop + i] * window[(size_t) i] : 0.0f;
            }
            fftRadix2 (re.data(), im.data(), keyFrame);
        }
        const auto magnitude = [&] (int j) {
            const auto k = (size_t) j, mirror = (size_t) ((keyFrame - j) % keyFrame);
            return first ? 0.5f * std::hypot (re[k] + re[mirror], im[k] - im[mirror])
                         : 0.5f * std::hypot (im[k] + im[mirror], re[mirror] - re[k]);
        };

        // A band bin's magnitude goes to the pitch class of the spectral peak it belongs to,
        // not of its own centre: below about 150 Hz a bin is wider than a semitone and the
        // window spreads one note over three or four bins of different pitch classes. Widen
        // lo..hi past the band's edges while the spectrum keeps rising away from them, so every
        // climb that starts in the band ends inside lo..hi.
        int lo = bandLo - 1, hi = bandHi + 1;
        for (int j = lo; j <= hi; ++j)
            mag[(size_t) j] = magnitude (j);
        while (lo > 0 && mag[(size_t) lo] > mag[(size_t) lo + 1])
        {
            --lo;
            mag[(size_t) lo] = magnitude (lo);
        }
        while (hi < half && mag[(size_t) hi] > mag[(size_t) hi - 1])
        {
            ++hi;
            mag[(size_t) hi] = magnitude (hi);
        }

        for (int k = hi; k >= lo; --k)
        {
            climbUp[(size_t) k] = k < hi && mag[(size_t) k + 1] > mag[(size_t) k] ? climbUp[(size_t) k + 1] : k;
            peakClass[(size_t) k] = -2;
        }

        int climbDown = lo; // the peak bin k reaches climbing down-frequency
        for (int k = lo; k <= bandHi; ++k)
        {
            if (k == lo || mag[(size_t) k - 1] <= mag[(size_t) k])
                climbDown = k;
            if (k < bandLo)
                continue;

            // Steepest ascent: towards the larger neighbour (up-frequency on a tie); after the
            // first step the climb can only go on the same way.
            const float here = mag[(size_t) k], below = mag[(size_t) k - 1], above = mag[(size_t) k + 1];
            const int peak = above > here && above >= below ? climbUp[(size_t) k] : below > here ? climbDown : k;

            int& p = peakClass[(size_t) peak];
            if (p == -2)
                p = refinedPitchClass (mag.data(), peak, half, sampleRate);
            if (p >= 0)
                chroma[p] += here;
        }
    }

    return keyFromChroma (chroma);
}

DetectedKey keyFromChroma (const double* pitchClassEnergy)
{
    DetectedKey key;
    double total = 0.0;
    for (int p = 0; p < 12; ++p)
        total += pitchClassEnergy[p];
    if (total <= keySilence)
        return key;

    double chroma[12] {};
    double mean = 0.0;
    for (int p = 0; p < 12; ++p)
    {
        chroma[p] = pitchClassEnergy[p] / total;
        mean += chroma[p];
    }
    mean /= 12.0;

    // Ties go to the lower root and to major: only a strictly greater value takes over.
    double best = -2.0, second = -2.0;
    for (int k = 0; k < 12; ++k)
    {
        for (int mode = 0; mode < 2; ++mode)
        {
            const double v = profileCorrelation (chroma, mean, k, mode == 0 ? majorProfile : minorProfile);
            if (v > best)
            {
                second = best;
                best = v;
                key.root = k;
                key.minor = mode == 1;
            }
            else if (v > second)
            {
                second = v;
            }
        }
    }

    if (best < keyMinCorrelation)
    {
        key.root = -1; // the mode of the last winner stays, as the lane reports it
        return key;
    }

    // A flat chroma (noise, dense clusters) names no key however well it correlates.
    double var = 0.0;
    for (double v : chroma)
        var += (v - mean) * (v - mean);
    const double cv = std::sqrt (var / 12.0) / (mean + 1e-12);
    if (cv < keyMinSpread)
    {
        key.root = -1;
        return key;
    }

    key.confidence = (float) juce::jlimit (0.0, 1.0, juce::jlimit (0.0, 0.5, cv - 0.35) + 0.6 * best + 1.2 * (best - second));
    return key;
}
} // namespace tg
