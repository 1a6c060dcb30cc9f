// Key detection: its cost per loop, and how well it names the keys of the labelled tonal loop
// set (bass lines and chords in all 24 keys), as MIREX weighted scores in the counters.
#include "engine/KeyDetect.h"
#include "engine/TonalLoops.h"

#include <benchmark/benchmark.h>

namespace
{
// A 4-bar saw bass line in C minor at 120 BPM: 8 s, 171 analysis frames.
void BM_DetectKey (benchmark::State& state)
{
    static const auto loop = tgtest::tonalLoop (0, true, tgtest::TonalPart::bass, tgtest::Voice::saw, 0, 120.0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize (tg::detectKey (loop.audio.data(), (int) loop.audio.size(), tgtest::tonal::kSampleRate));
}
BENCHMARK (BM_DetectKey)->Unit (benchmark::kMillisecond);

// The labelled set through detectKey. Counters: MIREX weighted score overall (weighted), of the
// bass lines and of the chord loops; the same scores of the loops' note content ranked by the
// same profiles (notes*: the most a better pitch assignment could reach); and the share of
// loops read as the key their notes give (agreement).
void BM_KeyScore (benchmark::State& state)
{
    static const auto set = tgtest::tonalLoopSet();
    tgtest::KeyScores scores;
    for (auto _ : state)
        scores = tgtest::scoreKeys (set, [] (const tgtest::TonalLoop& loop)
        {
            return tg::detectKey (loop.audio.data(), (int) loop.audio.size(), tgtest::tonal::kSampleRate);
        });
    state.counters["weighted"] = scores.overall;
    state.counters["bass"] = scores.bass;
    state.counters["chords"] = scores.chords;
    state.counters["notes"] = scores.noteOverall;
    state.counters["notesBass"] = scores.noteBass;
    state.counters["notesChords"] = scores.noteChords;
    state.counters["agreement"] = scores.agreement;
}
BENCHMARK (BM_KeyScore)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
