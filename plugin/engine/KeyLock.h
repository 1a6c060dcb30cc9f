#pragma once
// Key lock: how far a lane is retuned towards the chosen key, and which loops count as in key.
// Pure functions; the processor feeds them the lane's key facts and the key settings.
#include "Lanes.h"

namespace tg
{
// What a lane knows of its loop's key.
struct LaneKey
{
    int root = -1;            // pitch class 0..11, -1 unknown
    bool minor = true;
    float confidence = 0.0f;  // 0..1, 1 when named
    bool named = false;       // read from the loop's name
};

// The chosen key of the key lock.
struct KeyTarget
{
    bool on = false;
    int root = 9;             // pitch class
    bool minor = true;
};

// The key lock's retune of one lane, in semitones (-2..+2). KICK and HATS are never retuned,
// nor a lane whose key is unknown. CLAP and the PERC lanes follow only a named key or one
// detected with confidence 0.6 or more, towards the root or the fifth (whichever is nearer),
// at most two semitones. BASS and LEAD follow only a named key, compared in the wanted mode,
// at most one semitone.
int keyLockSemitones (int lane, const LaneKey& key, const KeyTarget& target) noexcept;

// A lane's transposition in whole semitones: its Pitch dial, its automatic offset and the key
// lock's retune of its key.
int semitoneTotal (int lane, int pitchDial, int autoSemi, const LaneKey& key, const KeyTarget& target) noexcept;

// What a lane knows of its loop's key (for a lane whose audio is pending: the old audio's).
struct Lane;
LaneKey laneKeyOf (const Lane& lane) noexcept;

// A loop named in pitch class root (minor or major) fits the target: at most a semitone away
// once compared in the wanted mode. The key re-pick swaps BASS and LEAD loops that do not.
bool fitsKey (int root, bool minor, const KeyTarget& target) noexcept;
} // namespace tg
