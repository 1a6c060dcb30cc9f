// The offline lane render used by Auto Mix and the WAV export: the lane alone at 44.1 kHz,
// with the same voice stages as the live render but fresh state, no audibility ramp, no
// hold past the buffer's end, a whole-render fade and its own reverb return.
#include "LaneRender.h"
#include "Parameters.h"
#include "dsp/Biquad.h"
#include "dsp/ColourStages.h"
#include "dsp/VoiceStages.h"
#include "dsp/MasterMeasure.h"

using namespace tgparams;

namespace
{
// Every offline render runs at this rate whatever the lane's own rate; the lane's rate only enters
// through the resampling step below.
constexpr double kRenderRate = 44100.0;
// With the integer tests below (j <= 88), a ramp reaches 88 / 88.2 ≈ 0.998 at its last faded
// sample, and the sample after it is at full gain.
constexpr double kRenderEdge = 88.2; // 2 ms at 44.1 kHz
} // namespace

// Collects every input a render depends on into one value, so two renders can be compared through
// operator==. The tempo is offlineTempo of the host and pack BPMs, not either one taken directly.
LaneRenderSettings LaneRenderSettings::fromParameters (const ParamCache& cache, int lane, double hostBpm,
                                                       double packBpm, float polarity)
{
    LaneRenderSettings s;
    s.volume = laneVolume (cache, lane);
    s.dials = laneDialValues (cache, lane);
    s.lenmode = readFloat (cache.lenmode, fallback::lenmode);
    s.lentrim = readFloat (cache.lentrim, fallback::lentrim);
    s.raw = readSwitch (cache.raw, fallback::raw);
    s.rawMix = readFloat (cache.rawmix, fallback::rawmix);
    s.sparkle = readSwitch (cache.sparkle, fallback::sparkle);
    s.sparkleMix = readFloat (cache.sparklemix, fallback::sparklemix);
    s.deres = readSwitch (cache.deres, fallback::deres);
    s.polarity = polarity;
    s.tempo = offlineTempo (hostBpm, packBpm);
    return s;
}

// Compares the eleven fields that fromParameters fills. Floats are compared exactly, so even the
// smallest dial move makes the settings differ.
bool LaneRenderSettings::operator== (const LaneRenderSettings& o) const noexcept
{
    return volume == o.volume && dials == o.dials && lenmode == o.lenmode && lentrim == o.lentrim && raw == o.raw
           && sparkle == o.sparkle && deres == o.deres && rawMix == o.rawMix && sparkleMix == o.sparkleMix
           && polarity == o.polarity && tempo == o.tempo;
}

// Renders `bars` bars of the lane at the settings' tempo into a fresh stereo buffer. For example,
// at 120 BPM samplesPerBar = 44100 * 60 / 120 * 4 = 88200, so 2 bars give 176400 samples. An empty
// play buffer returns an empty buffer. A source under 2 samples returns silence of the full
// length.
juce::AudioBuffer<float> renderLaneWith (tg::Lane& l, int lane, int semis, const LaneRenderSettings& settings, int bars)
{
    if (l.play.getNumSamples() < 1)
        return {};

    const double tempo = settings.tempo;
    const double samplesPerBar = kRenderRate * 60.0 / tempo * 4.0;
    // The product is truncated toward zero, and jmax keeps a negative bar count or tempo from
    // asking for a negative length.
    const int count = juce::jmax (0, (int) (bars * samplesPerBar));

    juce::AudioBuffer<float> out (2, count);
    out.clear();

    // A pitched version is used only when shifted() returns one; otherwise the unshifted play
    // buffer is rendered.
    const juce::AudioBuffer<float>* source = &l.play;
    if (semis != 0)
        if (const auto* pitched = l.shifted ((float) semis))
            source = pitched;

    const int numSamples = source->getNumSamples();
    if (numSamples < 2 || count < 1)
        return out;

    const float* srcL = source->getReadPointer (0);
    // A mono source feeds both outputs from channel 0.
    const float* srcR = source->getReadPointer (source->getNumChannels() > 1 ? 1 : 0);

    const float vol = settings.volume;
    const auto& dialValues = settings.dials;
    const auto dials = tgvoice::LaneDials::fromRaw (dialValues);

    tgvoice::VoiceState v;
    // 19845 Hz equals 0.45 * kRenderRate, the same ceiling the notch frequencies are clamped to.
    if (dials.filterOn)
        tgvoice::setFilterDial (v.filterL, v.filterR, dials.filterValue, kRenderRate, 19845.0);
    if (settings.deres)
    {
        for (const auto& notch : l.notches)
        {
            // At most three notches are set; any further ones are ignored. The right channel
            // copies the left's filter, so both channels share one setting.
            if (v.notchCount >= 3)
                break;
            const auto slot = (size_t) v.notchCount++;
            v.notchL[slot].setPeaking (juce::jlimit (10.0, 0.45 * kRenderRate, notch.frequency), notch.q, notch.gainDb, kRenderRate);
            v.notchR[slot] = v.notchL[slot];
        }
    }

    const double polarity = settings.polarity;
    // Source samples per output sample. For a tempo of 120 against a loop at 125 BPM and 48 kHz:
    // 0.96 * (48000 / 44100) ≈ 1.045.
    const double rate = (tempo / l.bpm) * (l.sampleRate / kRenderRate);
    // A playBars below 1 counts as one bar, both for the loop length and for the beat count.
    const double loopLen = juce::jmax (l.playBars, 1) * samplesPerBar;
    const int beats = 4 * juce::jmax (l.playBars, 1);
    // Brings a negative shift into [0, beats). For example, with 8 beats and a shift of -3: ((-3 %
    // 8) + 8) % 8 = 5.
    const int shift = ((l.liveBeatShift() % beats) + beats) % beats;
    const double shiftSamples = shift * loopLen / beats;
    const auto gate = tgvoice::LengthGate::forLane (lane, settings.lenmode, settings.lentrim, kRenderRate);
    // One-pole coefficient for a 45 ms time constant: 1 - exp(-1 / 1984.5) ≈ 0.000504 per sample.
    const double punchDecay = 1.0 - std::exp (-1.0 / (0.045 * kRenderRate));
    const int* onsets = l.onsets.empty() ? nullptr : l.onsets.data();
    const int onsetCount = (int) l.onsets.size();

    // A render that does not end on a loop boundary (or starts mid-loop) is faded at both ends.
    const bool wholeFade = shiftSamples > 0.0 || std::fmod ((double) count, loopLen) > 1.0;

    auto* outL = out.getWritePointer (0);
    auto* outR = out.getWritePointer (1);
    for (int j = 0; j < count; ++j)
    {
        // Subtracting the shift moves the loop later. With one bar (88200 samples) and a shift of
        // one beat (22050 samples), output sample 0 reads loop position 66150.
        double t = std::fmod ((double) j, loopLen);
        if (shiftSamples > 0.0)
        {
            t -= shiftSamples;
            if (t < 0.0)
                t += loopLen;
        }

        double fade = 1.0;
        if (wholeFade)
        {
            // The first output sample gets gain 0, and the last gets 1 / 88.2.
            if (j <= 88)
                fade = j / kRenderEdge;
            else if (count - j <= 88)
                fade = (count - j) / kRenderEdge;
        }

        const double src = t * rate;
        double left = 0.0, right = 0.0;
        // Past the source's second-to-last sample the output is silence, so a source shorter than
        // the loop at this rate is padded, not held. Inside that range the two neighbouring
        // samples are blended linearly.
        if (src >= 0.0 && src < numSamples - 1)
        {
            const int i0 = (int) src;
            const double f = src - i0;
            left = srcL[i0] + (srcL[i0 + 1] - srcL[i0]) * f;
            right = srcR[i0] + (srcR[i0 + 1] - srcR[i0]) * f;
        }

        // A polarity of -1 inverts the lane. The onset punch gate runs after the fades, and its
        // state in v carries from sample to sample.
        double g = fade * tgvoice::edgeFade (t, loopLen, kRenderEdge) * vol * polarity;
        g *= tgvoice::onsetPunchGate (v, src, rate, onsets, onsetCount, dials, gate, punchDecay, 1.0 / kRenderRate);
        left *= g;
        right *= g;
        tgvoice::effectRack (v, dials, left, right);
        outL[j] = (float) left;
        outR[j] = (float) right;
    }

    const float rawMix = settings.rawMix;
    // Raw and Sparkle each run once over the whole finished buffer, with new state, after the
    // per-sample loop. A mix at or below 0.0005 skips them.
    if (settings.raw && rawMix > 0.0005f)
    {
        tgdsp::RawFx raw;
        raw.prepare (kRenderRate);
        raw.process (outL, outR, count, kRenderRate, rawMix);
    }

    const float sparkleMix = settings.sparkleMix;
    if (settings.sparkle && sparkleMix > 0.0005f)
    {
        tgdsp::SparkleState state;
        state.reset();
        tgdsp::processSparkle (state, outL, outR, count, kRenderRate, sparkleMix);
    }

    // The send takes the post-effects output scaled by 0.9 * verb and band-limits it to 180 Hz–7
    // kHz. The reverb output is then added back onto both channels at 0.9. A verb dial at or below
    // 0.01 adds nothing.
    const float verb = dialValues[tgvoice::verb];
    if (verb > 0.01f)
    {
        juce::AudioBuffer<float> send (2, count);
        tgdsp::Biquad hp[2], lp[2];
        for (int c = 0; c < 2; ++c)
        {
            hp[c].setHighPass (180.0, kRenderRate);
            lp[c].setLowPass (7000.0, kRenderRate);
            const auto* in = out.getReadPointer (c);
            auto* s = send.getWritePointer (c);
            for (int j = 0; j < count; ++j)
                s[j] = (float) lp[c].process (hp[c].process (in[j] * 0.9 * verb));
        }

        juce::Reverb reverbReturn;
        reverbReturn.setParameters (tgvoice::grooveReverbParameters());
        reverbReturn.setSampleRate (kRenderRate); // after the parameters: no glide from JUCE's defaults
        reverbReturn.processStereo (send.getWritePointer (0), send.getWritePointer (1), count);
        out.addFrom (0, 0, send, 0, 0, count, 0.9f);
        out.addFrom (1, 0, send, 1, 0, count, 0.9f);
    }

    return out;
}

// Measures loudness from a two-bar render. It returns nothing for an empty lane, an empty render,
// or a loudness of -119 or lower, which counts as silence.
std::optional<double> autoMixLoudness (tg::Lane& lane, int laneIndex, int semis, const LaneRenderSettings& settings)
{
    if (lane.play.getNumSamples() < 1)
        return std::nullopt;
    const auto render = renderLaneWith (lane, laneIndex, semis, settings, 2);
    if (render.getNumSamples() < 1)
        return std::nullopt;
    const double loudness = tgdsp::kWeightedLoudness95 (render);
    if (loudness <= -119.0)
        return std::nullopt;
    return loudness;
}

float volumeAsStored (const juce::NormalisableRange<float>& range, float value) noexcept
{
    // RangedAudioParameter's conversions: setValueNotifyingHost stores from0to1 (to0to1 (v)),
    // and the tree's raw value reads it back through one more round trip.
    auto to0to1 = [&range] (float v) { return range.convertTo0to1 (range.snapToLegalValue (v)); };
    // The jlimit clamps the normalised value into [0, 1], so a value outside the range comes back
    // as the range's nearest end.
    auto from0to1 = [&range] (float n) { return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, n))); };
    const float stored = from0to1 (to0to1 (value));
    return from0to1 (to0to1 (stored));
}
