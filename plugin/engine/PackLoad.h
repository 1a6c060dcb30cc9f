#pragma once
// A pack read and sorted in one pass: the loader worker's whole job.
#include "LoopEngine.h"
#include "PackReader.h"

namespace tg
{
// Reads a pack (folder or zip) into engine's lanes. Each file is decoded, decided by
// addToIngest and either kept (an accepted loop) or freed before the next one is read, so
// the load holds the kept loops plus one file in work, never the whole pack (the bounds
// are in LoadLimits.h). The lanes, picks, counts and ingest report are those of readPack
// followed by ingest.
//
// Uses the engine's cancel flag and progress callback: ("READING LOOPS", fraction) after
// each supported file, rising to 0.85, then ingest's last phases. scan, when given,
// receives the pack name and the scanned and failed paths (its files stay empty). False
// when the folder is missing, the cancel flag went up (the lanes are then untouched) or no
// loop was accepted. Runs on the calling thread; never throws.
bool loadPack (LoopEngine& engine, const juce::File& pack, bool isFolder, PackContents* scan = nullptr);
} // namespace tg
