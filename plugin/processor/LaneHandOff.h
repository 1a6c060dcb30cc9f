#pragma once
// The hand-off of lane audio to the audio thread: seven views, one per lane, behind one spin
// lock. The order every change of lane audio follows (message thread):
//   takeOffline (lane)   the view stops reading the lane's buffers
//   change the engine lane (assign a loop, rebuild its play buffer, pitch-shifted copies)
//   repointLocked (...)  under the lock, the view reads the new buffers
//   freeRetired (lane)   buffers no view can still point at are freed
// Writers block on the lock and hold it only to copy pointers and a few coefficients; the
// audio thread only tries it and plays a silent block when it is held.
//
// Scenes. Each stored scene slot has seven views of its own, pointed at that scene's prepared
// lanes (which the session keeps alive while a slot or a view may read them). At a bar line the
// audio thread switches: the slot's views go on air, carrying on the voices' state, and nothing
// else moves. The message thread then hands over (handOverLocked): the live views take the
// slot's views whole and the session makes the groove that scene.
#include "dsp/VoiceStages.h"
#include "Scenes.h"
#include "engine/LoopEngine.h"

#include <array>
#include <atomic>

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

    // --- scenes: writers on the message thread, holding lock() --------------------------------
    static constexpr int numSlots = tgscene::kSlots;
    enum SlotState { empty = 0, stored = 1, ready = 2 };
    // A slot stored (its views not ready until published) or emptied.
    void markSlotLocked (int slot, bool isStored) noexcept;
    // The slot's views pointed at a prepared scene's lanes; a lane the scene leaves as it is
    // keeps the live view. Call handOverLocked first: the slot must not be on air.
    void publishSceneLocked (int slot, const tgscene::SceneSet& set, bool deres, double sampleRate) noexcept;
    // The slot the audio thread switched to, if one is on air: the live views take its views
    // (buffers and voice state) and the live views are on air again. The slot, or -1.
    int handOverLocked() noexcept;
    // Holding lock(): the slot is on air, not handed over yet.
    bool handOverPending (int slot) const noexcept { return slot >= 0 && slot == onAir; }

    // --- scenes: the audio thread -------------------------------------------------------------
    // Any thread, without the lock: whether a slot is empty, stored or ready.
    SlotState slotState (int slot) const noexcept
    {
        return slot >= 0 && slot < numSlots ? (SlotState) slotStates[(size_t) slot].load (std::memory_order_acquire) : empty;
    }
    // Holding lock(), a ready slot only: its views go on air, each lane's voice carrying on.
    void switchToLocked (int slot) noexcept;
    // Holding lock(): the view the audio thread renders for a lane (the on-air slot's, or the
    // live one).
    LanePlayView& playing (int lane) noexcept
    {
        if (onAir >= 0 && ! scenes[(size_t) onAir].keep[(size_t) lane])
            return scenes[(size_t) onAir].views[(size_t) lane];
        return views[(size_t) lane];
    }

    // --- readers ----------------------------------------------------------------------------
    // The audio thread, only while its try of lock() holds; a writer, on its own thread.
    LanePlayView& view (int lane) noexcept { return views[(size_t) lane]; }
    const LanePlayView& view (int lane) const noexcept { return views[(size_t) lane]; }

private:
    // A view pointed at a lane's play buffer, or its pitched copy for semis.
    static void pointView (LanePlayView& view, const tg::Lane& source, int semis, bool deres, double sampleRate) noexcept;

    struct SceneViews
    {
        std::array<LanePlayView, numLanes> views {};
        std::array<bool, numLanes> keep {}; // the scene leaves this lane as it is
    };

    juce::SpinLock laneLock;
    std::array<LanePlayView, numLanes> views {}; // guarded by laneLock
    std::array<SceneViews, numSlots> scenes {};  // guarded by laneLock
    // Guarded by laneLock: the slot whose views the audio thread renders (-1: the live views).
    // The audio thread sets it at a switch, the message thread's hand-over puts it back.
    int onAir = -1;
    // Written under laneLock by the message thread; the audio thread reads them without it.
    std::array<std::atomic<int>, numSlots> slotStates {};
};
