#pragma once
// What the host tests and the torture suite share as a host (no GoogleTest here): an instance
// of the built plug-in, its own parameters, and the bytes a VST3 host keeps for it (JUCE's VST3
// hosting wraps the component's own state, IComponent in base64, in an XML element; the VST3
// wrapper ends the component state with its private trailer).
#include <juce_audio_processors/juce_audio_processors.h>

namespace tghost
{
// The first plug-in the format finds at identifier (a bundle path, an LV2 URI), or null with
// the reason in error.
inline std::unique_ptr<juce::AudioPluginInstance> instanceOf (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                              double rate, int block, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);
    if (types.isEmpty())
    {
        error = "no plug-in at " + identifier;
        return nullptr;
    }
    return format.createInstanceFromDescription (*types[0], rate, block, error);
}

// The plug-in's parameters without the bypass switch a format's wrapper adds after them (a host
// shows it as the transport-level bypass, not as one of ours).
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* p : plugin.getParameters())
        if (p != plugin.getBypassParameter())
            own.add (p);
    return own;
}

// The host's state around these component bytes.
inline juce::MemoryBlock hostStateFor (const juce::MemoryBlock& componentBytes)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentBytes.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The component bytes inside a host's state; empty when it holds none.
inline juce::MemoryBlock componentBytesOf (const juce::MemoryBlock& hostState)
{
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock bytes;
    if (component != nullptr)
        bytes.fromBase64Encoding (component->getAllSubText());
    return bytes;
}

// body, then the wrapper's trailer: a zero word, a stated size, "JUCEPrivateData".
inline juce::MemoryBlock withPrivateTrailer (const juce::MemoryBlock& body, juce::uint64 statedSize)
{
    juce::MemoryOutputStream out;
    out.write (body.getData(), body.getSize());
    out.writeInt64 (0);
    out.writeInt64 ((juce::int64) statedSize);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}
} // namespace tghost
