// Hostile packs dropped on a processor that plays a groove, with the host rendering blocks
// all the while: every load ends; a pack of only bad files fails and leaves the groove
// playing, its lanes untouched; the same pack with a good loop beside them loads that loop.
#include "support/HostilePacks.h"
#include "support/PackFixtures.h"
#include "support/ProcessorProbe.h"
#include "support/ProcessorRig.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
// The high-water mark of this process's resident set restarts at what it holds now.
void restartPeakMemory()
{
    if (const int fd = ::open ("/proc/self/clear_refs", O_WRONLY); fd >= 0)
    {
        [[maybe_unused]] const auto written = ::write (fd, "5", 1);
        ::close (fd);
    }
}

float peakOf (const juce::AudioBuffer<float>& audio)
{
    return audio.getMagnitude (0, audio.getNumSamples());
}
} // namespace

TEST (HostilePackLoads, EveryLoadEndsAndNothingPlayingIsLost)
{
    tgtest::TempFolder temp ("tapegrub-hostile-load");
    const auto groove = tgtest::writePackFolder (temp.folder.getChildFile ("Groove"), tgtest::drumPackA());

    tgtest::Rig rig;
    auto& p = rig.processor;
    ASSERT_TRUE (tgtest::loadPackAndWait (p, groove));

    for (const auto& c : tgtest::hostileCases())
    {
        // Only bad files first (when the pack has a good loop to leave out), then the whole pack.
        for (const bool withGoodLoop : { false, true })
        {
            if (! withGoodLoop && ! c.holdsGoodLoop())
                continue;

            SCOPED_TRACE (juce::String (c.name) + (withGoodLoop ? "" : ", only its bad files"));
            tgtest::HostileSandbox sandbox ("tg-hostile"); // short: socket paths are limited
            const auto pack = c.build (sandbox.folder(), withGoodLoop);
            const auto before = tgtest::snapshotTree (sandbox.folder());
            const auto lanesBefore = tgtest::probe (p).views();
            const auto packBefore = p.status().packName;
            const int loops = withGoodLoop ? c.loops : c.loopsWithoutGoodLoop();

            // The host keeps asking for audio while the pack loads.
            restartPeakMemory();
            const auto startKb = tgtest::procStatusKb ("VmRSS:");
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto outcome = std::make_shared<tgtest::LoadOutcome>();
            float loudest = 0.0f;
            p.loadPackAsync (pack, c.isFolder, tgtest::reportTo (outcome));
            ASSERT_TRUE (tgtest::pumpUntil ([&]
            {
                loudest = std::max (loudest, peakOf (tgtest::render (p, rig.head, 512, 512)));
                return outcome->calls > 0 && p.idle();
            }, tgtest::kHostileHangGuardMs)) << "the load ends";
            const bool ok = outcome->ok;

            const auto grewBytes = (tgtest::procStatusKb ("VmHWM:") - startKb) * 1024;
            tgtest::printMeasured (withGoodLoop ? "processor" : "proc, bad", c, grewBytes,
                                   (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

            EXPECT_GT (loudest, 0.01f) << "the groove plays on while the pack loads";
            EXPECT_EQ (ok, loops > 0);

            if (ok)
            {
                const auto& lanes = p.status().lanes;
                EXPECT_EQ (p.status().loopCount, loops);
                EXPECT_TRUE (withGoodLoop ? lanes[tg::kick].hasAudio
                                          : std::any_of (lanes.begin(), lanes.end(), [] (const auto& l) { return l.hasAudio; }))
                    << "the pack's good loops play";
            }
            else
            {
                EXPECT_EQ (p.status().packName, packBefore);

                for (int i = 0; i < tg::numLanes; ++i)
                    EXPECT_EQ (tgtest::probe (p).view (i).left, lanesBefore[(size_t) i].left) << "lane " << i << " plays on";
            }

            // A second (two beats), never only the quiet between two hits.
            EXPECT_GT (peakOf (tgtest::render (p, rig.head, 44100, 512)), 0.01f) << "a groove plays after the load";

            if (! tgtest::kSanitized)
            {
                EXPECT_LT (grewBytes, (juce::int64) tg::kMaxLoadBytes);
            }

            tgtest::expectNothingWritten (sandbox, before);
        }
    }
}
