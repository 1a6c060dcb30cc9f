// Saving the session into the host's state and bringing a saved session back: parameters at
// once, then the chain of loads that reloads its packs and re-applies its lanes.
#include "TapegrubProcessor.h"

namespace
{
bool packExists (const juce::File& f)
{
    return f.getFullPathName().isNotEmpty() && f.exists();
}
} // namespace

void TapegrubProcessor::getStateInformation (juce::MemoryBlock& block)
{
    auto tree = parameters.copyState();

    // A session still loading (or whose packs are missing) is saved back exactly as restored.
    if (session.pendingState.isValid() && (session.restoreInProgress.load() || ! engine.packLoaded))
        tree.appendChild (session.pendingState.createCopy(), nullptr);
    else
        tree.appendChild (session.buildElement (engine), nullptr);

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, block);
}

void TapegrubProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // Restores touch the engine: always on the message thread, never on a dead processor.
        juce::MemoryBlock copy (data, data != nullptr && sizeInBytes > 0 ? (size_t) sizeInBytes : 0);
        auto alive = loader.ownerAlive();
        juce::MessageManager::callAsync ([this, alive, copy = std::move (copy)]
        {
            if (alive->load())
                restoreOnMessageThread (copy.getData(), (int) copy.getSize());
        });
        return;
    }

    restoreOnMessageThread (data, sizeInBytes);
}

void TapegrubProcessor::restoreOnMessageThread (const void* data, int sizeInBytes)
{
    auto parsed = SessionState::parse (data, sizeInBytes, parameters.state.getType());
    if (! parsed)
        return;

    parameters.replaceState (parsed->parameters);
    cacheParams();
    takeLanesOffline (-1);

    const auto& tg = parsed->tg;
    if (tg.isValid())
    {
        session.pendingState = tg.createCopy();
        session.restoreInProgress.store (true);
        session.page.store ((int) tg.getProperty ("page", 0));
        engine.packName = tg.getProperty ("packName", juce::String()).toString();

        auto list = std::make_shared<PackList> (SessionState::packsOf (tg));
        const bool anyExists = std::any_of (list->begin(), list->end(), [] (const auto& p) { return packExists (p.first); });
        if (anyExists)
        {
            session.lastPackPath = list->front().first.getFullPathName();
            session.lastPackIsFolder = list->front().second;
            restorePackChain (list, 0, tg.createCopy(), true);
        }
    }
    else
    {
        session.pendingState = {};
        session.restoreInProgress.store (false);
    }

    rearmLanes();
    copyHoldFlagsFromParameters();
    keyDirty.store (false);
}

void TapegrubProcessor::restorePackChain (std::shared_ptr<const PackList> list, size_t index, juce::ValueTree tg, bool first)
{
    size_t a = index;
    while (a < list->size() && ! packExists ((*list)[a].first))
        ++a;
    if (a >= list->size())
        return;

    size_t b = a + 1;
    while (b < list->size() && ! packExists ((*list)[b].first))
        ++b;
    const bool last = b >= list->size();

    auto alive = loader.ownerAlive();
    auto onApplied = [this, tg] { SessionState::applySavedLanes (engine, tg); };
    auto onDone = [this, alive, list, b, tg, first, last] (bool ok)
    {
        if (! alive->load())
            return;

        if (last)
        {
            copyHoldFlagsFromParameters();
            if ((ok || ! first) && engine.packLoaded)
            {
                session.pendingState = {};
                session.restoreInProgress.store (false);
            }
        }
        else if (session.restoreInProgress.load())
        {
            // A pack that failed while nothing had loaded leaves the next one to replace.
            restorePackChain (list, b, tg, first && ! ok);
        }
    };

    loadPackAsync ((*list)[a].first, (*list)[a].second, std::move (onDone), std::move (onApplied), ! first, true);
}
