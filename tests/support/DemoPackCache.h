#pragma once
// The demo pack for fixtures, made once. Synthesising it is the costliest step of many
// fixtures (most of a pack-loading test's time under Memcheck), so the build writes the pack
// once (tests/CMakeLists.txt) and a test process synthesises its files at most once.
#include "engine/DemoPack.h"

#include <vector>

namespace tgtest
{
// The demo pack's files, synthesised on first use in this process; any thread.
const std::vector<tg::demo::DemoFile>& demoFiles();

// Writes the demo pack under folder: the same files as tg::demo::writeDemoPack, copied from the
// build's copy when there is one.
bool writeDemoPack (const juce::File& folder);
} // namespace tgtest
