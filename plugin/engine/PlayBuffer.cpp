// A lane's play buffer and everything derived from it: crop window, 150 Hz high-pass,
// mono sum, onsets and musical key. Message thread (lane taken offline first) or a worker on
// a lane nobody else sees; allocates, never for the audio thread.
#include "KeyDetect.h"
#include "KeyNames.h"
#include "LoopEngine.h"
#include "Tempo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tg
{
namespace
{
constexpr int beatsPerBar = 4;
constexpr double highPassHz = 150.0;
// The two sections of a fourth-order Butterworth high-pass.
constexpr double highPassQ[2] { 0.541196100, 1.306562965 };

void retirePitched (Lane& lane)
{
    for (auto& entry : lane.pitched)
        lane.retired.push_back (std::move (entry.second));
    lane.pitched.clear();
}

// Copies the crop window of source into play: len samples from start, wrapping round the
// loop's end at most once. play gets two channels; a one-channel source feeds both.
void copyWindow (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& play, int start, int len)
{
    const int n = source.getNumSamples();
    play.setSize (2, len, false, false, false);
    const int first = std::min (n - start, len);
    for (int c = 0; c < 2; ++c)
    {
        const int from = c < source.getNumChannels() ? c : 0;
        play.copyFrom (c, 0, source, from, start, first);
        if (len > first)
            play.copyFrom (c, first, source, from, 0, len - first);
    }
}

// One second-order section, computed exactly as the framework's IIR filter computes it (the
// same float operations in the same order, its state snapped to zero at the end of a run), so
// the output is the framework's bit for bit. In a loop's silent stretches the recursion
// settles into a cycle of a few subnormal states, each step a slow microcode assist; the step
// is a pure function of the state and the input, so once both repeat what they were `period`
// samples earlier the outputs repeat as well and are copied rather than computed.
struct HighPassSection
{
    explicit HighPassSection (double sampleRate, double q)
    {
        const auto k = juce::IIRCoefficients::makeHighPass (sampleRate, highPassHz, q);
        std::copy (k.coefficients, k.coefficients + 5, c);
    }

    void reset() noexcept { v1 = v2 = 0.0f; }

    void process (float* x, int n) noexcept
    {
        constexpr int ring = 8; // the longest cycle looked for, and the history kept
        std::uint32_t inputs[ring] {}, states1[ring] {}, states2[ring] {};
        auto bits = [] (float f) { std::uint32_t u; std::memcpy (&u, &f, sizeof u); return u; };
        auto value = [] (std::uint32_t u) { float f; std::memcpy (&f, &u, sizeof f); return f; };

        float lv1 = v1, lv2 = v2;
        int period = 0;   // > 0: the state after sample i equals the state `period` samples before
        int recorded = 0; // consecutive samples whose input and state the ring holds

        for (int i = 0; i < n; ++i)
        {
            const float in = x[i];

            if (period > 0 && bits (in) == inputs[(i - period) & (ring - 1)])
            {
                x[i] = x[i - period];
                lv1 = value (states1[(i - period) & (ring - 1)]);
                lv2 = value (states2[(i - period) & (ring - 1)]);
            }
            else
            {
                period = 0;
                const float out = c[0] * in + lv1;
                x[i] = out;
                lv1 = c[1] * in - c[3] * out + lv2;
                lv2 = c[2] * in - c[4] * out;

                // Cycles only form where the state has decayed to nothing audible; elsewhere
                // no history is kept.
                if (! (std::abs (lv1) < 1.0e-30f && std::abs (lv2) < 1.0e-30f))
                {
                    recorded = 0;
                    continue;
                }
            }

            const int slot = i & (ring - 1);
            inputs[slot] = bits (in);
            states1[slot] = bits (lv1);
            states2[slot] = bits (lv2);
            recorded = std::min (recorded + 1, ring);

            if (period == 0)
                for (int p = 1; p < recorded; ++p)
                    if (states1[(i - p) & (ring - 1)] == states1[slot] && states2[(i - p) & (ring - 1)] == states2[slot])
                    {
                        period = p;
                        break;
                    }
        }

        v1 = snapToZero (lv1);
        v2 = snapToZero (lv2);
    }

    static float snapToZero (float v) noexcept { return (v < -1.0e-8f || v > 1.0e-8f) ? v : 0.0f; }

    float c[5] {};
    float v1 = 0.0f, v2 = 0.0f;
};

// Two cookbook high-pass sections in series, primed with one pass over the loop so that
// its start is filtered as if its own end had just played (it is played round and round).
// The states the priming leaves go into start (four a channel); a start that already holds
// them (measured on the same audio) is used as it is, and the priming skipped.
void highPassLoop (juce::AudioBuffer<float>& play, double sampleRate, std::vector<float>& start)
{
    const int n = play.getNumSamples(), channels = play.getNumChannels();
    const bool known = (int) start.size() == 4 * channels;
    if (! known)
        start.assign ((size_t) (4 * channels), 0.0f);
    std::vector<float> scratch (known ? 0 : (size_t) n);
    HighPassSection sections[2] { HighPassSection (sampleRate, highPassQ[0]), HighPassSection (sampleRate, highPassQ[1]) };

    for (int c = 0; c < channels; ++c)
    {
        float* const states = start.data() + 4 * c;
        auto* x = play.getWritePointer (c);
        if (! known)
        {
            for (auto& s : sections)
                s.reset();
            std::copy (x, x + n, scratch.begin());
            for (auto& s : sections)
                s.process (scratch.data(), n);
            states[0] = sections[0].v1, states[1] = sections[0].v2;
            states[2] = sections[1].v1, states[3] = sections[1].v2;
        }
        sections[0].v1 = states[0], sections[0].v2 = states[1];
        sections[1].v1 = states[2], sections[1].v2 = states[3];
        for (auto& s : sections)
            s.process (x, n);
    }
}

} // namespace

void Lane::rebuildPlayBuffer (int laneIndex)
{
    const int n = source.getNumChannels() > 0 ? source.getNumSamples() : 0;
    const double sr = sampleRate;

    cutShift = cropLen > 0 ? beatShift : 0;

    if (n < 1)
    {
        play.setSize (2, 0);
        mono.setSize (1, 0);
        playBars = 1;
        onsets.clear();
        highPassStart.clear();
        retirePitched (*this);
        return;
    }

    if (cropLen <= 0)
    {
        play.makeCopyOf (source);
        playBars = bars;
    }
    else
    {
        const double spb = 60.0 / bpm * sr * beatsPerBar; // samples per bar
        const int beats = beatsPerBar * std::max (bars, 1);
        const int rot = ((beatShift % beats) + beats) % beats;

        double startPos = std::fmod (cropStart * spb + 0.25 * spb * rot, (double) n);
        startPos = std::min (startPos, (double) (n - 1));
        int start = std::isfinite (startPos) ? (int) startPos : 0;
        if (start < 1)
            start = 0;

        const double lenPos = std::max (std::min (cropLen * spb, (double) n), 1.0);
        const int len = std::isfinite (lenPos) ? (int) lenPos : n;

        copyWindow (source, play, start, len);
        playBars = cropLen;
    }

    // A whole loop's high-pass starts where its analysis measured it; a crop window primes on
    // itself.
    const bool whole = cropLen <= 0;
    if (whole && analysis != nullptr)
        highPassStart = analysis->highPassStart;
    else
        highPassStart.clear();
    if (highPassesLane (laneIndex) && sr > 0.0 && play.getNumSamples() > 0 && play.getNumChannels() > 0)
        highPassLoop (play, sr, highPassStart);
    if (! whole || ! highPassesLane (laneIndex))
        highPassStart.clear();

    tonal = isTonalLane (laneIndex);
    makeMonoSum (play, mono);

    // A whole loop's onsets and key were measured once for every lane that plays it so.
    DetectedKey detected;
    if (cropLen <= 0 && analysis != nullptr)
    {
        onsets = analysis->onsets;
        detected = { analysis->keyRoot, analysis->keyMinor, analysis->keyConfidence };
    }
    else
    {
        onsets = detectOnsets (mono.getReadPointer (0), mono.getNumSamples(), sr);
        detected = detectKey (mono.getReadPointer (0), mono.getNumSamples(), sr);
    }
    keyRoot = detected.root;
    keyMinor = detected.minor;
    keyConfidence = detected.confidence;
    keyNamed = false;

    int namedRoot = -1;
    bool namedMinor = true;
    if (keyFromName (loopName, namedRoot, namedMinor))
    {
        keyRoot = namedRoot;
        keyMinor = namedMinor;
        keyConfidence = 1.0f;
        keyNamed = true;
    }

    retirePitched (*this);
}
} // namespace tg
