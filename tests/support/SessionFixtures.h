#pragma once
// Saved sessions in tests: reading and writing a processor's state, the "TG" element's text
// and tree, sessions built by hand, and waiting for a restore to settle.
#include "support/PackFixtures.h"
#include "processor/TapegrubProcessor.h"

#include <map>
#include <utility>
#include <vector>

namespace tgtest
{
// A restore has run to its end once the chain let go of the saved element and the lanes it
// re-armed have landed.
inline bool waitForRestore (TapegrubProcessor& p)
{
    return pumpUntil ([&] { return ! p.isRestoring() && p.idle(); });
}

inline juce::MemoryBlock stateOf (TapegrubProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The XML text of a state block, as written: everything between the header and the zero.
inline juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length);
}

// The "TG" element exactly as its bytes appear in the state (it is the root's last child).
inline juce::String sessionText (const juce::MemoryBlock& block)
{
    const auto xml = xmlTextOf (block);
    return xml.substring (xml.indexOf ("<TG "), xml.lastIndexOf ("</PARAMS>"));
}

inline juce::ValueTree sessionTree (const juce::MemoryBlock& block)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        return juce::ValueTree::fromXml (*xml).getChildWithName ("TG");
    return {};
}

// A session as the plug-in writes it, built by hand: parameters of `params`, then a "TG"
// element naming packs and, for some lanes, the loop they played.
inline juce::MemoryBlock sessionBlob (TapegrubProcessor& params, const std::vector<std::pair<juce::File, bool>>& packs,
                               const std::map<int, juce::String>& loops, const juce::String& packName)
{
    juce::ValueTree tg ("TG");
    tg.setProperty ("packPath", packs.empty() ? juce::String() : packs[0].first.getFullPathName(), nullptr);
    tg.setProperty ("packIsFolder", ! packs.empty() && packs[0].second, nullptr);
    tg.setProperty ("packName", packName, nullptr);
    tg.setProperty ("page", 0, nullptr);
    for (const auto& [file, isFolder] : packs)
        tg.appendChild (juce::ValueTree ("PACK", { { "path", file.getFullPathName() }, { "folder", isFolder } }), nullptr);
    for (int i = 0; i < TapegrubProcessor::numLanes; ++i)
    {
        const auto it = loops.find (i);
        tg.appendChild (juce::ValueTree ("LANE", { { "i", i }, { "loop", it != loops.end() ? it->second : juce::String() },
                                                   { "cropLen", 0 }, { "cropStart", 0 }, { "autoSemi", 0 }, { "beatShift", 0 } }),
                        nullptr);
    }

    auto tree = params.parameterState();
    tree.appendChild (tg, nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
    return block;
}

inline void restore (TapegrubProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

} // namespace tgtest
