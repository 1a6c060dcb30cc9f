// Key re-pick: BASS and LEAD loops named too far from the chosen key are swapped for
// candidates named within a semitone of it. Message thread only (keyRepickChoice anywhere).
#include "TapegrubProcessor.h"
#include "engine/KeyLock.h"
#include "engine/KeyNames.h"

using namespace tgparams;

int keyRepickChoice (const tg::Lane& l, const tg::KeyTarget& target, juce::Random& random)
{
    int pc = 0;
    bool minor = true;
    if (l.loops.empty() || l.loopName.isEmpty() || ! tg::keyFromName (l.loopName, pc, minor) || tg::fitsKey (pc, minor, target))
        return -1;

    std::vector<int> inKey;
    for (size_t i = 0; i < l.loops.size(); ++i)
    {
        int cpc = 0;
        bool cminor = true;
        if (l.loops[i].name != l.loopName && tg::keyFromName (l.loops[i].name, cpc, cminor)
            && tg::fitsKey (cpc, cminor, target))
            inKey.push_back ((int) i);
    }
    if (inKey.empty())
        return -1;

    return inKey[(size_t) random.nextInt ((int) inKey.size())];
}

void TapegrubProcessor::repickForKey (bool withUndo)
{
    repickLanesForKey (withUndo, true);
}

bool TapegrubProcessor::repickLanesForKey (bool withUndo, bool startWork)
{
    keyRepicks.fetch_add (1);

    const auto target = keyTarget();
    if (! engine.packLoaded || ! target.on)
        return false;

    // With undo this is a step of its own; without, a part of the caller's step, which asks
    // for the lanes' refreshes and levels itself.
    bool changed = false;

    for (const int lane : { (int) tg::bass, (int) tg::lead })
    {
        auto& l = engine.lanes[(size_t) lane];
        if (readSwitch (cache.hold[(size_t) lane], fallback::hold))
            continue;

        const int chosen = keyRepickChoice (l, target, random);
        if (chosen < 0)
            continue;

        if (withUndo && ! changed)
            pushUndo();
        changed = true;
        engine.pickLoop (lane, chosen);

        if (withUndo)
        {
            askRefresh (lane, true);
            if (lane == tg::bass)
                askPhaseGuard();
            askAutoMix (lane);
        }
    }

    if (withUndo && changed && startWork)
        startLaneWork();
    return changed;
}
