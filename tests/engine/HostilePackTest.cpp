// Packs built to break a loader (lying headers, link cycles, FIFOs, zip bombs, monstrous
// names, thousands of files), read through readPack + ingest and through loadPack, each
// run in a child process under a hang guard: every run ends, skips the bad file, keeps the
// rest, stays within its memory bound and writes nothing. Then the pipeline's own
// contracts: the same result as reading everything first, the kept-audio limit, cancel.
#include "engine/LoopEngine.h"
#include "dsp/WavWriter.h"
#include "engine/PackLoad.h"
#include "support/HostilePacks.h"
#include "support/PackFixtures.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

namespace
{
using tgtest::PackOutcome;
using tgtest::TempFolder;

// Each child run that has not ended after this many milliseconds counts as unfinished rather than
// blocking the test.
constexpr int kHangGuardMs = tgtest::kHostileHangGuardMs;

// Every scanned path starts as "unreadable" and is overwritten only by an ingest record for that
// path, so a file the reader scanned but never handed to ingest shows up as unreadable. Loop count
// and per-lane candidate counts follow, so two pipelines can be compared as one string.
PackOutcome outcomeOf (const tg::LoopEngine& engine, const tg::PackContents& contents)
{
    PackOutcome o;

    for (const auto& path : contents.scanned)
        o.verdicts[path] = "unreadable";

    for (const auto& r : engine.ingestReport)
        o.verdicts[r.path] = tg::verdictName (r.verdict);

    o.loops = engine.loopCount;

    for (int lane = 0; lane < tg::numLanes; ++lane)
        o.candidates[(size_t) lane] = (int) engine.lanes[(size_t) lane].loops.size();

    return o;
}

// The staged pipeline: readPack's result is ignored on purpose, so a pack that fails to read still
// reports what was scanned and ingested. The string return lets runInChild pass the outcome out of
// the child process.
std::string readThenIngest (const juce::File& pack, bool isFolder)
{
    tg::PackContents contents;
    tg::LoopEngine engine;
    tg::readPack (pack, isFolder, nullptr, nullptr, contents);
    engine.ingest (contents.files, contents.rates, contents.packName);
    return outcomeOf (engine, contents).serialise();
}

// The streamed pipeline: loadPack fills scan with the same scanned list readPack would, so
// outcomeOf builds both outcomes the same way. workers is passed through unchanged, 0 by default.
std::string loadOneByOne (const juce::File& pack, bool isFolder, int workers = 0)
{
    tg::PackContents scan;
    tg::LoopEngine engine;
    tg::loadPack (engine, pack, isFolder, &scan, workers);
    return outcomeOf (engine, scan).serialise();
}

// Counted with tg::audioBytes, the same measure the engine applies to audioLimit, so the sums
// below compare directly with it.
size_t bytesOf (const juce::AudioBuffer<float>& audio) { return tg::audioBytes (audio.getNumChannels(), audio.getNumSamples()); }

// The candidates of every lane, copies included.
size_t laneAudioBytes (const tg::LoopEngine& engine)
{
    // A loop borrowed by several lanes is counted once per lane, which is how the limit test sees
    // the borrowed copies.
    size_t bytes = 0;

    for (const auto& lane : engine.lanes)
        for (const auto& loop : lane.loops)
            bytes += bytesOf (loop.audio);

    return bytes;
}

// Everything the lanes hold: candidates and what each lane plays.
size_t engineAudioBytes (const tg::LoopEngine& engine)
{
    // Adds each lane's source, play and mono buffers to the candidates, the whole that audioLimit
    // has to cover.
    auto bytes = laneAudioBytes (engine);

    for (const auto& lane : engine.lanes)
        bytes += bytesOf (lane.source) + bytesOf (lane.play) + bytesOf (lane.mono);

    return bytes;
}
} // namespace

TEST (HostilePacks, EveryCaseEndsSkipsTheBadFileAndStaysBounded)
{
    for (const auto& c : tgtest::hostileCases())
    {
        SCOPED_TRACE (c.name);
        tgtest::HostileSandbox sandbox ("tapegrub-hostile");
        const auto pack = c.build (sandbox.folder(), true);
        const auto work = sandbox.folder().getChildFile ("work");
        ASSERT_TRUE (work.createDirectory());
        // Snapshot of the sandbox before either run, so expectNothingWritten can show that neither
        // pipeline created or changed a file.
        const auto before = tgtest::snapshotTree (sandbox.folder());

        // Both pipelines run in separate child processes with the work folder beside the pack, so
        // a hang or crash in one case cannot take down the test or the other pipeline.
        const auto staged = tgtest::runInChild ([&] { return readThenIngest (pack, c.isFolder); }, work, kHangGuardMs);
        const auto streamed = tgtest::runInChild ([&] { return loadOneByOne (pack, c.isFolder); }, work, kHangGuardMs);

        bool ended = true;

        for (const auto* run : { &staged, &streamed })
        {
            SCOPED_TRACE (run == &staged ? "readPack + ingest" : "loadPack");

            // An unfinished or crashed run has no output worth parsing; it is recorded as a
            // failure and ended is cleared so the cross-pipeline checks below are skipped for this
            // case.
            if (! run->finished || run->crashed)
            {
                ADD_FAILURE() << (run->finished ? "crashed" : "still running after the hang guard");
                ended = false;
                continue;
            }

            const auto outcome = PackOutcome::parse (run->output);
            const auto problems = tgtest::mismatches (c, outcome);
            EXPECT_TRUE (problems.isEmpty()) << problems << outcome.describe();

            // Peak memory is only checked without sanitizers, whose shadow memory would inflate
            // the measured peak.
            if (! tgtest::kSanitized)
            {
                EXPECT_LT (run->peakBytes, (juce::int64) tg::kMaxLoadBytes);
            }
        }

        tgtest::printMeasured ("staged", c, staged.peakBytes, staged.seconds);
        tgtest::printMeasured ("loadPack", c, streamed.peakBytes, streamed.seconds);

        if (! ended)
            continue;

        if (! tgtest::kSanitized)
        {
            // Beyond the global load cap, the streamed pipeline must also stay under the case's
            // own bound.
            EXPECT_LT (streamed.peakBytes, c.maxPeakBytes) << "seconds " << streamed.seconds;
        }
        // Parsing and re-serialising both outputs compares the outcomes themselves rather than the
        // raw text each child printed.
        EXPECT_EQ (PackOutcome::parse (staged.output).serialise(), PackOutcome::parse (streamed.output).serialise());
        tgtest::expectNothingWritten (sandbox, before);
    }
}

TEST (HostilePacks, AFileTooBigForTheMemoryLeftIsUnreadableAndTheLoadGoesOn)
{
    if (tgtest::kSanitized)
        GTEST_SKIP() << "an address-space limit means nothing beside a sanitizer's shadow memory";

    TempFolder temp ("tapegrub-hostile");
    const auto pack = temp.folder.getChildFile ("Pack");
    tgtest::writeFile (pack.getChildFile ("Kick Loop 120bpm.wav"), tgtest::goodKickWav());

    // 2^25 frames of 8-bit mono at 279.62 kHz: 32 MiB on disk (a hole), 256 MiB decoded.
    constexpr int rate = 279621;
    // Size is the 44-byte header plus one byte per 8-bit mono frame; writeSparseFile leaves the
    // data as a hole.
    tgtest::writeSparseFile (pack.getChildFile ("Perc Loop Vast 120bpm.wav"),
                             tgtest::wavHeader (1, 8, rate, (juce::uint32) tg::kMaxFileFrames), 44 + (juce::int64) tg::kMaxFileFrames);

    // On the loader thread, and on a worker of the pool.
    for (const int workers : { 1, 2 })
    {
        SCOPED_TRACE (workers);
        const auto run = tgtest::runInChild ([&]
        {
            // Leave room for everything but that buffer.
            rlimit limit {};
            getrlimit (RLIMIT_AS, &limit);
            // The cap is the child's current VmSize in kB times 1024 plus 192 << 20 = 201,326,592
            // bytes, under the 256 MiB the decoded file needs, so only that allocation fails. It
            // is set inside the child, so the test process keeps its own limit.
            limit.rlim_cur = (rlim_t) ((192 << 20) + tgtest::procStatusKb ("VmSize:") * 1024);
            setrlimit (RLIMIT_AS, &limit);
            return loadOneByOne (pack, true, workers);
        }, temp.folder, kHangGuardMs);

        ASSERT_TRUE (run.finished);
        ASSERT_FALSE (run.crashed);
        auto outcome = PackOutcome::parse (run.output);
        // The vast file is refused as unreadable while the small kick file still becomes a loop,
        // showing the failed allocation does not end the load.
        EXPECT_EQ (outcome.verdicts["Perc Loop Vast 120bpm.wav"], "unreadable") << outcome.describe();
        EXPECT_EQ (outcome.verdicts["Kick Loop 120bpm.wav"], "loop") << outcome.describe();
    }
}

TEST (PackPipeline, GivesWhatReadingEverythingFirstGives)
{
    TempFolder temp;
    const auto folder = temp.folder.getChildFile ("Tapegrub Demo");
    const auto zip = temp.folder.getChildFile ("Tapegrub Demo.zip");
    ASSERT_TRUE (tgtest::writeDemoPack (folder));

    // The zip holds the demo files encoded as 16-bit WAV at the demo rate, so folder and zip carry
    // the same audio under the same paths.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;
    for (const auto& file : tgtest::demoFiles())
        entries.emplace_back (file.path, tgdsp::wavBytes (file.audio, tg::demo::kSampleRate, 16));
    ASSERT_TRUE (tg::demo::writeZip (zip, entries));

    for (const auto& [pack, isFolder] : { std::pair (folder, true), std::pair (zip, false) })
    {
        SCOPED_TRACE (pack.getFileName());
        tg::PackContents contents, scan;
        tg::LoopEngine staged, streamed;
        ASSERT_TRUE (tg::readPack (pack, isFolder, nullptr, nullptr, contents));
        ASSERT_TRUE (staged.ingest (contents.files, contents.rates, contents.packName));

        std::vector<std::pair<float, juce::String>> reports;
        // Records every progress fraction and message so their order can be checked after loading.
        streamed.progress = [&] (float f, const juce::String& m) { reports.emplace_back (f, m); };
        ASSERT_TRUE (tg::loadPack (streamed, pack, isFolder, &scan));

        EXPECT_EQ (scan.scanned, contents.scanned);
        EXPECT_EQ (scan.failed, contents.failed);
        EXPECT_EQ (streamed.packName, staged.packName);
        EXPECT_EQ (streamed.packBpm, staged.packBpm);
        EXPECT_EQ (std::tie (streamed.loopCount, streamed.oneShotCount, streamed.movedCount, streamed.skippedCount),
                   std::tie (staged.loopCount, staged.oneShotCount, staged.movedCount, staged.skippedCount));

        ASSERT_EQ (streamed.ingestReport.size(), staged.ingestReport.size());
        for (size_t i = 0; i < staged.ingestReport.size(); ++i)
        {
            const auto& a = staged.ingestReport[i];
            const auto& b = streamed.ingestReport[i];
            // IngestRecord is compared field by field; a single EXPECT keeps one failure line per
            // record, tagged with its path.
            EXPECT_TRUE (a.path == b.path && a.name == b.name && a.verdict == b.verdict && a.lane == b.lane
                         && a.laneByName == b.laneByName && a.primary == b.primary && a.fullKit == b.fullKit
                         && a.bpm == b.bpm && a.bars == b.bars && a.bpmFromName == b.bpmFromName
                         && a.samples == b.samples && a.sampleRate == b.sampleRate) << a.path;
        }

        for (size_t lane = 0; lane < (size_t) tg::numLanes; ++lane)
        {
            const auto& a = staged.lanes[lane];
            const auto& b = streamed.lanes[lane];
            EXPECT_EQ (a.pick, b.pick) << lane;
            EXPECT_EQ (a.loopName, b.loopName) << lane;
            ASSERT_EQ (a.loops.size(), b.loops.size()) << lane;
            for (size_t k = 0; k < a.loops.size(); ++k)
            {
                EXPECT_EQ (a.loops[k].name, b.loops[k].name);
                EXPECT_EQ (a.loops[k].audio.getNumSamples(), b.loops[k].audio.getNumSamples());
            }
        }

        // Progress only goes forward, through the reading phase and ingest's last phases.
        ASSERT_FALSE (reports.empty());
        EXPECT_EQ (reports.front().second, "READING LOOPS");
        EXPECT_EQ (reports.back(), std::make_pair (1.0f, juce::String ("READY")));
        // Fractions must be non-decreasing; equal neighbours are allowed.
        for (size_t i = 1; i < reports.size(); ++i)
            EXPECT_LE (reports[i - 1].first, reports[i].first) << i;
    }
}

TEST (PackPipeline, KeptAudioNeverPassesTheEngineLimit)
{
    using tg::demo::Drum;
    TempFolder temp;
    const auto pack = temp.folder.getChildFile ("Shakers");

    // Only PERC2 loops: KICK, HATS, CLAP and PERC1 all borrow them, copying their audio.
    for (int i = 0; i < 6; ++i)
        tgtest::writeFile (pack.getChildFile ("Shaker Loop " + juce::String (i) + " 120bpm.wav"),
                           tgtest::drumLoopWav (Drum::shaker, i % 2 == 0 ? "X...x...X...x..." : "X.x.....X.x....."));

    tg::LoopEngine unlimited;
    ASSERT_TRUE (tg::loadPack (unlimited, pack, true));
    ASSERT_EQ (unlimited.loopCount, 6);
    // The byte size of one shaker loop as written above: two channels of tg::demo::loopLength
    // (120.0, 2) frames.
    const auto oneLoop = tg::audioBytes (2, tg::demo::loopLength (120.0, 2));
    // Six loops written but more than six loops of audio kept shows that the borrowing lanes hold
    // their own copies.
    ASSERT_GT (laneAudioBytes (unlimited), 6 * oneLoop); // borrowing made copies

    // Room for four and a half loops besides the lanes' play buffers: two loops are refused
    // as they come, and the borrowed copies stop at the limit too.
    tg::LoopEngine limited;
    // Four loops plus half of one fit beside the lanes' reserve; the fifth would need a whole
    // loop, so it and the sixth are refused as packFull.
    limited.audioLimit = 4 * oneLoop + oneLoop / 2 + tg::laneBufferReserve (oneLoop);
    ASSERT_TRUE (tg::loadPack (limited, pack, true));
    EXPECT_EQ (limited.loopCount, 4);
    EXPECT_EQ (limited.skippedCount, 2);
    EXPECT_EQ (std::count_if (limited.ingestReport.begin(), limited.ingestReport.end(),
                              [] (const tg::IngestRecord& r) { return r.verdict == tg::IngestRecord::Verdict::packFull; }), 2);
    EXPECT_EQ (limited.lanes[tg::perc2].loops.size(), 4u);
    // Exactly four loops across all lanes means no borrowed copy fitted into the remaining half
    // loop.
    EXPECT_EQ (laneAudioBytes (limited), 4 * oneLoop);
    EXPECT_LE (engineAudioBytes (limited), limited.audioLimit);

    // However many loops a pack offers, the engine ends within its limit.
    for (const auto limit : { oneLoop, tg::laneBufferReserve (oneLoop) + oneLoop, 40 * oneLoop })
    {
        tg::LoopEngine engine;
        engine.audioLimit = limit;
        tg::loadPack (engine, pack, true);
        EXPECT_LE (engineAudioBytes (engine), limit) << limit / oneLoop;
    }
}

TEST (PackPipeline, CancelEndsALongLoadPromptlyAndLeavesTheLanes)
{
    TempFolder temp;
    const auto pack = temp.folder.getChildFile ("Long Loads");
    const auto first = tgtest::writeFile (pack.getChildFile ("Kick Loop 0 120bpm.wav"), tgtest::goodKickWav (tg::demo::kSampleRate, 8));

    // Hard links give 400 file names over one file's data, so the pack is long to load without
    // taking 400 times the disk space.
    for (int i = 1; i < 400; ++i) // the same 16 s loop under 400 names
        ASSERT_TRUE (tgtest::makeHardLink (pack.getChildFile ("Kick Loop " + juce::String (i) + " 120bpm.wav"), first));

    // One file at a time, and on a pool of more workers than this machine may have cores.
    for (const auto& [workers, delayMs] : { std::pair (1, 0), std::pair (1, 30), std::pair (1, 300),
                                            std::pair (4, 0), std::pair (4, 30), std::pair (4, 300) })
    {
        SCOPED_TRACE (juce::String (workers) + " workers, " + juce::String (delayMs) + " ms");
        tg::LoopEngine engine;
        engine.packName = "Old";
        // The shared flag is read by loadPack on the worker thread and raised from this thread.
        engine.cancel = std::make_shared<std::atomic<bool>> (false);

        // Written on the worker thread and read here after join.
        std::atomic<double> returnedAt { 0.0 };
        std::atomic<bool> result { true };
        std::thread worker ([&, workers = workers]
        {
            result = tg::loadPack (engine, pack, true, nullptr, workers);
            returnedAt = juce::Time::getMillisecondCounterHiRes();
        });

        // Waits of 0, 30 and 300 ms raise the cancel at different points of the load, from before
        // reading starts to well into it.
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
        engine.cancel->store (true);
        worker.join();

        EXPECT_FALSE (result.load());
        EXPECT_LT (returnedAt.load() - cancelledAt, 1000.0); // a hang guard; the figure is benchmarked
        // A cancelled load leaves the previous pack name, no loaded flag and no lane candidates:
        // nothing from the cancelled pack is kept.
        EXPECT_EQ (engine.packName, "Old");
        EXPECT_FALSE (engine.packLoaded);
        for (const auto& lane : engine.lanes)
            EXPECT_TRUE (lane.loops.empty());
    }
}
