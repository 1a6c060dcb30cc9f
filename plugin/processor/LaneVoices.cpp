#include "LaneVoices.h"
#include "dsp/OnePole.h"
#include "dsp/VectorClones.h"

#include <algorithm>
#include <limits>

using namespace tgparams;

namespace
{
// A lane voice renders in chunks of this many samples, one stage at a time (see effectRack).
constexpr int kVoiceChunk = 256;

// The voice's trackers, copied out of its VoiceState for the length of a block.
struct VoiceTrackers
{
    double punchEnv;
    int nextOnset;
    double lastSrcPos;
    double gateTime;
    double gateGain;

    explicit VoiceTrackers (const tgvoice::VoiceState& v) noexcept
        : punchEnv (v.punchEnv), nextOnset (v.nextOnset), lastSrcPos (v.lastSrcPos),
          gateTime (v.gateTime), gateGain (v.gateGain) {}

    void storeTo (tgvoice::VoiceState& v) const noexcept
    {
        v.punchEnv = punchEnv;
        v.nextOnset = nextOnset;
        v.lastSrcPos = lastSrcPos;
        v.gateTime = gateTime;
        v.gateGain = gateGain;
    }
};

// onsetPunchGate over a chunk, with the dials' switches fixed, at a resting audibility level.
// Only a sample that crosses an onset or jumps back (a loop's wrap, a seek) needs the onset
// step; between them the trackers move in closed forms that do not wait sample for sample:
// the punch envelope's distance from 1 shrinks by a fixed factor, four samples to each step;
// the gate's clock is its start plus whole steps; the gate's smoothing is a one-pole in its
// four-step form. They round a little differently from the onset step's recurrences (a few
// ulps of gains near 1), far below the render's bound.
template <bool punch, bool gateOn>
TG_VECTOR_CLONES void envelopePass (VoiceTrackers& v, const double* src, double* l, double* r, int count,
                                    double rate, const int* onsets, int onsetCount, const tgvoice::LaneDials& d,
                                    const tgvoice::LengthGate& gate, double punchDecay, double timeStep,
                                    double level) noexcept
{
    const bool tracking = onsets != nullptr && onsetCount > 0;
    double gains[kVoiceChunk], targets[kVoiceChunk];
    const double q = 1.0 - punchDecay, q2 = q * q, q3 = q2 * q, q4 = q2 * q2;
    const tgdsp::OnePole smoothing (1.0 - gate.coef, gate.coef);

    // Samples a to b, none of which crosses an onset or jumps back: the onset step would only
    // move lastSrcPos along.
    auto quiet = [&] (int a, int b) {
        const int n = b - a;
        double* const g = gains + a;
        if constexpr (punch)
        {
            double below = v.punchEnv - 1.0; // env - 1, times q each sample
            int k = 0;
            for (; k + 4 <= n; k += 4)
            {
                g[k] = 1.0 + q * below;
                g[k + 1] = 1.0 + q2 * below;
                g[k + 2] = 1.0 + q3 * below;
                below *= q4;
                g[k + 3] = 1.0 + below;
            }
            for (; k < n; ++k)
            {
                below *= q;
                g[k] = 1.0 + below;
            }
            v.punchEnv = 1.0 + below;
        }
        if constexpr (gateOn)
        {
            if (v.gateTime >= 0.0)
            {
                const double t0 = v.gateTime, hold = gate.hold, fade = gate.fade;
                for (int k = 0; k < n; ++k)
                {
                    // juce::jlimit (0.0, 1.0, fading), spelt out so that the loop vectorises.
                    const double held = t0 + (k + 1) * timeStep;
                    const double fading = 1.0 - (held - hold) / fade;
                    const double limited = fading < 0.0 ? 0.0 : (1.0 < fading ? 1.0 : fading);
                    targets[k] = held <= hold ? 1.0 : limited;
                }
                v.gateTime = t0 + n * timeStep;
            }
            else
            {
                std::fill (targets, targets + n, 1.0);
            }
            if constexpr (punch)
            {
                double smoothed[kVoiceChunk];
                smoothing.run (targets, smoothed, n, v.gateGain);
                for (int k = 0; k < n; ++k)
                    g[k] *= smoothed[k];
            }
            else
            {
                smoothing.run (targets, g, n, v.gateGain);
            }
        }
        else
        {
            v.gateGain = 1.0;
        }
        for (int k = 0; k < n; ++k)
            g[k] *= level;
        if (tracking)
            v.lastSrcPos = src[b - 1];
    };

    // Positions that rise through the whole chunk (no wrap, no jump in it): the quiet stretches
    // end where the next onset is crossed, found by bisection.
    int falls = 0; // summed over the chunk, so that the loop vectorises
    for (int i = 1; i < count; ++i)
        falls |= src[i] >= src[i - 1] ? 0 : 1;
    const bool rising = falls == 0;

    for (int i = 0; i < count;)
    {
        int end = count;
        if (tracking)
        {
            const double nextOnset = v.nextOnset < onsetCount ? (double) onsets[v.nextOnset]
                                                               : std::numeric_limits<double>::infinity();
            double last = v.lastSrcPos;
            end = i;
            if (rising && src[i] >= last)
                end = (int) (std::lower_bound (src + i, src + count, nextOnset) - src);
            else
                while (end < count && src[end] >= last && src[end] < nextOnset)
                    last = src[end++];
        }
        if (end > i)
        {
            quiet (i, end);
            i = end;
        }
        else
        {
            gains[i] = tgvoice::onsetPunchGateWith<punch, gateOn> (v, src[i], rate, onsets, onsetCount, d, gate,
                                                                   punchDecay, timeStep)
                       * level;
            ++i;
        }
    }
    for (int i = 0; i < count; ++i)
    {
        l[i] *= gains[i];
        r[i] *= gains[i];
    }
}

} // namespace

void LaneVoices::prepare (double rate, int maximumBlockSize, LaneHandOff& lanes)
{
    sampleRate = rate;
    scratch.setSize (2, juce::jmax (maximumBlockSize, 8192), false, true, false);
    for (int lane = 0; lane < numLanes; ++lane)
    {
        raw[(size_t) lane].prepare (sampleRate);
        sparkle[(size_t) lane].reset();
        auto& v = lanes.view (lane).voice;
        v.filterL.reset();
        v.filterR.reset();
        v.lastFilter = -1.0f;
    }
}

void LaneVoices::beginBlock (int n)
{
    if (scratch.getNumSamples() < n)
        scratch.setSize (2, n, false, true, true); // only when the host exceeds its prepared block size
}

TG_VECTOR_CLONES LaneVoices::Rendered LaneVoices::render (int lane, LanePlayView& view, const Block& block,
                                                           const tgparams::ParamCache& cache, MixBus mix) noexcept
{
    const int n = block.numSamples;
    const double tempo = block.tempo, samplesPerBar = block.samplesPerBar, phraseLen = block.phraseLen;
    const double playPos = block.playPos;
    auto& v = view.voice;
    const auto index = (size_t) lane;

    const float target = laneHeard (cache, lane, block.anySolo) ? 1.0f : 0.0f;

    // A muted lane that has faded out costs nothing and does not advance.
    if (target == 0.0f && view.gain < 0.0005f)
        return Rendered::silent;

    // Without a colour stage the finished chunks go onto the bus as they come.
    const bool rawRuns = tgdsp::rawShouldRun (raw[index], block.rawMix);
    const bool sparkleRuns = tgdsp::sparkleShouldRun (sparkle[index], block.sparkleMix);
    const bool mixHere = mix.left != nullptr && ! rawRuns && ! sparkleRuns;

    const float vol = laneVolume (cache, lane);
    const auto dials = tgvoice::LaneDials::fromRaw (tgparams::laneDialValues (cache, lane));
    if (dials.filterOn && std::abs (dials.filterValue - v.lastFilter) > 0.0005f)
    {
        tgvoice::setFilterDial (v.filterL, v.filterR, dials.filterValue, sampleRate, 0.45 * sampleRate);
        v.lastFilter = dials.filterValue;
    }

    const double rate = (tempo / view.loopBpm) * (view.loopSampleRate / sampleRate);
    const double loopLen = view.bars * samplesPerBar;
    const int beats = 4 * juce::jmax (view.bars, 1);
    const double shiftSamples = (double) (((view.beatShift % beats) + beats) % beats) * loopLen / beats;
    const double edgeLen = 0.002 * sampleRate;
    const float gainStep = 1.0f / (0.004f * (float) sampleRate);
    const double punchDecay = 1.0 - std::exp (-1.0 / (0.045 * sampleRate));
    const auto gate = tgvoice::LengthGate::forLane (lane, readFloat (cache.lenmode, fallback::lenmode),
                                                    readFloat (cache.lentrim, fallback::lentrim), sampleRate);
    const double timeStep = 1.0 / sampleRate;
    const float polarity = view.polarity;

    auto* outL = scratch.getWritePointer (0);
    auto* outR = scratch.getWritePointer (1);
    const float* srcL = view.left;
    const float* srcR = view.right;
    const int last = view.numSamples - 1;
    const double readEnd = (double) last + 8.0;

    tgvoice::LoopWrap wrap (loopLen);
    VoiceTrackers trackers (v);
    // Per sample of a chunk: the position in the loop and in the source, then
    // the read, which the stages below work on in place.
    double where[kVoiceChunk], src[kVoiceChunk], chunkL[kVoiceChunk], chunkR[kVoiceChunk];

    // The audibility ramp: once it has arrived, one level serves the whole block.
    float gain = view.gain;
    const bool gainAtRest = gain + juce::jlimit (-gainStep, gainStep, target - gain) == gain;
    const double restingLevel = (double) gain * vol * polarity;
    const bool envelopes = (dials.punchOn || gate.active) || ! gainAtRest;

    for (int start = 0; start < n; start += kVoiceChunk)
    {
        const int count = juce::jmin (kVoiceChunk, n - start);

        // Where each sample reads: the phrase position wrapped into the loop, shifted. A chunk
        // that stays inside the phrase and the loop it started in needs no check per sample.
        const double firstPos = playPos + start, lastPos = playPos + (start + count - 1);
        if (lastPos < phraseLen && wrap.holds (firstPos, lastPos))
        {
            for (int i = 0; i < count; ++i)
                where[i] = wrap.at (playPos + (start + i));
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                double pos = playPos + (start + i);
                while (pos >= phraseLen)
                    pos -= phraseLen;
                where[i] = wrap (pos);
            }
        }
        for (int i = 0; i < count; ++i)
        {
            double t = where[i];
            if (shiftSamples > 0.0)
                t = t - shiftSamples < 0.0 ? t - shiftSamples + loopLen : t - shiftSamples;
            where[i] = t;
            src[i] = t * rate;
        }

        // The read, faded at the loop's edges; resting at its level when no envelope moves.
        // Up to 8 samples past the end hold the last sample, hiding rounding at the seam.
        // Positions that rise through the chunk (no wrap in it) and stay clear of the edges
        // and of the source's last sample read without the clamps and the fade.
        const double level = envelopes ? 1.0 : restingLevel;
        const double firstT = where[0], lastT = where[count - 1];
        if (firstT <= lastT && firstT >= edgeLen && loopLen - lastT >= edgeLen && src[0] >= 0.0
            && src[count - 1] < (double) last)
        {
            for (int i = 0; i < count; ++i)
            {
                const double at = src[i];
                const int i0 = (int) at;
                const double f = at - i0;
                const double left = srcL[i0] + (srcL[i0 + 1] - srcL[i0]) * f;
                const double right = srcR[i0] + (srcR[i0 + 1] - srcR[i0]) * f;
                chunkL[i] = left * level;
                chunkR[i] = right * level;
            }
        }
        else for (int i = 0; i < count; ++i)
        {
            const double t = where[i], at = src[i];
            const bool inside = at >= 0.0 && at < readEnd;
            const int whole = inside ? (int) at : 0;
            const int i0 = whole < last ? whole : last;
            const int i1 = i0 + 1 < last ? i0 + 1 : last;
            const double f = juce::jlimit (0.0, 1.0, at - i0);
            const double left = srcL[i0] + (srcL[i1] - srcL[i0]) * f;
            const double right = srcR[i0] + (srcR[i1] - srcR[i0]) * f;
            const double g = tgvoice::edgeFade (t, loopLen, edgeLen) * level;
            chunkL[i] = inside ? left * g : 0.0;
            chunkR[i] = inside ? right * g : 0.0;
        }

        // Onset punch, length gate and the moving audibility ramp, sample by sample.
        if (! envelopes)
        {
            trackers.gateGain = 1.0; // as onsetPunchGate leaves it with the gate off
        }
        else if (gainAtRest)
        {
            auto pass = dials.punchOn ? (gate.active ? envelopePass<true, true> : envelopePass<true, false>)
                                      : envelopePass<false, true>; // one of the two is on
            pass (trackers, src, chunkL, chunkR, count, rate, view.onsets, view.onsetCount, dials, gate, punchDecay,
                  timeStep, restingLevel);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                double g = tgvoice::onsetPunchGate (trackers, src[i], rate, view.onsets, view.onsetCount, dials, gate,
                                                    punchDecay, timeStep);
                gain += juce::jlimit (-gainStep, gainStep, target - gain);
                g *= (double) gain * vol * polarity;
                chunkL[i] *= g;
                chunkR[i] *= g;
            }
        }

        tgvoice::effectRack (v, dials, chunkL, chunkR, count);
        for (int i = 0; i < count; ++i)
        {
            outL[start + i] = (float) chunkL[i];
            outR[start + i] = (float) chunkR[i];
        }
        if (mixHere)
        {
            // The bus's own sums, in the order adding the finished lane would make them.
            float* const toL = mix.left + start;
            if (mix.right != nullptr)
            {
                float* const toR = mix.right + start;
                for (int i = 0; i < count; ++i)
                    toL[i] += outL[start + i];
                for (int i = 0; i < count; ++i)
                    toR[i] += outR[start + i];
            }
            else
            {
                for (int i = 0; i < count; ++i)
                    toL[i] += outL[start + i] * 0.5f;
                for (int i = 0; i < count; ++i)
                    toL[i] += outR[start + i] * 0.5f;
            }
        }
    }

    trackers.storeTo (v);
    view.gain = gain;

    if (rawRuns)
        raw[index].process (outL, outR, n, sampleRate, block.rawMix);
    if (sparkleRuns)
        tgdsp::processSparkle (sparkle[index], outL, outR, n, sampleRate, block.sparkleMix);
    return mixHere ? Rendered::mixed : Rendered::inScratch;
}
