// The saved session: the byte layout and schema hosts store, saving while a restore is still
// loading, the chain of pack loads that brings the lanes back, and blobs that must change
// nothing.
#include "engine/DemoPack.h"
#include "support/ProcessorProbe.h"
#include "support/PackFixtures.h"
#include "support/SessionFixtures.h"
#include "support/ProcessorRig.h"

#include <thread>

namespace
{
using tg::demo::Drum;
using Pack = std::pair<juce::File, bool>;

using tgtest::pumpUntil;
using tgtest::TempFolder;

// One drum at 120 BPM, written into folder as a WAV of the given name.
void addLoop (const juce::File& folder, const juce::String& name, Drum drum, const char* steps, int bars = 2)
{
    // Writes one WAV into folder; the tests call it more than once on the same folder to build a
    // pack loop by loop.
    tgtest::writePackFolder (folder, { { name + ".wav", tgtest::drumLoopWav (drum, steps, bars) } });
}

// The fixtures' packs: loop names checked below, such as "Kick Loop Boom 120bpm" from A and "Kick
// Loop Knock 120bpm" from B, come from these.
juce::File packA (const juce::File& folder) { return tgtest::writePackFolder (folder, tgtest::drumPackA()); }
juce::File packB (const juce::File& folder) { return tgtest::writePackFolder (folder, tgtest::drumPackB()); }

bool load (TapegrubProcessor& p, const juce::File& pack, bool add = false)
{
    // The outcome is shared with the callback, which may run after this function would otherwise
    // return.
    const auto outcome = std::make_shared<tgtest::LoadOutcome>();
    p.loadPackAsync (pack, true, tgtest::reportTo (outcome), {}, add);
    // Waits for both the callback and p.idle(), so no step of this load is still pending when the
    // next call starts; a timeout is recorded as a failure and ok is still returned.
    EXPECT_TRUE (pumpUntil ([&] { return outcome->calls > 0 && p.idle(); }));
    return outcome->ok;
}

using tgtest::restore;
using tgtest::sessionBlob;
using tgtest::sessionText;
using tgtest::sessionTree;
using tgtest::stateOf;
using tgtest::waitForRestore;
using tgtest::xmlTextOf;

// Names in the order they are stored, so the schema checks below also fix the attribute order.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

// Lengths and channel counts must match, then each channel is compared bit for bit, so even a
// one-ulp difference counts as different.
bool samePlayBuffer (const tg::Lane& a, const tg::Lane& b)
{
    if (a.play.getNumSamples() != b.play.getNumSamples() || a.play.getNumChannels() != b.play.getNumChannels())
        return false;
    for (int c = 0; c < a.play.getNumChannels(); ++c)
        if (std::memcmp (a.play.getReadPointer (c), b.play.getReadPointer (c), sizeof (float) * (size_t) a.play.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (SessionState, ByteLayoutAndSchema)
{
    TempFolder temp;
    const auto a = packA (temp.folder.getChildFile ("A"));
    const auto b = packB (temp.folder.getChildFile ("B"));

    tgtest::Rig rig;
    auto& p = rig.processor;
    ASSERT_TRUE (load (p, a));
    ASSERT_TRUE (load (p, b, true));
    // Crop length 1 from start 1 on the kick lane, then a shift of 3, so the kick LANE element
    // carries values other than 0.
    p.setCrop (tg::kick, 1, 1, false);
    p.shiftLane (tg::kick, 3);
    // The page is set straight on the session through the probe, so the save must take it from
    // there.
    tgtest::probe (p).session().page = 2;

    const auto block = stateOf (p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Anything saved holds at least 4 magic bytes, 4 length bytes, some XML and a trailing zero.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The stated length leaves out the 9 bytes of magic, length and the trailing zero: for a
    // 2009-byte blob it is 2000.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text.substring (0, 60);
    // The XML is written on one line, with no carriage returns or line feeds.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_FALSE (text.containsChar (0));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    // Child 0 is a PARAM element and the last one, index 93, is TG.
    ASSERT_EQ (xml->getNumChildElements(), 94);
    EXPECT_EQ (attributeNames (*xml->getChildElement (0)), juce::StringArray ({ "id", "value" }));
    EXPECT_TRUE (xml->getChildElement (0)->hasTagName ("PARAM"));

    const auto* tg = xml->getChildElement (93);
    ASSERT_EQ (tg->getTagName(), "TG");
    // packPath and packIsFolder describe the first pack of the chain; packName joins the chain's
    // names with " + ".
    EXPECT_EQ (attributeNames (*tg), juce::StringArray ({ "packPath", "packIsFolder", "packName", "page" }));
    EXPECT_EQ (tg->getStringAttribute ("packPath"), a.getFullPathName());
    EXPECT_EQ (tg->getStringAttribute ("packIsFolder"), "1");
    EXPECT_EQ (tg->getStringAttribute ("packName"), "A + B");
    EXPECT_EQ (tg->getStringAttribute ("page"), "2");

    // Two PACK elements, one per pack in chain order, then one LANE per lane.
    ASSERT_EQ (tg->getNumChildElements(), 2 + 7);
    for (int i = 0; i < 2; ++i)
    {
        const auto* pack = tg->getChildElement (i);
        EXPECT_EQ (pack->getTagName(), "PACK");
        EXPECT_EQ (attributeNames (*pack), juce::StringArray ({ "path", "folder" }));
        EXPECT_EQ (pack->getStringAttribute ("path"), (i == 0 ? a : b).getFullPathName());
        EXPECT_EQ (pack->getStringAttribute ("folder"), "1");
    }
    for (int lane = 0; lane < 7; ++lane)
    {
        const auto* e = tg->getChildElement (2 + lane);
        const auto& l = tgtest::probe (p).engine().lanes[(size_t) lane];
        EXPECT_EQ (e->getTagName(), "LANE");
        // Every lane has the same six attributes, in this order, whether it holds a loop or not.
        EXPECT_EQ (attributeNames (*e), juce::StringArray ({ "i", "loop", "cropLen", "cropStart", "autoSemi", "beatShift" }));
        EXPECT_EQ (e->getStringAttribute ("i"), juce::String (lane));
        EXPECT_EQ (e->getStringAttribute ("loop"), l.loopName);
        EXPECT_EQ (e->getStringAttribute ("autoSemi"), juce::String (l.autoSemi));
    }
    const auto* kick = tg->getChildElement (2);
    EXPECT_EQ (kick->getStringAttribute ("loop"), "Kick Loop Boom 120bpm");
    EXPECT_EQ (kick->getStringAttribute ("cropLen"), "1");
    EXPECT_EQ (kick->getStringAttribute ("cropStart"), "1");
    EXPECT_EQ (kick->getStringAttribute ("beatShift"), "3");
}

TEST (SessionState, WithoutAPackLanesAreEmptyAndOnlyParametersComeBack)
{
    juce::MemoryBlock block;
    {
        // A bare processor with no pack loaded, so its save has no PACK element.
        TapegrubProcessor p;
        tgtest::setParam (p, "vol_3", 2.0f);
        block = stateOf (p);
    }

    const auto tg = sessionTree (block);
    ASSERT_TRUE (tg.isValid());
    // With no pack, the path and name are empty and the folder flag is "0".
    EXPECT_EQ (tg["packPath"].toString(), "");
    EXPECT_EQ (tg["packIsFolder"].toString(), "0");
    EXPECT_EQ (tg["packName"].toString(), "");
    // Seven LANE elements and nothing else, each with an empty loop and zeros.
    ASSERT_EQ (tg.getNumChildren(), 7);
    for (const auto& lane : tg)
    {
        EXPECT_TRUE (lane.hasType ("LANE"));
        EXPECT_EQ (lane["loop"].toString(), "");
        for (auto* id : { "cropLen", "cropStart", "autoSemi", "beatShift" })
            EXPECT_EQ (lane[id].toString(), "0") << id;
    }

    // Read back into a processor that plays something: its lanes stay as they were.
    tgtest::Rig rig;
    auto& q = rig.processor;
    // Puts a loop straight into the kick lane with no pack, so there is something that must
    // survive the restore.
    tgtest::installLoop (q, tg::kick, tgtest::makeBuffer (96000, [] (int, int i) { return 0.3 * std::sin (i * 0.01); }),
                         48000.0, 120.0, 2, "Mine");
    // A session without packs applies its parameters at once, before any message is pumped, and
    // leaves the lanes alone.
    restore (q, block);
    EXPECT_NEAR (tgparams::readFloat (q.paramCache().vol[3], 0.0f), 2.0f, 1e-4f);
    EXPECT_EQ (tgtest::probe (q).engine().lanes[tg::kick].loopName, "Mine");
    // The kick lane's view still reads the buffer it read before, so the audio side never lost it.
    EXPECT_EQ (tgtest::probe (q).view (tg::kick).left, tgtest::probe (q).engine().lanes[tg::kick].play.getReadPointer (0));
    // Gives any posted step 50 ms to run, so a pending restore would have shown up.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (q.isRestoring()) << "nothing to load, nothing pending";
    // The save reflects the kick lane that plays, not the empty lanes of the blob just restored.
    EXPECT_EQ (sessionTree (stateOf (q)).getChild (0)["loop"].toString(), "Mine") << "the save describes what plays";
}

TEST (SessionState, SavingWhileRestoringWritesTheRestoredElementBack)
{
    TempFolder temp;
    const auto a = packA (temp.folder.getChildFile ("A"));
    const auto b = packB (temp.folder.getChildFile ("B"));

    juce::MemoryBlock saved;
    std::array<juce::String, 7> loops;
    {
        tgtest::Rig rig;
        auto& p = rig.processor;
        ASSERT_TRUE (load (p, a));
        ASSERT_TRUE (load (p, b, true));
        // Page 3 differs from the default, so its restore is visible before any pack has loaded.
        tgtest::probe (p).session().page = 3;
        saved = stateOf (p);
        for (size_t i = 0; i < loops.size(); ++i)
            loops[i] = tgtest::probe (p).engine().lanes[i].loopName;
    }

    tgtest::Rig rig;
    auto& q = rig.processor;
    restore (q, saved);
    // The chain of two packs has only just started, so the restore is still under way here.
    ASSERT_TRUE (q.isRestoring());
    // The page is applied at once, not after the packs load.
    EXPECT_EQ (tgtest::probe (q).session().page.load(), 3);
    // While the chain loads, a save returns the element that was restored instead of the
    // half-filled lanes.
    EXPECT_EQ (sessionText (stateOf (q)), sessionText (saved)) << "byte for byte while the packs load";

    ASSERT_TRUE (waitForRestore (q));
    // Once the chain has finished, the pending element is dropped and saves describe the live
    // lanes again.
    EXPECT_FALSE (tgtest::probe (q).session().pendingState.isValid());
    for (size_t i = 0; i < loops.size(); ++i)
        EXPECT_EQ (tgtest::probe (q).engine().lanes[i].loopName, loops[i]) << "lane " << i;
    ASSERT_EQ (tgtest::probe (q).session().packChain.size(), 2u);
    EXPECT_EQ (tgtest::probe (q).session().packChain[0].first, a);
    EXPECT_EQ (tgtest::probe (q).session().packChain[1].first, b);
    EXPECT_EQ (sessionText (stateOf (q)), sessionText (saved)) << "the live state says the same";
}

TEST (SessionState, SessionWhosePackMovedKeepsItsElement)
{
    TempFolder temp;
    const auto a = packA (temp.folder.getChildFile ("A"));

    juce::MemoryBlock saved;
    {
        tgtest::Rig rig;
        ASSERT_TRUE (load (rig.processor, a));
        tgtest::setParam (rig.processor, "vol_2", 1.5f);
        saved = stateOf (rig.processor);
    }
    // The pack is moved after saving, so the session names a path that no longer exists.
    ASSERT_TRUE (a.moveFileTo (temp.folder.getChildFile ("A moved")));

    tgtest::Rig rig;
    auto& q = rig.processor;
    restore (q, saved);
    // Runs the message loop long enough for a load of the missing pack to fail.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_NEAR (tgparams::readFloat (q.paramCache().vol[2], 0.0f), 1.5f, 1e-4f);
    EXPECT_FALSE (tgtest::probe (q).engine().packLoaded);
    EXPECT_TRUE (tgtest::probe (q).session().packChain.empty());
    // Nothing loaded, so the pending element is kept and is what a save returns.
    EXPECT_TRUE (tgtest::probe (q).session().pendingState.isValid());
    EXPECT_EQ (sessionText (stateOf (q)), sessionText (saved));
    // 24000 samples rendered in blocks of 512; a magnitude of exactly 0 means every sample is
    // silent.
    const auto out = tgtest::render (q, rig.head, 24000, 512);
    EXPECT_EQ (out.getMagnitude (0, 24000), 0.0f);

    // The window is told which pack is missing until a pack loads.
    EXPECT_EQ (q.status().missingPack, a.getFullPathName());
    ASSERT_TRUE (load (q, temp.folder.getChildFile ("A moved")));
    EXPECT_TRUE (q.status().missingPack.isEmpty());
}

TEST (SessionState, ChainSkipsMissingAndEmptyPacks)
{
    TempFolder temp;
    const auto a = packA (temp.folder.getChildFile ("A"));
    const auto b = packB (temp.folder.getChildFile ("B"));
    const auto empty = temp.folder.getChildFile ("No Loops");
    ASSERT_TRUE (empty.createDirectory());
    ASSERT_TRUE (empty.getChildFile ("readme.txt").replaceWithText ("nothing to hear"));
    const auto missing = temp.folder.getChildFile ("Gone");
    const auto old = temp.folder.getChildFile ("Old");
    // Two loops, kick and clap, whose names contain "Old", so any of them left over after a
    // restore shows up below.
    addLoop (old, "Kick Loop Old 120bpm", Drum::kick, "X.......X.......");
    addLoop (old, "Clap Loop Old 120bpm", Drum::clap, "....X.......X...");

    // Kick Loop Knock only exists in B: the kick lane is right only once B has been blended.
    const std::map<int, juce::String> lanes { { tg::kick, "Kick Loop Knock 120bpm" },
                                              { tg::hats, "Hats Loop Tick 120bpm" },
                                              { tg::clap, "Clap Loop Crack 120bpm" } };
    struct Case
    {
        const char* name;
        std::vector<Pack> packs;
        std::vector<juce::File> chain;
        std::array<const char*, 4> loops; // KICK, BASS, HATS, CLAP after the restore
    };
    // chain lists the packs expected to load, in order; missing and empty folders are dropped from
    // it. Only the first case reaches B, so only it gets Knock on the kick lane and Crack on the
    // clap lane.
    const Case cases[] {
        { "missing, A, B", { { missing, true }, { a, true }, { b, true } }, { a, b },
          { "Kick Loop Knock 120bpm", "", "Hats Loop Tick 120bpm", "Clap Loop Crack 120bpm" } },
        { "no loops, A", { { empty, true }, { a, true } }, { a }, { "Kick Loop Boom 120bpm", "", "Hats Loop Tick 120bpm", "" } },
        { "A, missing", { { a, true }, { missing, true } }, { a }, { "Kick Loop Boom 120bpm", "", "Hats Loop Tick 120bpm", "" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        tgtest::Rig rig;
        auto& q = rig.processor;
        // Old plays before each restore, so the check for "Old" names below shows the first loaded
        // pack replaced it rather than being blended in.
        ASSERT_TRUE (load (q, old)); // what played before: the first pack that loads replaces it
        restore (q, sessionBlob (q, c.packs, lanes, "My Session"));
        ASSERT_TRUE (waitForRestore (q));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // nothing else is coming

        EXPECT_FALSE (tgtest::probe (q).session().pendingState.isValid());
        ASSERT_EQ (tgtest::probe (q).session().packChain.size(), c.chain.size());
        for (size_t i = 0; i < c.chain.size(); ++i)
            EXPECT_EQ (tgtest::probe (q).session().packChain[i].first, c.chain[i]) << i;
        // packName comes from the session's own name, not from the packs loaded.
        EXPECT_EQ (tgtest::probe (q).engine().packName, "My Session");
        for (size_t lane = 0; lane < c.loops.size(); ++lane)
            EXPECT_EQ (tgtest::probe (q).engine().lanes[lane].loopName, c.loops[lane]) << "lane " << lane;
        for (const auto& lane : tgtest::probe (q).engine().lanes)
            for (const auto& loop : lane.loops)
                EXPECT_FALSE (loop.name.contains ("Old")) << loop.name;
        // lastPackPath follows the last pack that loaded, here the chain's last entry.
        EXPECT_EQ (tgtest::probe (q).session().lastPackPath, c.chain.back().getFullPathName()) << "the last pack that loaded";
    }
}

TEST (SessionState, CropStartAndShiftComeBack)
{
    TempFolder temp;
    const auto pack = temp.folder.getChildFile ("Long");
    // A 32-step pattern over 4 bars, so a crop of 2 from start 1 stays inside the loop.
    addLoop (pack, "Kick Loop Long 120bpm", Drum::kick, "X...X..xX...X.x.X.X.X...X...Xx..", 4);
    addLoop (pack, "Hats Loop Tick 120bpm", Drum::closedHat, "..X...X...X...X.");

    tgtest::Rig source;
    auto& p = source.processor;
    ASSERT_TRUE (load (p, pack));
    ASSERT_EQ (tgtest::probe (p).engine().lanes[tg::kick].bars, 4);
    p.setCrop (tg::kick, 2, 1, false);
    p.shiftLane (tg::kick, 3);
    p.shiftLane (tg::hats, 5);
    // Lets the crop and shifts take effect before the state is saved.
    tgtest::settle (p);

    tgtest::Rig rig;
    auto& q = rig.processor;
    restore (q, stateOf (p));
    ASSERT_TRUE (waitForRestore (q));

    const auto& kick = tgtest::probe (q).engine().lanes[tg::kick];
    EXPECT_EQ (kick.loopName, "Kick Loop Long 120bpm");
    EXPECT_EQ (kick.cropLen, 2);
    EXPECT_EQ (kick.cropStart, 1);
    EXPECT_EQ (kick.beatShift, 3);
    // For a cropped lane the shift is baked into the play buffer, so the view plays it with a
    // shift of 0.
    EXPECT_TRUE (samePlayBuffer (kick, tgtest::probe (p).engine().lanes[tg::kick])) << "the crop window carries the shift";
    EXPECT_EQ (tgtest::probe (q).view (tg::kick).beatShift, 0);

    const auto& hats = tgtest::probe (q).engine().lanes[tg::hats];
    EXPECT_EQ (hats.beatShift, 5);
    EXPECT_EQ (hats.cropLen, 0);
    EXPECT_TRUE (samePlayBuffer (hats, tgtest::probe (p).engine().lanes[tg::hats]));
    // The hats lane is not cropped, so its buffer is unshifted and the view applies the shift of 5
    // while playing.
    EXPECT_EQ (tgtest::probe (q).view (tg::hats).beatShift, 5) << "an uncropped lane is shifted live";
}

TEST (SessionState, RestoresNeverTouchADeadProcessor)
{
    TempFolder temp;
    const auto a = packA (temp.folder.getChildFile ("A"));
    juce::MemoryBlock saved;
    {
        tgtest::Rig rig;
        ASSERT_TRUE (load (rig.processor, a));
        tgtest::setParam (rig.processor, "vol_4", 3.0f);
        saved = stateOf (rig.processor);
    }
    // Calls setStateInformation from a thread other than the message thread and waits for that
    // call to return.
    const auto fromAnotherThread = [&saved] (TapegrubProcessor& p)
    {
        std::thread host ([&] { p.setStateInformation (saved.getData(), (int) saved.getSize()); });
        host.join();
    };

    // Alive: the call is carried over to the message thread.
    {
        tgtest::Rig rig;
        auto& p = rig.processor;
        fromAnotherThread (p);
        // Right after the call, vol_4 still has its value from before, below 1; the restore only
        // happens once the message loop runs.
        EXPECT_LT (tgparams::readFloat (p.paramCache().vol[4], 0.0f), 1.0f) << "nothing happens on the caller's thread";
        ASSERT_TRUE (pumpUntil ([&] { return tgparams::readFloat (p.paramCache().vol[4], 0.0f) > 2.9f; }));
        ASSERT_TRUE (waitForRestore (p));
        EXPECT_TRUE (tgtest::probe (p).engine().packLoaded);
    }

    // Destroyed before the message thread got to the restore, and destroyed mid-chain.
    {
        // Destroyed before the message loop runs the handed-over restore; pumping afterwards must
        // not touch the freed processor.
        auto p = std::make_unique<TapegrubProcessor>();
        fromAnotherThread (*p);
        p.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }
    {
        // Here the restore has started its chain; the processor is destroyed while the pack load
        // may still be running.
        auto p = std::make_unique<TapegrubProcessor>();
        restore (*p, saved);
        ASSERT_TRUE (p->isRestoring());
        p.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    }
}

TEST (SessionState, BadBlobsChangeNothingAndLongLengthsReadToTheEnd)
{
    TempFolder temp;
    const auto a = packA (temp.folder.getChildFile ("A"));
    tgtest::Rig rig;
    auto& p = rig.processor;
    ASSERT_TRUE (load (p, a));
    tgtest::setParam (p, "vol_1", 0.5f);
    const auto good = stateOf (p);
    tgtest::setParam (p, "vol_1", 2.5f);
    // The lanes' view pointers are captured after the good state is taken, to show that no bad
    // blob swaps a buffer.
    const auto views = tgtest::probe (p).views();

    const auto withLength = [&] (juce::uint32 length)
    {
        auto block = good;
        const auto le = juce::ByteOrder::swapIfBigEndian (length);
        // Overwrites the length field at byte offset 4 in a copy of the good blob.
        block.copyFrom (&le, 4, 4);
        return block;
    };
    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[3] = '?';
    juce::MemoryBlock garbage (4096);
    // 4096 bytes from a fixed seed, so the garbage is the same on every run.
    juce::Random (7).fillBitsRandomly (garbage.getData(), garbage.getSize());

    // Each blob fails the header or XML checks in a different way: no XML, XML cut in half,
    // altered magic, a length of 0, random bytes.
    const std::pair<const char*, juce::MemoryBlock> bad[] {
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "cut inside the XML", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (0) },
        { "garbage", garbage },
    };
    for (const auto& [name, block] : bad)
    {
        SCOPED_TRACE (name);
        restore (p, block);
        // vol_1 keeps 2.5, the value set after the good state was taken, so no parameter from a
        // bad blob was applied.
        EXPECT_NEAR (tgparams::readFloat (p.paramCache().vol[1], 0.0f), 2.5f, 1e-4f);
        EXPECT_FALSE (p.isRestoring());
        EXPECT_FALSE (tgtest::probe (p).session().pendingState.isValid());
        EXPECT_EQ (tgtest::probe (p).engine().packName, "A");
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ (tgtest::probe (p).view (i).left, views[i].left) << "lane " << i;
    }

    // A stated length past the end of the data: the text is read up to the end.
    restore (p, withLength ((juce::uint32) good.getSize() + 5000));
    EXPECT_NEAR (tgparams::readFloat (p.paramCache().vol[1], 0.0f), 0.5f, 1e-4f);
    // The good blob names pack A, so applying it starts a chain that must then be allowed to
    // finish.
    EXPECT_TRUE (p.isRestoring());
    ASSERT_TRUE (waitForRestore (p));
}

TEST (SessionState, HeldLaneKeepsWhatItHeldThroughARestore)
{
    TempFolder temp;
    const auto a = packA (temp.folder.getChildFile ("A"));
    const auto b = packB (temp.folder.getChildFile ("B"));

    // The session holds its kick lane, which played A's kick unshifted.
    juce::MemoryBlock saved;
    {
        tgtest::Rig rig;
        ASSERT_TRUE (load (rig.processor, a));
        // hold_0 set to 1 is saved, so the session holds lane 0, the kick lane.
        tgtest::setParam (rig.processor, "hold_0", 1.0f);
        saved = stateOf (rig.processor);
    }

    tgtest::Rig rig;
    auto& q = rig.processor;
    // q plays B with its own crop, shift and autoSemi on the kick lane, all different from the
    // session's kick.
    ASSERT_TRUE (load (q, b));
    q.setCrop (tg::kick, 1, 1, false);
    q.shiftLane (tg::kick, 2);
    tgtest::settle (q);
    tgtest::probe (q).engine().lanes[tg::kick].autoSemi = 1;
    const auto& kick = tgtest::probe (q).engine().lanes[tg::kick];
    const auto loopName = kick.loopName;
    // The buffer pointer shows below whether the lane kept its buffer or got a new one.
    const auto* play = kick.play.getReadPointer (0);
    ASSERT_EQ (loopName, "Kick Loop Knock 120bpm");

    restore (q, saved);
    ASSERT_TRUE (waitForRestore (q));
    // The session turns hold on, and a held lane keeps its own loop, its crop, shift, autoSemi,
    // its only candidate and its very buffer.
    EXPECT_TRUE (kick.hold);
    EXPECT_EQ (kick.loopName, loopName);
    EXPECT_EQ (kick.loops.size(), 1u);
    EXPECT_EQ (kick.cropLen, 1);
    EXPECT_EQ (kick.cropStart, 1);
    EXPECT_EQ (kick.beatShift, 2);
    EXPECT_EQ (kick.autoSemi, 1);
    EXPECT_EQ (kick.play.getReadPointer (0), play);
    // Lanes the session does not hold are filled from the session's packs.
    EXPECT_EQ (tgtest::probe (q).engine().lanes[tg::hats].loopName, "Hats Loop Tick 120bpm") << "the other lanes come from the session";
}

TEST (SessionState, ClearPackEmptiesTheLanesForgetsThePacksAndStopsARestore)
{
    TempFolder temp;
    const auto a = packA (temp.folder.getChildFile ("A"));
    const auto b = packB (temp.folder.getChildFile ("B"));

    juce::MemoryBlock saved;
    {
        tgtest::Rig rig;
        auto& p = rig.processor;
        ASSERT_TRUE (load (p, a));
        ASSERT_TRUE (load (p, b, true));
        saved = stateOf (p);

        tgtest::setParam (p, "vol_2", 2.0f);
        ASSERT_TRUE (p.generateGroove());
        // Clearing must move the play generation past this value.
        const int generation = p.live().playGeneration.load();
        p.clearPack();

        const auto status = p.status();
        EXPECT_FALSE (status.packLoaded);
        EXPECT_EQ (status.packName, juce::String());
        EXPECT_EQ (status.packBpm, 125.0);
        // All counts of the pack's contents drop to 0.
        EXPECT_EQ (status.loopCount + status.oneShotCount + status.movedCount + status.skippedCount, 0);
        EXPECT_GT (status.playGeneration, generation);
        for (int i = 0; i < tg::numLanes; ++i)
        {
            EXPECT_FALSE (status.lanes[(size_t) i].hasAudio) << i;
            EXPECT_EQ (status.lanes[(size_t) i].candidates, 0) << i;
            EXPECT_EQ (tgtest::probe (p).view (i).numSamples, 0) << i;
        }
        EXPECT_TRUE (tgtest::probe (p).session().packChain.empty());
        // With no pack left, a save carries no PACK element.
        EXPECT_FALSE (sessionTree (stateOf (p)).getChildWithName ("PACK").isValid()) << "no pack is saved";

        // Not an undo step itself; undoing GENERATE afterwards brings parameters back only.
        tgtest::setParam (p, "vol_2", 3.0f);
        ASSERT_TRUE (p.undoStep());
        EXPECT_NEAR (tgparams::readFloat (p.paramCache().vol[2], 0.0f), 2.0f, 1e-4f);
        EXPECT_FALSE (p.status().lanes[2].hasAudio);
    }

    // Cleared while the session's first pack is still loading: the restore gives up whole.
    tgtest::Rig rig;
    auto& q = rig.processor;
    restore (q, saved);
    ASSERT_TRUE (q.isRestoring());
    // Taken while the session's first pack is loading, to show later that no further load started.
    const auto restoreLoad = q.loadProgress();
    q.clearPack();
    // Clearing ends the restore at once, without waiting for the worker.
    EXPECT_FALSE (q.isRestoring());

    ASSERT_TRUE (pumpUntil ([&] { return tgtest::probe (q).loaderIdle(); })) << "the superseded worker stops, its completion runs";
    // A predicate that is never true just runs the message loop for 300 ms.
    pumpUntil ([] { return false; }, 300); // its completion, and any step it might start
    // Progress has not moved, so the restore's completion did not go on to the session's next
    // pack.
    EXPECT_EQ (q.loadProgress(), restoreLoad) << "no further pack of the session was loaded";
    EXPECT_FALSE (q.status().packLoaded);
    EXPECT_TRUE (tgtest::probe (q).session().packChain.empty());
    EXPECT_FALSE (tgtest::probe (q).session().pendingState.isValid());
}

// A session opened and saved again is the same bytes, whatever levels Auto Mix gave its lanes
// and wherever a host left a dial: a host would otherwise mark the project changed, and the
// session would no longer be the one saved.
TEST (SessionState, SavedAgainAfterARestoreItIsTheSameBytes)
{
    TempFolder temp;
    const auto pack = temp.folder.getChildFile ("Demo");
    tgtest::writeDemoPack (pack);

    // Several seeds give several different Auto Mix outcomes for the same pack.
    for (const juce::int64 seed : { 1, 6, 11, 23, 40 })
    {
        SCOPED_TRACE (seed);
        TapegrubProcessor p;
        p.setRandomSeed (seed);
        ASSERT_TRUE (tgtest::loadPackAndWait (p, pack));
        // A host's automation leaves normalised values no knob would.
        tgtest::probe (p).parameters().getParameter ("fx_2_4")->setValueNotifyingHost (0.3371f + 0.01f * (float) seed);
        tgtest::probe (p).parameters().getParameter ("vol_5")->setValueNotifyingHost (0.61803f);
        // Flushes the pending async update so the cached parameters take the new values before the
        // state is saved.
        p.handleUpdateNowIfNeeded();
        ASSERT_TRUE (pumpUntil ([&] { return p.idle(); }));
        const auto saved = tgtest::stateOf (p);

        TapegrubProcessor q;
        tgtest::restore (q, saved);
        ASSERT_TRUE (tgtest::waitForRestore (q));
        const auto again = tgtest::stateOf (q);
        // On a mismatch, both session texts are printed, so the difference can be seen.
        EXPECT_TRUE (again == saved) << tgtest::sessionText (saved) << "\n---\n" << tgtest::sessionText (again);
        EXPECT_EQ (tgtest::xmlTextOf (again), tgtest::xmlTextOf (saved));
    }
}
