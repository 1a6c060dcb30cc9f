// tapegrub analyse on the packs built to break a loader, as a user would run it: it ends,
// lists the bad file as unreadable (or never opens it), sorts the rest, stays within the
// memory bound and writes nothing.
#include "support/HostilePacks.h"
#include "support/PackFixtures.h"

#include <gtest/gtest.h>

namespace
{
// The tool's JSON Lines as an outcome: one record per scanned path, then what the folder walk
// left out (never scanned), then the summary.
tgtest::PackOutcome outcomeOfOutput (const std::string& output)
{
    tgtest::PackOutcome o;
    juce::var summary;

    for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (output.data(), (int) output.size())))
    {
        if (line.trim().isEmpty())
            continue;

        const auto v = juce::JSON::parse (line);

        if (v["verdict"].toString() == "left out")
            continue;

        if (v.hasProperty ("verdict"))
            o.verdicts[v["path"].toString()] = v["verdict"].toString();
        else
            summary = v;
    }

    o.loops = (int) summary["loops"];

    for (int lane = 0; lane < tg::numLanes; ++lane)
        o.candidates[(size_t) lane] = summary["lanes"][lane]["candidates"].size();

    return o;
}
} // namespace

TEST (CliHostilePacks, AnalyseEndsSkipsTheBadFileAndStaysBounded)
{
    for (const auto& c : tgtest::hostileCases())
    {
        SCOPED_TRACE (c.name);
        tgtest::HostileSandbox sandbox ("tapegrub-cli-hostile");
        const auto pack = c.build (sandbox.folder(), true);
        const auto work = sandbox.folder().getChildFile ("work");
        ASSERT_TRUE (work.createDirectory());
        const auto before = tgtest::snapshotTree (sandbox.folder());

        const auto run = tgtest::runTool ({ "analyse", pack.getFullPathName() }, work, tgtest::kHostileHangGuardMs);
        tgtest::printMeasured ("analyse", c, run.peakBytes, run.seconds);

        if (! run.finished || run.crashed || run.exitCode != 0)
        {
            ADD_FAILURE() << (! run.finished ? "still running after the hang guard" : run.crashed ? "crashed" : "failed")
                          << ", exit code " << run.exitCode;
            continue;
        }

        // One report line for every file, the bad ones "unreadable" (or decoded to no loop).
        const auto outcome = outcomeOfOutput (run.output);
        const auto problems = tgtest::mismatches (c, outcome);
        EXPECT_TRUE (problems.isEmpty()) << problems << outcome.describe();

        // The tool's whole resident set, its own code and the framework's included.
        if (! tgtest::kSanitized)
        {
            EXPECT_LT (run.peakBytes, c.maxPeakBytes) << "seconds " << run.seconds;
        }

        tgtest::expectNothingWritten (sandbox, before);
    }
}
