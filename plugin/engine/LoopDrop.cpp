/*
 * Turns one dropped audio file into a Loop. It decodes the file to stereo and times it in order:
 * the tempo stated in the path, then a name tempo that agrees with the length, then tempo
 * detection on the mono sum. One-shots, short sounds and files whose energy dies within a second
 * give nothing; any other file is conditioned to its tempo and bars.
 */
#include "LoopDrop.h"
#include "Conditioning.h"
#include "PackReader.h"
#include "Tempo.h"

namespace tg
{
bool barsAtStatedTempo (const juce::String& path, double durationSeconds, double& bpm, int& bars)
{
    const int stated = explicitBpmFromPath (path);
    if (stated <= 0)
        return false;
    // At 120 BPM a bar lasts 2 s, so 7.9 s gives u = 3.95, within 0.25 of 4: four bars.
    const double u = durationSeconds / (240.0 / stated); // length in 4/4 bars
    const double nearest = std::round (u);                // halves away from zero
    if (nearest > 0.0 && std::abs (u - nearest) <= 0.25)
        bars = (int) nearest;
    else if (std::floor (u) > 0.0 && u - std::floor (u) < 0.85)
        bars = (int) std::floor (u);
    else
        return false;
    bpm = stated;
    return true;
}

namespace
{
// The energy of the mono sum is spent within one second of its first audible sample, or there
// is none at all.
bool isHitOrSilence (const float* mono, int n, double sampleRate)
{
    double energy = 0.0;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        energy += (double) mono[i] * mono[i];
        peak = std::max (peak, std::abs (mono[i]));
    }
    if (energy <= 1e-12)
        return true;

    // The first audible sample is the first above 2 % of the peak, never below 0.0001.
    const float threshold = std::max (0.0001f, 0.02f * peak);
    int start = 0, end = n;
    bool started = false;
    double running = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (! started && std::abs (mono[i]) > threshold)
            start = i, started = true;
        running += (double) mono[i] * mono[i];
        // The sound ends where 99 % of the total energy has built up.
        if (running >= 0.99 * energy)
        {
            end = i;
            break;
        }
    }
    return (end - start) / sampleRate < 1.0;
}
} // namespace

std::optional<Loop> loopFromDroppedFile (const juce::File& file)
{
    if (! hasAudioExtension (file.getFileName()))
        return std::nullopt;

    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    if (! decodeToStereo (openRegularFile (file), audio, sampleRate) || sampleRate <= 0.0)
        return std::nullopt;

    const int n = audio.getNumSamples();
    const double seconds = n / sampleRate;
    juce::AudioBuffer<float> mono;
    makeMonoSum (audio, mono);

    const auto path = file.getFullPathName();
    double bpm = 0.0;
    int bars = 1;
    if (! barsAtStatedTempo (path, seconds, bpm, bars))
    {
        bpm = corroboratedBpmFromName (path, seconds, bars);
        if (bpm <= 0.0)
            bpm = detectLoopBpm (mono.getReadPointer (0), mono.getNumSamples(), sampleRate, bars, 0.0);
    }

    // At 120 BPM a 1.5 s file is 0.75 bar: long enough on both counts.
    if (seconds < 1.1 || seconds / (240.0 / bpm) < 0.6)
        return std::nullopt; // a one-shot
    if (n >= 1 && mono.getNumSamples() > 0 && isHitOrSilence (mono.getReadPointer (0), mono.getNumSamples(), sampleRate))
        return std::nullopt;

    conditionLoopBuffer (audio, sampleRate, bpm, bars);
    Loop loop;
    loop.name = file.getFileNameWithoutExtension();
    loop.audio = std::move (audio);
    loop.sampleRate = sampleRate;
    loop.bpm = bpm;
    loop.bars = bars;
    return loop;
}
} // namespace tg
