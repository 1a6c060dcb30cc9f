// Our length-preserving pitch shift (tg::Lane::shifted) beside two established libraries, on
// the same inputs: SoundTouch (WSOLA plus a rate transposer) and Rubber Band's R2 (Faster)
// and R3 (Finer) engines, offline.
//
// Every engine gets the same play buffers (two channels, 44.1 kHz, 4 bars): two drum loops, a
// bass line and a chord loop from the demo pack's building blocks, a 440 Hz sine and two
// harmonic tones (220 Hz on LEAD, 110 Hz on BASS). Each is built as a lane and rebuilt the
// way the plug-in rebuilds it (high-pass on LEAD, BASS and PERC, onsets from the mono sum),
// so our pitch shift sees exactly what it sees in the plug-in, and the peers see the same
// samples. Counters per engine and shift:
//   rtf         seconds of audio shifted per wall second, over all seven inputs, one thread
//   rtfCpu      the same per second of the thread's CPU time, which other work on the
//               machine dilutes far less
//   lenErr      output samples minus input samples, the largest in size over the inputs
//   centsSine   pitch error of the 440 Hz sine: the output's fundamental against 440 x ratio
//   centsTone   the same for the harmonic tones, the larger in size of the two
//   driftMs     mean absolute shift of the drum loops' onsets, output against input
//   driftMaxMs  largest absolute onset shift
//   missed      input onsets with no output onset within 50 ms (left out of the drift)
// The Time column is the engines' own wall time over the seven inputs; CPU also holds the
// measuring.
//
// How each peer is driven, and how its output is aligned with its input:
//   SoundTouch   setTempo (1), setPitchSemiTones (s), everything else at its defaults. The
//                interleaved loop goes in with putSamples in 4096-frame blocks, whatever is
//                ready is taken with receiveSamples after each block, then flush() and the
//                rest received. Its initial latency is buffering, not delay: with two
//                channels the first sample out belongs to the first sample in, so nothing
//                is trimmed from the start. (Its one-channel path comes out 32 samples late;
//                every input here has two.) flush() feeds silence until the pipeline has
//                given out round (n / (rate x tempo)) samples in all and cuts the surplus,
//                so the output is exactly n long without trimming on our side.
//   Rubber Band  OptionProcessOffline with OptionEngineFaster (R2) or OptionEngineFiner (R3)
//                and OptionThreadingNever (every engine here runs on one thread, as ours
//                does on the message thread); other options at their defaults. Time ratio
//                1, pitch scale 2^(s/12), setExpectedInputDuration (n), setMaxProcessSize
//                (4096); the whole loop is studied in one call (final), then processed in
//                4096-frame blocks with everything available retrieved after each, and
//                drained after the final block. In offline mode the stretcher pads and
//                compensates its own start delay (getStartDelay () is 0 there), and the
//                expected duration makes the output exactly n long.
//                R2's default, OptionTransientsCrisp, resets phases wherever it finds a
//                transient, and on a held tone it finds some: the pitch wavers by tens of
//                cents. So R2 also runs with OptionTransientsSmooth, its setting for
//                material without hits, as a fifth engine.
// Before its rows are measured each peer shows that it is aligned (peerLag): stereo noise
// shifted by a hundredth of a semitone must come out within 4 samples of where it went in,
// else the benchmark stops with an error. Ours keeps every piece at its onset by design.
//
//   build/bench/tapegrub_bench --benchmark_filter=PitchPeers --benchmark_counters_tabular=true
#include "engine/DemoPack.h"
#include "engine/LoopEngine.h"
#include "engine/Tempo.h"

#include <SoundTouch.h>
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <vector>

namespace
{
constexpr double kRate = tg::demo::kSampleRate;
constexpr int kBars = 4;
constexpr int kBlock = 4096;          // frames per call into the peers
constexpr double kMatchWindow = 0.05; // seconds: an output onset further away is no match
constexpr double kPi = 3.14159265358979323846;

enum class Engine { ours, soundTouch, rubberBandR2, rubberBandR2Smooth, rubberBandR3 };

enum class Kind { drums, music, tone };

struct Material
{
    const char* name;
    Kind kind;
    double f0 = 0.0;             // Hz, tones only
    tg::Lane lane;               // its play buffer is every engine's input
    std::vector<double> onsets;  // drums only: the input's onsets, samples
};

//==============================================================================
// Analysis

std::vector<float> monoSum (const juce::AudioBuffer<float>& b, int n)
{
    std::vector<float> x ((size_t) n, 0.0f);
    const int channels = b.getNumChannels();
    const int m = std::min (n, b.getNumSamples());
    for (int c = 0; c < channels; ++c)
    {
        const float* src = b.getReadPointer (c);
        for (int i = 0; i < m; ++i)
            x[(size_t) i] += src[i] / (float) channels;
    }
    return x;
}

// tg::detectOnsets reports the 10 ms frame a hit starts in, coarser than the drift we want to
// see. Each onset is moved to the first sample where a 1 ms energy envelope gets halfway from
// the quiet before the hit to the hit's peak (searched from one frame before to two after).
std::vector<double> preciseOnsets (const std::vector<float>& x, double sampleRate)
{
    const int n = (int) x.size();
    const int frame = std::max ((int) (0.01 * sampleRate), 64); // the detector's hop
    const int w = std::max (1, (int) (0.001 * sampleRate));
    if (n <= w)
        return {};

    std::vector<double> energy ((size_t) n + 1, 0.0); // prefix sums of squares
    for (int i = 0; i < n; ++i)
        energy[(size_t) i + 1] = energy[(size_t) i] + (double) x[(size_t) i] * x[(size_t) i];
    auto env = [&] (int i) { return (energy[(size_t) (i + w)] - energy[(size_t) i]) / w; };

    std::vector<double> out;
    for (const int coarse : tg::detectOnsets (x.data(), n, sampleRate))
    {
        const int lo = std::max (0, coarse - frame);
        const int hi = std::min (n - w, coarse + 2 * frame);
        if (hi <= lo)
            continue;
        int peak = lo;
        for (int i = lo; i <= hi; ++i)
            if (env (i) > env (peak))
                peak = i;
        int quiet = lo;
        for (int i = lo; i <= peak; ++i)
            if (env (i) < env (quiet))
                quiet = i;
        const double level = env (quiet) + 0.5 * (env (peak) - env (quiet));
        int at = quiet;
        while (at < peak && env (at) < level)
            ++at;
        out.push_back (at);
    }
    std::sort (out.begin(), out.end());
    return out;
}

struct Drift
{
    double sumMs = 0.0, maxMs = 0.0;
    int matched = 0, missed = 0;
};

void addDrift (Drift& d, const std::vector<double>& in, const std::vector<double>& out, double sampleRate)
{
    for (const double o : in)
    {
        auto it = std::lower_bound (out.begin(), out.end(), o);
        double nearest = 1e30;
        if (it != out.end())
            nearest = *it - o;
        if (it != out.begin() && o - *(it - 1) < std::abs (nearest))
            nearest = *(it - 1) - o;
        const double ms = std::abs (nearest) * 1000.0 / sampleRate;
        if (ms > kMatchWindow * 1000.0)
        {
            ++d.missed;
            continue;
        }
        d.sumMs += ms;
        d.maxMs = std::max (d.maxMs, ms);
        ++d.matched;
    }
}

// The strongest spectral peak within three semitones of expectedHz, over the middle 2^18
// samples (5.9 s of 8, so the first and last second are left out): a Gaussian window, whose
// log-magnitude peak is a parabola, so three bins place it to well under a hundredth of a
// bin (0.17 Hz bins; a cent at 55 Hz is 0.03 Hz).
double fundamentalHz (const std::vector<float>& x, double sampleRate, double expectedHz)
{
    constexpr int size = 1 << 18;
    if ((int) x.size() < size)
        return 0.0;
    const int start = ((int) x.size() - size) / 2;
    const double sigma = size / 8.0;
    std::vector<float> re ((size_t) size), im ((size_t) size, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double t = (i - size / 2) / sigma;
        re[(size_t) i] = (float) (x[(size_t) (start + i)] * std::exp (-0.5 * t * t));
    }
    tg::fftRadix2 (re.data(), im.data(), size);

    const double binHz = sampleRate / size;
    const int lo = std::max (2, (int) std::floor (expectedHz * std::pow (2.0, -3.0 / 12.0) / binHz));
    const int hi = std::min (size / 2 - 2, (int) std::ceil (expectedHz * std::pow (2.0, 3.0 / 12.0) / binHz));
    auto logPower = [&] (int k) { return std::log ((double) re[(size_t) k] * re[(size_t) k] + (double) im[(size_t) k] * im[(size_t) k] + 1e-30); };
    int best = lo;
    for (int k = lo; k <= hi; ++k)
        if (logPower (k) > logPower (best))
            best = k;
    const double a = logPower (best - 1), b = logPower (best), c = logPower (best + 1);
    const double curve = a - 2.0 * b + c;
    const double offset = curve < 0.0 ? 0.5 * (a - c) / curve : 0.0;
    return (best + offset) * binHz;
}

double cents (double hz, double target)
{
    return hz > 0.0 ? 1200.0 * std::log2 (hz / target) : 0.0;
}

//==============================================================================
// The engines. Each takes a two-channel (or one-channel) buffer and returns what the engine
// gave back, untrimmed and unpadded, so that its length can be judged.

juce::AudioBuffer<float> shiftOurs (tg::Lane& lane, int semitones)
{
    if (lane.shifted ((float) semitones) == nullptr)
        return {};
    auto out = std::move (lane.pitched[semitones]);
    lane.pitched.clear(); // the next call computes afresh
    lane.retired.clear();
    return out;
}

juce::AudioBuffer<float> shiftSoundTouch (const juce::AudioBuffer<float>& in, double sampleRate, double semitones)
{
    const int channels = in.getNumChannels(), n = in.getNumSamples();
    soundtouch::SoundTouch st;
    st.setSampleRate ((unsigned) sampleRate);
    st.setChannels ((unsigned) channels);
    st.setTempo (1.0);
    st.setPitchSemiTones (semitones);

    std::vector<float> block ((size_t) (kBlock * channels)), received ((size_t) (kBlock * channels));
    std::vector<float> out; // interleaved
    out.reserve ((size_t) (n * channels));
    auto receive = [&]
    {
        while (const unsigned got = st.receiveSamples (received.data(), (unsigned) kBlock))
            out.insert (out.end(), received.begin(), received.begin() + (std::ptrdiff_t) (got * (unsigned) channels));
    };

    for (int p = 0; p < n; p += kBlock)
    {
        const int m = std::min (kBlock, n - p);
        for (int c = 0; c < channels; ++c)
        {
            const float* src = in.getReadPointer (c, p);
            for (int i = 0; i < m; ++i)
                block[(size_t) (i * channels + c)] = src[i];
        }
        st.putSamples (block.data(), (unsigned) m);
        receive();
    }
    st.flush();
    receive();

    const int frames = (int) out.size() / channels;
    juce::AudioBuffer<float> result (channels, frames);
    for (int c = 0; c < channels; ++c)
    {
        float* dst = result.getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            dst[i] = out[(size_t) (i * channels + c)];
    }
    return result;
}

using Stretcher = RubberBand::RubberBandStretcher;

// Empty when the library did not give the engine asked for. extra: options on top of offline,
// one thread and the engine.
juce::AudioBuffer<float> shiftRubberBand (const juce::AudioBuffer<float>& in, double sampleRate, double semitones,
                                          bool finer, Stretcher::Options extra = 0)
{
    const int channels = in.getNumChannels(), n = in.getNumSamples();
    const Stretcher::Options options = Stretcher::OptionProcessOffline | Stretcher::OptionThreadingNever | extra
                                       | (finer ? Stretcher::OptionEngineFiner : Stretcher::OptionEngineFaster);
    Stretcher stretcher ((size_t) sampleRate, (size_t) channels, options, 1.0, std::pow (2.0, semitones / 12.0));
    if (stretcher.getEngineVersion() != (finer ? 3 : 2))
        return {};
    stretcher.setExpectedInputDuration ((size_t) n);
    stretcher.setMaxProcessSize ((size_t) kBlock);
    stretcher.study (in.getArrayOfReadPointers(), (size_t) n, true);

    std::vector<std::vector<float>> out ((size_t) channels);
    for (auto& channel : out)
        channel.reserve ((size_t) n);
    juce::AudioBuffer<float> chunk (channels, kBlock);
    auto retrieve = [&]
    {
        // With no threads of its own the stretcher has produced all it will by the time
        // process returns: 0 means wait for more input, -1 that everything is out.
        int available;
        while ((available = stretcher.available()) > 0)
        {
            const size_t got = stretcher.retrieve (chunk.getArrayOfWritePointers(), (size_t) std::min (available, kBlock));
            for (int c = 0; c < channels; ++c)
                out[(size_t) c].insert (out[(size_t) c].end(), chunk.getReadPointer (c), chunk.getReadPointer (c) + got);
        }
    };

    std::vector<const float*> at ((size_t) channels);
    for (int p = 0; p < n; p += kBlock)
    {
        const int m = std::min (kBlock, n - p);
        for (int c = 0; c < channels; ++c)
            at[(size_t) c] = in.getReadPointer (c, p);
        stretcher.process (at.data(), (size_t) m, p + m >= n);
        retrieve();
    }
    retrieve();

    juce::AudioBuffer<float> result (channels, (int) out[0].size());
    for (int c = 0; c < channels; ++c)
        result.copyFrom (c, 0, out[(size_t) c].data(), (int) out[(size_t) c].size());
    return result;
}

juce::AudioBuffer<float> shiftPeer (Engine engine, const juce::AudioBuffer<float>& in, double sampleRate, double semitones)
{
    switch (engine)
    {
        case Engine::soundTouch: return shiftSoundTouch (in, sampleRate, semitones);
        case Engine::rubberBandR2: return shiftRubberBand (in, sampleRate, semitones, false);
        case Engine::rubberBandR2Smooth: return shiftRubberBand (in, sampleRate, semitones, false, Stretcher::OptionTransientsSmooth);
        case Engine::rubberBandR3: return shiftRubberBand (in, sampleRate, semitones, true);
        case Engine::ours: break;
    }
    return {};
}

//==============================================================================
// The inputs

tg::Lane laneOf (int laneIndex, juce::AudioBuffer<float> audio, double bpm)
{
    tg::Lane lane;
    lane.source.setSize (2, audio.getNumSamples());
    for (int c = 0; c < 2; ++c)
        lane.source.copyFrom (c, 0, audio, std::min (c, audio.getNumChannels() - 1), 0, audio.getNumSamples());
    lane.sampleRate = kRate;
    lane.bpm = bpm;
    lane.bars = kBars;
    lane.loopName = "Peers Loop";
    lane.rebuildPlayBuffer (laneIndex);
    return lane;
}

juce::AudioBuffer<float> demoLoop (std::vector<tg::demo::DemoFile>& pack, const char* path)
{
    for (auto& file : pack)
        if (file.path == path)
            return std::move (file.audio);
    return {};
}

juce::AudioBuffer<float> harmonicTone (double hz, int harmonics, double bpm)
{
    const int n = tg::demo::loopLength (bpm, kBars);
    juce::AudioBuffer<float> b (1, n);
    float* x = b.getWritePointer (0);
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            s += std::sin (2.0 * kPi * k * hz * i / kRate) / k;
        x[i] = (float) (0.3 * s);
    }
    return b;
}

std::vector<Material>& materials()
{
    static std::vector<Material> all = []
    {
        using tg::demo::Drum;
        using tg::demo::drumPattern;
        using tg::demo::mixInto;

        juce::AudioBuffer<float> kit (2, tg::demo::loopLength (120.0, kBars));
        kit.clear();
        mixInto (kit, drumPattern (Drum::kick, "X.....x...X.....X.....x...X..x..", 120.0, kBars), 0.8f);
        mixInto (kit, drumPattern (Drum::snare, "....X.......X...", 120.0, kBars), 0.55f);
        mixInto (kit, drumPattern (Drum::closedHat, "x.o.x.o.x.o.x.ox", 120.0, kBars), 0.35f);
        mixInto (kit, drumPattern (Drum::openHat, "..............x.", 120.0, kBars), 0.25f);

        juce::AudioBuffer<float> perc (2, tg::demo::loopLength (124.0, kBars));
        perc.clear();
        mixInto (perc, drumPattern (Drum::congaLow, "X..x...X..x.....", 124.0, kBars), 0.6f);
        mixInto (perc, drumPattern (Drum::congaHigh, "..X..X.....X.xX.", 124.0, kBars), 0.5f);
        mixInto (perc, drumPattern (Drum::rim, "...........x.......x.......x..x.", 124.0, kBars), 0.4f);
        mixInto (perc, drumPattern (Drum::shaker, "..x...x...x...x.", 124.0, kBars), 0.3f);

        auto pack = tg::demo::demoPackFiles();
        std::vector<Material> m;
        m.push_back ({ "kit", Kind::drums, 0.0, laneOf (tg::kick, std::move (kit), 120.0), {} });
        m.push_back ({ "perc", Kind::drums, 0.0, laneOf (tg::perc1, std::move (perc), 124.0), {} });
        m.push_back ({ "bass", Kind::music, 0.0, laneOf (tg::bass, demoLoop (pack, "Bass/Deep Bass Groove Am.wav"), 120.0), {} });
        m.push_back ({ "chords", Kind::music, 0.0, laneOf (tg::lead, demoLoop (pack, "Music/Keys Chords Am 120bpm.wav"), 120.0), {} });
        m.push_back ({ "sine", Kind::tone, 440.0, laneOf (tg::lead, harmonicTone (440.0, 1, 120.0), 120.0), {} });
        m.push_back ({ "tone220", Kind::tone, 220.0, laneOf (tg::lead, harmonicTone (220.0, 8, 120.0), 120.0), {} });
        m.push_back ({ "tone110", Kind::tone, 110.0, laneOf (tg::bass, harmonicTone (110.0, 8, 120.0), 120.0), {} });

        for (auto& material : m)
            if (material.kind == Kind::drums)
                material.onsets = preciseOnsets (monoSum (material.lane.play, material.lane.play.getNumSamples()), kRate);
        return m;
    }();
    return all;
}

// How late the engine's output is, in samples: stereo white noise (the same on both sides)
// shifted by a hundredth of a semitone, compared over its first 2048 samples after the first
// 1024. Noise leaves a stretcher no choice of where to continue, and at this ratio its
// content moves by under two samples by the end of that span, so what is left is the
// engine's own delay.
// (Gaps of silence would not do: over silence a WSOLA may wander anywhere in its search
// range, then keep that offset into the next sound.)
int peerLag (Engine engine)
{
    const int n = (int) kRate;
    juce::AudioBuffer<float> noise (2, n);
    std::uint32_t state = 0x2545f491u;
    for (int i = 0; i < n; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const float white = 0.3f * (float) ((double) state / 2147483647.5 - 1.0);
        noise.setSample (0, i, white);
        noise.setSample (1, i, white);
    }
    const auto x = monoSum (noise, n);
    const auto y = monoSum (shiftPeer (engine, noise, kRate, 0.01), n);

    constexpr int from = 1024, span = 2048, radius = 64;
    double bestScore = -1e30;
    int best = 0;
    for (int lag = -radius; lag <= radius; ++lag)
    {
        double score = 0.0;
        for (int i = from; i < from + span; ++i)
            score += (double) x[(size_t) i] * y[(size_t) (i + lag)];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

//==============================================================================

void BM_PitchPeers (benchmark::State& state, Engine engine)
{
    const int semitones = (int) state.range (0);
    const double ratio = std::pow (2.0, semitones / 12.0);
    auto& inputs = materials();

    for (auto& m : inputs)
        if (m.kind == Kind::tone && std::abs (cents (fundamentalHz (monoSum (m.lane.play, m.lane.play.getNumSamples()), kRate, m.f0), m.f0)) > 0.1)
        {
            state.SkipWithError ("the pitch measurement misreads an unshifted tone");
            return;
        }
    if (engine != Engine::ours && std::abs (peerLag (engine)) > 4)
    {
        state.SkipWithError ("the peer's output is not aligned with its input");
        return;
    }

    double busySeconds = 0.0, cpuSeconds = 0.0, audioSeconds = 0.0;
    int lengthError = 0;
    double centsSine = 0.0, centsTone = 0.0;
    Drift drift;

    for (auto _ : state)
    {
        double iterationSeconds = 0.0;
        lengthError = 0;
        centsSine = centsTone = 0.0;
        drift = {};

        for (auto& m : inputs)
        {
            const auto& in = m.lane.play;
            const int n = in.getNumSamples();

            const auto started = std::chrono::steady_clock::now();
            const double cpuStarted = threadCpuSeconds();
            const auto out = engine == Engine::ours ? shiftOurs (m.lane, semitones) : shiftPeer (engine, in, kRate, semitones);
            cpuSeconds += threadCpuSeconds() - cpuStarted;
            const double took = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
            if (out.getNumChannels() == 0)
            {
                state.SkipWithError ("the engine gave no output");
                return;
            }
            iterationSeconds += took;
            audioSeconds += n / kRate;

            const int error = out.getNumSamples() - n;
            if (std::abs (error) > std::abs (lengthError))
                lengthError = error;

            const auto mono = monoSum (out, n); // cut or padded to the input's length
            if (m.kind == Kind::tone)
            {
                const double c = cents (fundamentalHz (mono, kRate, m.f0 * ratio), m.f0 * ratio);
                if (m.f0 == 440.0)
                    centsSine = c;
                else if (std::abs (c) > std::abs (centsTone))
                    centsTone = c;
            }
            else if (m.kind == Kind::drums)
            {
                addDrift (drift, m.onsets, preciseOnsets (mono, kRate), kRate);
            }
        }
        state.SetIterationTime (iterationSeconds);
        busySeconds += iterationSeconds;
    }

    // Rounded past what the measurements resolve, so that the table reads as plain numbers.
    auto rounded = [] (double v, double step) { return std::round (v / step) * step + 0.0; }; // + 0.0: no "-0"
    state.counters["rtf"] = rounded (audioSeconds / std::max (busySeconds, 1e-9), 0.1);
    state.counters["rtfCpu"] = rounded (audioSeconds / std::max (cpuSeconds, 1e-9), 0.1);
    state.counters["lenErr"] = lengthError;
    state.counters["centsSine"] = rounded (centsSine, 0.01);
    state.counters["centsTone"] = rounded (centsTone, 0.01);
    state.counters["driftMs"] = rounded (drift.matched > 0 ? drift.sumMs / drift.matched : 0.0, 0.01);
    state.counters["driftMaxMs"] = rounded (drift.maxMs, 0.01);
    state.counters["missed"] = drift.missed;
}

void shifts (benchmark::internal::Benchmark* b)
{
    b->ArgName ("semi");
    for (const int s : { -12, -7, -2, -1, 1, 2, 7, 12 })
        b->Arg (s);
    b->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
}

BENCHMARK_CAPTURE (BM_PitchPeers, ours, Engine::ours)->Apply (shifts);
BENCHMARK_CAPTURE (BM_PitchPeers, soundtouch, Engine::soundTouch)->Apply (shifts);
BENCHMARK_CAPTURE (BM_PitchPeers, rubberband_r2, Engine::rubberBandR2)->Apply (shifts);
BENCHMARK_CAPTURE (BM_PitchPeers, rubberband_r2_smooth, Engine::rubberBandR2Smooth)->Apply (shifts);
BENCHMARK_CAPTURE (BM_PitchPeers, rubberband_r3, Engine::rubberBandR3)->Apply (shifts);
} // namespace
