// A whole pack load (tg::loadPack: decode, per-file analysis, the pack tempo, conditioning,
// lane fill) against decoding the same files alone on one thread, for the demo pack and a
// 112-file pack with loops on every lane (tests/support/ManyLoopsPack.h). Both packs are
// folders of 16-bit WAV written once per run; the first pass warms the page cache.
// Counters: decode_ms and load_ms (wall clock, best of the iterations) and ingest_over_decode
// (load_ms / decode_ms; goal: at most 3 on two cores).
#include "engine/PackLoad.h"
#include "support/ManyLoopsPack.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
struct BenchPacks
{
    BenchPacks()
    {
        tg::demo::writeDemoPack (root.getChildFile ("Demo"));
        tgtest::writePackFolder (root.getChildFile ("Many"), tgtest::manyLoopsPack (7));
    }

    ~BenchPacks() { root.deleteRecursively(); }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tapegrub-bench-ingest", "", false);
};

const BenchPacks& benchPacks()
{
    static const BenchPacks packs;
    return packs;
}

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Arguments: the pack (0 the demo pack, 1 the 112-file pack) and the load's worker count
// (1: every file on the calling thread, one at a time; 0: one per hardware thread).
void BM_IngestVsDecode (benchmark::State& state)
{
    const auto pack = benchPacks().root.getChildFile (state.range (0) == 0 ? "Demo" : "Many");
    const int workers = (int) state.range (1);
    double decodeMs = 1.0e9, droppedMs = 1.0e9, loadMs = 1.0e9;
    int files = 0, loops = 0;

    for (auto _ : state)
    {
        decodeMs = std::min (decodeMs, millisecondsOf ([&]
        {
            tg::PackContents contents;
            tg::readPack (pack, true, nullptr, nullptr, contents);
            files = (int) contents.files.size();
        }));

        droppedMs = std::min (droppedMs, millisecondsOf ([&]
        {
            juce::String name;
            tg::scanPack (pack, true, nullptr, name, [] (tg::PackFile&) {});
        }));

        loadMs = std::min (loadMs, millisecondsOf ([&]
        {
            tg::LoopEngine engine;
            benchmark::DoNotOptimize (tg::loadPack (engine, pack, true, nullptr, workers));
            loops = engine.loopCount;
        }));
    }

    state.SetLabel (std::to_string (files) + " files, " + std::to_string (loops) + " loops, "
                    + std::to_string (workers > 0 ? workers : tg::defaultIngestWorkers()) + " workers");
    state.counters["decode_ms"] = decodeMs;
    state.counters["decode_dropped_ms"] = droppedMs;
    state.counters["load_ms"] = loadMs;
    state.counters["ingest_over_decode"] = loadMs / decodeMs;
}
BENCHMARK (BM_IngestVsDecode)->ArgsProduct ({ { 0, 1 }, { 1, 0 } })->ArgNames ({ "pack", "workers" })
    ->Iterations (5)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
