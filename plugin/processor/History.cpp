/*
 * Keeps the undo, redo and Grubhole lists: capture copies the parameters and lane picks into a
 * Snap, push appends it, and step moves the current state onto the opposite list while returning
 * the newest entry of the other.
 */
#include "History.h"

History::Snap History::capture (juce::AudioProcessorValueTreeState& parameters, const tg::LoopEngine& engine)
{
    Snap snap;
    snap.params = parameters.copyState().createCopy();
    snap.set = engine.captureSet();
    snap.packLoaded = engine.packLoaded;
    for (size_t lane = 0; lane < (size_t) tg::numLanes; ++lane)
    {
        snap.beatShift[lane] = engine.lanes[lane].beatShift;
        snap.autoSemi[lane] = engine.lanes[lane].autoSemi;
    }
    return snap;
}

void History::push (Snap snap)
{
    // Once the list holds 64 entries, the oldest goes first, so after the push it holds 64 again.
    if ((int) undo.size() > maxUndoSteps - 1)
        undo.erase (undo.begin());
    undo.push_back (std::move (snap));
    redo.clear();
}

History::Snap History::step (std::vector<Snap>& from, std::vector<Snap>& to, Snap current)
{
    to.push_back (std::move (current));
    // The caller must check canUndo or canRedo first, because back() on an empty list is
    // undefined.
    Snap snap = std::move (from.back());
    from.pop_back();
    return snap;
}

History::Snap History::stepBack (Snap current) { return step (undo, redo, std::move (current)); }
History::Snap History::stepForward (Snap current) { return step (redo, undo, std::move (current)); }

void History::recordGeneration (tg::LoopEngine::LoopSet picksBefore)
{
    // Same cap as undo: with three generations, the oldest is dropped to make room.
    if ((int) generations.size() >= maxGenerateHistory)
        generations.erase (generations.begin());
    generations.push_back ({ std::move (picksBefore) });
}

void History::clearSteps()
{
    undo.clear();
    redo.clear();
}
