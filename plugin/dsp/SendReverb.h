#pragma once
// The send reverb of the live mix: juce::Reverb (Freeverb: eight combs and four all-passes a
// channel, JUCE's tunings) at the groove's settings, wet only, the same float arithmetic in the
// same order, so the same samples. What differs is the schedule: JUCE steps every filter once
// per sample, with a modulo for each of the 24 buffer indices; here a channel's eight combs run
// side by side, both channels together, over stretches in which none of their buffers wraps,
// and each all-pass runs over a stretch on its own. Audio thread after prepare (host thread).
#include <array>
#include <vector>

namespace tgdsp
{
class SendReverb
{
public:
    // Host thread: buffers sized for the rate (JUCE's tunings at 44.1 kHz, scaled) and cleared.
    void prepare (double sampleRate);

    // Clears every buffer and the combs' damping states.
    void reset() noexcept;

    // The wet return of left and right, in place, as juce::Reverb::processStereo gives it with
    // tgvoice::grooveReverbParameters() once its smoothed values have arrived.
    void process (float* left, float* right, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4;

    struct Delay
    {
        std::vector<float> buffer;
        int index = 0;

        int size() const noexcept { return (int) buffer.size(); }
        int room() const noexcept { return size() - index; } // samples before the index wraps
        void advance (int count) noexcept { index = index + count == size() ? 0 : index + count; }
    };

    struct Channel
    {
        std::array<Delay, numCombs> combs;
        std::array<float, numCombs> damped {}; // each comb's low-passed feedback ("last")
        std::array<Delay, numAllPasses> allPasses;
    };

    void runCombs (const float* input, float* wetL, float* wetR, int count) noexcept;
    static void runAllPasses (Channel& channel, float* io, int count) noexcept;

    std::array<Channel, 2> channels;
};
} // namespace tgdsp
