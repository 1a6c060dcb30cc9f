/*
 * Points the audio thread's lane views at engine buffers by copying pointers, timing, onsets and
 * up to three De-Res notch filters; it never owns audio. Each scene slot keeps its own views. The
 * message thread marks or publishes a slot while it is off air. The audio thread switches a ready
 * slot on air, carrying each voice's state over, and the message thread's hand-over copies those
 * views back into the live ones. Methods ending in Locked expect the caller to hold laneLock,
 * while takeOffline and setPolarities take it themselves.
 */
#include "LaneHandOff.h"

namespace
{
void setNotch (tgvoice::VoiceState& v, int slot, const tg::Notch& notch, double sampleRate) noexcept
{
    // The frequency is clamped to 10 Hz up to 0.45 of the output rate, keeping the peak under
    // Nyquist; at 44100 Hz a 30000 Hz notch becomes 19845 Hz.
    const double f = juce::jlimit (10.0, 0.45 * sampleRate, notch.frequency);
    const auto i = (size_t) slot;
    v.notchL[i].setPeaking (f, notch.q, notch.gainDb, sampleRate);
    v.notchL[i].reset();
    // The right filter copies the left's coefficients and its just-cleared state, so both channels
    // start identical.
    v.notchR[i] = v.notchL[i];
}
} // namespace

void LaneHandOff::takeOffline (int lane)
{
    const juce::SpinLock::ScopedLockType hold (laneLock);
    // A negative lane empties every view, and a lane at or past numLanes changes nothing.
    if (lane < 0)
    {
        for (auto& v : views)
            v.setEmpty();
    }
    else if (lane < numLanes)
    {
        views[(size_t) lane].setEmpty();
    }
}

void LaneHandOff::repointLocked (int lane, const tg::Lane& l, int semis, bool deres, double sampleRate) noexcept
{
    pointView (views[(size_t) lane], l, semis, deres, sampleRate);
}

void LaneHandOff::pointView (LanePlayView& view, const tg::Lane& l, int semis, bool deres, double sampleRate) noexcept
{

    // The pitched copy is used only for a nonzero shift over a non-empty play buffer; a shift
    // missing from the cache falls back to the play buffer.
    const juce::AudioBuffer<float>* source = &l.play;
    if (semis != 0 && l.play.getNumSamples() > 0)
        if (auto it = l.pitched.find (semis); it != l.pitched.end())
            source = &it->second;

    // An empty source leaves the view empty rather than pointing it at zero samples.
    if (source->getNumSamples() < 1 || source->getNumChannels() < 1)
    {
        view.setEmpty();
        return;
    }

    const float* oldLeft = view.left;
    view.left = source->getReadPointer (0);
    // A mono source feeds channel 0 to both sides.
    view.right = source->getReadPointer (source->getNumChannels() > 1 ? 1 : 0);
    view.numSamples = source->getNumSamples();
    view.loopSampleRate = l.sampleRate;
    view.loopBpm = l.bpm;
    view.bars = juce::jmax (l.playBars, 1);
    view.onsets = l.onsets.empty() ? nullptr : l.onsets.data();
    view.onsetCount = (int) l.onsets.size();
    view.beatShift = l.liveBeatShift();

    auto& v = view.voice;
    // The count restarts on every repoint, so with deres off the view keeps no notches and
    // retuneLocked skips it.
    v.notchCount = 0;
    if (deres)
    {
        for (const auto& notch : l.notches)
        {
            if (v.notchCount >= 3)
                break;
            view.notchSpec[(size_t) v.notchCount] = notch;
            setNotch (v, v.notchCount++, notch, sampleRate);
        }
    }

    // Repointing at the same buffer keeps the current level; only different audio restarts the
    // fade.
    if (view.left != oldLeft)
        view.gain = 0.0f; // new audio fades in
}

void LaneHandOff::retuneLocked (double sampleRate) noexcept
{
    const auto retune = [sampleRate] (LanePlayView& view)
    {
        for (int slot = 0; slot < view.voice.notchCount; ++slot)
            setNotch (view.voice, slot, view.notchSpec[(size_t) slot], sampleRate);
    };
    for (auto& view : views)
        retune (view);
    for (auto& scene : scenes)
        for (auto& view : scene.views)
            retune (view);
}

void LaneHandOff::markSlotLocked (int slot, bool isStored) noexcept
{
    if (slot < 0 || slot >= numSlots)
        return;
    jassert (slot != onAir);
    auto& scene = scenes[(size_t) slot];
    for (auto& view : scene.views)
        view.setEmpty();
    // Every lane is marked kept, so a marked slot can never replace a live view.
    scene.keep.fill (true);
    slotStates[(size_t) slot].store (isStored ? stored : empty, std::memory_order_release);
}

void LaneHandOff::publishSceneLocked (int slot, const tgscene::SceneSet& set, bool deres, double sampleRate) noexcept
{
    if (slot < 0 || slot >= numSlots)
        return;
    jassert (slot != onAir);
    auto& scene = scenes[(size_t) slot];
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        auto& view = scene.views[lane];
        view.setEmpty();
        const auto& prepared = set.lanes[lane];
        // A lane the scene leaves alone stays empty here; switchToLocked skips it and playing()
        // serves the live view instead.
        scene.keep[lane] = prepared == nullptr;
        if (prepared == nullptr)
            continue;
        pointView (view, prepared->lane, prepared->semis, deres, sampleRate);
        view.polarity = lane == (size_t) tg::bass ? set.bassPolarity : 1.0f;
    }
    // Ready is stored last with release, so the audio thread's acquire load in slotState sees the
    // finished views.
    slotStates[(size_t) slot].store (ready, std::memory_order_release);
}

int LaneHandOff::handOverLocked() noexcept
{
    const int slot = onAir;
    if (slot < 0)
        return -1;
    const auto& scene = scenes[(size_t) slot];
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        if (! scene.keep[lane])
            views[lane] = scene.views[lane];
    // With onAir cleared, playing() returns the live views, which now hold the slot's buffers and
    // voices.
    onAir = -1;
    return slot;
}

void LaneHandOff::switchToLocked (int slot) noexcept
{
    // slotState checks bounds, so an out-of-range or unready slot is ignored.
    if (slotState (slot) != ready)
        return;
    auto& to = scenes[(size_t) slot];
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto i = (size_t) lane;
        if (to.keep[i])
            continue;
        // This is read before onAir changes, so it is the view currently heard, which may belong
        // to another on-air slot.
        const auto& from = playing (lane);
        auto& view = to.views[i];
        // The voice carries on: its effect filters, punch and gate as they were, at the level
        // its fade had reached (a lane that was silent fades in). The new loop's onsets and
        // notches start afresh.
        auto& v = view.voice;
        const auto& was = from.voice;
        v.filterL = was.filterL;
        v.filterR = was.filterR;
        v.lastFilter = was.lastFilter;
        v.punchEnv = was.punchEnv;
        v.gateTime = was.gateTime;
        v.gateGain = was.gateGain;
        v.nextOnset = 0;
        v.lastSrcPos = 0.0;
        for (int n = 0; n < v.notchCount; ++n)
        {
            v.notchL[(size_t) n].reset();
            v.notchR[(size_t) n].reset();
        }
        // A lane that was empty gives a gain of 0, so the new audio fades in.
        view.gain = from.left != nullptr ? from.gain : 0.0f;
    }
    onAir = slot;
}

void LaneHandOff::setPolarities (const std::array<float, numLanes>& polarity)
{
    const juce::SpinLock::ScopedLockType hold (laneLock);
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        views[lane].polarity = polarity[lane];
}

void LaneHandOff::freeRetired (tg::Lane& lane)
{
    lane.retired.clear();
    // Clearing alone keeps the capacity; shrink_to_fit asks to give it back.
    lane.retired.shrink_to_fit();
}
