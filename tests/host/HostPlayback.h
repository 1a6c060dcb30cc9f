#pragma once
// What the host-level tests share: a transport the test moves by hand, playing a loaded
// instance through it, waiting for a restored session to sound, and the plug-in's session
// element found inside the bytes a host keeps.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tghost
{
// A host transport at 120 BPM whose position the test moves by hand.
struct HostTransport : juce::AudioPlayHead
{
    double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }
};

constexpr double kHostRate = 44100.0;
constexpr int kHostBlock = 512;
constexpr int kSamplesPerBar = 88200; // 120 BPM at 44.1 kHz

// Plays total samples from the transport's position, moving it on.
inline juce::AudioBuffer<float> play (juce::AudioProcessor& plugin, HostTransport& transport, int total)
{
    juce::AudioBuffer<float> out (2, total), block (2, kHostBlock);
    juce::MidiBuffer midi;
    for (int done = 0; done < total; done += kHostBlock)
    {
        const int n = std::min (kHostBlock, total - done);
        block.setSize (2, n, false, false, true);
        block.clear();
        plugin.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, done, block, c, 0, n);
        transport.ppq += n / kHostRate * 2.0;
    }
    return out;
}

// A restore lands on the plug-in's message thread and loads its packs on worker threads:
// the transport runs until the groove sounds, and a second more for what follows. Then two
// bars from the top, so that every fade and filter has heard the same thing when the take
// starts, and the eight-bar take.
inline juce::AudioBuffer<float> takeOnceItSounds (juce::AudioProcessor& plugin)
{
    HostTransport transport;
    plugin.setPlayHead (&transport);
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (play (plugin, transport, kHostBlock).getMagnitude (0, kHostBlock) < 1.0e-3f)
    {
        if (juce::Time::getMillisecondCounter() > until)
        {
            ADD_FAILURE() << "the restored pack never sounded";
            plugin.setPlayHead (nullptr);
            return {};
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    // The first sound can come before the restore's last message-thread steps (the key
    // re-pick and retune of lanes that follow the key): let them land before the take.
    for (int i = 0; i < 20; ++i)
    {
        play (plugin, transport, kHostBlock);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    transport.ppq = 0.0;
    play (plugin, transport, 2 * kSamplesPerBar);
    auto take = play (plugin, transport, 8 * kSamplesPerBar);
    plugin.setPlayHead (nullptr);
    return take;
}

// Sum of squared differences over the energy of a, and the largest single difference.
inline std::pair<double, float> mismatch (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double energy = 0.0, difference = 0.0;
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float x = a.getSample (c, i), y = b.getSample (c, i);
            energy += (double) x * x;
            difference += (double) (x - y) * (x - y);
            worst = std::max (worst, std::abs (x - y));
        }
    return { energy > 0.0 ? difference / energy : 1.0, worst };
}

// The plug-in's session element in the plug-in's own state bytes; a wrapper may put a header
// of its own in front of the "VC2!" block.
inline juce::ValueTree sessionInBytes (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t at = 0; at + 8 < bytes.getSize(); ++at)
        if (std::memcmp (data + at, "VC2!", 4) == 0)
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary (data + at, (int) (bytes.getSize() - at)))
                return juce::ValueTree::fromXml (*xml).getChildWithName ("TG");
    return {};
}

// Each lane's loop, crop and shift as a session element states them.
inline juce::StringArray lanesOf (const juce::ValueTree& tg)
{
    juce::StringArray lanes;
    for (const auto& lane : tg)
        if (lane.hasType ("LANE"))
            lanes.add (lane["loop"].toString() + ", crop " + lane["cropLen"].toString() + " from "
                       + lane["cropStart"].toString() + ", shift " + lane["beatShift"].toString());
    return lanes;
}

// The host's state of an LV2 instance is a Turtle document; the plug-in's own state sits in it
// as one base64 string. Where that string starts and ends, or { -1, -1 }.
inline std::pair<int, int> lv2StateStringSpan (const juce::String& text)
{
    const int property = text.indexOf ("StateString");
    const int open = property < 0 ? -1 : text.indexOf (property, "\"");
    if (open < 0)
        return { -1, -1 };
    const juce::String quote = text.substring (open, open + 3) == "\"\"\"" ? "\"\"\"" : "\"";
    const int start = open + quote.length();
    const int end = text.indexOf (start, quote);
    return end < 0 ? std::pair<int, int> { -1, -1 } : std::pair<int, int> { start, end };
}

// The LV2 instance's host state with the plug-in's own state swapped for the given one.
inline juce::MemoryBlock lv2StateWith (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginState)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto text = hostState.toString();
    const auto [start, end] = lv2StateStringSpan (text);
    if (start < 0)
        return {};
    text = text.replaceSection (start, end - start, pluginState.toBase64Encoding());
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The plug-in's own state inside an LV2 host state.
inline juce::MemoryBlock lv2PluginStateOf (const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString();
    const auto [start, end] = lv2StateStringSpan (text);
    juce::MemoryBlock bytes;
    if (start >= 0)
        bytes.fromBase64Encoding (text.substring (start, end));
    return bytes;
}
} // namespace tghost
