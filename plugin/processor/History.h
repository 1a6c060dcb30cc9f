#pragma once
// Undo and redo (64 deep) and the generation history behind the Grubhole (3 deep).
// Message thread only; nothing here is shared with another thread.
#include "LaneJobs.h"
#include "Scenes.h"
#include "engine/LoopEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <vector>

class History
{
public:
    // Everything the user can change, loops referred to by name (audio is never copied).
    struct Snap
    {
        juce::ValueTree params;
        tg::LoopEngine::LoopSet set;
        std::array<int, tg::numLanes> beatShift {};
        std::array<int, tg::numLanes> autoSemi {};
        bool packLoaded = false;
        // Auto Mix that steps had asked for and whose result had not landed when the snapshot
        // was taken, and the lanes' volumes then: applying the snapshot asks for it again, so
        // that the volumes come out as if it had landed first (a snapshot taken while no lane
        // work was in flight has none).
        std::vector<AutoMixItem> pendingAutoMix;
        std::array<float, tg::numLanes> volumes {};
        tgscene::Slots scenes; // the scene slots as they were
    };

    // The picks just before one generation, for the Grubhole.
    struct HistoryEntry
    {
        tg::LoopEngine::LoopSet set;
    };

    static constexpr int maxUndoSteps = 64;
    static constexpr int maxGenerateHistory = 3;

    static Snap capture (juce::AudioProcessorValueTreeState& parameters, const tg::LoopEngine& engine);

    // A new undo step (the oldest is dropped past 64); the redo list is emptied.
    void push (Snap snap);

    // Undo and redo are mirror images: current goes onto the other list and the newest
    // snapshot of this one is returned for the caller to apply. Only when canUndo / canRedo.
    Snap stepBack (Snap current);
    Snap stepForward (Snap current);

    // GENERATE records the picks it replaces; the Grubhole takes the newest back.
    void recordGeneration (tg::LoopEngine::LoopSet picksBefore);
    const tg::LoopEngine::LoopSet& lastGeneration() const { return generations.back().set; }
    void dropLastGeneration() { generations.pop_back(); }

    // A pack load starts a new history of steps (the generations stay).
    void clearSteps();

    bool canUndo() const noexcept { return ! undo.empty(); }
    bool canRedo() const noexcept { return ! redo.empty(); }
    bool canGrubhole() const noexcept { return ! generations.empty(); }
    size_t undoDepth() const noexcept { return undo.size(); }
    size_t redoDepth() const noexcept { return redo.size(); }
    size_t generationDepth() const noexcept { return generations.size(); }

private:
    static Snap step (std::vector<Snap>& from, std::vector<Snap>& to, Snap current);

    std::vector<Snap> undo, redo;
    std::vector<HistoryEntry> generations;
};
