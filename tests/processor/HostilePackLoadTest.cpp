// Hostile packs dropped on a processor that already plays a groove: every load ends, the
// bad files are skipped, and a load that yields nothing leaves the groove playing.
#include "support/HostilePacks.h"
#include "support/PackFixtures.h"
#include "support/ProcessorProbe.h"
#include "support/ProcessorRig.h"

TEST (HostilePackLoads, EveryLoadEndsAndNothingPlayingIsLost)
{
    tgtest::TempFolder temp ("tapegrub-hostile-load");
    const auto groove = tgtest::writePackFolder (temp.folder.getChildFile ("Groove"), tgtest::drumPackA());

    tgtest::Rig rig;
    auto& p = rig.processor;
    bool done = false, ok = false;
    p.loadPackAsync (groove, true, [&] (bool result) { done = true; ok = result; });
    ASSERT_TRUE (tgtest::pumpUntil ([&] { return done; }));
    ASSERT_TRUE (ok);

    int index = 0;
    for (const auto& c : tgtest::hostileCases())
    {
        SCOPED_TRACE (c.name);
        const auto pack = c.build (temp.folder.getChildFile (juce::String (++index))); // short: socket paths are limited
        const auto before = tgtest::probe (p).views();
        const auto packBefore = p.status().packName;

        done = ok = false;
        p.loadPackAsync (pack, c.isFolder, [&] (bool result) { done = true; ok = result; });
        ASSERT_TRUE (tgtest::pumpUntil ([&] { return done; }, 60000)) << "the load ends";

        EXPECT_EQ (ok, c.loops > 0);
        if (ok)
        {
            EXPECT_EQ (p.status().loopCount, c.loops);
            EXPECT_TRUE (p.status().lanes[tg::kick].hasAudio) << "the pack's good loop plays";
        }
        else
        {
            EXPECT_EQ (p.status().packName, packBefore);
            for (int i = 0; i < tg::numLanes; ++i)
                EXPECT_EQ (tgtest::probe (p).view (i).left, before[(size_t) i].left) << "lane " << i << " plays on";
        }
    }
}
