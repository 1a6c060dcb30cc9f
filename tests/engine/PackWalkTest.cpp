// Walking a folder pack made of symbolic links: links lead anywhere a user keeps loops, what
// the walk leaves out is reported with its reason, and the walk ends within its bounds.
#include "dsp/WavWriter.h"
#include "engine/DemoPack.h"
#include "engine/PackReader.h"
#include "support/HostileFiles.h"
#include "support/PackFixtures.h"

#include <gtest/gtest.h>

namespace
{
using tg::demo::Drum;
using tgtest::makeSymlink;
using tgtest::TempFolder;
using Why = tg::LeftOut::Why;

// Uses EXPECT rather than ASSERT because a gtest ASSERT cannot return from a function that returns
// a value. It returns the file so callers can link to it.
juce::File writeLoop (const juce::File& file, Drum drum, const char* pattern)
{
    EXPECT_TRUE (tgdsp::writeWavFile (file, tg::demo::drumPattern (drum, pattern, 120.0, 1), tg::demo::kSampleRate, 16));
    return file;
}

// The absolute path as UTF-8, used as a link target.
const char* raw (const juce::File& file) { return file.getFullPathName().toRawUTF8(); }

// Sorted by reason, then path, so the comparison does not depend on the order of the walk.
std::vector<std::pair<Why, juce::String>> leftOutOf (const tg::LeftOutReport& report)
{
    std::vector<std::pair<Why, juce::String>> out;

    for (const auto& left : report.listed)
        out.emplace_back (left.why, left.path);

    std::sort (out.begin(), out.end());
    return out;
}

// A case-sensitive sort, so scanned paths compare the same whatever order the walk found them in.
juce::StringArray sorted (juce::StringArray paths)
{
    paths.sort (false);
    return paths;
}
} // namespace

// `ln -s ~/Samples/Drums/*.wav mypack/`, and a linked folder: the pack reads as the same
// files copied into it would.
TEST (PackWalk, APackOfLinksToLoopsElsewhereLoadsLikeTheFilesCopied)
{
    TempFolder temp;
    const auto samples = temp.folder.getChildFile ("Samples");
    const auto kick = writeLoop (samples.getChildFile ("Drums/Kick Loop 120bpm.wav"), Drum::kick, "X...X...X...X...");
    const auto clap = writeLoop (samples.getChildFile ("Drums/Clap Loop 120bpm.wav"), Drum::clap, "....X.......X...");
    writeLoop (samples.getChildFile ("Tops/Hats Loop 120bpm.wav"), Drum::closedHat, "..X...X...X...X.");
    // Two folders deep, so a linked folder must be followed through its own subfolders.
    writeLoop (samples.getChildFile ("Tops/Deeper/Shaker Loop 120bpm.wav"), Drum::shaker, "XXXXXXXXXXXXXXXX");

    const auto linked = temp.folder.getChildFile ("Linked");
    ASSERT_TRUE (linked.createDirectory());
    // One link is absolute and one relative to the Linked folder. Both kinds must resolve.
    ASSERT_TRUE (makeSymlink (linked.getChildFile ("Kick Loop 120bpm.wav"), raw (kick)));
    ASSERT_TRUE (makeSymlink (linked.getChildFile ("Clap Loop 120bpm.wav"), "../Samples/Drums/Clap Loop 120bpm.wav"));
    // A link to a folder: its files must appear under the link's name, not under the target's
    // path.
    ASSERT_TRUE (makeSymlink (linked.getChildFile ("Tops"), raw (samples.getChildFile ("Tops"))));

    const auto copied = temp.folder.getChildFile ("Copied");
    ASSERT_TRUE (copied.createDirectory());
    ASSERT_TRUE (kick.copyFileTo (copied.getChildFile ("Kick Loop 120bpm.wav")));
    ASSERT_TRUE (clap.copyFileTo (copied.getChildFile ("Clap Loop 120bpm.wav")));
    ASSERT_TRUE (samples.getChildFile ("Tops").copyDirectoryTo (copied.getChildFile ("Tops")));

    tg::PackContents viaLinks, viaCopies;
    ASSERT_TRUE (tg::readPack (linked, true, nullptr, nullptr, viaLinks));
    ASSERT_TRUE (tg::readPack (copied, true, nullptr, nullptr, viaCopies));

    // Scanned paths are relative to the pack and use the pack's own names, so the linked Tops
    // reads like the copied one.
    EXPECT_EQ (sorted (viaLinks.scanned),
               juce::StringArray ({ "Clap Loop 120bpm.wav", "Kick Loop 120bpm.wav", "Tops/Deeper/Shaker Loop 120bpm.wav", "Tops/Hats Loop 120bpm.wav" }));
    EXPECT_EQ (sorted (viaLinks.scanned), sorted (viaCopies.scanned));
    EXPECT_TRUE (viaLinks.failed.isEmpty());
    // Following good links leaves nothing to report, and the summary is then empty.
    EXPECT_EQ (viaLinks.leftOut.total(), 0);
    EXPECT_EQ (viaLinks.leftOut.summary(), "");

    ASSERT_EQ (viaLinks.files.size(), viaCopies.files.size());

    for (const auto& [path, audio] : viaLinks.files)
    {
        const auto twin = std::find_if (viaCopies.files.begin(), viaCopies.files.end(), [&] (const auto& f) { return f.first == path; });
        ASSERT_NE (twin, viaCopies.files.end()) << path;
        ASSERT_EQ (audio.getNumSamples(), twin->second.getNumSamples()) << path;

        // The loops must decode to identical samples whether reached through links or copies.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (audio.getReadPointer (ch), twin->second.getReadPointer (ch),
                                    sizeof (float) * (size_t) audio.getNumSamples()), 0) << path;
    }
}

// Links that lead nowhere, back up to the disk around the pack, round in a circle or to
// things that are not files: each is left out, named with its reason, and the walk is over
// at once. Clutter is not reported.
TEST (PackWalk, WhatIsLeftOutIsReportedWithItsReason)
{
    TempFolder temp;
    const auto pack = temp.folder.getChildFile ("Pack");
    writeLoop (pack.getChildFile ("Kick Loop 120bpm.wav"), Drum::kick, "X...X...X...X...");
    ASSERT_TRUE (pack.getChildFile ("A").createDirectory());

    // A missing absolute target and a missing relative folder are both broken links.
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Gone Loop 120bpm.wav"), "/nowhere/at/all.wav"));
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Old Drums"), "../moved away"));
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("notes.txt"), "/nowhere/notes.txt"));     // clutter
    ASSERT_TRUE (makeSymlink (pack.getChildFile (".hidden.wav"), "/nowhere/hidden.wav"));  // junk
    // Ping and Pong point at each other and never resolve, so both are reported as broken links,
    // not followed without end.
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Ping.wav"), "Pong.wav"));               // a circle
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Pong.wav"), "Ping.wav"));
    // The root, the parent and the grandparent all contain the pack, so following them would walk
    // the pack again from outside. They are reported as links back up.
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Root"), "/"));
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Up"), ".."));
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("A/Up Twice"), "../.."));
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("A/Home Of The Pack"), raw (pack)));       // walked already: nothing lost
    // A device and a named pipe carry audio names but are not files, so they must be left out
    // without being read.
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Zeros Loop.wav"), "/dev/zero"));
    ASSERT_TRUE (tgtest::makeFifo (pack.getChildFile ("A/Pipe Loop.wav")));

    tg::PackListing listing;
    ASSERT_TRUE (listing.list (pack, true, nullptr));
    // The only real loop is the one listed.
    ASSERT_EQ (listing.size(), 1);
    EXPECT_EQ (listing.path (0), "Kick Loop 120bpm.wav");

    const auto& report = listing.leftOut();
    // The expected entries are in the order leftOutOf gives: by reason, then path. The clutter
    // link, the hidden link and the link to the pack itself are absent.
    const std::vector<std::pair<Why, juce::String>> expected {
        { Why::brokenLink, "Gone Loop 120bpm.wav" },
        { Why::brokenLink, "Old Drums" },
        { Why::brokenLink, "Ping.wav" },
        { Why::brokenLink, "Pong.wav" },
        { Why::linkBackUp, "A/Up Twice" },
        { Why::linkBackUp, "Root" },
        { Why::linkBackUp, "Up" },
        { Why::notAFile, "A/Pipe Loop.wav" },
        { Why::notAFile, "Zeros Loop.wav" },
    };
    EXPECT_EQ (leftOutOf (report), expected);
    // The summary counts each reason in the same order as the list.
    EXPECT_EQ (report.summary(), "4 broken links, 3 links to folders holding the pack, 2 pipes or devices");
    EXPECT_EQ (juce::String (tg::whyName (Why::linkBackUp)), "link back up");

    // The loader's report carries the same.
    tg::PackContents contents;
    ASSERT_TRUE (tg::readPack (pack, true, nullptr, nullptr, contents));
    EXPECT_EQ (leftOutOf (contents.leftOut), expected);
}

// A link into a large tree elsewhere: the walk stops at whichever bound it reaches first,
// lists no more than it may, and says where and why it stopped.
TEST (PackWalk, AWalkStopsAtItsBoundsAndSaysSo)
{
    TempFolder temp;
    const auto tree = temp.folder.getChildFile ("Library");

    // Twelve folders of three empty files, 36 in all, reached only through the pack's one link.
    // The limits are exercised without decoding anything.
    for (int folder = 0; folder < 12; ++folder)
        for (int file = 0; file < 3; ++file)
            ASSERT_TRUE (tree.getChildFile (juce::String::formatted ("Folder %02d/Loop %d.wav", folder, file)).create().wasOk());

    const auto pack = temp.folder.getChildFile ("Pack");
    ASSERT_TRUE (pack.createDirectory());
    ASSERT_TRUE (makeSymlink (pack.getChildFile ("Library"), raw (tree)));

    struct Case
    {
        const char* what;
        tg::FolderWalkLimits limits;
        int listedAtMost;
        const char* stoppedAt; // nullptr: the walk ends without reaching a bound
    };
    const Case cases[] {
        { "room for everything", {}, 36, nullptr },
        { "5 folders", { 5, 1000, 1000 }, 4 * 3, "5 folders" },
        { "20 names", { 1000, 20, 1000 }, 20, "20 names" },
        { "10 files", { 1000, 1000, 10 }, 10, "10 files" },
        { "14 folders, exactly enough", { 14, 1000, 1000 }, 36, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tg::PackListing listing;
        ASSERT_TRUE (listing.list (pack, true, nullptr, c.limits));
        const auto& report = listing.leftOut();

        if (c.stoppedAt == nullptr)
        {
            EXPECT_EQ (listing.size(), c.listedAtMost);
            EXPECT_EQ (report.total(), 0);
            continue;
        }

        EXPECT_GT (listing.size(), 0);
        EXPECT_LE (listing.size(), c.listedAtMost);
        // A stop is one walkStopped entry, the only entry listed, and its path lies under the
        // linked Library.
        EXPECT_EQ (report.count (Why::walkStopped), 1);
        EXPECT_EQ (report.stoppedAt, c.stoppedAt);
        EXPECT_EQ (report.summary(), juce::String ("walk stopped at ") + c.stoppedAt);
        ASSERT_EQ (report.listed.size(), 1u);
        EXPECT_TRUE (report.listed[0].path.startsWith ("Library")) << report.listed[0].path;
    }

    // The count in a summary reads as a producer writes it.
    tg::LeftOutReport big;
    // 1234 broken links plus one stop. The summary groups thousands with commas, as the stoppedAt
    // text does.
    big.stoppedAt = "10,000 folders";
    for (int i = 0; i < 1234; ++i)
        big.add (Why::brokenLink, "x");
    big.add (Why::walkStopped, "y");
    EXPECT_EQ (big.summary(), "1,234 broken links, walk stopped at 10,000 folders");
    // Only kMaxListed entries are kept in listed, while total still counts all 1235.
    EXPECT_EQ (big.listed.size(), tg::LeftOutReport::kMaxListed);
    EXPECT_EQ (big.total(), 1235);
}
