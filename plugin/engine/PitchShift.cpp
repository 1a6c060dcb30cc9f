// Length-preserving transposition of a lane's play buffer by whole semitones: resample by
// the pitch ratio, then stretch back with WSOLA, piece by piece between hits so that the
// hits stay where they were. Message thread or lane worker only; expensive, so the results
// are cached.
//
// Each piece is anchored on its hit: the piece is resampled around the moment the hit is
// heard, so that moment maps onto itself, and WSOLA copies the first grain as it is. The
// previous piece ends on the same moment with its last grain copied as it is, and its
// resampling meets this one's there to within half a sample, so around every hit the output
// is one continuous resampling of the input: the attack comes through whole, on time. The
// two pieces crossfade over a few milliseconds before the hit, where both carry the same
// sound.
#include "LoopEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tg
{
namespace
{
// Small shifts of BASS and LEAD are stretched whole: splitting a sustained note at its
// onsets would put crossfades into the middle of it.
constexpr int tonalWholeLimit = 2;              // semitones
constexpr int shortPiece = 7;                   // samples; pieces this short stay silent
constexpr double hopSeconds = 1024.0 / 44100.0; // WSOLA output hop; grains are two hops long
constexpr int minHop = 128;                     // samples; shorter pieces are only resampled
constexpr int decimation = 8;                   // the coarse search multiplies every 8th sample
constexpr int coarseStep = 4;                   // coarse candidate spacing, samples
constexpr int windowHops = 16;                  // resampled samples kept at once, in hops
constexpr double leadSeconds = 0.0025;          // pieces crossfade over this, before the hit
constexpr double envelopeSeconds = 0.001;       // energy window that times a hit
constexpr double heardAt = 0.3;                 // of the way from the quiet to the hit's peak

using Vec4 = float __attribute__ ((vector_size (16)));

inline Vec4 load4 (const float* p)
{
    Vec4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

// Sum over k < count of a[k] * b[k], in four lanes of four, added in a fixed order.
inline float dot (const float* a, const float* b, int count)
{
    Vec4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    int k = 0;
    for (; k + 16 <= count; k += 16)
    {
        s0 += load4 (a + k) * load4 (b + k);
        s1 += load4 (a + k + 4) * load4 (b + k + 4);
        s2 += load4 (a + k + 8) * load4 (b + k + 8);
        s3 += load4 (a + k + 12) * load4 (b + k + 12);
    }
    for (; k + 4 <= count; k += 4)
        s0 += load4 (a + k) * load4 (b + k);
    const Vec4 s = (s0 + s1) + (s2 + s3);
    float total = (s[0] + s[1]) + (s[2] + s[3]);
    for (; k < count; ++k)
        total += a[k] * b[k];
    return total;
}

// x[0 .. count - 1] at fractional position pos: Catmull-Rom where four neighbours exist,
// linear next to the ends, the end sample outside.
inline float readAt (const float* x, int count, double pos)
{
    if (pos <= 0.0)
        return x[0];
    const int i = (int) pos;
    const float t = (float) (pos - i);
    if (i > 0 && i + 2 < count)
    {
        const float y0 = x[i - 1], y1 = x[i], y2 = x[i + 1], y3 = x[i + 2];
        const float c3 = 0.5f * y3 - 1.5f * y2 + 1.5f * y1 - 0.5f * y0;
        const float c2 = -0.5f * y3 + 2.0f * y2 - 2.5f * y1 + y0;
        const float c1 = 0.5f * y2 - 0.5f * y0;
        return ((c3 * t + c2) * t + c1) * t + y1;
    }
    if (i + 1 < count)
        return x[i] + t * (x[i + 1] - x[i]);
    return x[count - 1];
}

// When the hit that the onset detector placed in the frame starting at coarse is heard: the
// first sample from which the energy of the next w samples (all channels summed) has come
// heardAt of the way from the quiet before the hit to the hit's peak, searched from a frame
// before to two after (the detector only says which 10 ms frame a hit starts in). Without a
// clear rise the frame start stays.
int hitTime (const juce::AudioBuffer<float>& in, int coarse, int frame, int w)
{
    const int n = in.getNumSamples();
    const int lo = std::max (0, coarse - frame);
    const int hi = std::min (n - w, coarse + 2 * frame);
    if (hi <= lo || w < 1)
        return coarse;

    std::vector<float> mono ((size_t) (hi + w - lo), 0.0f);
    for (int c = 0; c < in.getNumChannels(); ++c)
    {
        const float* src = in.getReadPointer (c, lo);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] += src[i];
    }

    std::vector<double> env ((size_t) (hi - lo + 1));
    double sum = 0.0;
    for (int i = 0; i < w; ++i)
        sum += (double) mono[(size_t) i] * mono[(size_t) i];
    for (int i = 0; i <= hi - lo; ++i)
    {
        env[(size_t) i] = sum;
        if (i < hi - lo)
            sum += (double) mono[(size_t) (i + w)] * mono[(size_t) (i + w)] - (double) mono[(size_t) i] * mono[(size_t) i];
    }

    int peak = 0;
    for (int i = 0; i <= hi - lo; ++i)
        if (env[(size_t) i] > env[(size_t) peak])
            peak = i;
    int quiet = 0;
    for (int i = 0; i <= peak; ++i)
        if (env[(size_t) i] < env[(size_t) quiet])
            quiet = i;
    const double low = std::max (env[(size_t) quiet], 0.0), high = env[(size_t) peak];
    if (high < 2.0 * low + 1e-12 * w)
        return coarse;

    int at = quiet;
    while (at < peak && env[(size_t) at] < low + heardAt * (high - low))
        ++at;
    return lo + at;
}

// One stretch of the output, samples [start, end), anchored on the hit at anchor (start <=
// anchor < end): input and output meet there.
struct Piece
{
    int start, anchor, end;
};

// A piece resampled: r[k] = the input at first + k * ratio, k < m, for every channel, with
// the guide (the channels summed) that grains are matched on, also split into its
// `decimation` phases so that a coarse similarity reads contiguous memory. Made on demand a
// window at a time: grains only move forward, so the window only slides forward, and a long
// piece is never held whole.
class Resampled
{
public:
    void reset (const juce::AudioBuffer<float>& source, double firstPosition, double step, int length, int capacity)
    {
        in = &source;
        first = firstPosition;
        ratio = step;
        m = length;
        base = filled = 0;
        size = std::max (capacity, 64);
        channels.resize ((size_t) source.getNumChannels());
        for (auto& c : channels)
            c.resize ((size_t) size);
        guide.resize ((size_t) size);
        for (auto& p : phases)
            p.resize ((size_t) (size / decimation + 1));
    }

    // Makes r[from .. to) readable; from may not go back from one call to the next.
    void require (int from, int to)
    {
        to = std::min (to, m);
        if (to > base + size)
        {
            const int newBase = std::max (base, std::min (from, filled) / decimation * decimation);
            const int keep = filled - newBase, shift = newBase - base;
            if (to - newBase > size)
                grow (to - newBase);
            for (auto& c : channels)
                std::memmove (c.data(), c.data() + shift, sizeof (float) * (size_t) keep);
            std::memmove (guide.data(), guide.data() + shift, sizeof (float) * (size_t) keep);
            for (auto& p : phases)
                std::memmove (p.data(), p.data() + shift / decimation, sizeof (float) * (size_t) (keep / decimation + 1));
            base = newBase;
        }
        if (to > filled)
            fill (to);
    }

    const float* channel (size_t c, int k) const { return channels[c].data() + (k - base); }
    const float* mix (int k) const { return guide.data() + (k - base); }

    // Sum of guide[x + j] * guide[y + j] over j = 0, 8, 16, ... below span.
    float coarseSimilarity (int x, int y, int span) const
    {
        return dot (phases[x % decimation].data() + (x - base) / decimation,
                    phases[y % decimation].data() + (y - base) / decimation,
                    (span + decimation - 1) / decimation);
    }

private:
    const juce::AudioBuffer<float>* in = nullptr;
    double first = 0.0, ratio = 1.0;
    int m = 0, base = 0, filled = 0, size = 0;
    std::vector<std::vector<float>> channels;
    std::vector<float> guide;
    std::vector<float> phases[decimation];

    void grow (int needed)
    {
        size = needed + windowHops * decimation;
        for (auto& c : channels)
            c.resize ((size_t) size);
        guide.resize ((size_t) size);
        for (auto& p : phases)
            p.resize ((size_t) (size / decimation + 1));
    }

    void put (int k, size_t c, float v) { channels[c][(size_t) (k - base)] = v; }

    void fill (int to)
    {
        const int n = in->getNumSamples();
        const size_t count = channels.size();

        for (int k = filled; k < to; ++k)
        {
            const double pos = first + k * ratio;
            const int i = (int) pos;
            float sum = 0.0f;
            if (pos >= 1.0 && i + 2 < n)
            {
                // Catmull-Rom weights once per position, for every channel.
                const float t = (float) (pos - i), t2 = t * t, t3 = t2 * t;
                const float w0 = -0.5f * t3 + t2 - 0.5f * t;
                const float w1 = 1.5f * t3 - 2.5f * t2 + 1.0f;
                const float w2 = -1.5f * t3 + 2.0f * t2 + 0.5f * t;
                const float w3 = 0.5f * t3 - 0.5f * t2;
                for (size_t c = 0; c < count; ++c)
                {
                    const float* x = in->getReadPointer ((int) c) + i;
                    const float v = (w0 * x[-1] + w1 * x[0]) + (w2 * x[1] + w3 * x[2]);
                    put (k, c, v);
                    sum += v;
                }
            }
            else
            {
                for (size_t c = 0; c < count; ++c)
                {
                    const float v = readAt (in->getReadPointer ((int) c), n, pos);
                    put (k, c, v);
                    sum += v;
                }
            }
            guide[(size_t) (k - base)] = sum;
            phases[k % decimation][(size_t) ((k - base) / decimation)] = sum;
        }
        filled = to;
    }
};

// WSOLA with grains two hops long: the first grain and the last hold their outer half flat,
// every other sample lies under a falling half-Hann and a rising one that sum to 1. The first
// grain starts on the piece's first resampled sample and the last ends on its last, so the
// hit and the sound just before the next one come through as they were.
class Wsola
{
public:
    explicit Wsola (double sampleRate)
        : baseHop (std::max (minHop, (int) std::lround (hopSeconds * sampleRate))),
          baseRise (makeRise (baseHop))
    {
    }

    // Adds the piece in r (m resampled samples) stretched or squeezed to x samples into
    // out[c][0 .. x), its first fadeIn samples under a rising half-cosine.
    void stretch (Resampled& r, size_t channels, int m, float* const* out, int x, const std::vector<float>& fadeIn)
    {
        const int h = std::min (baseHop, std::min (m, x) / 3);
        if (h < minHop)
        {
            // Too short to stretch: the resampled piece as it is, cut, or ended early with a
            // short fade.
            const int k = std::min (m, x), fade = m < x ? std::min (32, k / 4) : 0;
            r.require (0, k);
            for (size_t c = 0; c < channels; ++c)
                for (int i = 0; i < k; ++i)
                {
                    float gain = i >= k - fade ? (float) (k - i) / (float) (fade + 1) : 1.0f;
                    if (i < (int) fadeIn.size())
                        gain *= fadeIn[(size_t) i];
                    out[c][i] += gain * r.channel (c, i)[0];
                }
            return;
        }

        if (h != baseHop)
            localRise = makeRise (h);
        const float* up = h == baseHop ? baseRise.data() : localRise.data();
        const int radius = h / 2;         // finds a match in any period up to a hop long
        const int grains = x / h - 1;     // the last grain starts at grains * h
        const int last = x - grains * h;  // and is h .. 2h - 1 long
        const int lastStart = m - last;
        const double inHop = (double) lastStart / grains;

        int prev = 0;       // the previous grain's start
        double carry = 0.0; // how far the grain starts have drifted from the best ones
        for (int g = 0; g <= grains; ++g)
        {
            const int len = g < grains ? 2 * h : last;
            int chosen = g == 0 ? 0 : lastStart;
            if (g > 0 && g < grains)
            {
                const int nominal = (int) std::lround (g * inHop);
                const int lo = std::max (0, nominal - radius), hi = std::min (m - len, nominal + radius);
                const int ref = prev + h;                            // the previous grain reads on from here
                const int next = g + 1 == grains ? lastStart : -1;   // the last grain, fixed
                r.require (std::min (lo, ref), std::max (hi + len, next + h));
                chosen = lo <= hi ? bestStart (r, lo, hi, ref, next, h, carry) : std::clamp (nominal, 0, m - len);
            }
            r.require (chosen, chosen + len);
            prev = chosen;

            const int s = g * h;
            const int flatEnd = g < grains ? h : len;
            const int faded = g == 0 ? std::min ((int) fadeIn.size(), h) : 0; // the fade-in lies under the first grain's flat half
            for (size_t c = 0; c < channels; ++c)
            {
                const float* src = r.channel (c, chosen);
                float* dst = out[c] + s;
                int i = 0;
                for (; i < faded; ++i)
                    dst[i] += fadeIn[(size_t) i] * src[i];
                if (g > 0)
                    for (; i < h; ++i)
                        dst[i] += up[i] * src[i];
                for (; i < flatEnd; ++i)
                    dst[i] += src[i];
                for (; i < len; ++i)
                    dst[i] += up[2 * h - 1 - i] * src[i];
            }
        }
    }

private:
    int baseHop;
    std::vector<float> baseRise, localRise; // rising half-Hann, one hop long

    static std::vector<float> makeRise (int h)
    {
        std::vector<float> w ((size_t) h);
        for (int i = 0; i < h; ++i)
            w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 0.5) / h));
        return w;
    }

    // How well the grain starting at c continues the previous one (whose falling half reads
    // the guide on from ref), plus, when next >= 0, how well its falling half leads into the
    // last grain's rising half (which starts at next).
    static float coarseScore (const Resampled& r, int c, int ref, int next, int h)
    {
        float score = r.coarseSimilarity (c, ref, h);
        if (next >= 0)
            score += r.coarseSimilarity (c + h, next, h);
        return score;
    }

    static float fineScore (const Resampled& r, int c, int ref, int next, int h)
    {
        float score = dot (r.mix (c), r.mix (ref), h);
        if (next >= 0)
            score += dot (r.mix (c + h), r.mix (next), h);
        return score;
    }

    // The start in lo .. hi that best continues the previous grain: every coarseStep-th
    // candidate on the decimated guide, then every sample near the best at the full rate,
    // then a parabola through the best three for where the peak lies between samples.
    // Starts are whole samples; carry keeps what each rounding left out, so that on a held
    // tone the roundings cancel and the phase cannot drift one way (which would be heard as
    // a detuning).
    static int bestStart (const Resampled& r, int lo, int hi, int ref, int next, int h, double& carry)
    {
        int coarse = lo;
        float bestScore = 0.0f;
        for (int c = lo; c <= hi; c += coarseStep)
        {
            const float score = coarseScore (r, c, ref, next, h);
            if (c == lo || score > bestScore)
            {
                bestScore = score;
                coarse = c;
            }
        }

        const int fineLo = std::max (lo, coarse - coarseStep), fineHi = std::min (hi, coarse + coarseStep);
        float scores[2 * coarseStep + 1];
        int best = fineLo;
        for (int c = fineLo; c <= fineHi; ++c)
        {
            scores[c - fineLo] = fineScore (r, c, ref, next, h);
            if (scores[c - fineLo] > scores[best - fineLo])
                best = c;
        }

        double peak = best;
        if (best > fineLo && best < fineHi)
        {
            const double a = scores[best - 1 - fineLo], b = scores[best - fineLo], c = scores[best + 1 - fineLo];
            const double curve = a - 2.0 * b + c;
            if (curve < 0.0)
                peak += std::clamp (0.5 * (a - c) / curve, -0.5, 0.5);
        }

        const int chosen = std::clamp ((int) std::lround (peak - carry), lo, hi);
        carry = std::clamp (carry + chosen - peak, -1.0, 1.0);
        return chosen;
    }
};

// Rising half-cosine over count samples, and its complement.
std::vector<float> fade (int count, bool rising)
{
    std::vector<float> g ((size_t) std::max (count, 0));
    for (int i = 0; i < count; ++i)
    {
        const double up = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 0.5) / count);
        g[(size_t) i] = (float) (rising ? up : 1.0 - up);
    }
    return g;
}
} // namespace

const juce::AudioBuffer<float>* Lane::shifted (float semitones)
{
    if (! std::isfinite (semitones))
        return nullptr;
    const int s = (int) std::lround (semitones);
    const int n = play.getNumSamples();
    if (s == 0 || n < 1)
        return nullptr;

    if (auto it = pitched.find (s); it != pitched.end())
        return &it->second;

    // At most two transpositions are cached; the audio thread may still read the old
    // ones, so they are retired, never freed here.
    if (pitched.size() >= 2)
    {
        for (auto& entry : pitched)
            retired.push_back (std::move (entry.second));
        pitched.clear();
    }

    const int inChannels = play.getNumChannels();
    juce::AudioBuffer<float> result (std::max (1, inChannels), n);
    result.clear();
    if (inChannels < 1)
        return &(pitched[s] = std::move (result));

    const double sr = sampleRate > 0.0 ? sampleRate : 44100.0;
    const double ratio = std::pow (2.0, s / 12.0);

    // Anchors: the start of the buffer, then every hit as it is heard.
    std::vector<int> anchors { 0 };
    if (! (tonal && std::abs (s) <= tonalWholeLimit))
    {
        std::vector<int> coarse;
        for (const int o : onsets)
            if (o >= 0 && o < n)
                coarse.push_back (o);
        std::sort (coarse.begin(), coarse.end());
        coarse.erase (std::unique (coarse.begin(), coarse.end()), coarse.end());

        const int frame = std::max ((int) (0.01 * sr), 64); // the onset detector's hop
        const int w = std::max (1, (int) std::lround (envelopeSeconds * sr));
        for (const int o : coarse)
        {
            const int at = hitTime (play, o, frame, w);
            if (at > anchors.back() + shortPiece)
                anchors.push_back (at);
        }
    }

    // Pieces: each from a short lead before its anchor to the next anchor.
    const int lead = std::max (1, (int) std::lround (leadSeconds * sr));
    std::vector<Piece> pieces;
    for (size_t j = 0; j < anchors.size(); ++j)
    {
        const int anchor = anchors[j];
        const int end = j + 1 < anchors.size() ? anchors[j + 1] : n;
        const int before = j > 0 ? std::min (lead, std::min (anchor - anchors[j - 1], end - anchor) / 4) : 0;
        pieces.push_back ({ anchor - before, anchor, end });
    }

    Wsola wsola (sr);
    Resampled resampled;
    const int window = windowHops * std::max (minHop, (int) std::lround (hopSeconds * sr));
    std::vector<float*> out ((size_t) inChannels);

    for (const auto& piece : pieces)
    {
        if (piece.end - piece.anchor <= shortPiece)
            continue;

        // The lead: what the previous piece left there fades out as this piece fades in.
        const int before = piece.anchor - piece.start;
        const auto fadeOut = fade (before, false);
        for (int c = 0; c < inChannels; ++c)
        {
            out[(size_t) c] = result.getWritePointer (c, piece.start);
            for (int i = 0; i < before; ++i)
                out[(size_t) c][i] *= fadeOut[(size_t) i];
        }

        // Resampled so that r[before] is the anchor itself; r ends where the next piece's
        // anchor is, give or take half an input sample.
        const int x = piece.end - piece.start;
        const int m = before + std::max (1, (int) std::lround ((piece.end - piece.anchor) / ratio));
        resampled.reset (play, piece.anchor - before * ratio, ratio, m, window);
        wsola.stretch (resampled, (size_t) inChannels, m, out.data(), x, fade (before, true));
    }

    auto& stored = pitched[s] = std::move (result);
    return &stored;
}
} // namespace tg
