// The live render against a plain per-sample model of the same signal path. The model derives
// every lane position with fmod each sample, runs the wow and flutter oscillators through
// std::sin, every saturator through std::tanh and Crush through std::round, every filter one
// sample at a time in the order of its difference equation, and JUCE's reverb in every block.
// The live render takes shortcuts (positions without fmod, rotating oscillators, its own tanh
// and rounding, a coarse tanh where nothing quantises afterwards, Drive's tanh in float,
// block-wise stages, filters four samples to a step, closed forms for the punch and gate
// envelopes between onsets, JUCE's reverb arithmetic on its own schedule, a send bus that
// sleeps while nothing is sent); they must not be audible. The bound: every output sample stays within 1e-5
// (-100 dBFS) of the model over seconds of changing parameters and transport, at the defaults
// and at the benchmark's full load alike.
//
// The colour stages are also checked on their own against the same model, in single calls of
// the length an offline lane render makes, and the arithmetic shortcuts against the library.
#include "support/ProcessorRig.h"
#include "support/ProcessorProbe.h"
#include "engine/SignalHelpers.h"
#include "dsp/BlockMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

using namespace tgparams;

namespace
{
// The default session rate; a session can give its own rate, as the 44.1 kHz session does.
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;
// The colour stages and their model share one code path per sample, so they are held to ten times
// tighter than the whole render.
constexpr double kStageTolerance = 1e-6;
constexpr double kRenderBound = 1e-5; // -100 dBFS: the most any output sample may move

//==============================================================================================
// The model's stages.

struct PlainRaw
{
    // Circular delay lines of N samples per channel, sized on the first call from the sample rate
    // and kept for the object's life.
    std::vector<float> lineL, lineR;
    int N = 0, writeIndex = 0;
    // The wow and flutter phases are in cycles, kept in [0, 1); low and top are one-pole filter
    // states per channel, carried across calls.
    double wowPhase = 0.0, flutterPhase = 0.0, lowL = 0.0, lowR = 0.0, topL = 0.0, topR = 0.0;
    // mixFade fades the whole stage in and out, while amount glides toward the requested mix and
    // scales the modulation depth and the saturation blend.
    float mixFade = 0.0f, amount = 0.0f;

    // Works in place on either channel, and a null channel is skipped. All state persists between
    // calls, so any split of a signal into blocks gives the same output, which the colour-stage
    // test relies on.
    void process (float* left, float* right, int numSamples, double sr, float mix)
    {
        if (N == 0)
        {
            // At 48 kHz this gives 1440 samples, and at 44.1 kHz 1323; the floor of 16 applies
            // only to rates below about 533 Hz.
            N = std::max (16, (int) (0.03 * sr));
            lineL.assign ((size_t) N, 0.0f);
            lineR.assign ((size_t) N, 0.0f);
        }
        // Fully off: nothing advances, so the oscillator phases and the delay lines freeze until
        // the stage is switched on again.
        if (mix <= tgdsp::kColourOffMix && mixFade <= tgdsp::kColourOffMix)
            return;

        const float target = mix > tgdsp::kColourOffMix ? 1.0f : 0.0f;
        // Fading in takes 40 ms and fading out 10 ms; at 48 kHz the step is 1/1920 per sample
        // going in and 1/480 going out.
        const float step = 1.0f / ((target > mixFade ? 0.04f : 0.01f) * (float) sr);
        // aLow and aTop are one-pole feedback coefficients for 200 Hz and 8500 Hz; aLow splits off
        // the lows and aTop smooths the shaped signal.
        const double aLow = std::exp (-kTwoPi * 200.0 / sr);
        const double aTop = std::exp (-kTwoPi * 8500.0 / sr);
        // Scales the saturator so that tanh (2.6 * x) * norm is exactly 1 at x = 1.
        const double norm = 1.0 / std::tanh (2.6);

        for (int j = 0; j < numSamples; ++j)
        {
            // The phases advance before they are read, so the first sample already uses 0.55 / sr.
            // One subtraction is enough because each step is far below a cycle.
            wowPhase += 0.55 / sr;
            if (wowPhase >= 1.0)
                wowPhase -= 1.0;
            flutterPhase += 6.3 / sr;
            if (flutterPhase >= 1.0)
                flutterPhase -= 1.0;
            const double wow = std::sin (kTwoPi * wowPhase);
            const double flutter = std::sin (kTwoPi * flutterPhase);

            // Follows mix itself, not target, so a mix changed between blocks glides at the same
            // rate as the fade.
            amount += std::clamp (mix - amount, -step, step);
            const double amt = amount;
            const double fade = mixFade;
            // Base delay 6 ms, wow depth 3.1 ms, flutter depth 0.5 ms. At 48 kHz with amt = 1 the
            // delay stays between 288 - 148.8 - 24 = 115.2 and 460.8 samples, well inside N, and
            // always above zero.
            const double delay = 0.006 * sr + 0.0031 * sr * amt * wow + 0.0005 * sr * amt * flutter;
            // p lies behind the write position and is wrapped into [0, N); i1 wraps past the end
            // of the line, so the interpolation reads across the seam.
            double p = (double) writeIndex - delay;
            while (p < 0.0)
                p += N;
            const int whole = (int) p;
            const double frac = p - whole;
            const int i0 = whole % N, i1 = (whole + 1) % N;

            // The input is written before the read, but the delay is always at least 0.0024 * sr,
            // so the read never lands on the sample just written.
            auto channel = [&] (float* io, std::vector<float>& line, double& low, double& top) {
                const float v = io[j];
                line[(size_t) writeIndex] = v;
                const double s = (double) line[(size_t) i0] + ((double) line[(size_t) i1] - (double) line[(size_t) i0]) * frac;
                // Only the band above about 200 Hz is saturated. amt blends the clean highs into
                // the saturated highs, and the lows are added back untouched.
                low += (1.0 - aLow) * (s - low);
                const double high = s - low;
                const double sat = std::tanh (2.6 * high) * norm;
                const double shaped = (1.0 - amt) * high + 0.55 * amt * sat + low;
                top = top * aTop + shaped * (1.0 - aTop);
                // Subtracting 0.22 * amt of what lies above the 8.5 kHz smoother dulls the top.
                // The result is crossfaded with the dry input by the fade value from before this
                // sample.
                io[j] = (float) ((double) v * (1.0 - fade) + (shaped - 0.22 * amt * (shaped - top)) * fade);
            };
            if (left != nullptr)
                channel (left, lineL, lowL, topL);
            if (right != nullptr)
                channel (right, lineR, lowR, topR);

            // The fade moves after the sample is written, so it lags the output by one sample, as
            // the order of the difference equation requires.
            mixFade += std::clamp (target - mixFade, -step, step);
            writeIndex = (writeIndex + 1) % N;
        }
    }
};

// A per-sample model of Sparkle: an air band above about 9 kHz added linearly, and a saturated
// presence band above about 3.5 kHz, both scaled by a gain that ramps over 10 ms.
struct PlainSparkle
{
    double airL = 0.0, airR = 0.0, presL = 0.0, presR = 0.0;
    float mix = 0.0f;

    void process (float* left, float* right, int numSamples, double sr, float targetMix)
    {
        // These coefficients use the 1 - exp form, so they multiply the input difference directly;
        // at 44.1 kHz the ramp step is 1/441.
        const double cAir = 1.0 - std::exp (-kTwoPi * 9000.0 / sr);
        const double cPres = 1.0 - std::exp (-kTwoPi * 3500.0 / sr);
        const float step = (float) (1.0 / (0.01 * sr));
        // Each channel starts its ramp from the same stored mix, so left and right see identical
        // gain ramps. Only the value one channel reaches is stored back.
        auto channel = [&] (float* x, double& air, double& pres) {
            float g = mix;
            for (int j = 0; j < numSamples; ++j)
            {
                g += std::clamp (targetMix - g, -step, step);
                const double in = x[j];
                air += cAir * (in - air);
                pres += cPres * (in - pres);
                // in - air and in - pres are the high-passed bands. Only the presence band goes
                // through tanh, at a drive of 2.5.
                x[j] = (float) (in + (0.4 * (in - air) + 0.3 * std::tanh (2.5 * (in - pres))) * g);
            }
            return g;
        };
        float reached = mix;
        // With both channels null, reached stays at mix and the stored gain does not move.
        if (left != nullptr)
            reached = channel (left, airL, presL);
        if (right != nullptr)
            reached = channel (right, airR, presR);
        mix = reached;
    }
};

// One sample through a lane's rack in model order: the De-Res notches, Drive, Crush, the filter,
// then the pan gains. l and r are changed in place.
void plainRack (tgvoice::VoiceState& v, const tgvoice::LaneDials& d, double& l, double& r)
{
    for (int i = 0; i < v.notchCount; ++i)
    {
        l = v.notchL[(size_t) i].process (l);
        r = v.notchR[(size_t) i].process (r);
    }
    if (d.driveOn)
    {
        const float scale = d.driveNorm * d.driveMakeup;
        // Drive saturates in double here, and the result is scaled by its normalisation times its
        // makeup.
        l = std::tanh ((double) d.driveK * l) * scale;
        r = std::tanh ((double) d.driveK * r) * scale;
    }
    if (d.crushOn)
    {
        // Crush snaps to a grid of 1 / crushSteps, with halves rounded away from zero by
        // std::round; with 4 steps, 0.375 becomes 2 / 4 = 0.5.
        l = std::round (l * d.crushSteps) / d.crushSteps;
        r = std::round (r * d.crushSteps) / d.crushSteps;
    }
    if (d.filterOn)
    {
        l = v.filterL.process (l);
        r = v.filterR.process (r);
    }
    l *= d.panL;
    r *= d.panR;
}

//==============================================================================================
// The whole live signal path, one sample at a time, reading the same parameters and play head
// as the processor it shadows. Built from the processor's lane views just before its first
// block (prepared, lanes installed, not yet played); the views' buffers and timing are not
// expected to change afterwards.
class PlainRender
{
public:
    // The model shares the processor's parameter cache, so both sides read the same values in each
    // block. Its lane filters are reset so they start from the same state as a processor that has
    // not yet played.
    explicit PlainRender (const TapegrubProcessor& p)
        : processor (p), cache (p.paramCache()), views (tgtest::probe (p).views()), sr (p.getSampleRate())
    {
        // DC blockers at 18 Hz, a 150 Hz low-pass for the bass-mono side band, and a 180 Hz to 7
        // kHz band on the reverb send.
        for (auto& f : dc)
            f.setHighPass (18.0, sr);
        bassMono.setLowPass (150.0, sr);
        for (size_t c = 0; c < 2; ++c)
        {
            sendHighPass[c].setHighPass (180.0, sr);
            sendLowPass[c].setLowPass (7000.0, sr);
        }
        reverb.setParameters (tgvoice::grooveReverbParameters());
        reverb.setSampleRate (sr);
        reverb.reset();
        for (auto& view : views)
        {
            view.voice.filterL.reset();
            view.voice.filterR.reset();
            // -1 marks the filter as never set, so the first block with the filter on sets its
            // coefficients for any dial value more than 0.0005 away from -1.
            view.voice.lastFilter = -1.0f;
        }
    }

    // Fills the whole buffer on every call: silence while stopped, otherwise the lanes, the reverb
    // return, bass mono, DC blocking and the limiter, in that order.
    void process (juce::AudioBuffer<float>& buffer, const juce::AudioPlayHead& head)
    {
        juce::ScopedNoDenormals noDenormals;
        buffer.clear();
        const int n = buffer.getNumSamples(), outChannels = buffer.getNumChannels();

        // The pack's tempo is used when the host reports none.
        double tempo = tgtest::probe (processor).engine().packBpm;
        TransportClock::Host host;
        if (const auto pos = head.getPosition())
        {
            if (const auto bpm = pos->getBpm())
                tempo = *bpm;
            if (const auto ppq = pos->getPpqPosition(); ppq && *ppq >= 0.0)
                host.ppq = *ppq;
            if (const auto samples = pos->getTimeInSamples())
                host.samples = *samples;
            host.playing = pos->getIsPlaying();
        }
        // A tempo that is missing, zero, negative or not finite becomes 120, then is clamped to
        // 40..240, so 300 BPM plays as 240.
        if (! (tempo > 0.0) || ! std::isfinite (tempo))
            tempo = 120.0;
        tempo = juce::jlimit (40.0, 240.0, tempo);

        bool playing = false;
        const bool hostPlaying = host.playing;
        // A host that has just stopped keeps this block silent even if the play switch is on. The
        // flag is cleared, so from the next block the switch alone can start playback.
        if (wasHostPlaying && ! hostPlaying)
            wasHostPlaying = false;
        else
        {
            wasHostPlaying = hostPlaying;
            playing = hostPlaying || readSwitch (cache.play, false);
        }

        const int phraseBars = readBarsPerPhrase (cache.bars);
        // At 120 BPM and 48 kHz a bar is 0.5 * 48000 * 4 = 96000 samples.
        const double samplesPerBar = 60.0 / tempo * sr * 4.0;
        const double phraseLen = samplesPerBar * phraseBars;
        if (! playing)
        {
            // Stopping clears the reverb and the send filters, so no tail carries into a restart.
            // The DC, bass-mono and limiter states, the lane states and the colour stages are left
            // as they are.
            clock.stop();
            reverb.reset();
            for (size_t c = 0; c < 2; ++c)
            {
                sendHighPass[c].reset();
                sendLowPass[c].reset();
            }
            return;
        }
        // The transport follows the host through the processor's own clock (tested on its own).
        const double phraseBeats = 4.0 * phraseBars;
        // The clock returns a position in beats. The double fmod maps even negative beats into [0,
        // phraseBeats), so beat -1 in a 16-beat phrase becomes 15, which is 360000 samples at 120
        // BPM and 48 kHz.
        playPos = std::fmod (std::fmod (clock.blockStart (host, tempo, sr), phraseBeats) + phraseBeats, phraseBeats)
                  * (60.0 / tempo) * sr;
        // Advances after the read, so the next block starts n samples later.
        clock.advance (n, tempo, sr);

        // With a switch off its mix is zero, not skipped, so a running Raw or Sparkle stage can
        // still fade out.
        const float rawMix = readSwitch (cache.raw, false) ? readFloat (cache.rawmix, 0.4f) : 0.0f;
        const bool sparkleOn = readSwitch (cache.sparkle, false);
        const float sparkleMix = sparkleOn ? readFloat (cache.sparklemix, 0.4f) : 0.0f;
        // lane is reused for every lane without clearing, because renderLane writes every sample
        // of both of its channels.
        juce::AudioBuffer<float> send (2, n), lane (2, n);
        send.clear();

        bool anySolo = false;
        for (size_t l = 0; l < views.size(); ++l)
            anySolo = anySolo || readSwitch (cache.solo[l], false);

        for (size_t l = 0; l < views.size(); ++l)
        {
            // A lane with no audio, or one that is silenced and faded, adds nothing to the output
            // and nothing to the send.
            if (views[l].left == nullptr || ! renderLane (l, lane, tempo, samplesPerBar, phraseLen, anySolo, rawMix, sparkleMix))
                continue;
            if (outChannels > 1)
            {
                buffer.addFrom (0, 0, lane, 0, 0, n);
                buffer.addFrom (1, 0, lane, 1, 0, n);
            }
            else
            {
                // A mono bus gets each lane's left and right at half gain.
                buffer.addFrom (0, 0, lane, 0, 0, n, 0.5f);
                buffer.addFrom (0, 0, lane, 1, 0, n, 0.5f);
            }
            const float sendGain = 0.9f * readFloat (cache.fx[l][fxVerb], 0.0f);
            // The send is taken after the lane's fader and colour stages. Dials below about 0.011
            // (0.9 * 0.0111 = 0.01) send nothing.
            if (sendGain > 0.01f)
                for (int c = 0; c < 2; ++c)
                    send.addFrom (c, 0, lane, c, 0, n, sendGain);
        }

        playPos += n;
        while (playPos >= phraseLen)
            playPos -= phraseLen;

        auto* sendL = send.getWritePointer (0);
        auto* sendR = send.getWritePointer (1);
        for (int k = 0; k < n; ++k)
        {
            // The send is band-limited per channel before the reverb processes it in place; the
            // reverb's output is then mixed in at 0.9.
            sendL[k] = (float) sendLowPass[0].process (sendHighPass[0].process (sendL[k]));
            sendR[k] = (float) sendLowPass[1].process (sendHighPass[1].process (sendR[k]));
        }
        reverb.processStereo (sendL, sendR, n);

        auto* outL = buffer.getWritePointer (0);
        auto* outR = outChannels > 1 ? buffer.getWritePointer (1) : nullptr;
        for (int k = 0; k < n; ++k)
        {
            outL[k] += 0.9f * sendL[k];
            if (outR != nullptr)
                outR[k] += 0.9f * sendR[k];
        }
        // Bass mono, on by default and stereo only: side content below 150 Hz is removed. With L =
        // 1 and R = 0 made of lows only, the side's high part is near zero, so both outputs become
        // about 0.5.
        if (outR != nullptr && readSwitch (cache.mono, true))
            for (int k = 0; k < n; ++k)
            {
                const double mid = (outL[k] + outR[k]) * 0.5, side = (outL[k] - outR[k]) * 0.5;
                const double sideHigh = side - bassMono.process (side);
                outL[k] = (float) (mid + sideHigh);
                outR[k] = (float) (mid - sideHigh);
            }
        if (readSwitch (cache.dc, true))
            for (int k = 0; k < n; ++k)
            {
                outL[k] = (float) dc[0].process (outL[k]);
                if (outR != nullptr)
                    outR[k] = (float) dc[1].process (outR[k]);
            }

        // The release is a one-pole with a 60 ms time constant, about 3.47e-4 per sample at 48
        // kHz.
        const float release = 1.0f - std::exp (-1.0f / (0.06f * (float) sr));
        for (int k = 0; k < n; ++k)
        {
            const float peak = std::max (std::abs (outL[k]), outR != nullptr ? std::abs (outR[k]) : 0.0f);
            // Any gain that would put the peak over 0.983 is cut at once to the gain that lands it
            // there; a peak of 1.966 at gain 1 gives 0.5 in the same sample. Otherwise the gain
            // recovers toward 1 at the release rate.
            const float target = peak * limiterGain > 0.983f ? 0.983f / std::max (peak, 1e-9f) : 1.0f;
            if (target < limiterGain)
                limiterGain = target;
            else
                limiterGain += release * (std::min (target, 1.0f) - limiterGain);
            // The hard clip at 0.999 sits above the limiter's ceiling and acts only where the gain
            // cut is not enough.
            outL[k] = juce::jlimit (-0.999f, 0.999f, outL[k] * limiterGain);
            if (outR != nullptr)
                outR[k] = juce::jlimit (-0.999f, 0.999f, outR[k] * limiterGain);
        }
    }

private:
    // Renders lane l into out and returns true, or returns false without writing when the lane is
    // silenced and its fade has finished. The lane's gain, filters, punch state and colour stages
    // persist across blocks.
    bool renderLane (size_t l, juce::AudioBuffer<float>& out, double tempo, double samplesPerBar, double phraseLen,
                     bool anySolo, float rawMix, float sparkleMix)
    {
        auto& view = views[l];
        auto& v = view.voice;
        // Mute wins over solo. While any lane is soloed, lanes that are not soloed fade to zero.
        float target = 1.0f;
        if (readSwitch (cache.mute[l], false))
            target = 0.0f;
        else if (anySolo)
            target = readSwitch (cache.solo[l], false) ? 1.0f : 0.0f;
        // A finished fade skips the lane, so its gain stays below 0.0005 until the lane is heard
        // again.
        if (target == 0.0f && view.gain < 0.0005f)
            return false;

        const float vol = readFloat (cache.vol[l], kVolumeFallback);
        std::array<float, tgvoice::numDials> raw {};
        for (size_t fx = 0; fx < raw.size(); ++fx)
            raw[fx] = readFloat (cache.fx[l][fx], kFxDefaults[fx]);
        const auto dials = tgvoice::LaneDials::fromRaw (raw);
        // Coefficients are recomputed only when the dial moves more than 0.0005, and the filter
        // keeps its state through the change.
        if (dials.filterOn && std::abs (dials.filterValue - v.lastFilter) > 0.0005f)
        {
            tgvoice::setFilterDial (v.filterL, v.filterR, dials.filterValue, sr, 0.45 * sr);
            v.lastFilter = dials.filterValue;
        }

        // Source samples per output sample: a 120 BPM loop recorded at 44.1 kHz, played at 120 BPM
        // and 48 kHz, gives 1 * 44100 / 48000 = 0.91875.
        const double rate = (tempo / view.loopBpm) * (view.loopSampleRate / sr);
        const double loopLen = view.bars * samplesPerBar;
        const int beats = 4 * std::max (view.bars, 1);
        // The shift is wrapped into whole beats even when negative; on a 1-bar loop a shift of -5
        // gives ((-5 % 4) + 4) % 4 = 3 beats, or three quarters of the loop.
        const double shiftSamples = (double) (((view.beatShift % beats) + beats) % beats) * loopLen / beats;
        // The lane gain slews full scale in 4 ms, 1/192 per sample at 48 kHz; the punch envelope's
        // one-pole uses a 45 ms time constant.
        const float gainStep = 1.0f / (0.004f * (float) sr);
        const double punchDecay = 1.0 - std::exp (-1.0 / (0.045 * sr));
        const auto gate = tgvoice::LengthGate::forLane ((int) l, readFloat (cache.lenmode, 0.0f),
                                                        readFloat (cache.lentrim, 0.5f), sr);
        const int last = view.numSamples - 1;
        const int n = out.getNumSamples();
        auto* outL = out.getWritePointer (0);
        auto* outR = out.getWritePointer (1);

        for (int k = 0; k < n; ++k)
        {
            // Positions wrap into the phrase first and then into the loop, so a 1-bar loop repeats
            // within a longer phrase.
            double pos = playPos + k;
            while (pos >= phraseLen)
                pos -= phraseLen;
            double t = std::fmod (pos, loopLen);
            // The shift delays the loop, and t wraps back into [0, loopLen).
            if (shiftSamples > 0.0)
            {
                t -= shiftSamples;
                if (t < 0.0)
                    t += loopLen;
            }
            const double src = t * rate;
            double left = 0.0, right = 0.0;
            // Up to 8 samples past the end, i0 and i1 both clamp to last, so the final sample is
            // held. Further out, and at negative positions, the lane is silent.
            if (src >= 0.0 && src < (double) last + 8.0)
            {
                const int i0 = juce::jlimit (0, last, (int) src);
                const int i1 = std::min (i0 + 1, last);
                const double f = juce::jlimit (0.0, 1.0, src - i0);
                left = view.left[i0] + (view.left[i1] - view.left[i0]) * f;
                right = view.right[i0] + (view.right[i1] - view.right[i0]) * f;
            }
            // The edge fade is given a width of 2 ms, which is 96 samples at 48 kHz. The punch and
            // length-gate factor is read from the onsets at the source position.
            double g = tgvoice::edgeFade (t, loopLen, 0.002 * sr);
            g *= tgvoice::onsetPunchGate (v, src, rate, view.onsets, view.onsetCount, dials, gate, punchDecay, 1.0 / sr);
            // The gain moves once per sample, so a mute takes 192 samples at 48 kHz to reach zero.
            view.gain += juce::jlimit (-gainStep, gainStep, target - view.gain);
            g *= (double) view.gain * vol * view.polarity;
            left *= g;
            right *= g;
            plainRack (v, dials, left, right);
            outL[k] = (float) left;
            outR[k] = (float) right;
        }

        // Raw runs while it is requested or still fading out, so its delay lines stay
        // silent-frozen only once the fade is done.
        if (rawMix > tgdsp::kColourOffMix || rawFx[l].mixFade > 0.001f)
            rawFx[l].process (outL, outR, n, sr, rawMix);
        // A mix above the off threshold always runs. A smaller nonzero mix runs only while the
        // stored gain is still above that threshold. A zero mix runs until the stored gain has
        // fallen to 0.001.
        const bool sparkleRuns = sparkleMix > tgdsp::kColourOffMix ? true
                               : sparkleMix > 0.0f ? sparkle[l].mix > tgdsp::kColourOffMix
                                                   : sparkle[l].mix > 0.001f;
        if (sparkleRuns)
            sparkle[l].process (outL, outR, n, sr, sparkleMix);
        return true;
    }

    const TapegrubProcessor& processor;
    const ParamCache& cache;
    // The lane views whose voice state, gain and filters the model advances as it renders.
    std::array<LanePlayView, kNumLanes> views;
    double sr;
    TransportClock clock;
    // The phrase position in samples at the start of the block.
    double playPos = 0.0;
    bool wasHostPlaying = false;
    // The limiter gain, carried across blocks.
    float limiterGain = 1.0f;
    // Two of each filter: one per output channel for DC, and one per send channel.
    std::array<tgdsp::Biquad, 2> dc {}, sendHighPass {}, sendLowPass {};
    tgdsp::Biquad bassMono;
    juce::Reverb reverb;
    // One Raw and one Sparkle state per lane, so fades and delay lines continue across blocks.
    std::array<PlainRaw, kNumLanes> rawFx {};
    std::array<PlainSparkle, kNumLanes> sparkle {};
};

//==============================================================================================
// A scripted session: lane loops, settings before the first block, and changes made between
// blocks (t is the time in seconds at the start of the coming block).
struct Session
{
    const char* name;
    // Loop length in bars for each lane. Setup runs once before the first block, and script runs
    // before every block.
    std::array<int, kNumLanes> loopBars;
    std::function<void (TapegrubProcessor&)> setup;
    std::function<void (TapegrubProcessor&, tgtest::ScriptedPlayHead&, double t)> script;
    // Block sizes are used in turn and repeat. A channels value of 1 gives a mono output bus.
    std::vector<int> blockSizes;
    double seconds;
    int channels = 2;
    double rate = kRate;
};

void set (TapegrubProcessor& p, const juce::String& id, float value)
{
    tgtest::setParam (p, id, value);
}

void everyLane (TapegrubProcessor& p, int fx, float value)
{
    for (int lane = 0; lane < kNumLanes; ++lane)
        set (p, TapegrubProcessor::fxId (lane, fx), value);
}

// The benchmark's full load: every dial of every lane active, Raw, Sparkle, the length gate.
void fullLoad (TapegrubProcessor& p)
{
    // Every lane gets the same dial values, except the filter, which alternates between 0.3 and
    // 0.8 so both kinds of setting are covered.
    for (int lane = 0; lane < kNumLanes; ++lane)
    {
        const auto fx = [lane] (int f) { return TapegrubProcessor::fxId (lane, f); };
        set (p, fx (fxPitch), 0.6f);
        set (p, fx (fxPan), 0.3f);
        set (p, fx (fxDrive), 0.5f);
        set (p, fx (fxCrush), 0.4f);
        set (p, fx (fxFilter), lane % 2 == 0 ? 0.3f : 0.8f);
        set (p, fx (fxVerb), 0.4f);
        set (p, fx (fxPunch), 0.8f);
    }
    set (p, "raw", 1.0f);
    set (p, "sparkle", 1.0f);
    set (p, "lenmode", 1.0f);
}

struct Difference
{
    // worst, at and channel locate the largest live-minus-model difference; peak is the loudest
    // model sample seen over the whole run.
    double worst = 0.0;
    double at = 0.0; // seconds
    int channel = 0;
    float peak = 0.0f;
};

// Renders a session through the processor and the model side by side, and returns the largest
// difference between them.
Difference play (const Session& s)
{
    TapegrubProcessor p;
    tgtest::ScriptedPlayHead head;
    p.setRateAndBufferSizeDetails (s.rate, 512);
    p.prepareToPlay (s.rate, 512);
    p.setPlayHead (&head);
    for (int lane = 0; lane < kNumLanes; ++lane)
    {
        const int bars = s.loopBars[(size_t) lane];
        // Each lane gets its own 44.1 kHz, 120 BPM loop with seed lane + 1, and its right channel
        // at 0.8 of its left, so the channels differ.
        const auto x = tgtest::drumLoop (120.0, bars, 44100.0, (std::uint32_t) lane + 1);
        tgtest::installLoop (p, lane, tgtest::makeBuffer ((int) x.size(), [&x] (int c, int i) {
            return (c == 0 ? 1.0f : 0.8f) * x[(size_t) i];
        }), 44100.0, 120.0, bars);
    }
    if (s.setup)
        s.setup (p);
    // Setup must come before this update and settle, and the model must be built after them, so
    // that it is made from the finished views before the first block.
    p.handleUpdateNowIfNeeded(); // pitch-shifted copies, notches
    tgtest::settle (p);
    PlainRender plain (p);

    Difference d;
    juce::AudioBuffer<float> live, model;
    juce::MidiBuffer midi;
    // The loop stops once done reaches total; the last block is not shortened, so a run can end
    // slightly past total.
    const int total = (int) (s.seconds * s.rate);
    for (int done = 0, b = 0; done < total; ++b)
    {
        const int n = s.blockSizes[(size_t) b % s.blockSizes.size()];
        // The script runs before both renders of a block, so they see identical parameters and
        // play head.
        if (s.script)
            s.script (p, head, done / s.rate);
        live.setSize (s.channels, n, false, false, true);
        model.setSize (s.channels, n, false, false, true);
        p.processBlock (live, midi);
        // The model reads the same play head after the processor, and nothing changes the head in
        // between.
        plain.process (model, head);

        for (int c = 0; c < s.channels; ++c)
            for (int k = 0; k < n; ++k)
            {
                const double e = std::abs ((double) live.getSample (c, k) - model.getSample (c, k));
                // The peak keeps climbing over the whole run; on a new worst, the whole record is
                // replaced, carrying the peak along.
                d.peak = std::max (d.peak, std::abs (model.getSample (c, k)));
                if (e > d.worst)
                    d = { e, (done + k) / s.rate, c, d.peak };
            }
        // Moves the host forward by the block's length in beats: 512 samples at 48 kHz and 120 BPM
        // is 512 / 48000 * 2 = 0.02133 beats. A stopped head holds its position.
        if (head.playing && head.ppq && head.bpm)
            *head.ppq += n / s.rate * (*head.bpm / 60.0);
        done += n;
    }
    return d;
}
} // namespace

TEST (RenderEquivalence, LiveRenderMatchesThePlainModel)
{
    // The mixed lengths let 1-, 2- and 4-bar loops wrap at different points inside one phrase.
    const std::array<int, kNumLanes> fourBars { 4, 4, 4, 4, 4, 4, 4 };
    const std::array<int, kNumLanes> mixedBars { 1, 2, 4, 1, 2, 1, 2 };

    const Session sessions[] {
        { "defaults", fourBars, nullptr, nullptr, { 512 }, 4.0 },
        { "full load", fourBars, fullLoad, nullptr, { 512 }, 4.0 },

        { "full load, 8-bar phrase over 1- and 2-bar loops, beat shifts, odd block sizes", mixedBars,
          [] (TapegrubProcessor& p) {
              fullLoad (p);
              // bars 3.0 is the setting this session's name calls an 8-bar phrase. The negative
              // shift on lane 4 exercises the wrap of beatShift.
              set (p, "bars", 3.0f);
              p.shiftLane (0, 3);
              p.shiftLane (4, -5);
          },
          nullptr, { 512, 1, 333, 4096, 100, 64 }, 5.0 },

        // Sends on for a second, then off long enough for the send bus to fall asleep, then on
        // again on another lane, and off with the transport stopped and restarted. A sleeping
        // bus drops the reverb's idle noise (up to 5e-6).
        { "reverb sends come and go", fourBars, nullptr,
          [] (TapegrubProcessor& p, tgtest::ScriptedPlayHead& head, double t) {
              // The sends are on from 0 to 1 s on lane 2 and from 5 to 5.5 s on lane 5. The host
              // stops from 6.0 to 6.2 s, which resets the model's reverb.
              const bool first = t < 1.0, second = t >= 5.0 && t < 5.5;
              set (p, TapegrubProcessor::fxId (2, fxVerb), first ? 0.8f : 0.0f);
              set (p, TapegrubProcessor::fxId (5, fxVerb), second ? 1.0f : 0.0f);
              head.playing = ! (t >= 6.0 && t < 6.2);
          },
          { 512, 256, 480 }, 7.5 },

        { "44.1 kHz, one to three De-Res notches, Drive, Crush and Filter apart", fourBars,
          [] (TapegrubProcessor& p) {
              for (const int lane : { 0, 2, 3 })
              {
                  auto& notches = tgtest::probe (p).engine().lanes[(size_t) lane].notches;
                  notches.clear();
                  // Lane 0 gets one notch, and lanes 2 and 3 get three each. The first frequency
                  // term is 180 + 900 * i + 35 * lane, so lane 2 starts at 250 Hz.
                  for (int i = 0; i <= std::min (lane, 2); ++i)
                      notches.push_back ({ 180.0 + 900.0 * i + 35.0 * lane, 6.0 + i, -9.0 + i });
                  // The lane's play view is rebuilt so the new notches reach the renders.
                  tgtest::probe (p).refreshLanePlay (lane);
              }
              set (p, "fx_0_2", 0.7f);
              set (p, "fx_2_3", 0.5f);
              set (p, "fx_3_4", 0.2f);
              set (p, "fx_4_4", 0.9f);
              set (p, "fx_4_2", 0.3f);
              everyLane (p, fxVerb, 0.2f);
          },
          nullptr, { 441, 1000 }, 3.0, 2, 44100.0 },

        // Mute, solo, dials, Raw and Sparkle switched mid-play; the host changes tempo and
        // jumps; a mono output bus.
        { "changes while playing, mono out", mixedBars,
          [] (TapegrubProcessor& p) {
              everyLane (p, fxVerb, 0.3f);
              everyLane (p, fxPunch, 0.2f);
          },
          [] (TapegrubProcessor& p, tgtest::ScriptedPlayHead& head, double t) {
              // Each setting switches at its own time, so the crossings fall in different blocks.
              set (p, "mute_1", t > 0.5 && t < 1.5 ? 1.0f : 0.0f);
              set (p, "solo_3", t > 2.0 && t < 2.6 ? 1.0f : 0.0f);
              set (p, "raw", t > 0.3 && t < 2.3 ? 1.0f : 0.0f);
              set (p, "rawmix", t < 1.0 ? 0.4f : 0.9f);
              set (p, "sparkle", t > 1.2 ? 1.0f : 0.0f);
              // 0.0002 is a tiny nonzero mix, the case the Sparkle run rule treats apart from
              // zero.
              set (p, "sparklemix", t < 2.8 ? 0.7f : 0.0002f);
              set (p, "lenmode", t > 1.7 ? 3.0f : 0.0f);
              set (p, "fx_0_2", t > 1.0 ? 0.9f : 0.0f);
              set (p, "fx_6_3", t > 2.2 ? 0.7f : 0.0f);
              set (p, "fx_2_4", t > 0.8 ? 0.1f : 0.5f);
              set (p, "vol_4", t > 1.4 ? 3.0f : 0.75f);
              set (p, "bars", t > 3.0 ? 1.0f : 2.0f);
              head.bpm = t > 2.5 ? 137.0 : 120.0;
              // A jump of 5.37 beats in the block that starts within 5 ms of 1.9 s moves the host
              // off the beat grid.
              if (std::abs (t - 1.9) < 0.005)
                  *head.ppq += 5.37;
          },
          { 512, 384 }, 4.0, 1 },
    };

    for (const auto& s : sessions)
    {
        SCOPED_TRACE (s.name);
        const auto d = play (s);
        EXPECT_LE (d.worst, kRenderBound) << "at " << d.at << " s, channel " << d.channel;
        // Guards against a pass where both renders were silent.
        EXPECT_GT (d.peak, 0.1f) << "the model played nothing audible";
        std::ostringstream worst;
        worst << std::scientific << std::setprecision (2) << d.worst;
        ::testing::Test::RecordProperty (std::string ("largest difference, ") + s.name, worst.str());
    }
}

// One long call, as an offline lane render makes, and many short ones with moving targets.
TEST (RenderEquivalence, ColourStagesMatchThePlainModel)
{
    constexpr double sr = 44100.0;
    const auto x = tgtest::drumLoop (120.0, 4, sr, 5);
    const int count = (int) x.size();

    {
        SCOPED_TRACE ("Raw");
        std::vector<float> liveL (x), liveR (x), modelL (x), modelR (x);
        tgdsp::RawFx live;
        PlainRaw model;
        for (int done = 0, b = 0; done < count; ++b)
        {
            // The first call renders half the signal at once, as an offline render would. After
            // that, sizes run from 1 to 300 samples: block 1 has 38, block 2 has 75.
            const int n = b == 0 ? count / 2 : std::min (count - done, 1 + (b * 37) % 300);
            // Raw is on for 120 of every 200 blocks with a mix creeping between 0.3 and 0.399,
            // then off for 80, so fades in and out are exercised.
            const float mix = b % 200 < 120 ? 0.3f + 0.001f * (float) (b % 100) : 0.0f;
            live.process (liveL.data() + done, liveR.data() + done, n, sr, mix);
            model.process (modelL.data() + done, modelR.data() + done, n, sr, mix);
            done += n;
        }
        for (int i = 0; i < count; ++i)
        {
            // ASSERT stops at the first sample out of tolerance and reports its index.
            ASSERT_NEAR (liveL[(size_t) i], modelL[(size_t) i], kStageTolerance) << i;
            ASSERT_NEAR (liveR[(size_t) i], modelR[(size_t) i], kStageTolerance) << i;
        }
    }
    {
        SCOPED_TRACE ("Sparkle");
        std::vector<float> liveL (x), liveR (x), modelL (x), modelR (x);
        tgdsp::SparkleState live;
        PlainSparkle model;
        for (int done = 0, b = 0; done < count; ++b)
        {
            // Sizes run up to 700, and the mix jumps between 1 and 0.25 so the 10 ms ramp often
            // ends inside a block.
            const int n = b == 0 ? count / 2 : std::min (count - done, 1 + (b * 53) % 700);
            const float mix = b % 3 == 0 ? 1.0f : 0.25f;
            tgdsp::processSparkle (live, liveL.data() + done, liveR.data() + done, n, sr, mix);
            model.process (modelL.data() + done, modelR.data() + done, n, sr, mix);
            done += n;
        }
        for (int i = 0; i < count; ++i)
        {
            ASSERT_NEAR (liveL[(size_t) i], modelL[(size_t) i], kStageTolerance) << i;
            ASSERT_NEAR (liveR[(size_t) i], modelR[(size_t) i], kStageTolerance) << i;
        }
    }
}

// Drive's block form saturates in float; Crush must still land every sample on the step the
// exact tanh gives, also for samples a hair either side of a step's boundary.
TEST (RenderEquivalence, CrushAfterDriveKeepsTheExactStepsAtTheirBoundaries)
{
    for (const float drive : { 0.1f, 0.5f, 1.0f })
        for (const float crush : { 0.1f, 0.5f, 0.95f })
        {
            SCOPED_TRACE ("drive " + std::to_string (drive) + ", crush " + std::to_string (crush));
            // The literal array places drive and crush at their dial positions; the guard below
            // checks that both stages are on.
            std::array<float, tgvoice::numDials> raw { 0.5f, 0.5f, drive, crush, 0.5f, 0.0f, 0.5f };
            const auto dials = tgvoice::LaneDials::fromRaw (raw);
            ASSERT_TRUE (dials.driveOn && dials.crushOn);
            const double scale = (double) dials.driveNorm * dials.driveMakeup, steps = dials.crushSteps;

            // Inputs whose exact drive lies on a step's boundary, and a hair either side of it,
            // among ordinary samples.
            std::vector<double> in;
            tgtest::Noise noise (5);
            for (double m = -steps; m < steps; m += 1.0)
            {
                // The midpoint between output steps m and m + 1 is (m + 0.5) / steps, divided by
                // the drive scale to give the tanh value that lands on it.
                const double boundary = (m + 0.5) / (scale * steps);
                if (std::abs (boundary) >= 1.0)
                    continue;
                // atanh has no value at or beyond 1, so boundaries the drive cannot reach are
                // skipped above; y is the input whose exact drive lands on the boundary.
                const double y = std::atanh (boundary) / dials.driveK;
                for (const double hair : { -1e-6, -1e-8, -1e-11, 0.0, 1e-11, 1e-8, 1e-6 })
                {
                    // Relative nudges of up to 1e-6, including none, with a noise sample between
                    // each.
                    in.push_back (y * (1.0 + hair));
                    in.push_back (noise.next());
                }
            }

            std::vector<double> l (in), r (in);
            tgvoice::VoiceState blockState, sampleState;
            tgvoice::effectRack (blockState, dials, l.data(), r.data(), (int) in.size());
            for (size_t i = 0; i < in.size(); ++i)
            {
                double expectL = in[i], expectR = in[i];
                tgvoice::effectRack (sampleState, dials, expectL, expectR);
                // 1e-12 is far below one crush step, so landing on the wrong side of any boundary
                // fails.
                ASSERT_NEAR (l[i], expectL, 1e-12) << "input " << in[i];
                ASSERT_NEAR (r[i], expectR, 1e-12) << "input " << in[i];
            }
        }
}

// The arithmetic the render uses in place of library calls, on the values that matter most:
// rounding halves, the tanh formula's switch-over at 0.625, loop boundaries, zeros, infinities.
TEST (RenderEquivalence, ArithmeticShortcutsMatchTheLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto sameDouble = [] (double a, double b) {
        // NaN matches NaN, and zeros must also match in sign, so -0.0 from std::round must stay
        // -0.0.
        return (std::isnan (a) && std::isnan (b)) || (a == b && std::signbit (a) == std::signbit (b));
    };

    {
        SCOPED_TRACE ("roundHalfAway is std::round");
        std::vector<double> xs { 0.0, -0.0, 0.5, -0.5, 1.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                                 4503599627370495.5, 4503599627370497.0, 9007199254740993.0, 1e300, inf, -inf, nan };
        tgtest::Noise noise (11);
        for (int i = 0; i < 20000; ++i)
        {
            const double x = noise.next() * std::pow (10.0, 3.0 * noise.next());
            xs.push_back (x);
            // Exact halves, the inputs where rounding direction matters.
            xs.push_back (std::round (x * 2.0) / 2.0); // exact halves
        }
        for (const double x : xs)
            ASSERT_TRUE (sameDouble (tgvoice::roundHalfAway (x), std::round (x))) << x;
    }

    {
        SCOPED_TRACE ("block::roundHalfAway is std::round");
        std::vector<double> xs { 0.0, -0.0, 0.5, -0.5, 1.5, -2.5, 2.5, 0.49999999999999994, -0.49999999999999994,
                                 4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 9007199254740993.0,
                                 1e300, inf, -inf, nan };
        tgtest::Noise noise (12);
        for (int i = 0; i < 20000; ++i)
        {
            const double x = noise.next() * std::pow (10.0, 3.0 * noise.next());
            xs.push_back (x);
            xs.push_back (std::round (x * 2.0) / 2.0);
        }
        for (const double x : xs)
            ASSERT_TRUE (sameDouble (tgdsp::block::roundHalfAway (x), std::round (x))) << x;

        std::vector<float> fs { 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -2.5f, 2.5f, 0.49999997f, -0.49999997f,
                                8388607.5f, -8388607.5f, 8388608.0f, 16777217.0f, 1e30f, (float) inf, (float) -inf,
                                (float) nan };
        for (int i = 0; i < 20000; ++i)
        {
            const auto f = (float) (noise.next() * std::pow (10.0, 3.0 * noise.next()));
            fs.push_back (f);
            fs.push_back (std::round (f * 2.0f) / 2.0f);
        }
        for (const float f : fs)
            ASSERT_TRUE (sameDouble (tgdsp::block::roundHalfAway (f), std::round (f))) << f;
    }

    {
        SCOPED_TRACE ("block::tanh is std::tanh to 4e-16, block::tanhCoarse to 3e-8 (5e-7 in float)");
        for (const double x : { 0.0, -0.0, inf, -inf, nan, 1e-300, -1e-20, 40.0, -1e6 })
            EXPECT_TRUE (sameDouble (tgdsp::block::tanh (x), std::tanh (x))) << x;
        EXPECT_TRUE (std::isnan (tgdsp::block::tanhCoarse (nan)));
        double worst = 0.0, worstCoarse = 0.0, worstFloat = 0.0;
        for (int i = -400000; i <= 400000; ++i)
        {
            const double x = i * 2.5e-5; // -10 .. 10, through the switch-over at 0.625 and the clamp at 9
            worst = std::max (worst, std::abs (tgdsp::block::tanh (x) - std::tanh (x)));
            worstCoarse = std::max (worstCoarse, std::abs (tgdsp::block::tanhCoarse (x) - std::tanh (x)));
            // The float case rounds x to float first and compares against std::tanh of that same
            // float value.
            worstFloat = std::max (worstFloat, std::abs ((double) tgdsp::block::tanhCoarse ((float) x) - std::tanh ((float) x)));
        }
        // The value just below 0.625, 0.625 itself, and the value just above.
        for (const double x : { std::nextafter (0.625, 0.0), 0.625, std::nextafter (0.625, 1.0) })
            worst = std::max (worst, std::abs (tgdsp::block::tanh (x) - std::tanh (x)));
        EXPECT_LE (worst, 4e-16);
        EXPECT_LE (worstCoarse, 3e-8);
        EXPECT_LE (worstFloat, 5e-7);
        // Beyond the clamp, any input gives the same value as 9.
        EXPECT_EQ (tgdsp::block::tanhCoarse (1e6), tgdsp::block::tanhCoarse (9.0));
    }

    {
        SCOPED_TRACE ("fastTanh is std::tanh to 3e-16");
        for (const double x : { 0.0, -0.0, inf, -inf, nan, 1e-300, -1e-20, 40.0, -1e6 })
            EXPECT_TRUE (sameDouble (tgdsp::fastTanh (x), std::tanh (x))) << x;
        double worst = 0.0;
        for (int i = -400000; i <= 400000; ++i)
        {
            const double x = i * 2.5e-5; // -10 .. 10, through the switch-over at 0.625
            worst = std::max (worst, std::abs (tgdsp::fastTanh (x) - std::tanh (x)));
        }
        for (const double x : { std::nextafter (0.625, 0.0), 0.625, std::nextafter (0.625, 1.0) })
            worst = std::max (worst, std::abs (tgdsp::fastTanh (x) - std::tanh (x)));
        EXPECT_LE (worst, 3e-16);
    }

    {
        SCOPED_TRACE ("LoopWrap is std::fmod");
        // Loop lengths at tempos whose bars are no whole number of samples; positions stepping
        // through an 8-bar phrase, wrapping back to its start, and jumping like a host.
        for (const double bpm : { 120.0, 127.0, 93.7, 174.3 })
            for (const int bars : { 1, 2, 4 })
            {
                // Only at 120 BPM is a bar a whole number of samples (96000); at 127 BPM it is
                // about 90708.66.
                const double samplesPerBar = 60.0 / bpm * 48000.0 * 4.0;
                const double loopLen = bars * samplesPerBar, phraseLen = 8 * samplesPerBar;
                tgvoice::LoopWrap wrap (loopLen);
                // The start position lies off any whole sample, so every position carries a
                // fraction.
                double playPos = 0.3183098861837907 * samplesPerBar;
                for (int block = 0; block < 3000; ++block)
                {
                    // Every seventh position of each 512-sample block is checked.
                    for (int k = 0; k < 512; k += 7)
                    {
                        double pos = playPos + k;
                        while (pos >= phraseLen)
                            pos -= phraseLen;
                        // The wrap must match std::fmod bit for bit, not merely within a
                        // tolerance.
                        ASSERT_TRUE (sameDouble (wrap (pos), std::fmod (pos, loopLen)))
                            << bpm << " BPM, " << bars << " bars, position " << pos;
                    }
                    // Every 500th block jumps 0.37 of a phrase, as a host relocation would; the
                    // others advance one block.
                    playPos += block % 500 == 499 ? 0.37 * phraseLen : 512.0;
                    while (playPos >= phraseLen)
                        playPos -= phraseLen;
                }
            }
    }
}
