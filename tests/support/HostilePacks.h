#pragma once
// The packs a loader must survive, each built small on disk under a temp folder, with what
// reading and sorting them must give: which files are unreadable, which are decided and
// how, and how much memory the run may take. Shared by the engine tests (through readPack
// and ingest, and through loadPack) and the command-line tests (through tapegrub analyse).
#include "engine/DemoPack.h"
#include "dsp/WavWriter.h"
#include "engine/LoadLimits.h"
#include "engine/Lanes.h"
#include "support/HostileFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace tgtest
{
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
        juce::String s;

        for (const auto& [path, verdict] : verdicts)
            s << path << "\t" << verdict << "\n";

        s << "#" << loops;

        for (auto c : candidates)
            s << " " << c;

        return s.toStdString();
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
    // Builds the pack under root and returns it (a folder or a zip).
    std::function<juce::File (const juce::File& root)> build;
    // Expected verdicts of the paths named; a path mapped to "" must not be scanned at all.
    std::map<juce::String, juce::String> verdicts;
    int loops;
    std::array<int, tg::numLanes> candidates;
    juce::int64 maxPeakBytes; // for a run that reads the pack one file at a time
};

// A 2-bar kick loop at 120 BPM: the good file every hostile pack also holds, so that a run
// shows the bad file skipped and the rest of the pack still loaded.
inline juce::MemoryBlock goodKickWav (double sampleRate = tg::demo::kSampleRate, int bars = 2)
{
    return tgdsp::wavBytes (tg::demo::drumPattern (tg::demo::Drum::kick, "X...X..xX...X.x.", 120.0, bars, 0.8f, sampleRate),
                            sampleRate, 16);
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

// The WAV bytes after the 44-byte header.
inline juce::MemoryBlock wavBody (const juce::MemoryBlock& wav, size_t maxBytes)
{
    return juce::MemoryBlock (static_cast<const char*> (wav.getData()) + 44, std::min (maxBytes, wav.getSize() - 44));
}

inline juce::MemoryBlock joined (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    auto out = a;
    out.append (b.getData(), b.getSize());
    return out;
}

constexpr int kSmallLoops = 2000;
constexpr double kSmallLoopRate = 8000.0;

inline std::vector<HostileCase> hostileCases()
{
    constexpr juce::int64 MiB = 1 << 20;
    const juce::String good = "Kick Loop 120bpm.wav";
    const std::array<int, tg::numLanes> kickOnly { 1, 0, 0, 0, 0, 0, 0 };

    // A pack folder holding the good loop and whatever `add` puts beside it.
    auto folderWith = [good] (std::function<void (const juce::File&)> add)
    {
        return [good, add] (const juce::File& root)
        {
            const auto pack = root.getChildFile ("Pack");
            writeFile (pack.getChildFile (good), goodKickWav());
            add (pack);
            return pack;
        };
    };

    std::vector<HostileCase> cases;

    cases.push_back ({ "a 58 KB WAV claiming 1441 channels of 32-bit", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           writeFile (pack.getChildFile ("Wide Loop 120bpm.wav"),
                                      joined (wavHeader (1441, 32, 44100, 58000 - 44), juce::MemoryBlock (58000 - 44, true)));
                       }),
                       { { good, "loop" }, { "Wide Loop 120bpm.wav", "unreadable" } }, 1, kickOnly, 64 * MiB });

    cases.push_back ({ "a header claiming 32767 channels", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           writeFile (pack.getChildFile ("Huge Loop 120bpm.wav"),
                                      joined (wavHeader (32767, 16, 44100, 0xffffffffu), juce::MemoryBlock (58000, true)));
                       }),
                       { { good, "loop" }, { "Huge Loop 120bpm.wav", "unreadable" } }, 1, kickOnly, 64 * MiB });

    {
        // Each claims 2^31 bytes of data over 88 KB of real audio: half a second, a one-shot.
        std::map<juce::String, juce::String> verdicts { { good, "loop" } };

        for (int i = 0; i < 24; ++i)
            verdicts[juce::String::formatted ("Kick Loop %02d 120bpm.wav", i)] = "one-shot";

        cases.push_back ({ "24 files of 88 KB whose WAV headers claim 2^31 bytes", true,
                           folderWith ([] (const juce::File& pack)
                           {
                               const auto body = wavBody (tgdsp::wavBytes (tg::demo::drumPattern (tg::demo::Drum::kick, "X.X.X.X.", 120.0, 2, 0.8f),
                                                                           tg::demo::kSampleRate, 16),
                                                          88000 - 44);
                               for (int i = 0; i < 24; ++i)
                                   writeFile (pack.getChildFile (juce::String::formatted ("Kick Loop %02d 120bpm.wav", i)),
                                              joined (wavHeader (1, 16, 44100, 0x80000000u), body));
                           }),
                           verdicts, 1, kickOnly, 64 * MiB });
    }

    {
        std::vector<ZeroPaddedEntry> entries { { good, goodKickWav(), 0 } };
        std::map<juce::String, juce::String> verdicts { { good, "loop" } };

        for (int i = 0; i < 8; ++i)
        {
            const auto name = juce::String::formatted ("Zeros/Kick Loop %d 120bpm.wav", i);
            entries.push_back ({ name, wavHeader (2, 16, 44100, (1u << 30) - 44), (1u << 30) - 44 });
            verdicts[name] = "unreadable";
        }

        cases.push_back ({ "a zip of 8 entries of 1 GiB of zeros", false,
                           [entries] (const juce::File& root)
                           {
                               const auto zip = root.getChildFile ("Bomb.zip");
                               made (writeZeroPaddedZip (zip, entries), "writeZeroPaddedZip");
                               return zip;
                           },
                           verdicts, 1, kickOnly, 64 * MiB });
    }

    cases.push_back ({ "a 2-hour WAV (sparse)", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           const juce::uint32 bytes = 2u * 3600u * 44100u * 4u;
                           made (writeSparseFile (pack.getChildFile ("Kick Loop Long 120bpm.wav"), wavHeader (2, 16, 44100, bytes), 44 + (juce::int64) bytes), "writeSparseFile");
                       }),
                       { { good, "loop" }, { "Kick Loop Long 120bpm.wav", "unreadable" } }, 1, kickOnly, 64 * MiB });

    cases.push_back ({ "two '.' symlinks in a folder", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           made (makeSymlink (pack.getChildFile ("Again"), "."), "makeSymlink");
                           made (makeSymlink (pack.getChildFile ("More"), "."), "makeSymlink");
                       }),
                       { { good, "loop" }, { "Again/" + good, "" }, { "More/" + good, "" } }, 1, kickOnly, 64 * MiB });

    cases.push_back ({ "a self-symlink", true,
                       folderWith ([] (const juce::File& pack) { made (makeSymlink (pack.getChildFile ("Self"), "."), "makeSymlink"); }),
                       { { good, "loop" }, { "Self/" + good, "" } }, 1, kickOnly, 64 * MiB });

    cases.push_back ({ "a FIFO named .wav", true,
                       folderWith ([] (const juce::File& pack) { made (makeFifo (pack.getChildFile ("Hats Loop 120bpm.wav")), "makeFifo"); }),
                       { { good, "loop" }, { "Hats Loop 120bpm.wav", "" } }, 1, kickOnly, 64 * MiB });

    cases.push_back ({ "a socket and a device named .wav", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           made (makeSocketFile (pack.getChildFile ("Snare Loop 120bpm.wav")), "makeSocketFile");
                           made (makeSymlink (pack.getChildFile ("Clap Loop 120bpm.wav"), "/dev/zero"), "makeSymlink");
                       }),
                       { { good, "loop" }, { "Snare Loop 120bpm.wav", "" }, { "Clap Loop 120bpm.wav", "" } }, 1, kickOnly, 64 * MiB });

    {
        // The no-kick rule reads it: a kit without its kick plays as tops.
        const auto longName = "Drums/no" + juce::String::repeatedString (" ", 40000) + "kick.wav";
        cases.push_back ({ "a zip entry named \"Drums/no\" + 40,000 spaces + \"kick.wav\"", false,
                           [longName, good] (const juce::File& root)
                           {
                               const auto zip = root.getChildFile ("Long Name.zip");
                               made (tg::demo::writeZip (zip, { { longName, goodKickWav() }, { good, goodKickWav() } }), "tg::demo::writeZip");
                               return zip;
                           },
                           { { good, "loop" }, { longName, "loop" } }, 2, { 1, 0, 1, 0, 0, 0, 0 }, 64 * MiB });
    }

    {
        // 2000 one-bar loops at 8 kHz: 256 MB of kept audio, all on KICK.
        const auto keptBytes = (juce::int64) tg::audioBytes (2, tg::demo::loopLength (120.0, 1, kSmallLoopRate)) * kSmallLoops;
        std::map<juce::String, juce::String> verdicts;

        for (int i = 0; i < kSmallLoops; i += 397)
            verdicts[juce::String::formatted ("Kick Loop 120bpm %04d.wav", i)] = "loop";

        cases.push_back ({ "2000 small loops", true,
                           [] (const juce::File& root)
                           {
                               // One file under 2000 names (hard links): each name is a file of the pack.
                               const auto pack = root.getChildFile ("Many");
                               const auto first = writeFile (pack.getChildFile ("Kick Loop 120bpm 0000.wav"), goodKickWav (kSmallLoopRate, 1));
                               for (int i = 1; i < kSmallLoops; ++i)
                                   made (makeHardLink (pack.getChildFile (juce::String::formatted ("Kick Loop 120bpm %04d.wav", i)), first), "makeHardLink");
                               return pack;
                           },
                           verdicts, kSmallLoops, { kSmallLoops, 0, 0, 0, 0, 0, 0 }, keptBytes * 3 / 2 + 64 * MiB });
    }

    cases.push_back ({ "a lying header over a short file", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           // Claims 8 s; holds 1.08 s, too short to be a loop.
                           const auto body = wavBody (tgdsp::wavBytes (tg::demo::drumPattern (tg::demo::Drum::kick, "X.X.X.X.X.X.X.X.", 120.0, 1, 0.8f),
                                                                       tg::demo::kSampleRate, 16),
                                                      (size_t) (1.08 * 44100) * 2);
                           writeFile (pack.getChildFile ("Kick Loop Short 120bpm.wav"), joined (wavHeader (1, 16, 44100, 8 * 44100 * 2), body));
                       }),
                       { { good, "loop" }, { "Kick Loop Short 120bpm.wav", "one-shot" } }, 1, kickOnly, 64 * MiB });

    cases.push_back ({ "a file name that is not UTF-8", true,
                       [] (const juce::File& root)
                       {
                           const auto pack = root.getChildFile ("Bytes");
                           pack.createDirectory();
                           made (writeRawNamedFile (pack, "kick_\xff\xfe_loop_120bpm.wav", goodKickWav()), "writeRawNamedFile");
                           return pack;
                       },
                       { { juce::String::fromUTF8 ("kick_\xef\xbf\xbd\xef\xbf\xbd_loop_120bpm.wav"), "loop" } }, 1, kickOnly, 64 * MiB });

    return cases;
}

// Checks a run's outcome against the case: every named path as expected, the counts, and
// nothing scanned beyond what the pack holds.
inline juce::String mismatches (const HostileCase& c, const PackOutcome& o)
{
    juce::String problems;

    for (const auto& [path, verdict] : c.verdicts)
    {
        const auto it = o.verdicts.find (path);

        if (verdict.isEmpty() && it != o.verdicts.end())
            problems << path.substring (0, 60) << ": scanned, must not be\n";
        else if (verdict.isNotEmpty() && (it == o.verdicts.end() || it->second != verdict))
            problems << path.substring (0, 60) << ": " << (it == o.verdicts.end() ? juce::String ("missing") : it->second)
                     << ", expected " << verdict << "\n";
    }

    if (o.loops != c.loops)
        problems << "loops " << o.loops << ", expected " << c.loops << "\n";

    if (o.candidates != c.candidates)
        problems << "candidates differ\n";

    return problems;
}
} // namespace tgtest
