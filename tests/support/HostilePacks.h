#pragma once
// The packs a loader must survive, each built small on disk under a temp folder, with what
// reading and sorting them must give: which files are unreadable, which are decided and
// how, and how much memory the run may take. Shared by the engine tests (through readPack
// and ingest, and through loadPack), the processor's loader and the command-line tests
// (through tapegrub analyse). The table itself is in HostilePacks.cpp.
#include "engine/LoadLimits.h"
#include "engine/Lanes.h"
#include "support/HostileFiles.h"
#include "support/PackFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <map>

namespace tgtest
{
// Every run of a hostile pack, in whatever process, ends well before this or fails: a hang
// runs into it, a slow machine must not (the slowest case, 5,000 small loops, takes 10 to 30 s
// alone and past 30 s beside two builds). A sanitizer build runs several times slower.
constexpr int kHostileHangGuardMs = kSanitized ? 300000 : 90000;

// The good loop most hostile packs hold beside their bad files, so that a run shows the bad
// files skipped and the rest of the pack still loaded.
inline const juce::String kGoodLoop = "Kick Loop 120bpm.wav";

// An expected verdict that only says what a file must not become: scanned, and anything but
// a loop (unreadable, or decoded to something ingest does not keep).
inline const juce::String kNotALoop = "!loop";

// Where zip entries named with absolute paths and "../" would land if anything extracted
// them. Nothing may ever appear there.
inline const juce::String kZipSlipTarget = "/tmp/tapegrub-zip-slip";

// What a run made of a pack: the verdict of every scanned path ("unreadable" for a file that
// did not decode), the loop count and each lane's number of candidates.
struct PackOutcome
{
    std::map<juce::String, juce::String> verdicts;
    int loops = 0;
    std::array<int, tg::numLanes> candidates {};

    juce::String describe() const
    {
        juce::String s;

        for (const auto& [path, verdict] : verdicts)
            s << path.substring (0, 80) << " -> " << verdict << "\n";

        s << "loops " << loops << ", candidates";

        for (auto c : candidates)
            s << " " << c;

        return s;
    }

    // One line per path and a last line of counts; read back by parse().
    std::string serialise() const
    {
        juce::MemoryOutputStream s;

        for (const auto& [path, verdict] : verdicts)
            s << path << "\t" << verdict << "\n";

        s << "#" << loops;

        for (auto c : candidates)
            s << " " << c;

        return s.toString().toStdString();
    }

    static PackOutcome parse (const std::string& text)
    {
        PackOutcome o;

        for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (text.data(), (int) text.size())))
        {
            if (line.startsWithChar ('#'))
            {
                auto numbers = juce::StringArray::fromTokens (line.substring (1), " ", "");
                o.loops = numbers[0].getIntValue();

                for (int lane = 0; lane < tg::numLanes; ++lane)
                    o.candidates[(size_t) lane] = numbers[lane + 1].getIntValue();
            }
            else if (line.containsChar ('\t'))
            {
                o.verdicts[line.upToFirstOccurrenceOf ("\t", false, false)] = line.fromFirstOccurrenceOf ("\t", false, false);
            }
        }

        return o;
    }
};

struct HostileCase
{
    const char* name;
    bool isFolder;
    // Builds the pack under root and returns it (a folder or a zip). withGoodLoop false
    // leaves out kGoodLoop, so that a pack of only bad files can be loaded too.
    std::function<juce::File (const juce::File& root, bool withGoodLoop)> build;
    // Expected verdicts of the paths named (kNotALoop: anything but a loop); a path mapped
    // to "" must not be scanned at all.
    std::map<juce::String, juce::String> verdicts;
    int loops;                                  // with the good loop
    std::array<int, tg::numLanes> candidates;   // with the good loop
    juce::int64 maxPeakBytes;                   // for a run that reads the pack one file at a time

    bool holdsGoodLoop() const { return verdicts.count (kGoodLoop) > 0; }
    int loopsWithoutGoodLoop() const { return loops - (holdsGoodLoop() ? 1 : 0); }
};

// Every hostile pack, in the order the tests run them.
std::vector<HostileCase> hostileCases();

// A 2-bar kick loop at 120 BPM (the good loop), or one of another length or rate.
juce::MemoryBlock goodKickWav (double sampleRate = 44100.0, int bars = 2);

inline juce::MemoryBlock joined (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    auto out = a;
    out.append (b.getData(), b.getSize());
    return out;
}

// A fixture that could not be made fails the test rather than passing it vacuously.
inline void made (bool ok, const char* what)
{
    if (! ok)
        ADD_FAILURE() << "could not make the fixture: " << what;
}

inline juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    made (file.replaceWithData (bytes.getData(), bytes.getSize()), "a file");
    return file;
}

// A folder for one case's pack and its runs' working folder, removed afterwards however
// deep the pack goes.
struct HostileSandbox
{
    explicit HostileSandbox (const juce::String& stem) : temp (stem) {}
    ~HostileSandbox() { removeTree (temp.folder); }

    juce::File folder() const { return temp.folder; }

    TempFolder temp;
};

// Checks a run's outcome against the case: every named path as expected, the counts, and
// nothing scanned beyond what the pack holds.
inline juce::String mismatches (const HostileCase& c, const PackOutcome& o)
{
    juce::String problems;

    for (const auto& [path, verdict] : c.verdicts)
    {
        const auto it = o.verdicts.find (path);
        const auto got = it == o.verdicts.end() ? juce::String ("missing") : it->second;

        if (verdict.isEmpty() && it != o.verdicts.end())
            problems << path.substring (0, 60) << ": scanned, must not be\n";
        else if (verdict.startsWithChar ('!') && (it == o.verdicts.end() || got == verdict.substring (1)))
            problems << path.substring (0, 60) << ": " << got << ", expected anything but " << verdict.substring (1) << "\n";
        else if (verdict.isNotEmpty() && ! verdict.startsWithChar ('!') && got != verdict)
            problems << path.substring (0, 60) << ": " << got << ", expected " << verdict << "\n";
    }

    if (o.loops != c.loops)
        problems << "loops " << o.loops << ", expected " << c.loops << "\n";

    if (o.candidates != c.candidates)
        problems << "candidates differ\n";

    return problems;
}

// Nothing was written or removed in the sandbox, and no zip entry landed where its name
// points outside it.
inline void expectNothingWritten (const HostileSandbox& sandbox, const std::vector<std::string>& before)
{
    EXPECT_EQ (snapshotTree (sandbox.folder()), before);
    EXPECT_FALSE (juce::File (kZipSlipTarget).exists()) << "a zip entry was written outside the pack";
}

// One line of the measurements every hostile run prints: which path read the pack, how far
// its memory grew and how long it took.
inline void printMeasured (const char* path, const HostileCase& c, juce::int64 peakBytes, double seconds)
{
    std::printf ("[ measured ] %-9s %-70.70s %8.1f MiB %7.2f s\n", path, c.name, (double) peakBytes / (1 << 20), seconds);
    std::fflush (stdout);
}
} // namespace tgtest
