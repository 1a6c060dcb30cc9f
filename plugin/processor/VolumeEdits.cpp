/*
 * Counts volume changes per lane through parameter listener callbacks, skipping those that setOwn
 * makes: setOwn names its lane in ownLane for the span of its write, and the callback that then
 * arrives on the message thread for that lane returns without counting.
 */
#include "VolumeEdits.h"

void VolumeEdits::attach (const std::array<juce::AudioProcessorParameter*, numLanes>& volumes)
{
    detach();
    params = volumes;
    for (auto* p : params)
        if (p != nullptr)
            p->addListener (this);
}

void VolumeEdits::detach()
{
    for (auto*& p : params)
    {
        if (p != nullptr)
            p->removeListener (this);
        p = nullptr;
    }
}

std::array<std::uint32_t, VolumeEdits::numLanes> VolumeEdits::counts() const noexcept
{
    std::array<std::uint32_t, numLanes> out {};
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
        out[lane] = tally[lane].load();
    return out;
}

void VolumeEdits::setOwn (int lane, float plainValue)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(size_t) lane]);
    if (p == nullptr)
        return;
    // Cleared straight after, so a change of the same lane made from another thread meanwhile
    // still counts through the thread check.
    ownLane.store (lane);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    ownLane.store (-1);
}

void VolumeEdits::parameterValueChanged (int index, float)
{
    for (size_t lane = 0; lane < (size_t) numLanes; ++lane)
    {
        if (params[lane] == nullptr || params[lane]->getParameterIndex() != index)
            continue;
        // The processor's own write happens on the message thread; anything else counts.
        if (ownLane.load() == (int) lane && juce::MessageManager::existsAndIsCurrentThread())
            return;
        tally[lane].fetch_add (1);
        return;
    }
}
