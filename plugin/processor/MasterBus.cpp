#include "MasterBus.h"
#include "dsp/VectorClones.h"

#include <algorithm>

namespace
{
float clampOutput (float x) noexcept
{
    return std::isfinite (x) ? juce::jlimit (-0.999f, 0.999f, x) : 0.0f;
}

// The send bus may sleep once its return has stayed below kSendBusFloor (-100 dB) for
// kSendBusQuietTime seconds with nothing sent. The time is three times the reverb's longest
// path (a comb plus the all-pass chain, about 75 ms), so no echo is still on its way through
// the delay lines. The floor sits just above the reverb's own idle noise: its undenormalising
// rounding keeps the combs cycling at 5e-6 (-106 dB) peak however long the input is silent,
// so its tail never decays further and sleeping drops at most that.
constexpr float kSendBusFloor = 1.0e-5f;
constexpr double kSendBusQuietTime = 0.25;

// The master chain after the send return, per block: bass mono, the DC filter and the safety
// limiter (instant attack, release by releaseStep per sample, hard ceiling). Returns the
// smallest limiter gain of the block.
//
// It runs in passes over stretches of the block: the filters in their four-step forms, the
// limiter's gain in a short loop of its own, the rest in loops that vectorise. While the
// limiter's gain rests (its release step would not move it) and no sample reaches its
// threshold, the gain stays where it is, so the stretch skips the gain loop.
template <bool stereo, bool bassMono, bool dcOn>
TG_VECTOR_CLONES float masterChain (float* outL, float* outR, int n, tgdsp::Biquad& monoLowPass,
                                    std::array<tgdsp::Biquad, 2>& dc, float& limiterGain, float releaseStep) noexcept
{
    constexpr int stretch = 256;
    tgdsp::BiquadPair dcPair (dc[0], dc[1]);
    float gain = limiterGain, smallestGain = limiterGain;
    double side[stretch], sideLow[stretch];
    float peaks[stretch], gains[stretch];

    for (int start = 0; start < n; start += stretch)
    {
        const int count = std::min (stretch, n - start);
        float* const l = outL + start;
        float* const r = stereo ? outR + start : nullptr;

        // The side signal loses everything below 150 Hz.
        if constexpr (stereo && bassMono)
        {
            for (int k = 0; k < count; ++k)
                side[k] = (l[k] - r[k]) * 0.5;
            monoLowPass.run (side, sideLow, count);
            for (int k = 0; k < count; ++k)
            {
                const double mid = (l[k] + r[k]) * 0.5;
                const double sideHigh = side[k] - sideLow[k];
                l[k] = (float) (mid + sideHigh);
                r[k] = (float) (mid - sideHigh);
            }
        }

        if constexpr (dcOn && stereo)
            dcPair.run (l, r, count);
        else if constexpr (dcOn)
            dc[0].run (l, l, count);

        int over = 0;
        for (int k = 0; k < count; ++k)
        {
            const float peak = juce::jmax (std::abs (l[k]), stereo ? std::abs (r[k]) : 0.0f);
            peaks[k] = peak;
            over |= peak > 0.983f ? 1 : 0;
        }

        if (over == 0 && gain + releaseStep * (1.0f - gain) == gain)
        {
            // peak * gain stays at or below the threshold, so the target is 1, and the release
            // step leaves the gain where it is: at 1, or at the float just below 1 where the
            // step has become smaller than half the gain's last bit (about 0.99991 after any
            // limiting), so the gain keeps that value through the stretch.
            std::fill (gains, gains + count, gain);
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const float peak = peaks[k];
                const float target = peak * gain > 0.983f ? 0.983f / juce::jmax (peak, 1e-9f) : 1.0f;
                if (target < gain)
                    gain = target;
                else
                    gain += releaseStep * (juce::jmin (target, 1.0f) - gain);
                gains[k] = gain;
                smallestGain = juce::jmin (smallestGain, gain);
            }
        }
        for (int k = 0; k < count; ++k)
        {
            l[k] = clampOutput (l[k] * gains[k]);
            if constexpr (stereo)
                r[k] = clampOutput (r[k] * gains[k]);
        }
    }
    if constexpr (stereo)
        dcPair.storeTo (dc[0], dc[1]);
    limiterGain = gain;
    return smallestGain;
}
} // namespace

void MasterBus::prepare (double rate, int maximumBlockSize)
{
    sampleRate = rate;
    const double nyquistGuard = 0.45 * sampleRate;

    for (auto& f : dcFilter)
    {
        f.setHighPass (juce::jmin (18.0, nyquistGuard), sampleRate);
        f.reset();
    }
    bassMonoLowPass.setLowPass (juce::jmin (150.0, nyquistGuard), sampleRate);
    bassMonoLowPass.reset();
    for (size_t c = 0; c < 2; ++c)
    {
        sendHighPass[c].setHighPass (juce::jmin (180.0, nyquistGuard), sampleRate);
        sendLowPass[c].setLowPass (juce::jmin (7000.0, nyquistGuard), sampleRate);
        sendHighPass[c].reset();
        sendLowPass[c].reset();
    }

    reverb.prepare (sampleRate);
    sendBusAsleep = true;
    sendBusQuietSamples = 0;

    sendBuffer.setSize (2, juce::jmax (maximumBlockSize, 8192), false, true, false);
    limiterGain = 1.0f;
}

void MasterBus::clearSendState() noexcept
{
    reverb.reset();
    for (size_t c = 0; c < 2; ++c)
    {
        sendHighPass[c].reset();
        sendLowPass[c].reset();
    }
    sendBusAsleep = true;
}

void MasterBus::stop() noexcept
{
    clearSendState();
}

void MasterBus::beginBlock (int n)
{
    if (sendBuffer.getNumSamples() < n)
        sendBuffer.setSize (2, n, false, true, true); // only when the host exceeds its prepared block size
    sending = false;
    blockLength = n;
}

void MasterBus::send (const float* left, const float* right, int offset, int count, float gain) noexcept
{
    if (! sending)
        sendBuffer.clear (0, blockLength);
    sending = true;
    sendBuffer.addFrom (0, offset, left, count, gain);
    sendBuffer.addFrom (1, offset, right, count, gain);
}

TG_VECTOR_CLONES bool MasterBus::finish (float* outL, float* outR, int n, bool bassMono, bool dcOn) noexcept
{
    // Send bus: band-limited, then the reverb, returned at 0.9. Asleep it adds nothing.
    if (sending || ! sendBusAsleep)
    {
        if (! sending)
            sendBuffer.clear (0, n);
        sendBusAsleep = false;

        auto* sendL = sendBuffer.getWritePointer (0);
        auto* sendR = sendBuffer.getWritePointer (1);
        {
            // The band-pass's two sections over the block one after the other, each in its
            // four-step form, left and right side by side.
            tgdsp::BiquadPair high (sendHighPass[0], sendHighPass[1]), low (sendLowPass[0], sendLowPass[1]);
            high.run (sendL, sendR, n);
            low.run (sendL, sendR, n);
            high.storeTo (sendHighPass[0], sendHighPass[1]);
            low.storeTo (sendLowPass[0], sendLowPass[1]);
        }
        reverb.process (sendL, sendR, n);

        // Any sample at or above the floor, in a loop that vectorises. Not-a-number counts as
        // quiet, so that a bus that somehow caught one falls asleep and is cleared.
        int loud = 0;
        for (int k = 0; k < n; ++k)
        {
            outL[k] += 0.9f * sendL[k];
            loud |= (std::abs (sendL[k]) >= kSendBusFloor || std::abs (sendR[k]) >= kSendBusFloor) ? 1 : 0;
        }
        if (outR != nullptr)
            for (int k = 0; k < n; ++k)
                outR[k] += 0.9f * sendR[k];
        if (sending || loud != 0)
        {
            sendBusQuietSamples = 0;
        }
        else if ((sendBusQuietSamples += n) >= (int) (kSendBusQuietTime * sampleRate))
        {
            // Only the idle noise is left: clear it, so that a wake starts from silence.
            clearSendState();
            sendBusQuietSamples = 0;
        }
    }

    // Bass mono, DC filter and the safety limiter (60 ms release).
    bassMono = bassMono && outR != nullptr;
    const float release = 1.0f - std::exp (-1.0f / (0.06f * (float) sampleRate));
    float smallestGain = 1.0f;
    if (outR == nullptr)
        smallestGain = dcOn ? masterChain<false, false, true> (outL, outR, n, bassMonoLowPass, dcFilter, limiterGain, release)
                            : masterChain<false, false, false> (outL, outR, n, bassMonoLowPass, dcFilter, limiterGain, release);
    else if (bassMono)
        smallestGain = dcOn ? masterChain<true, true, true> (outL, outR, n, bassMonoLowPass, dcFilter, limiterGain, release)
                            : masterChain<true, true, false> (outL, outR, n, bassMonoLowPass, dcFilter, limiterGain, release);
    else
        smallestGain = dcOn ? masterChain<true, false, true> (outL, outR, n, bassMonoLowPass, dcFilter, limiterGain, release)
                            : masterChain<true, false, false> (outL, outR, n, bassMonoLowPass, dcFilter, limiterGain, release);
    return smallestGain < 0.995f;
}
