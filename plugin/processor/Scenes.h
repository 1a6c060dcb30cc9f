#pragma once
// Scenes: eight slots, each holding a groove as GENERATE makes it (every lane's loop, crop,
// shift, LEAD's offset and hold flag; never the mixer, the FX or the key settings), and the
// lane audio a stored scene plays, prepared ahead on the lane worker so that a switch at a bar
// line only swaps pointers on the audio thread.
#include "engine/KeyLock.h"
#include "engine/LoopEngine.h"

#include <juce_data_structures/juce_data_structures.h>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tgscene
{
constexpr int kSlots = 8;
// MIDI notes C1 (36) to G1 (43) recall slots 1 to 8, on any channel.
constexpr int kFirstNote = 36;
// Longest loop name a saved scene keeps (a longer one names no loop of any pack).
constexpr int kMaxNameLength = 1024;

// A slot for a MIDI note number, or -1.
constexpr int slotForNote (int note) noexcept { return note >= kFirstNote && note < kFirstNote + kSlots ? note - kFirstNote : -1; }
// "C1", "C#1", ... "G1": the note that recalls a slot.
juce::String noteName (int slot);

struct LaneSetting
{
    juce::String loop; // empty: the lane had no loop, and a recall leaves it as it is
    int cropLen = 0, cropStart = 0, beatShift = 0, autoSemi = 0;
    bool hold = false;

    bool operator== (const LaneSetting& o) const noexcept
    {
        return loop == o.loop && cropLen == o.cropLen && cropStart == o.cropStart && beatShift == o.beatShift
               && autoSemi == o.autoSemi && hold == o.hold;
    }
    bool operator!= (const LaneSetting& o) const noexcept { return ! (*this == o); }
};

struct Scene
{
    std::array<LaneSetting, tg::numLanes> lanes;
    bool operator== (const Scene& o) const noexcept { return lanes == o.lanes; }
    bool operator!= (const Scene& o) const noexcept { return ! (*this == o); }
};

using Slots = std::array<std::optional<Scene>, kSlots>;

// The engine's lanes as they stand, with the hold flags given.
Scene capture (const tg::LoopEngine& engine, const std::array<bool, tg::numLanes>& hold);

// The first candidate of the lane named like the scene's loop, or -1.
int candidateNamed (const tg::Lane& lane, const juce::String& name);

// The saved form, in the "TG" element: one "SCENE" child per stored slot ("slot" 0..7) with
// seven "LANE" children. Reading takes what is in range and ignores the rest (a state without
// scenes gives eight empty slots).
void writeSlots (juce::ValueTree& tg, const Slots& slots);
Slots readSlots (const juce::ValueTree& tg);

// --- the prepared audio ---------------------------------------------------------------------------

// One lane's audio as a scene plays it: built from the recall's choice, with the copy its
// transposition plays. Immutable once built; shared by every prepared scene that plays it.
struct PreparedLane
{
    tg::Lane lane;            // play, mono, onsets, notches, key and the pitched copy; no source
    tg::LaneChoice choice;    // its loop pointer cleared
    std::uint64_t loop = 0;   // the loop's identity
    int pitchDial = 0, autoSemi = 0, semis = 0;
    tg::KeyTarget key;

    // Built for this choice and tuning (loop identity, window, notches, transposition inputs).
    bool serves (const tg::LaneChoice& c, int dial, int offset, const tg::KeyTarget& target) const noexcept;
};

// A stored scene ready to play: its lanes (null: the lane keeps what it plays, its loop not
// being in the pack) and Phase Guard's BASS polarity. Immutable once built.
struct SceneSet
{
    Scene scene;
    std::array<std::shared_ptr<const PreparedLane>, tg::numLanes> lanes;
    float bassPolarity = 1.0f;
};

// What a step asks the lane worker to prepare for one slot: made on the message thread, its
// loop pointers valid while the job may read them (as every lane job's are).
struct SceneAsk
{
    int slot = 0;
    int version = 0; // the slot's version when asked: a landing publishes only the newest
    Scene scene;
    std::array<std::optional<tg::LaneChoice>, tg::numLanes> choice; // none: the lane keeps its own
    std::array<int, tg::numLanes> pitchDial {};
    tg::KeyTarget key;
    bool phaseGuard = true;
    // Lanes prepared before, shared when they serve (read-only on the worker).
    std::vector<std::shared_ptr<const PreparedLane>> reusable;
};

// The worker's part: the scene's lanes built (or shared), transposed and Phase Guard measured.
// Nothing when stale() turns true.
std::shared_ptr<const SceneSet> prepare (const SceneAsk& ask, const std::function<bool()>& stale);
} // namespace tgscene
