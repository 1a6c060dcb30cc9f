#pragma once
// The seven lane voices of the live render: each lane's read of its loop in host time with the
// edge fades, onset punch, length gate, audibility ramp and effect rack (state in its view),
// then its Raw and Sparkle colour stages (state here). Audio thread only, after prepare (host
// thread, never concurrently with the audio thread).
#include "LaneHandOff.h"
#include "Parameters.h"
#include "dsp/ColourStages.h"

#include <array>

class LaneVoices
{
public:
    static constexpr int numLanes = tg::numLanes;

    // What every lane of one block shares.
    struct Block
    {
        int numSamples = 0;
        double tempo = 120.0;           // BPM
        double samplesPerBar = 0.0;     // at the output rate
        double phraseLen = 0.0;         // samples
        double playPos = 0.0;           // samples into the phrase at the block's start
        bool anySolo = false;
        float rawMix = 0.0f;            // 0 while Raw is off
        float sparkleMix = 0.0f;        // 0 while Sparkle is off
    };

    // Host thread: colour stages sized for the rate, scratch for maximumBlockSize (at least 8192)
    // and the views' effect filters cleared.
    void prepare (double sampleRate, int maximumBlockSize, LaneHandOff& lanes);

    // Audio thread, once per block: grows the scratch only when the host exceeds the block
    // size it prepared for.
    void beginBlock (int numSamples);

    // The output bus a lane is added to, at the block stretch's first sample; right is null
    // for a mono bus, which takes half of each channel.
    struct MixBus
    {
        float* left = nullptr;
        float* right = nullptr;
    };

    enum class Rendered
    {
        silent,    // faded out: skipped, and it does not advance
        inScratch, // in left() / right() only: the caller adds it to the bus
        mixed      // in left() / right() and already added to mix
    };

    // Audio thread, holding the lane lock: renders one lane into left() / right(), and onto
    // mix as well when no colour stage runs on it (saving a pass over the lane).
    Rendered render (int lane, LanePlayView& view, const Block& block, const tgparams::ParamCache& cache,
                     MixBus mix) noexcept;

    const float* left() const noexcept { return scratch.getReadPointer (0); }
    const float* right() const noexcept { return scratch.getReadPointer (1); }

private:
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> scratch;
    std::array<tgdsp::RawFx, numLanes> raw {};
    std::array<tgdsp::SparkleState, numLanes> sparkle {};
};
