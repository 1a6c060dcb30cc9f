// Saving the session into the host's state and bringing a saved session back: parameters at
// once, then the chain of loads that reloads its packs and re-applies its lanes.
//
// Which restore wins: every restore, every pack load and Clear pack make the loads before them
// stale (PackLoader epochs). A chain step goes on, or finishes the restore, only while the load
// it started is still the newest; anything newer has taken over the session and will settle it.
#include "GrooveSession.h"

namespace
{
bool packExists (const juce::File& f)
{
    return f.getFullPathName().isNotEmpty() && f.exists();
}
} // namespace

juce::ValueTree GrooveSession::sessionElementNow() const
{
    // A session still loading (or whose packs are missing) is saved back exactly as restored.
    if (saved.pendingState.isValid() && (saved.restoreInProgress.load() || ! engine.packLoaded))
        return saved.pendingState.createCopy();
    return saved.buildElement (engine, scenes);
}

void GrooveSession::publishSession()
{
    saved.publish (sessionElementNow(), laneJob == nullptr);
}

juce::ValueTree GrooveSession::elementForSave()
{
    // On the message thread the step's work lands first; elsewhere the save waits for it to
    // land (a bounded wait: a message thread blocked on this one would never land it) and takes
    // what the message thread last published, as the engine may be changing under it.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        settleLaneWork();
        return sessionElementNow();
    }

    saved.waitSettled (kSaveWaitMs);
    auto tg = saved.published();
    if (! tg.isValid())
        tg = saved.buildElement (tg::LoopEngine()); // nothing published yet: an empty session
    return tg;
}

void GrooveSession::restoreLater (const void* data, int sizeInBytes)
{
    // Until the message thread restores it, a save hands back the state as it came, if it is
    // one the restore will take ("PARAMS": the tree's type, not read from the tree the message
    // thread may replace).
    juce::MemoryBlock copy (data, data != nullptr && sizeInBytes > 0 ? (size_t) sizeInBytes : 0);
    const int deferral = SessionState::parse (copy.getData(), (int) copy.getSize(), "PARAMS") ? saved.defer (copy) : 0;
    auto alive = loader.ownerAlive();
    juce::MessageManager::callAsync ([this, alive, deferral, copy = std::move (copy)]
    {
        if (! alive->load())
            return;
        restore (copy.getData(), (int) copy.getSize());
        if (deferral != 0)
            saved.restoredDeferral (deferral);
    });
}

void GrooveSession::restore (const void* data, int sizeInBytes)
{
    // An unreadable state changes nothing, and stops nothing.
    auto parsed = SessionState::parse (data, sizeInBytes, parameters.state.getType());
    if (! parsed)
        return;

    // This restore supersedes every earlier one and any load in flight. Its lanes replace the
    // ones playing: a step's lane work in flight lands first.
    absorbSceneSwitch();
    loader.supersede();
    discardLaneWork(); // nothing of a step in flight reaches the restored session
    missingPack = {};

    const auto savedValues = parsed->parameters.createCopy(); // the tree below becomes the live one
    parameters.replaceState (parsed->parameters);
    tgparams::restoreExactValues (parameters, savedValues);
    takeLanesOffline (-1);
    copyHoldFlagsFromParameters();

    const auto& tg = parsed->tg;
    // The session's scenes (a state without them: eight empty slots), prepared once its lanes
    // are armed.
    scenes = tgscene::readSlots (tg);
    for (int slot = 0; slot < tgscene::kSlots; ++slot)
        resetSlot (slot);
    activeScene = -1;
    const auto packs = SessionState::packsOf (tg);
    const bool namesAPack = std::any_of (packs.begin(), packs.end(),
                                         [] (const auto& p) { return p.first.getFullPathName().isNotEmpty(); });
    if (tg.isValid())
        saved.page.store ((int) tg.getProperty ("page", 0));

    // A session saved without a pack brings back its parameters only: the lanes play on, and
    // the next save describes them.
    if (tg.isValid() && namesAPack)
    {
        saved.pendingState = tg.createCopy();
        saved.restoreInProgress.store (true);
        saved.packChain.clear();

        // The session brings its own lanes with its packs: until they land only held lanes play.
        for (auto& lane : engine.lanes)
            if (! lane.hold)
                lane = tg::Lane();
        engine.packLoaded = std::any_of (engine.lanes.begin(), engine.lanes.end(),
                                         [] (const tg::Lane& l) { return ! l.loops.empty(); });
        engine.packName = tg.getProperty ("packName", juce::String()).toString();

        auto list = std::make_shared<PackList> (packs);
        saved.lastPackPath = list->front().first.getFullPathName();
        saved.lastPackIsFolder = list->front().second;

        restorePackChain (list, 0, tg.createCopy(), true);
    }
    else
    {
        saved.pendingState = {};
        saved.restoreInProgress.store (false);
    }

    rearmLanes();
    shared.keyDirty.store (false);
    publishSession();
}

void GrooveSession::endFailedRestore()
{
    // None of the session's packs could be loaded: its parameters stand, nothing plays (a held
    // lane's loop came from a pack the session does not name), and its "TG" element is saved
    // back unchanged until a pack is loaded.
    discardLaneWork();
    takeLanesOffline (-1);
    emptyEngine();
    saved.restoreInProgress.store (false);
}

void GrooveSession::restorePackChain (std::shared_ptr<const PackList> list, size_t index, juce::ValueTree tg, bool first)
{
    size_t a = index;
    while (a < list->size() && ! packExists ((*list)[a].first))
        ++a;
    if (a >= list->size())
    {
        // The packs left have gone from the disk since the chain began.
        finishRestore (first);
        return;
    }

    size_t b = a + 1;
    while (b < list->size() && ! packExists ((*list)[b].first))
        ++b;
    const bool last = b >= list->size();

    auto alive = loader.ownerAlive();
    auto stepEpoch = std::make_shared<int> (0);
    auto onApplied = [this, tg] { SessionState::applySavedLanes (engine, tg); };
    auto onDone = [this, alive, stepEpoch, list, b, tg, first, last] (bool ok)
    {
        // Gone, or taken over by a newer restore, load or Clear pack: that one settles the session.
        if (! alive->load() || ! loader.isNewest (*stepEpoch))
            return;

        if (! last)
        {
            // A pack that failed while nothing had loaded leaves the next one to replace.
            restorePackChain (list, b, tg, first && ! ok);
            return;
        }

        finishRestore (first && ! ok);
    };

    *stepEpoch = loadPackAsync ((*list)[a].first, (*list)[a].second, std::move (onDone), std::move (onApplied), ! first, true);
}

void GrooveSession::finishRestore (bool nothingLoaded)
{
    copyHoldFlagsFromParameters();
    if (! nothingLoaded && engine.packLoaded)
    {
        saved.pendingState = {};
        saved.restoreInProgress.store (false);
    }
    else
    {
        // Shown until a pack loads: the session names a pack that is not where it was saved.
        const auto packs = SessionState::packsOf (saved.pendingState);
        missingPack = packs.empty() ? juce::String() : packs.front().first.getFullPathName();
        endFailedRestore();
    }
    rearmLanes();
    publishSession();
}
