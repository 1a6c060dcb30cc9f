// Sessions are never lost: a newer restore, pack load or Clear pack wins whole over an older
// restore still loading; a session that cannot come back plays nothing and is saved back as it
// was; the host may read the state on its own thread while a restore runs; hostile blobs
// change nothing.
#include "engine/DemoPack.h"
#include "support/PackFixtures.h"
#include "support/ProcessorProbe.h"
#include "support/ProcessorRig.h"
#include "support/SessionFixtures.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
using tg::demo::Drum;
using tgtest::pumpUntil;
using tgtest::TempFolder;
using Pack = std::pair<juce::File, bool>;

// Returns the folder the entries were written into, so it can be handed straight to loadPackAsync
// or named in a session.
juce::File writePack (const juce::File& folder, const tgtest::PackEntries& entries) { return tgtest::writePackFolder (folder, entries); }

// A small pack (one kick) and a larger one (several lanes), so that a load of the small one
// started first also finishes first.
tgtest::PackEntries smallPack()
{
    // One kick loop only, so this pack's load is short and is still under way, or just done, when
    // a second request arrives.
    return { { "Kick Loop Small 120bpm.wav", tgtest::drumLoopWav (Drum::kick, "X...X...X...X...") } };
}

tgtest::PackEntries largePack (const char* tag)
{
    // The tag goes into every loop name, so loopNames can show which pack a lane's loop came from,
    // as the "Mine" and "Two" checks do.
    const juce::String t (tag);
    // Five loops of four bars each on different drums: more work per load than smallPack, so it
    // finishes later.
    return { { "Kick Loop " + t + " 120bpm.wav", tgtest::drumLoopWav (Drum::kick, "X..xX...X..xX.x.", 4) },
             { "Hats Loop " + t + " 120bpm.wav", tgtest::drumLoopWav (Drum::closedHat, "..X...X...X...X.", 4) },
             { "Clap Loop " + t + " 120bpm.wav", tgtest::drumLoopWav (Drum::clap, "....X.......X...", 4) },
             { "Rim Loop " + t + " 120bpm.wav", tgtest::drumLoopWav (Drum::rim, "..X..X...X..X..X", 4) },
             { "Shaker Loop " + t + " 120bpm.wav", tgtest::drumLoopWav (Drum::shaker, "xxxxxxxxxxxxxxxx", 4) } };
}

// Runs the message loop until no load or restore step can still be on its way.
void settle (TapegrubProcessor& p)
{
    // Both conditions are needed: a superseded restore can end while the loader still finishes its
    // job, and the loader can go idle while a restore is about to start its next pack.
    ASSERT_TRUE (pumpUntil ([&] { return ! p.isRestoring() && tgtest::probe (p).loaderIdle(); }));
}

juce::StringArray loopNames (TapegrubProcessor& p)
{
    juce::StringArray names;
    // Names come back in lane order, so two results compare equal only if every lane holds the
    // same loop.
    for (const auto& lane : tgtest::probe (p).engine().lanes)
        names.add (lane.loopName);
    return names;
}

bool nothingPlays (TapegrubProcessor& p)
{
    // A view with zero samples is one the audio side has nothing to read from; every lane must be
    // empty for this to return true.
    for (int i = 0; i < tg::numLanes; ++i)
        if (tgtest::probe (p).view (i).numSamples != 0)
            return false;
    return true;
}

// A session naming these packs, saved with vol_3 at the given value so sessions can be told apart.
juce::MemoryBlock sessionNaming (const std::vector<Pack>& packs, const juce::String& name, float vol3)
{
    // A throwaway processor supplies the parameter block; vol_3 is the only value set, so it marks
    // which session was applied last.
    TapegrubProcessor params;
    tgtest::setParam (params, "vol_3", vol3);
    // The empty lane map leaves every LANE without a loop, and name becomes the session's pack
    // name.
    return tgtest::sessionBlob (params, packs, {}, name);
}

// Reads the cached vol_3 value, falling back to 0.0 if it cannot be read.
float vol3 (TapegrubProcessor& p) { return tgparams::readFloat (p.paramCache().vol[3], 0.0f); }
} // namespace

TEST (SessionSafety, ANewerLoadStopsARestoreChain)
{
    TempFolder temp;
    const auto p1 = writePack (temp.folder.getChildFile ("P1"), smallPack());
    const auto p2 = writePack (temp.folder.getChildFile ("P2"), largePack ("Two"));
    const auto mine = writePack (temp.folder.getChildFile ("Mine"), largePack ("Mine"));
    // P1 is small and comes first in the chain, so the user's load lands while P1 is loading and
    // before P2 would be started.
    const auto session = sessionNaming ({ { p1, true }, { p2, true } }, "P1 + P2", 2.0f);

    // Thread timing differs from run to run, so the race is tried three times, each on a fresh
    // rig.
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE (run);
        tgtest::Rig rig;
        auto& q = rig.processor;
        tgtest::restore (q, session);
        // The restore runs as a chain of asynchronous loads, so it is still under way right after
        // restore returns.
        ASSERT_TRUE (q.isRestoring());

        // The user loads a pack while the session's first pack is still loading.
        const auto outcome = std::make_shared<tgtest::LoadOutcome>();
        q.loadPackAsync (mine, true, tgtest::reportTo (outcome));
        // Waiting for the callback alone is not enough: settle also lets the superseded restore's
        // worker finish so any later step it might take has had its chance.
        ASSERT_TRUE (pumpUntil ([&] { return outcome->calls > 0; }));
        settle (q);

        EXPECT_TRUE (outcome->ok) << "the user's load is the one that lands";
        EXPECT_FALSE (q.isRestoring());
        // A chain holding only the user's pack shows the restore neither finished P1 into it nor
        // appended P2 afterwards.
        ASSERT_EQ (tgtest::probe (q).session().packChain.size(), 1u);
        EXPECT_EQ (tgtest::probe (q).session().packChain[0].first, mine);
        EXPECT_TRUE (loopNames (q).joinIntoString (",").contains ("Mine"));
        EXPECT_FALSE (loopNames (q).joinIntoString (",").contains ("Two")) << "P2 never loaded";
        // The save describes what plays now, so its PACK element names the user's pack and not the
        // session's first one.
        const auto saved = tgtest::sessionTree (tgtest::stateOf (q));
        EXPECT_EQ (saved.getChildWithName ("PACK")["path"].toString(), mine.getFullPathName());
    }
}

TEST (SessionSafety, TheSameSessionSetTwiceRestoresWhole)
{
    TempFolder temp;
    const auto p1 = writePack (temp.folder.getChildFile ("P1"), smallPack());
    const auto p2 = writePack (temp.folder.getChildFile ("P2"), largePack ("Two"));

    juce::MemoryBlock session;
    juce::StringArray played;
    {
        tgtest::Rig rig;
        auto& p = rig.processor;
        // A fixed seed keeps the groove picked below the same on each run of this test.
        p.setRandomSeed (4);
        const auto outcome = std::make_shared<tgtest::LoadOutcome>();
        p.loadPackAsync (p1, true, tgtest::reportTo (outcome));
        ASSERT_TRUE (pumpUntil ([&] { return outcome->calls == 1; }));
        // The last argument adds P2 to P1 instead of replacing it, which gives the session a chain
        // of two packs.
        p.loadPackAsync (p2, true, tgtest::reportTo (outcome), {}, true);
        ASSERT_TRUE (pumpUntil ([&] { return outcome->calls == 2; }));
        // The groove's picks are what the session records per lane, and played keeps them to
        // compare the restored lanes against.
        ASSERT_TRUE (p.generateGroove());
        session = tgtest::stateOf (p);
        played = loopNames (p);
    }

    for (int run = 0; run < 4; ++run)
    {
        SCOPED_TRACE (run);
        tgtest::Rig rig;
        auto& q = rig.processor;
        // The second restore arrives while the first is still loading its chain; it must take over
        // without leaving lanes from a half-done first pass.
        tgtest::restore (q, session); // hosts set the same state twice in a row
        tgtest::restore (q, session);
        settle (q);

        EXPECT_FALSE (q.isRestoring());
        ASSERT_EQ (tgtest::probe (q).session().packChain.size(), 2u);
        EXPECT_EQ (tgtest::probe (q).session().packChain[0].first, p1);
        EXPECT_EQ (tgtest::probe (q).session().packChain[1].first, p2);
        EXPECT_EQ (loopNames (q), played);
        // The session saved after restoring is the same text as the one set, so nothing was lost
        // or doubled by the repeated set.
        EXPECT_EQ (tgtest::sessionText (tgtest::stateOf (q)), tgtest::sessionText (session));
    }
}

TEST (SessionSafety, ANewerRestoreWinsAlsoWhenItLoadsNothing)
{
    TempFolder temp;
    const auto a = writePack (temp.folder.getChildFile ("A"), largePack ("A"));
    const auto sessionA = sessionNaming ({ { a, true } }, "Session A", 1.0f);
    // This folder is never created, so session B's chain has nothing to load, yet B's parameters
    // and element must still replace A's.
    const auto sessionB = sessionNaming ({ { temp.folder.getChildFile ("B, moved away"), true } }, "Session B", 3.0f);

    tgtest::Rig rig;
    auto& q = rig.processor;
    tgtest::restore (q, sessionA);
    tgtest::restore (q, sessionB);
    settle (q);

    EXPECT_FALSE (q.isRestoring());
    EXPECT_NEAR (vol3 (q), 3.0f, 1e-4f);
    // A's pack exists and its load may even complete, but as it was superseded its result is never
    // applied.
    EXPECT_FALSE (q.status().packLoaded) << "A's load, superseded, never applied";
    EXPECT_TRUE (nothingPlays (q));
    EXPECT_EQ (tgtest::sessionText (tgtest::stateOf (q)), tgtest::sessionText (sessionB)) << "B's element, unchanged";
}

TEST (SessionSafety, ASessionThatCannotComeBackPlaysNothingAndIsSavedAsItWas)
{
    TempFolder temp;
    const auto groove = writePack (temp.folder.getChildFile ("Groove"), largePack ("Groove"));
    const auto noLoops = temp.folder.getChildFile ("No Loops");
    // A folder that exists but holds only a text file, so the load finds no loops in it.
    ASSERT_TRUE (noLoops.createDirectory() && noLoops.getChildFile ("readme.txt").replaceWithText ("nothing to play"));

    struct Case
    {
        const char* what;
        std::vector<Pack> packs;
    };
    // One case per way a chain can end with nothing loaded: a missing folder, an empty folder, and
    // both in one chain.
    const Case cases[] {
        { "its only pack is missing", { { temp.folder.getChildFile ("Missing"), true } } },
        { "its only pack holds no loops", { { noLoops, true } } },
        { "one pack missing, the other empty", { { temp.folder.getChildFile ("Missing"), true }, { noLoops, true } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto session = sessionNaming (c.packs, "Lost Session", 2.5f);

        tgtest::Rig rig;
        auto& q = rig.processor;
        const auto outcome = std::make_shared<tgtest::LoadOutcome>();
        // Loading a groove first means an empty result proves the restore emptied the lanes rather
        // than just not filling them.
        q.loadPackAsync (groove, true, tgtest::reportTo (outcome));
        ASSERT_TRUE (pumpUntil ([&] { return outcome->calls > 0; }));
        ASSERT_TRUE (q.status().packLoaded);

        tgtest::restore (q, session);
        // waitForRestore returning true shows the restore ends on its own even though no pack
        // loaded.
        ASSERT_TRUE (tgtest::waitForRestore (q)) << "the restore ends, also when nothing loads";
        settle (q);

        EXPECT_NEAR (vol3 (q), 2.5f, 1e-4f) << "parameters restored";
        EXPECT_FALSE (q.status().packLoaded);
        EXPECT_TRUE (nothingPlays (q)) << "the previous groove does not play on";
        // Nothing loaded, so the save hands back the session's element as it came in.
        EXPECT_EQ (tgtest::sessionText (tgtest::stateOf (q)), tgtest::sessionText (session));
    }
}

TEST (SessionSafety, StateReadOnAHostThreadWhileRestoresRun)
{
    TempFolder temp;
    // Three sessions that never finish loading anything, the third naming no pack and no name, so
    // restores keep superseding each other quickly.
    const std::vector<juce::MemoryBlock> sessions {
        sessionNaming ({ { temp.folder.getChildFile ("Missing A"), true } }, "A", 1.0f),
        sessionNaming ({ { temp.folder.getChildFile ("Missing B"), true }, { temp.folder.getChildFile ("C"), false } }, "B", 2.0f),
        sessionNaming ({}, "", 3.0f),
    };

    tgtest::Rig rig;
    auto& q = rig.processor;
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 }, unreadable { 0 };
    // Acts as a host reading state on its own thread; every blob it gets back must parse with a
    // PARAMS root, whatever restore is current at that moment.
    std::thread host ([&]
    {
        while (! stop.load())
        {
            juce::MemoryBlock block;
            q.getStateInformation (block);
            if (! SessionState::parse (block.getData(), (int) block.getSize(), "PARAMS"))
                ++unreadable;
            ++reads;
        }
    });

    // 3000 restores in a row from this thread, each replacing the one before, while the host
    // thread keeps reading.
    for (int i = 0; i < 3000; ++i)
        tgtest::restore (q, sessions[(size_t) i % sessions.size()]);
    // Pumps the message loop so posted restore steps run while reads go on; the result is not
    // checked, only the counts below are.
    pumpUntil ([&] { return reads.load() > 100; });
    stop = true;
    host.join();

    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (unreadable.load(), 0);
}

// A host that sets a state on a thread of its own and saves straight away (before the message
// thread has restored it) gets back what it set, not the state before; an unreadable state it
// sets there changes nothing, not even for that moment.
TEST (SessionSafety, AStateSetOnAHostThreadSavesBackAsItCameBeforeItIsRestored)
{
    TempFolder temp;
    const auto session = sessionNaming ({ { temp.folder.getChildFile ("Missing"), true } }, "S", 2.0f);
    // A copy of the session with its first byte overwritten, so its header no longer matches and
    // it cannot be read.
    auto unreadable = session;
    static_cast<char*> (unreadable.getData())[0] = 'X';

    tgtest::Rig rig;
    auto& q = rig.processor;
    tgtest::setParam (q, "vol_3", 0.5f);
    // before holds vol_3 at 0.5, while the session has 2.0, so the two blobs differ.
    const auto before = tgtest::stateOf (q);

    juce::MemoryBlock savedAtOnce, savedAfterUnreadable;
    // Called off the message thread, a restore is only handed over and not yet applied, so the
    // saves here run before the processor has changed.
    std::thread host ([&] {
        tgtest::restore (q, session);
        q.getStateInformation (savedAtOnce);
        tgtest::restore (q, unreadable);
        q.getStateInformation (savedAfterUnreadable);
    });
    host.join();
    // While the handed-over state is still pending, a save returns exactly the bytes that were
    // set.
    EXPECT_TRUE (savedAtOnce == session) << "saved before the message thread restored it";
    // The unreadable blob is rejected on the spot, so it neither replaces the pending state nor
    // shows up in the next save.
    EXPECT_TRUE (savedAfterUnreadable == session) << "an unreadable state set afterwards changes nothing";

    // Pumping lets the message thread apply the handed-over session; vol_3 reaching 2.0 is the
    // sign that it ran.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (vol3 (q) - 2.0f) < 1e-4f; })) << "the message thread restores it";
    ASSERT_TRUE (tgtest::waitForRestore (q));
    settle (q);
    EXPECT_EQ (tgtest::sessionText (tgtest::stateOf (q)), tgtest::sessionText (session));
    // The session's pack is missing, so the save still equals the session and so differs from
    // before.
    EXPECT_FALSE (tgtest::stateOf (q) == before);

    // Once restored, saves describe the processor again: a change made afterwards shows.
    std::thread second ([&] { tgtest::restore (q, before); });
    second.join();
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (vol3 (q) - 0.5f) < 1e-4f; }));
    settle (q);
    tgtest::setParam (q, "vol_3", 1.5f);
    // The value set after the restore shows in the saved XML, so no older blob is being returned
    // any more.
    EXPECT_TRUE (tgtest::xmlTextOf (tgtest::stateOf (q)).contains ("<PARAM id=\"vol_3\" value=\"1.5\"/>"));
}

TEST (SessionSafety, HostileBlobsAreRejectedWithoutHarm)
{
    TempFolder temp;
    const auto session = sessionNaming ({ { temp.folder.getChildFile ("Missing"), true } }, "S", 2.0f);

    // Rewrites the four length bytes that follow the magic and leaves the rest of the blob as it
    // was.
    auto statedLength = [&] (juce::uint32 length)
    {
        auto blob = session;
        // Swapping only on big-endian hosts makes the stored length little-endian on any machine.
        const auto le = juce::ByteOrder::swapIfBigEndian (length); // "VC2!", then the length, little-endian
        std::memcpy (static_cast<char*> (blob.getData()) + 4, &le, 4);
        return blob;
    };
    // Builds a blob by hand in the saved layout: magic, XML length, XML text, then one zero byte.
    auto nested = [] (int depth)
    {
        juce::MemoryOutputStream xml;
        // Well formed, and it sets vol_3: only the depth tells it from a state of ours.
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS><PARAM id=\"vol_3\" value=\"2.0\"/>";
        // PARAMS is already one level, so depth nested A elements give a nesting of depth + 1 in
        // all.
        for (int i = 0; i < depth; ++i)
            xml << "<A>";
        for (int i = 0; i < depth; ++i)
            xml << "</A>";
        xml << "</PARAMS>";
        juce::MemoryBlock blob;
        // The magic and length are appended in the host's own byte order.
        const juce::uint32 magic = 0x21324356, length = (juce::uint32) xml.getDataSize();
        blob.append (&magic, 4);
        blob.append (&length, 4);
        blob.append (xml.getData(), xml.getDataSize());
        blob.append ("", 1);
        return blob;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        bool accepted;
    };
    // Lengths past the end of the data are read up to the end and accepted; a length of 0 is
    // refused. Nesting of 100,000 and 40 is refused, 2 levels inside PARAMS is accepted.
    const Case cases[] {
        { "a stated length of 2^31 reads to the end", statedLength (0x80000000u), true },
        { "a stated length of 2^32 - 1 reads to the end", statedLength (0xFFFFFFFFu), true },
        { "a stated length of 0", statedLength (0), false },
        { "100,000 nested elements", nested (100000), false },
        { "40 nested elements", nested (40), false },
        { "2 nested elements", nested (2), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tgtest::Rig rig;
        auto& q = rig.processor;
        // Each fresh rig starts at vol_3 = 0.5; an accepted blob moves it to 2.0, a refused one
        // leaves it at 0.5.
        tgtest::setParam (q, "vol_3", 0.5f);
        tgtest::restore (q, c.blob);
        settle (q);
        EXPECT_NEAR (vol3 (q), c.accepted ? 2.0f : 0.5f, 1e-4f);
    }
}

TEST (SessionSafety, ElementDepthScansFlat)
{
    struct Case
    {
        const char* xml;
        int depth;
    };
    const Case cases[] {
        { "<?xml version=\"1.0\"?><A><B/><C x=\"1\"></C></A>", 2 },
        { "<A><B><C/></B></A>", 2 },
        { "<A note=\"<B><C>\"><!-- <D><E> --><![CDATA[<F><G>]]></A>", 1 },
        { "<A><B></B><B><C></C></B></A>", 3 },
        { "no markup at all", 0 },
        { "<A><B><C", 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SessionState::elementDepth (c.xml, std::strlen (c.xml), 100), c.depth) << c.xml;
}
