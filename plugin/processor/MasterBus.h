#pragma once
// The master bus of the live render: the reverb send (band-limited, JUCE's reverb as
// tgdsp::SendReverb runs it, returned at 0.9), then bass mono, the DC filter and the safety
// limiter. Audio thread only, after prepare (host thread, never concurrently with the audio
// thread).
#include "dsp/SendReverb.h"
#include "dsp/VoiceStages.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

class MasterBus
{
public:
    // Host thread: filters for the rate, the send buffer for blocks of up to maximumBlockSize
    // (at least 8192), the reverb cleared, the limiter at rest.
    void prepare (double sampleRate, int maximumBlockSize);

    // Audio thread, the transport stopped: the send bus is cleared and sleeps.
    void stop() noexcept;

    // Audio thread, once per block before the lanes are summed: grows the send buffer only
    // when the host exceeds the block size it prepared for (the one allocation it may make).
    void beginBlock (int numSamples);

    // Audio thread: a lane's output for the block's samples from offset on (count of them) into
    // the send bus at gain send.
    void send (const float* left, const float* right, int offset, int count, float gain) noexcept;

    // Audio thread, after every lane was summed into out: the send return, bass mono (stereo
    // only), the DC filter and the limiter. outR is null for a mono output. Returns whether the
    // limiter worked this block (its smallest gain under 0.995).
    bool finish (float* outL, float* outR, int numSamples, bool bassMono, bool dcOn) noexcept;

private:
    void clearSendState() noexcept;

    double sampleRate = 44100.0;
    std::array<tgdsp::Biquad, 2> dcFilter {};
    tgdsp::Biquad bassMonoLowPass;
    std::array<tgdsp::Biquad, 2> sendHighPass {}, sendLowPass {};
    tgdsp::SendReverb reverb;
    juce::AudioBuffer<float> sendBuffer;
    bool sending = false;        // a lane fed the send bus this block
    int blockLength = 0;         // the block's samples (beginBlock)
    // The send bus sleeps (filters and reverb cleared, not run) once nothing has been sent for
    // a while and its return has stayed below -100 dB; the first block with a send wakes it.
    bool sendBusAsleep = true;
    int sendBusQuietSamples = 0; // samples without a send and with the return below -100 dB
    float limiterGain = 1.0f;
};
