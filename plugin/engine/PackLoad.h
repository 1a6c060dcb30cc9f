#pragma once
// A pack read and sorted in one pass: the loader worker's whole job.
#include "LoopEngine.h"
#include "PackReader.h"

namespace tg
{
// How many files a load decodes and analyses at once by default: one per hardware thread,
// at least one.
int defaultIngestWorkers() noexcept;

// Reads a pack (folder or zip) into engine's lanes. Files are decoded and analysed on a pool
// of `workers` threads (0: defaultIngestWorkers()) and decided in scan order on the calling
// thread (LoopEngine::commitToIngest), each either kept (an accepted loop) or freed as it is
// decided. At most four files per worker are in work at once, sharing the work budget of
// LoadLimits.h, so the load holds the kept loops plus that budget, never the whole pack.
// With one worker every file is decoded and decided on the calling thread, one at a time.
// Whatever the worker count, the lanes, picks, counts and ingest report are those of
// readPack followed by ingest; every pool thread has ended when the call returns.
//
// Uses the engine's cancel flag and progress callback: ("READING LOOPS", fraction) on the
// calling thread after each supported file is decided, rising to 0.85, then ingest's last
// phases. scan, when given, receives the pack name, the scanned and failed paths and
// what the folder walk left out (its files stay empty). False when the folder is missing, the cancel flag went up (the lanes
// are then untouched) or no loop was accepted. Never throws.
bool loadPack (LoopEngine& engine, const juce::File& pack, bool isFolder, PackContents* scan = nullptr,
               int workers = 0);
} // namespace tg
