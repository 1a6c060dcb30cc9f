#include "LaneHandOff.h"

namespace
{
void setNotch (tgvoice::VoiceState& v, int slot, const tg::Notch& notch, double sampleRate) noexcept
{
    const double f = juce::jlimit (10.0, 0.45 * sampleRate, notch.frequency);
    const auto i = (size_t) slot;
    v.notchL[i].setPeaking (f, notch.q, notch.gainDb, sampleRate);
    v.notchL[i].reset();
    v.notchR[i] = v.notchL[i];
}
} // namespace

void LaneHandOff::takeOffline (int lane)
{
    const juce::SpinLock::ScopedLockType hold (laneLock);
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
    auto& view = views[(size_t) lane];

    const juce::AudioBuffer<float>* source = &l.play;
    if (semis != 0 && l.play.getNumSamples() > 0)
        if (auto it = l.pitched.find (semis); it != l.pitched.end())
            source = &it->second;

    if (source->getNumSamples() < 1 || source->getNumChannels() < 1)
    {
        view.setEmpty();
        return;
    }

    const float* oldLeft = view.left;
    view.left = source->getReadPointer (0);
    view.right = source->getReadPointer (source->getNumChannels() > 1 ? 1 : 0);
    view.numSamples = source->getNumSamples();
    view.loopSampleRate = l.sampleRate;
    view.loopBpm = l.bpm;
    view.bars = juce::jmax (l.playBars, 1);
    view.onsets = l.onsets.empty() ? nullptr : l.onsets.data();
    view.onsetCount = (int) l.onsets.size();
    view.beatShift = l.liveBeatShift();

    auto& v = view.voice;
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

    if (view.left != oldLeft)
        view.gain = 0.0f; // new audio fades in
}

void LaneHandOff::retuneLocked (double sampleRate) noexcept
{
    for (auto& view : views)
        for (int slot = 0; slot < view.voice.notchCount; ++slot)
            setNotch (view.voice, slot, view.notchSpec[(size_t) slot], sampleRate);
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
    lane.retired.shrink_to_fit();
}
