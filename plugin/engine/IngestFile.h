#pragma once
// One file's share of ingest: every decision that depends on that file alone (one-shot,
// texture and noise tests, lane by name and by sound, tempo and bars). It is a pure
// function of the file, so a pack load runs it for several files at once on a pool of
// workers; what depends on the files before it (the kept-audio budget, counts, tempo votes,
// record and candidate order) is LoopEngine::commitToIngest's, in scan order, on the
// ingesting thread.
#include "LoopEngine.h"
#include "Tempo.h"

#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <memory>
#include <vector>

namespace tg
{
// Buffers one analysing thread reuses from file to file (the noise test's FFT, window and
// frames, a few hundred KiB once made). Owned by one thread at a time.
class IngestScratch
{
public:
    IngestScratch();
    ~IngestScratch();
    IngestScratch (IngestScratch&&) noexcept;
    IngestScratch& operator= (IngestScratch&&) noexcept;

    struct Noise; // made on the first file that needs the noise test
    std::unique_ptr<Noise> noise;
};

// What analyseForIngest found. record holds everything the file alone decides; a record
// whose verdict is loop becomes a loop only if commitToIngest finds room for it (else it is
// pack-full), and only then do its lane and corrections count.
struct IngestAnalysis
{
    IngestRecord record;            // lane stays -1: the commit sets it
    juce::AudioBuffer<float> audio; // the file's audio, kept only when the verdict is loop
    int lane = -1;                  // the lane once corrected by sound and backbeat (verdict loop)
    int moves = 0;                  // corrections that made lane (0, 1 or 2), counted when kept
    TempoMemo tempo;                // the detection's envelope, for the pack tempo re-check
    bool complete = false;          // false: memory ran out or the cancel flag went up
};

// Analyses one decoded file. Moves audio into the result when the verdict is loop and
// leaves it untouched otherwise. Never throws: running out of memory gives an incomplete
// result, and so does the cancel flag (may be null), which is looked at between passes.
// Any thread; scratch is the calling thread's.
IngestAnalysis analyseForIngest (const juce::String& path, juce::AudioBuffer<float>& audio, double sampleRate,
                                 const std::atomic<bool>* cancel, IngestScratch& scratch);
} // namespace tg
