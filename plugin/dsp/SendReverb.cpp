#include "SendReverb.h"
#include "VectorClones.h"
#include "VoiceStages.h"

#include <algorithm>
#include <cstring>

namespace tgdsp
{
namespace
{
// JUCE's Reverb at the groove's parameters, with its smoothed values at their targets: the
// same float expressions as Reverb::setParameters and updateDamping.
struct Settings
{
    float damp, feedback, inputGain, wet1, wet2, dry;

    Settings() noexcept
    {
        const auto p = tgvoice::grooveReverbParameters();
        damp = p.damping * 0.4f;
        feedback = p.roomSize * 0.28f + 0.7f;
        inputGain = 0.015f;
        const float wet = p.wetLevel * 3.0f;
        wet1 = 0.5f * wet * (1.0f + p.width);
        wet2 = 0.5f * wet * (1.0f - p.width);
        dry = p.dryLevel * 2.0f;
    }
};

const Settings& settings() noexcept
{
    static const Settings s;
    return s;
}

// The stretch the reverb works on at a time: its inputs, and each channel's wet signal.
constexpr int kStretch = 256;
} // namespace

void SendReverb::prepare (double sampleRate)
{
    static const short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44.1 kHz
    static const short allPassTunings[] = { 556, 441, 341, 225 };
    constexpr int stereoSpread = 23;
    const int intSampleRate = (int) sampleRate;

    for (int c = 0; c < 2; ++c)
    {
        auto& ch = channels[(size_t) c];
        for (int i = 0; i < numCombs; ++i)
            ch.combs[(size_t) i].buffer.assign ((size_t) juce::jmax (1, (intSampleRate * (combTunings[i] + c * stereoSpread)) / 44100), 0.0f);
        for (int i = 0; i < numAllPasses; ++i)
            ch.allPasses[(size_t) i].buffer.assign ((size_t) juce::jmax (1, (intSampleRate * (allPassTunings[i] + c * stereoSpread)) / 44100), 0.0f);
    }
    settings();
    reset();
}

void SendReverb::reset() noexcept
{
    for (auto& ch : channels)
    {
        for (auto& d : ch.combs)
        {
            std::fill (d.buffer.begin(), d.buffer.end(), 0.0f);
            d.index = 0;
        }
        for (auto& d : ch.allPasses)
        {
            std::fill (d.buffer.begin(), d.buffer.end(), 0.0f);
            d.index = 0;
        }
        ch.damped.fill (0.0f);
    }
}

TG_VECTOR_CLONES void SendReverb::runCombs (const float* input, float* wetL, float* wetR, int count) noexcept
{
    // CombFilter::process of every comb, summed in JUCE's order, over runs in which no comb's
    // index wraps. A channel's eight combs sit side by side in one vector, each slot a comb's
    // own float arithmetic in its order (so its bits); the two channels' vectors step together,
    // so their damping recurrences overlap.
    using Oct = float __attribute__ ((vector_size (32)));
    static_assert (numCombs == 8);
    const float damp = settings().damp, undamped = 1.0f - damp, feedback = settings().feedback;
    float* const outputs[2] { wetL, wetR };
    for (int done = 0; done < count;)
    {
        int run = count - done;
        for (const auto& ch : channels)
            for (const auto& d : ch.combs)
                run = std::min (run, d.room());

        float* lines[2][numCombs];
        Oct last[2];
        for (size_t c = 0; c < 2; ++c)
        {
            for (size_t j = 0; j < numCombs; ++j)
                lines[c][j] = channels[c].combs[j].buffer.data() + channels[c].combs[j].index;
            std::memcpy (&last[c], channels[c].damped.data(), sizeof (Oct));
        }
        for (int k = 0; k < run; ++k)
        {
            const float in = input[done + k];
            for (size_t c = 0; c < 2; ++c)
            {
                Oct out;
                for (size_t j = 0; j < numCombs; ++j)
                    out[j] = lines[c][j][k];
                Oct l = (out * undamped) + (last[c] * damp);
                l += 0.1f; // JUCE_UNDENORMALISE
                l -= 0.1f;
                last[c] = l;
                Oct temp = in + (l * feedback);
                temp += 0.1f;
                temp -= 0.1f;
                float sum = 0.0f;
                for (size_t j = 0; j < numCombs; ++j)
                {
                    lines[c][j][k] = temp[j];
                    sum += out[j];
                }
                outputs[c][done + k] = sum;
            }
        }
        for (size_t c = 0; c < 2; ++c)
        {
            std::memcpy (channels[c].damped.data(), &last[c], sizeof (Oct));
            for (auto& d : channels[c].combs)
                d.advance (run);
        }
        done += run;
    }
}

void SendReverb::runAllPasses (Channel& ch, float* io, int count) noexcept
{
    // AllPassFilter::process, one filter after another over the stretch: each filter's output
    // depends only on its own input, so the order per sample is kept.
    for (auto& d : ch.allPasses)
    {
        for (int done = 0; done < count;)
        {
            const int run = std::min (count - done, d.room());
            float* const line = d.buffer.data() + d.index;
            float* const x = io + done;
            for (int k = 0; k < run; ++k)
            {
                const float buffered = line[k];
                float temp = x[k] + (buffered * 0.5f);
                JUCE_UNDENORMALISE (temp);
                line[k] = temp;
                x[k] = buffered - x[k];
            }
            d.advance (run);
            done += run;
        }
    }
}

TG_VECTOR_CLONES void SendReverb::process (float* left, float* right, int numSamples) noexcept
{
    const auto& s = settings();
    float input[kStretch], wetL[kStretch], wetR[kStretch];
    for (int start = 0; start < numSamples; start += kStretch)
    {
        const int count = std::min (kStretch, numSamples - start);
        float* const l = left + start;
        float* const r = right + start;
        for (int k = 0; k < count; ++k)
            input[k] = (l[k] + r[k]) * s.inputGain;

        runCombs (input, wetL, wetR, count);
        runAllPasses (channels[0], wetL, count);
        runAllPasses (channels[1], wetR, count);

        for (int k = 0; k < count; ++k)
        {
            const float dryL = l[k], dryR = r[k];
            l[k] = wetL[k] * s.wet1 + wetR[k] * s.wet2 + dryL * s.dry;
            r[k] = wetR[k] * s.wet1 + wetL[k] * s.wet2 + dryR * s.dry;
        }
    }
}
} // namespace tgdsp
