// A lane's play buffer and everything derived from it: crop window, 150 Hz high-pass,
// mono sum, onsets and musical key. Message thread (lane taken offline first) or a loader
// thread on its private engine; allocates, never for the audio thread.
#include "KeyDetect.h"
#include "KeyNames.h"
#include "LoopEngine.h"
#include "Tempo.h"

#include <algorithm>
#include <cmath>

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

// Two cookbook high-pass sections in series, primed with one pass over the loop so that
// its start is filtered as if its own end had just played (it is played round and round).
void highPassLoop (juce::AudioBuffer<float>& play, double sampleRate)
{
    const int n = play.getNumSamples();
    std::vector<float> scratch ((size_t) n);
    juce::IIRFilter sections[2];
    for (int i = 0; i < 2; ++i)
        sections[i].setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, highPassHz, highPassQ[i]));

    for (int c = 0; c < play.getNumChannels(); ++c)
    {
        for (auto& s : sections)
            s.reset();

        auto* x = play.getWritePointer (c);
        std::copy (x, x + n, scratch.begin());
        for (auto& s : sections)
            s.processSamples (scratch.data(), n);
        for (auto& s : sections)
            s.processSamples (x, n);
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

    if (laneIndex >= hats && laneIndex <= lead && sr > 0.0 && play.getNumSamples() > 0 && play.getNumChannels() > 0)
        highPassLoop (play, sr);

    tonal = isTonalLane (laneIndex);
    makeMonoSum (play, mono);
    onsets = detectOnsets (mono.getReadPointer (0), mono.getNumSamples(), sr);

    const auto detected = detectKey (mono.getReadPointer (0), mono.getNumSamples(), sr);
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
