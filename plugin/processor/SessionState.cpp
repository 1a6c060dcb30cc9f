#include "SessionState.h"

namespace
{
const juce::Identifier kTg ("TG"), kPack ("PACK"), kLane ("LANE");
} // namespace

std::optional<SessionState::Parsed> SessionState::parse (const void* data, int sizeInBytes, const juce::Identifier& rootType)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (rootType.toString()))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return {};

    Parsed parsed;
    parsed.tg = tree.getChildWithName (kTg);
    if (parsed.tg.isValid())
        tree.removeChild (parsed.tg, nullptr);
    parsed.parameters = tree;
    return parsed;
}

SessionState::PackList SessionState::packsOf (const juce::ValueTree& tg)
{
    PackList list;
    for (const auto& child : tg)
        if (child.hasType (kPack))
            list.emplace_back (juce::File (child.getProperty ("path", juce::String()).toString()),
                               (bool) child.getProperty ("folder", false));
    if (list.empty())
        list.emplace_back (juce::File (tg.getProperty ("packPath", juce::String()).toString()),
                           (bool) tg.getProperty ("packIsFolder", false));
    return list;
}

juce::ValueTree SessionState::buildElement (const tg::LoopEngine& engine) const
{
    juce::ValueTree tg (kTg);
    const bool haveChain = ! packChain.empty();
    tg.setProperty ("packPath", haveChain ? packChain.front().first.getFullPathName() : lastPackPath, nullptr);
    tg.setProperty ("packIsFolder", haveChain ? packChain.front().second : lastPackIsFolder, nullptr);
    tg.setProperty ("packName", engine.packName, nullptr);
    tg.setProperty ("page", page.load(), nullptr);

    for (const auto& [file, isFolder] : packChain)
    {
        juce::ValueTree pack (kPack);
        pack.setProperty ("path", file.getFullPathName(), nullptr);
        pack.setProperty ("folder", isFolder, nullptr);
        tg.appendChild (pack, nullptr);
    }

    for (int i = 0; i < tg::numLanes; ++i)
    {
        const auto& l = engine.lanes[(size_t) i];
        juce::ValueTree lane (kLane);
        lane.setProperty ("i", i, nullptr);
        lane.setProperty ("loop", l.loopName, nullptr);
        lane.setProperty ("cropLen", l.cropLen, nullptr);
        lane.setProperty ("cropStart", l.cropStart, nullptr);
        lane.setProperty ("autoSemi", l.autoSemi, nullptr);
        lane.setProperty ("beatShift", l.beatShift, nullptr);
        tg.appendChild (lane, nullptr);
    }
    return tg;
}

void SessionState::applySavedLanes (tg::LoopEngine& engine, const juce::ValueTree& tg)
{
    tg::LoopEngine::LoopSet set;
    std::array<int, tg::numLanes> shifts {};

    for (const auto& child : tg)
    {
        const int i = child.hasProperty ("i") ? (int) child.getProperty ("i") : -1;
        if (i < 0 || i >= tg::numLanes)
            continue;
        const auto l = (size_t) i;
        set.loop[l] = child.getProperty ("loop", juce::String()).toString();
        set.cropLen[l] = (int) child.getProperty ("cropLen", 0);
        set.cropStart[l] = (int) child.getProperty ("cropStart", 0);
        if (! engine.lanes[l].hold)
            engine.lanes[l].autoSemi = (int) child.getProperty ("autoSemi", 0);
        shifts[l] = (int) child.getProperty ("beatShift", 0);
    }

    engine.applySet (set);

    for (int i = 0; i < tg::numLanes; ++i)
    {
        auto& lane = engine.lanes[(size_t) i];
        // A held lane keeps its own loop (applySet skips it), so the session's offset and
        // shift, saved for another loop, are not its to take.
        if (lane.hold)
            continue;
        lane.beatShift = shifts[(size_t) i];
        if (lane.needsRecut())
            lane.rebuildPlayBuffer (i);
    }

    if (tg.hasProperty ("packName"))
        engine.packName = tg.getProperty ("packName").toString();
}

void SessionState::forgetPacks()
{
    lastPackPath = {};
    lastPackIsFolder = false;
    packChain.clear();
    pendingState = {};
    restoreInProgress.store (false);
}
