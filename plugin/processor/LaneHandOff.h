#pragma once
// The hand-off of lane audio to the audio thread: seven views, one per lane, behind one spin
// lock. The order every change of lane audio follows (message thread):
//   takeOffline (lane)   the view stops reading the lane's buffers
//   change the engine lane (assign a loop, rebuild its play buffer, pitch-shifted copies)
//   repointLocked (...)  under the lock, the view reads the new buffers
//   freeRetired (lane)   buffers no view can still point at are freed
// Writers block on the lock and hold it only to copy pointers and a few coefficients; the
// audio thread only tries it and plays a silent block when it is held.
#include "dsp/VoiceStages.h"
#include "engine/LoopEngine.h"

#include <array>

// The audio thread's window onto one lane. Buffer pointers, timing, onsets, polarity, shift
// and notch coefficients are written by the message thread (or prepareToPlay's host thread)
// under the lane lock; the audibility ramp and the voice trackers by the audio thread after a
// successful try of the same lock.
struct LanePlayView
{
    const float* left = nullptr;
    const float* right = nullptr;
    int numSamples = 0;
    double loopSampleRate = 44100.0;
    double loopBpm = 120.0;
    int bars = 1;
    const int* onsets = nullptr;
    int onsetCount = 0;
    float polarity = 1.0f;
    int beatShift = 0;
    float gain = 0.0f; // audibility ramp 0..1
    tgvoice::VoiceState voice;
    // The De-Res notches voice.notchL/R were made from (voice.notchCount of them), kept so
    // that a new output rate can remake the coefficients for the audio the view plays.
    std::array<tg::Notch, 3> notchSpec {};

    // Offline: nothing to read, fades back in from 0.
    void setEmpty() noexcept
    {
        left = right = nullptr;
        numSamples = 0;
        onsets = nullptr;
        onsetCount = 0;
        gain = 0.0f;
        voice.gateTime = -1.0;
        voice.gateGain = 1.0;
    }
};

class LaneHandOff
{
public:
    static constexpr int numLanes = tg::numLanes;

    // --- writers: message thread, or the host thread in prepareToPlay ----------------------
    // Empties one view (0..6) or every view (negative) before the lane's audio is replaced.
    void takeOffline (int lane);

    // The lock a writer holds around repointLocked and other view changes.
    juce::SpinLock& lock() noexcept { return laneLock; }

    // Points one view at a lane's audio: its pitch-shifted copy for semis when the cache has
    // one, else its play buffer. De-Res notches (up to three) are set for the output rate when
    // deres is on. New audio fades in. The caller holds lock().
    void repointLocked (int lane, const tg::Lane& source, int semis, bool deres, double sampleRate) noexcept;

    // A new output rate: every view's notch coefficients remade for it from the notches they
    // were made from. The caller holds lock().
    void retuneLocked (double sampleRate) noexcept;

    // Phase Guard's polarity of every lane (takes the lock).
    void setPolarities (const std::array<float, numLanes>& polarity);

    // Frees the buffers a lane retired. Message thread, only after its view was re-pointed.
    static void freeRetired (tg::Lane& lane);

    // --- readers ----------------------------------------------------------------------------
    // The audio thread, only while its try of lock() holds; a writer, on its own thread.
    LanePlayView& view (int lane) noexcept { return views[(size_t) lane]; }
    const LanePlayView& view (int lane) const noexcept { return views[(size_t) lane]; }

private:
    juce::SpinLock laneLock;
    std::array<LanePlayView, numLanes> views {}; // guarded by laneLock
};
