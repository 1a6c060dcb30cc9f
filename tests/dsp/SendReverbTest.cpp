// The send reverb against juce::Reverb at the groove's settings: the same samples, bit for bit,
// at every rate the plug-in runs at and for any cut of the audio into blocks, through bursts,
// the long tail after them and a reset.
#include "dsp/SendReverb.h"
#include "dsp/VoiceStages.h"
#include "engine/SignalHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST (SendReverb, MatchesJuceReverbBitForBit)
{
    struct Case
    {
        double rate;
        std::vector<int> blocks; // block sizes, repeated
    };
    const Case cases[] {
        { 44100.0, { 512 } },
        { 48000.0, { 1, 333, 4096, 100, 64 } }, // a block longer than any comb, and single samples
        { 96000.0, { 480, 7 } },
        { 8000.0, { 8192 } },                   // combs shorter than the block
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        juce::Reverb reference;
        reference.setParameters (tgvoice::grooveReverbParameters());
        reference.setSampleRate (c.rate);
        reference.reset();
        tgdsp::SendReverb reverb;
        reverb.prepare (c.rate);

        // Noise bursts with silence between them, long enough for the tail to ring out.
        const int total = (int) (1.5 * c.rate);
        tgtest::Noise noise (7);
        std::vector<float> left ((size_t) total), right ((size_t) total);
        for (int i = 0; i < total; ++i)
        {
            const bool burst = (i / (int) (0.1 * c.rate)) % 4 == 0;
            left[(size_t) i] = burst ? 0.5f * noise.next() : 0.0f;
            right[(size_t) i] = burst ? 0.3f * noise.next() : 0.0f;
        }
        auto refL = left, refR = right;

        for (int done = 0, b = 0; done < total; ++b)
        {
            const int n = std::min (c.blocks[(size_t) b % c.blocks.size()], total - done);
            if (done >= total / 2 && done - n < total / 2)
            {
                reference.reset(); // a reset halfway, as the sleeping send bus makes
                reverb.reset();
            }
            reference.processStereo (refL.data() + done, refR.data() + done, n);
            reverb.process (left.data() + done, right.data() + done, n);
            done += n;
        }

        EXPECT_EQ (0, std::memcmp (left.data(), refL.data(), left.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (right.data(), refR.data(), right.size() * sizeof (float)));
        float peak = 0.0f;
        for (const float x : refL)
            peak = std::max (peak, std::abs (x));
        EXPECT_GT (peak, 0.05f) << "the reference reverb gave nothing to compare";
    }
}
