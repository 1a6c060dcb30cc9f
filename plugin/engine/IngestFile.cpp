// One file's analysis for ingest: classification, the mono fold, tempo and bars, the
// one-shot and noise tests and the lane's correction by sound. Pure functions of the file;
// the load's pool runs them on several files at once.
#include "IngestFile.h"
#include "LaneNames.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tg
{
namespace
{
constexpr int kNoiseFftOrder = 15;
constexpr int kNoiseFftSize = 1 << kNoiseFftOrder; // 32768
} // namespace

// The noise test's 32768-point FFT, its Hann window and its frames.
struct IngestScratch::Noise
{
    juce::dsp::FFT fft { kNoiseFftOrder };
    std::vector<double> window = []
    {
        std::vector<double> w ((size_t) kNoiseFftSize);

        for (int j = 0; j < kNoiseFftSize; ++j)
            w[(size_t) j] = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * j / (kNoiseFftSize - 1));

        return w;
    }();
    std::vector<juce::dsp::Complex<float>> in = std::vector<juce::dsp::Complex<float>> ((size_t) kNoiseFftSize);
    std::vector<juce::dsp::Complex<float>> out = std::vector<juce::dsp::Complex<float>> ((size_t) kNoiseFftSize);
};

namespace
{
constexpr double kMinLoopSeconds = 1.1;
constexpr double kMinLoopBars = 0.6;
constexpr double kMinActiveSeconds = 1.0;
constexpr double kEnergyPoint = 0.99;
constexpr int kEnergyBlock = 4096;
constexpr double kDynamicsSpreadDb = 12.0;
constexpr double kFlatnessLimit = 0.25;
constexpr int kBalanceFrameSize = 2048;
constexpr int kBalanceFrames = 6;

bool isCancelled (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// The file name without folders and without its last extension; a leading dot is kept.
juce::String loopNameOf (const juce::String& path)
{
    const auto unixPath = path.replaceCharacter ('\\', '/');
    const auto file = unixPath.substring (unixPath.lastIndexOfChar ('/') + 1);
    const auto dot = file.lastIndexOfChar ('.');
    return dot > 0 ? file.substring (0, dot) : file;
}

// Tempo: stated in the path, else a bare number the duration corroborates, else detected
// from the audio. A stated tempo counts when the duration fits a whole number of its bars.
struct TempoChoice
{
    double bpm = 0.0;
    int bars = 1;
    bool fromName = false;
};

TempoChoice chooseTempo (const juce::String& path, double seconds, const float* mono, int n, double sr, TempoMemo& memo)
{
    TempoChoice choice;

    if (const int stated = explicitBpmFromPath (path); stated > 0)
    {
        const auto barsLong = seconds / (240.0 / stated);
        const auto nearest = std::round (barsLong);
        const auto whole = std::floor (barsLong);

        if (nearest >= 1.0 && std::abs (barsLong - nearest) <= 0.25)
            return { (double) stated, (int) nearest, true };

        if (whole >= 1.0 && barsLong - whole < 0.85)
            return { (double) stated, (int) whole, true };
    }

    if (const int named = corroboratedBpmFromName (path, seconds, choice.bars); named > 0)
        return { (double) named, choice.bars, true };

    choice.bpm = detectLoopBpm (mono, n, sr, choice.bars, 0.0, &memo);
    return choice;
}

// A loop must last, fill most of a bar and keep sounding for a second: a single hit
// followed by a tail of near-silence is a one-shot whatever its name says.
bool soundsLikeLoop (const float* mono, int n, double sr, double seconds, double barsLong)
{
    if (seconds < kMinLoopSeconds || barsLong < kMinLoopBars)
        return false;

    // The running energy at the start of every block of kEnergyBlock samples, so that the
    // search for the 99 % point below resumes from the last block start under it: the sums
    // are made in the same order either way, so they are the same to the bit.
    std::vector<double> blockStarts;
    blockStarts.reserve ((size_t) (n / kEnergyBlock + 1));
    double total = 0.0;
    float peak = 0.0f;

    for (int start = 0; start < n; start += kEnergyBlock)
    {
        blockStarts.push_back (total);

        for (int i = start; i < std::min (n, start + kEnergyBlock); ++i)
        {
            total += (double) mono[i] * mono[i];
            const float level = std::abs (mono[i]);

            if (peak < level) // std::max, without the reference that kept peak in memory
                peak = level;
        }
    }

    if (! (total > 1e-12))
        return false;

    const auto threshold = std::max (1.0e-4, 0.02 * (double) peak);
    int activeStart = 0;

    for (int i = 0; i < n; ++i)
        if ((double) std::abs (mono[i]) > threshold)
        {
            activeStart = i;
            break;
        }

    // First sample at which the running energy reaches 99 % of the total. The running sum
    // never falls, so no block before the last one starting under the target holds it.
    const auto target = kEnergyPoint * total;
    int energyPoint = n - 1;
    size_t block = 0;

    while (block + 1 < blockStarts.size() && blockStarts[block + 1] < target)
        ++block;

    double running = blockStarts[block];

    for (int i = (int) block * kEnergyBlock; i < n; ++i)
    {
        running += (double) mono[i] * mono[i];

        if (running >= target)
        {
            energyPoint = i;
            break;
        }
    }

    return (double) (energyPoint - activeStart) / sr >= kMinActiveSeconds;
}

// Steady, spectrally flat material (hiss, white-noise washes) is skipped. Only called with
// n >= sr. The FFT, its window and frames are made on first use and reused by the thread.
bool soundsLikeNoise (const float* mono, int n, double sr, IngestScratch& scratch)
{
    const int frameLength = std::max (256, (int) (0.05 * sr));
    const int frames = n / frameLength;

    if (frames < 8 || n < kNoiseFftSize)
        return false;

    // Each frame's energy is summed in sample order; four frames at a time, so that four
    // independent sums are under way.
    std::vector<double> levels ((size_t) frames);
    constexpr int together = 4;

    for (int f = 0; f < frames; f += together)
    {
        const int count = std::min (together, frames - f);
        double sums[together] {};
        const float* frame = mono + (size_t) f * (size_t) frameLength;

        if (count == together)
        {
            for (int i = 0; i < frameLength; ++i)
                for (int k = 0; k < together; ++k)
                    sums[k] += (double) frame[k * frameLength + i] * frame[k * frameLength + i];
        }
        else
        {
            for (int k = 0; k < count; ++k)
                for (int i = 0; i < frameLength; ++i)
                    sums[k] += (double) frame[k * frameLength + i] * frame[k * frameLength + i];
        }

        for (int k = 0; k < count; ++k)
            levels[(size_t) (f + k)] = 10.0 * std::log10 (sums[k] / frameLength + 1e-12);
    }

    std::sort (levels.begin(), levels.end());
    const auto spread = levels[(size_t) (0.95 * (frames - 1))] - levels[(size_t) (0.2 * (frames - 1))];

    if (spread >= kDynamicsSpreadDb)
        return false;

    if (scratch.noise == nullptr)
        scratch.noise = std::make_unique<IngestScratch::Noise>();

    auto& [fft, window, in, out] = *scratch.noise;
    const float* middle = mono + (n - kNoiseFftSize) / 2;

    for (int j = 0; j < kNoiseFftSize; ++j)
        in[(size_t) j] = { (float) (middle[j] * window[(size_t) j]), 0.0f };

    fft.perform (in.data(), out.data(), false);

    double logSum = 0.0, sum = 0.0;
    constexpr int bins = kNoiseFftSize / 2 - 1; // bins 1 .. 16383

    for (int j = 1; j <= bins; ++j)
    {
        const auto m = (double) std::abs (out[(size_t) j]) + 1e-9;
        logSum += std::log (m);
        sum += m;
    }

    const auto flatness = std::exp (logSum / bins) / (sum / bins);
    return flatness > kFlatnessLimit;
}

// Share of spectral magnitude below 180 Hz, 180..800, 800..4500 and above 4500 Hz over six
// unwindowed 2048-sample frames spread across the loop. All zero when there is too little.
struct Balance
{
    double low = 0.0, lowMid = 0.0, mid = 0.0, high = 0.0;
    bool isZero() const noexcept { return low == 0.0 && lowMid == 0.0 && mid == 0.0 && high == 0.0; }
};

Balance spectralBalance (const float* mono, int n, double sr)
{
    Balance balance;

    if (n <= kBalanceFrameSize - 1)
        return balance;

    const int stride = std::max (1, (n - kBalanceFrameSize) / kBalanceFrames);
    std::vector<float> re ((size_t) kBalanceFrameSize), im ((size_t) kBalanceFrameSize);
    double bands[4] {};

    for (int f = 0; f < kBalanceFrames; ++f)
    {
        const int start = f * stride;

        for (int j = 0; j < kBalanceFrameSize; ++j)
        {
            re[(size_t) j] = start + j < n ? mono[start + j] : 0.0f;
            im[(size_t) j] = 0.0f;
        }

        fftRadix2 (re.data(), im.data(), kBalanceFrameSize);

        for (int j = 1; j < kBalanceFrameSize / 2; ++j)
        {
            const auto frequency = j * sr / kBalanceFrameSize;
            const auto magnitude = std::sqrt ((double) re[(size_t) j] * re[(size_t) j]
                                              + (double) im[(size_t) j] * im[(size_t) j]);
            const int band = frequency < 180.0 ? 0 : frequency < 800.0 ? 1 : frequency <= 4500.0 ? 2 : 3;
            bands[band] += magnitude;
        }
    }

    const auto total = bands[0] + bands[1] + bands[2] + bands[3];

    if (total < 1e-6)
        return balance;

    balance.low = bands[0] / total;
    balance.lowMid = bands[1] / total;
    balance.mid = bands[2] / total;
    balance.high = bands[3] / total;
    return balance;
}

// A placement the name made only by a kit-wide word is checked against the sound.
int correctLaneBySound (int lane, const Balance& b)
{
    if (lane == kick && b.low < 0.18)
        return b.high > 0.12 ? hats : perc1;

    if (lane == bass && b.low < 0.22)
        return lead;

    if (lane == hats && b.low > 0.4)
        return perc2;

    return lane;
}

// A "clap" loop whose hits mostly miss beats 2 and 4 and that uses many sixteenth slots is
// really a percussion groove.
bool lacksBackbeat (const float* mono, int n, double sr, double bpm)
{
    const auto onsets = detectOnsets (mono, n, sr);
    const auto samplesPerBar = 60.0 / bpm * sr * 4.0;

    if (onsets.size() < 4 || samplesPerBar < 16.0)
        return false;

    std::array<bool, 16> used {};
    int backbeats = 0;

    for (auto onset : onsets)
    {
        const auto slot = (long long) std::llround (std::fmod ((double) onset, samplesPerBar) / (samplesPerBar / 16.0));
        used[(size_t) (slot % 16)] = true;

        if (slot % 8 == 4)
            ++backbeats;
    }

    const auto usedSlots = std::count (used.begin(), used.end(), true);
    return usedSlots > 5 && backbeats < 0.55 * (double) onsets.size();
}


// The decisions in the order a producer would make them, each pass linear in the file's
// length (tempo detection reads at most its first seconds); the cancel flag is looked at
// between them. False when it went up.
bool analyse (IngestAnalysis& result, const juce::String& path, juce::AudioBuffer<float>& audio, double sr,
              const std::atomic<bool>* cancel, IngestScratch& scratch)
{
    using Verdict = IngestRecord::Verdict;

    if (isCancelled (cancel))
        return false;

    const int n = audio.getNumSamples();
    auto& record = result.record;
    record.path = path;
    record.name = loopNameOf (path);
    record.samples = n;
    record.sampleRate = sr;
    record.verdict = Verdict::unplaced;

    if (n <= 0 || audio.getNumChannels() <= 0 || ! (sr > 0.0))
        return true; // nothing to hear: vanishes without a count

    if (isOneShotPath (path))
    {
        record.verdict = Verdict::oneShot;
        return true;
    }

    if (isTextureName (path))
    {
        record.verdict = Verdict::texture;
        return true;
    }

    bool primary = false, fullKit = false;
    int lane = classifyLane (path, &primary, &fullKit);
    record.laneByName = lane;
    record.primary = primary;
    record.fullKit = fullKit;

    if (lane < 0)
        return true;

    juce::AudioBuffer<float> mono;
    makeMonoSum (audio, mono);
    const float* monoData = mono.getReadPointer (0);
    const double seconds = n / sr;

    if (isCancelled (cancel))
        return false;

    const auto [bpm, bars, bpmFromName] = chooseTempo (path, seconds, monoData, n, sr, result.tempo);
    record.bpm = bpm;
    record.bars = bars;
    record.bpmFromName = bpmFromName;

    if (isCancelled (cancel))
        return false;

    if (! soundsLikeLoop (monoData, n, sr, seconds, seconds / (240.0 / bpm)))
    {
        record.verdict = Verdict::oneShot;
        return true;
    }

    if (isCancelled (cancel))
        return false;

    if (n >= sr && soundsLikeNoise (monoData, n, sr, scratch))
    {
        record.verdict = Verdict::noise;
        return true;
    }

    if (isCancelled (cancel))
        return false;

    // The corrections are worked out for every loop; they count only if the commit keeps it.
    if (! primary)
    {
        const auto balance = spectralBalance (monoData, n, sr);

        if (! balance.isZero())
        {
            const int corrected = correctLaneBySound (lane, balance);

            if (corrected != lane)
            {
                lane = corrected;
                ++result.moves;
            }
        }
    }

    if (lane == clap && bpm > 0.0 && lacksBackbeat (monoData, n, sr, bpm))
    {
        lane = perc2;
        ++result.moves;
    }

    record.verdict = Verdict::loop;
    result.lane = lane;
    result.audio = std::move (audio);
    return true;
}
} // namespace

IngestScratch::IngestScratch() = default;
IngestScratch::~IngestScratch() = default;
IngestScratch::IngestScratch (IngestScratch&&) noexcept = default;
IngestScratch& IngestScratch::operator= (IngestScratch&&) noexcept = default;

IngestAnalysis analyseForIngest (const juce::String& path, juce::AudioBuffer<float>& audio, double sampleRate,
                                 const std::atomic<bool>* cancel, IngestScratch& scratch)
{
    IngestAnalysis result;

    try
    {
        result.complete = analyse (result, path, audio, sampleRate, cancel, scratch);
    }
    catch (const std::bad_alloc&)
    {
        result.complete = false; // nothing was moved out of audio: that happens last
    }

    return result;
}
} // namespace tg
