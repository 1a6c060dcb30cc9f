// A pack load on a pool of workers against the same load one file at a time: the lanes,
// picks, loop order and audio, counts, ingest report, pack tempo and progress must not move,
// for the demo pack, a 112-file pack and every hostile pack; the files in work stay within
// their shared budget however many workers there are.
#include "engine/PackLoad.h"
#include "support/HostilePacks.h"
#include "support/ManyLoopsPack.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
using tgtest::TempFolder;

constexpr int kHangGuardMs = tgtest::kHostileHangGuardMs;

// 64-bit FNV-1a of a buffer's samples, bit for bit.
juce::String hashOf (const juce::AudioBuffer<float>& audio)
{
    std::uint64_t h = 14695981039346656037ull;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (audio.getReadPointer (ch));

        for (size_t i = 0; i < sizeof (float) * (size_t) audio.getNumSamples(); ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }

    return juce::String (audio.getNumChannels()) + "x" + juce::String (audio.getNumSamples()) + " " + juce::String::toHexString ((juce::int64) h);
}

struct Load
{
    tg::LoopEngine engine;
    tg::PackContents scan;
    std::vector<std::pair<float, juce::String>> progress;
    bool ok = false;

    Load (int workers, const juce::File& pack, bool isFolder)
    {
        engine.progress = [this] (float f, const juce::String& m) { progress.emplace_back (f, m); };
        ok = tg::loadPack (engine, pack, isFolder, &scan, workers);
    }

    // Everything the load decided, one line per item (in a stream: thousands of lines
    // appended to one juce::String would be copied over and over).
    std::string fingerprint() const
    {
        juce::MemoryOutputStream s;
        s << "ok " << (int) ok << " pack " << engine.packName << " bpm " << engine.packBpm << " loaded " << (int) engine.packLoaded
          << " counts " << engine.loopCount << " " << engine.oneShotCount << " " << engine.movedCount << " " << engine.skippedCount << "\n";

        for (const auto& path : scan.scanned)
            s << "scanned " << path << "\n";

        for (const auto& path : scan.failed)
            s << "failed " << path << "\n";

        for (const auto& r : engine.ingestReport)
            s << "record " << r.path << " | " << tg::verdictName (r.verdict) << " | " << r.name << " lane " << r.lane << " byName "
              << r.laneByName << " primary " << (int) r.primary << " kit " << (int) r.fullKit << " bpm " << juce::String (r.bpm, 6)
              << " bars " << r.bars << " fromName " << (int) r.bpmFromName << " samples " << r.samples << " rate " << r.sampleRate << "\n";

        for (size_t lane = 0; lane < engine.lanes.size(); ++lane)
        {
            const auto& l = engine.lanes[lane];
            s << "lane " << (int) lane << " pick " << l.pick << " playing " << l.loopName << " " << hashOf (l.play) << "\n";

            for (const auto& loop : l.loops)
                s << "  loop " << loop.name << " bpm " << juce::String (loop.bpm, 6) << " bars " << loop.bars << " kit " << (int) loop.fullKit
                  << " fromName " << (int) loop.bpmFromName << " " << hashOf (loop.audio) << "\n";
        }

        for (const auto& [fraction, message] : progress)
            s << "progress " << juce::String (fraction, 6) << " " << message << "\n";

        return s.toString().toStdString();
    }
};

std::string loadWith (int workers, const juce::File& pack, bool isFolder) { return Load (workers, pack, isFolder).fingerprint(); }

// Line by line, so that a difference names the file it is about.
void expectSameLoad (const std::string& oneByOne, const std::string& pooled)
{
    const auto a = juce::StringArray::fromLines (oneByOne), b = juce::StringArray::fromLines (pooled);

    for (int i = 0; i < std::max (a.size(), b.size()); ++i)
        if (a[i] != b[i])
        {
            ADD_FAILURE() << "line " << i << "\n  one by one: " << a[i] << "\n  pooled:     " << b[i];
            return;
        }
}
} // namespace

TEST (PackLoadPool, GivesTheOneByOneLoadOfTheDemoAndALargePack)
{
    TempFolder temp;
    const auto demo = temp.folder.getChildFile ("Tapegrub Demo");
    const auto demoZip = temp.folder.getChildFile ("Tapegrub Demo.zip");
    const auto many = temp.folder.getChildFile ("Many Loops");
    ASSERT_TRUE (tgtest::writeDemoPack (demo));
    ASSERT_TRUE (tg::demo::writeDemoPackZip (demoZip));
    tgtest::writePackFolder (many, tgtest::manyLoopsPack (7));

    for (const auto& [pack, isFolder] : { std::pair (demo, true), std::pair (demoZip, false), std::pair (many, true) })
    {
        SCOPED_TRACE (pack.getFileName());
        const Load oneByOne (1, pack, isFolder);
        ASSERT_TRUE (oneByOne.ok);

        for (const int workers : { 2, 5 })
        {
            SCOPED_TRACE (workers);
            expectSameLoad (oneByOne.fingerprint(), loadWith (workers, pack, isFolder));
        }

        if (pack != many)
            continue;

        // The large pack has loops of its own on every lane and every verdict but pack-full.
        std::set<int> lanes;
        std::set<juce::String> verdicts;
        for (const auto& r : oneByOne.engine.ingestReport)
        {
            verdicts.insert (tg::verdictName (r.verdict));
            if (r.verdict == tg::IngestRecord::Verdict::loop)
                lanes.insert (r.lane);
        }
        EXPECT_EQ (lanes.size(), (size_t) tg::numLanes);
        EXPECT_EQ (verdicts, (std::set<juce::String> { "loop", "one-shot", "texture", "noise" }));
        EXPECT_GE (oneByOne.scan.scanned.size(), 100);
    }
}

TEST (PackLoadPool, GivesTheOneByOneLoadOfEveryHostilePack)
{
    for (const auto& c : tgtest::hostileCases())
    {
        SCOPED_TRACE (c.name);
        tgtest::HostileSandbox sandbox ("tapegrub-hostile");
        const auto pack = c.build (sandbox.folder(), true);
        const auto work = sandbox.folder().getChildFile ("work");
        ASSERT_TRUE (work.createDirectory());

        const auto oneByOne = tgtest::runInChild ([&] { return loadWith (1, pack, c.isFolder); }, work, tgtest::kHostileHangGuardMs);
        const auto pooled = tgtest::runInChild ([&] { return loadWith (4, pack, c.isFolder); }, work, tgtest::kHostileHangGuardMs);
        tgtest::printMeasured ("1 worker", c, oneByOne.peakBytes, oneByOne.seconds);
        tgtest::printMeasured ("4 workers", c, pooled.peakBytes, pooled.seconds);

        ASSERT_TRUE (oneByOne.finished && ! oneByOne.crashed);
        ASSERT_TRUE (pooled.finished && ! pooled.crashed);
        expectSameLoad (oneByOne.output, pooled.output);

        if (! tgtest::kSanitized)
        {
            EXPECT_LT (pooled.peakBytes, c.maxPeakBytes);
        }
    }
}

TEST (PackLoadPool, FilesInWorkShareOneBudgetHoweverManyWorkers)
{
    // Four silent 2^25-frame files (16-bit mono at 279.62 kHz, 64 MiB holes on disk): each
    // needs the whole budget in work (256 MiB of stereo beside a 128 MiB mono fold), so they
    // are decoded one after another whatever the worker count, and all are one-shots.
    TempFolder temp;
    const auto pack = temp.folder.getChildFile ("Vast");
    constexpr int rate = 279621;
    const juce::uint32 bytes = (juce::uint32) tg::kMaxFileFrames * 2;

    tgtest::writeFile (pack.getChildFile ("Kick Loop 120bpm.wav"), tgtest::goodKickWav());
    for (int i = 0; i < 4; ++i)
        tgtest::made (tgtest::writeSparseFile (pack.getChildFile ("Perc Loop Vast " + juce::String (i) + " 120bpm.wav"),
                                               tgtest::wavHeader (1, 16, rate, bytes), 44 + (juce::int64) bytes),
                      "writeSparseFile");

    const auto run = tgtest::runInChild ([&] { return loadWith (4, pack, true); }, temp.folder, kHangGuardMs);

    ASSERT_TRUE (run.finished && ! run.crashed);
    const auto lines = juce::StringArray::fromLines (run.output);
    int oneShots = 0;
    for (const auto& line : lines)
        oneShots += line.startsWith ("record Perc Loop Vast") && line.contains ("| one-shot |");
    EXPECT_EQ (oneShots, 4) << run.output;
    EXPECT_NE (run.output.find ("record Kick Loop 120bpm.wav | loop |"), std::string::npos) << run.output;
    EXPECT_EQ (run.output.find ("failed "), std::string::npos) << run.output;
    if (! tgtest::kSanitized)
    {
        EXPECT_LT (run.peakBytes, (juce::int64) tg::kMaxWorkBytes + (64 << 20));
    }
}
