#include "KeyLock.h"
#include "LoopEngine.h"
#include "KeyNames.h"

#include <cstdlib>

namespace tg
{
int semitoneTotal (int lane, int pitchDial, int autoSemi, const LaneKey& key, const KeyTarget& target) noexcept
{
    return pitchDial + autoSemi + keyLockSemitones (lane, key, target);
}

LaneKey laneKeyOf (const Lane& l) noexcept
{
    return { l.keyRoot, l.keyMinor, l.keyConfidence, l.keyNamed };
}

int keyLockSemitones (int lane, const LaneKey& key, const KeyTarget& target) noexcept
{
    if (lane < 0 || lane >= numLanes || lane == kick || lane == hats)
        return 0;
    if (! target.on || key.root < 0)
        return 0;

    if (lane == clap || lane == perc1 || lane == perc2)
    {
        // Percussion only follows a key it is sure of, towards the root or the fifth.
        if (! key.named && key.confidence < 0.6f)
            return 0;
        const int toRoot = wrapSemitones (target.root - key.root);
        const int toFifth = wrapSemitones ((target.root + 7) % 12 - key.root);
        const int r = std::abs (toRoot) <= std::abs (toFifth) ? toRoot : toFifth;
        return r >= -2 && r <= 2 ? r : 0;
    }

    // BASS and LEAD: only a named key, compared in the wanted mode, at most a semitone away.
    if (! key.named)
        return 0;
    const int r = keyDistance (target.root, target.minor, key.root, key.minor);
    return r >= -1 && r <= 1 ? r : 0;
}

bool fitsKey (int root, bool minor, const KeyTarget& target) noexcept
{
    return std::abs (keyDistance (target.root, target.minor, root, minor)) <= 1;
}
} // namespace tg
