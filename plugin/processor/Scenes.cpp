/*
 * Stores grooves in eight slots, converts them to and from the saved "TG" element, and prepares a
 * stored scene's lane audio away from the audio thread. capture copies the engine's lanes into a
 * Scene. writeSlots and readSlots map Slots to SCENE/LANE children, with every number read back
 * clamped by boundedInt. prepare shares any earlier PreparedLane whose serves() matches the ask,
 * builds and transposes the rest, and measures BASS polarity against KICK; it returns null once
 * stale() reports the ask outdated.
 */
#include "Scenes.h"
#include "LaneJobs.h"
#include "engine/KeyNames.h"

namespace tgscene
{
namespace
{
const juce::Identifier kScene ("SCENE"), kLane ("LANE");

// Reads a property as a number, from text or any numeric kind, clamps it to lo..hi and truncates
// toward zero; a missing, non-numeric or non-finite value gives 0. Callers pass one past the last
// valid index as hi, so "slot" = "99" clamps to 8 and is rejected rather than landing on slot 7.
int boundedInt (const juce::ValueTree& v, const char* name, int lo, int hi)
{
    // A saved state's values come back from XML as text.
    const auto value = v.getProperty (name, 0);
    const double d = value.isString() ? value.toString().getDoubleValue()
                     : value.isDouble() || value.isInt() || value.isInt64() || value.isBool() ? (double) value : 0.0;
    return std::isfinite (d) ? (int) juce::jlimit ((double) lo, (double) hi, d) : 0;
}
} // namespace

// Slot 0 asks for the key name of note 36 (kFirstNote) and appends the octave digit "1".
juce::String noteName (int slot)
{
    return tg::sharpKeyName (kFirstNote + slot) + "1";
}

// Hold flags come from the caller's array, not from the engine's lanes.
Scene capture (const tg::LoopEngine& engine, const std::array<bool, tg::numLanes>& hold)
{
    Scene scene;
    for (size_t i = 0; i < (size_t) tg::numLanes; ++i)
    {
        const auto& l = engine.lanes[i];
        auto& s = scene.lanes[i];
        s.loop = l.loopName;
        s.cropLen = l.cropLen;
        s.cropStart = l.cropStart;
        s.beatShift = l.beatShift;
        s.autoSemi = l.autoSemi;
        s.hold = hold[i];
    }
    return scene;
}

int candidateNamed (const tg::Lane& lane, const juce::String& name)
{
    // An empty name matches nothing, even a loop whose name is empty.
    if (name.isEmpty())
        return -1;
    for (size_t j = 0; j < lane.loops.size(); ++j)
        if (lane.loops[j].name == name)
            return (int) j;
    return -1;
}

void writeSlots (juce::ValueTree& tg, const Slots& slots)
{
    for (int slot = 0; slot < kSlots; ++slot)
    {
        if (! slots[(size_t) slot])
            continue;
        juce::ValueTree scene (kScene);
        scene.setProperty ("slot", slot, nullptr);
        for (int i = 0; i < tg::numLanes; ++i)
        {
            const auto& s = slots[(size_t) slot]->lanes[(size_t) i];
            juce::ValueTree lane (kLane);
            lane.setProperty ("i", i, nullptr);
            lane.setProperty ("loop", s.loop, nullptr);
            lane.setProperty ("cropLen", s.cropLen, nullptr);
            lane.setProperty ("cropStart", s.cropStart, nullptr);
            lane.setProperty ("beatShift", s.beatShift, nullptr);
            lane.setProperty ("autoSemi", s.autoSemi, nullptr);
            lane.setProperty ("hold", s.hold, nullptr);
            scene.appendChild (lane, nullptr);
        }
        tg.appendChild (scene, nullptr);
    }
}

Slots readSlots (const juce::ValueTree& tg)
{
    Slots slots;
    for (const auto& child : tg)
    {
        // A SCENE without "slot" is skipped rather than read as slot 0 through boundedInt's
        // default.
        if (! child.hasType (kScene) || ! child.hasProperty ("slot"))
            continue;
        const int slot = boundedInt (child, "slot", -1, kSlots);
        if (slot < 0 || slot >= kSlots || slots[(size_t) slot])
            continue; // out of range, or a slot named twice: the first counts
        Scene scene;
        // A lane with no LANE child keeps a default LaneSetting, whose empty loop leaves it alone
        // on recall; a lane index named twice takes the later child.
        for (const auto& laneTree : child)
        {
            if (! laneTree.hasType (kLane) || ! laneTree.hasProperty ("i"))
                continue;
            const int i = boundedInt (laneTree, "i", -1, tg::numLanes);
            if (i < 0 || i >= tg::numLanes)
                continue;
            auto& s = scene.lanes[(size_t) i];
            const auto name = laneTree.getProperty ("loop", juce::String()).toString();
            // A name longer than kMaxNameLength becomes empty, so that lane is left as it is on
            // recall.
            s.loop = name.length() <= kMaxNameLength ? name : juce::String();
            s.cropLen = boundedInt (laneTree, "cropLen", 0, 8);
            s.cropStart = boundedInt (laneTree, "cropStart", 0, 8);
            s.beatShift = boundedInt (laneTree, "beatShift", 0, 31);
            s.autoSemi = boundedInt (laneTree, "autoSemi", -1, 1);
            s.hold = boundedInt (laneTree, "hold", 0, 1) != 0;
        }
        slots[(size_t) slot] = scene;
    }
    return slots;
}

bool PreparedLane::serves (const tg::LaneChoice& c, int dial, int offset, const tg::KeyTarget& target) const noexcept
{
    // A null loop never matches; the loop is compared by identity because a PreparedLane keeps no
    // loop pointer.
    return c.loop != nullptr && c.loop->identity == loop && choice.sameCutAs (c) && pitchDial == dial
           && autoSemi == offset && key.on == target.on && key.root == target.root && key.minor == target.minor;
}

std::shared_ptr<const SceneSet> prepare (const SceneAsk& ask, const std::function<bool()>& stale)
{
    auto set = std::make_shared<SceneSet>();
    set->scene = ask.scene;

    for (int i = 0; i < tg::numLanes; ++i)
    {
        const auto& choice = ask.choice[(size_t) i];
        if (! choice)
            continue;
        const int dial = ask.pitchDial[(size_t) i];
        const int offset = ask.scene.lanes[(size_t) i].autoSemi;

        for (const auto& old : ask.reusable)
            if (old != nullptr && old->serves (*choice, dial, offset, ask.key))
                set->lanes[(size_t) i] = old;
        if (set->lanes[(size_t) i] != nullptr)
            continue;

        // Only lanes with no serving match are built, and stale() is checked after each build, not
        // after a share.
        auto built = std::make_shared<PreparedLane>();
        tg::buildLaneAudio (built->lane, i, *choice);
        built->lane.source = juce::AudioBuffer<float>(); // what plays is cut: the whole loop is not kept
        built->choice = *choice;
        // The stored choice keeps no loop pointer, as the ask's pointers are valid only while the
        // job may read them; the identity below is what serves() compares.
        built->choice.loop = nullptr;
        built->loop = choice->loop->identity;
        built->pitchDial = dial;
        built->autoSemi = offset;
        built->key = ask.key;
        built->semis = tg::semitoneTotal (i, dial, offset, tg::laneKeyOf (built->lane), ask.key);
        if (built->semis != 0)
            built->lane.shifted ((float) built->semis);
        set->lanes[(size_t) i] = std::move (built);
        if (stale())
            return nullptr;
    }

    const auto& kick = set->lanes[tg::kick];
    const auto& bass = set->lanes[tg::bass];
    // Polarity is measured only when both KICK and BASS are prepared; otherwise it stays at 1.
    if (kick != nullptr && bass != nullptr)
        set->bassPolarity = phaseGuardPolarity (kick->lane, bass->lane, ask.phaseGuard);
    // A last check catches an ask that went stale during the final build or the Phase Guard
    // measure.
    return stale() ? nullptr : set;
}
} // namespace tgscene
