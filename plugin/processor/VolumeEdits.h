#pragma once
// Counts every change of a lane's volume parameter that the processor did not make itself:
// a knob turn, a reset to the value it already had, a host's automation, an undo. Auto Mix
// sets a volume only when nobody has touched it since Auto Mix was asked for it (an action,
// not a value, tells). Changes arrive on whatever thread set them (the audio thread when a
// host automates): counting is a lock-free atomic increment.
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>

class VolumeEdits : private juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int numLanes = tgparams::kNumLanes;

    VolumeEdits() = default;
    ~VolumeEdits() override { detach(); }

    // Message thread: listens to each lane's volume parameter (index = lane).
    void attach (const std::array<juce::AudioProcessorParameter*, numLanes>& volumes);
    void detach();

    // Any thread.
    std::uint32_t count (int lane) const noexcept { return tally[(size_t) lane].load(); }
    std::array<std::uint32_t, numLanes> counts() const noexcept;

    // Message thread: sets a volume for the processor (not counted).
    void setOwn (int lane, float plainValue);

private:
    void parameterValueChanged (int index, float) override;
    void parameterGestureChanged (int, bool) override {}

    std::array<juce::AudioProcessorParameter*, numLanes> params {}; // message thread
    std::array<std::atomic<std::uint32_t>, numLanes> tally {};     // any thread
    std::atomic<int> ownLane { -1 }; // the lane the message thread is setting itself, -1 none
};
