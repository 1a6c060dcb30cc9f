// Pack loading through the processor: the worker, the completion on the message thread,
// superseded and abandoned loads, blending and replacing, and failures that change nothing.
#include "engine/DemoPack.h"
#include "support/ProcessorProbe.h"
#include "support/PackFixtures.h"
#include "support/ProcessorRig.h"
#include "support/ManyLoopsPack.h"
#include "support/SessionFixtures.h"

#include <set>

namespace
{
using tg::demo::Drum;

using tgtest::pumpUntil;
using tgtest::TempFolder;
using Entries = tgtest::PackEntries;

// Short local names for the shared fixtures, so each test below reads in terms of drums, packs and
// folders.
juce::MemoryBlock drumLoop (Drum drum, const char* steps) { return tgtest::drumLoopWav (drum, steps); }
Entries packA() { return tgtest::drumPackA(); }
Entries packB() { return tgtest::drumPackB(); }
juce::File writeFolder (const juce::File& folder, const Entries& entries) { return tgtest::writePackFolder (folder, entries); }

// What one load's onDone reported. It is held through a shared_ptr captured by the callback, so it
// lives as long as either the test or the callback still refers to it.
struct Outcome
{
    // Number of times onDone ran. Every test expects exactly one call per load, whether it
    // succeeded, failed or was superseded.
    int calls = 0;
    bool ok = false;
};

// Starts a load without waiting for it. The empty fourth argument passes no hook; other tests pass
// one there and count its runs. add = true blends into the current pack instead of replacing it.
std::shared_ptr<Outcome> startLoad (TapegrubProcessor& p, const juce::File& pack, bool isFolder, bool add = false)
{
    auto outcome = std::make_shared<Outcome>();
    p.loadPackAsync (pack, isFolder, [outcome] (bool ok) { ++outcome->calls; outcome->ok = ok; }, {}, add);
    return outcome;
}

// Starts a load and waits for its onDone; the load's success.
bool load (TapegrubProcessor& p, const juce::File& pack, bool isFolder, bool add = false)
{
    auto outcome = startLoad (p, pack, isFolder, add);
    // Waiting for idle() as well as onDone lets any work the load started finish before the caller
    // inspects the engine. On timeout the failure names the pack's path.
    EXPECT_TRUE (pumpUntil ([&] { return outcome->calls > 0 && p.idle(); })) << pack.getFullPathName();
    EXPECT_EQ (outcome->calls, 1);
    return outcome->ok;
}

// Union of every lane's candidate names. A set ignores lane order, candidate order and duplicates
// across lanes, so it checks only which loops survived.
std::set<juce::String> allCandidates (const TapegrubProcessor& p)
{
    std::set<juce::String> names;
    for (const auto& lane : tgtest::probe (p).engine().lanes)
        for (const auto& loop : lane.loops)
            names.insert (loop.name);
    return names;
}

// Unlike allCandidates, this keeps the lane's own order, which the blend test relies on to see new
// names appended at the end.
juce::StringArray candidates (const tg::Lane& lane)
{
    juce::StringArray names;
    for (const auto& loop : lane.loops)
        names.add (loop.name);
    return names;
}

// Order is loops, one-shots, moved, skipped; the blend test compares these element by element.
std::array<int, 4> counters (const tg::LoopEngine& e)
{
    return { e.loopCount, e.oneShotCount, e.movedCount, e.skippedCount };
}
} // namespace

TEST (PackLoader, FolderAndZipSkipJunkAndReportProgressInOrder)
{
    // Every entry holds the same valid pattern, so a kept or skipped file differs from the others
    // only by its path and extension.
    const auto wavOf = [] (Drum drum) { return drumLoop (drum, "X...X..xX...X.x."); };
    const Entries cluttered {
        { "Drums/Kick Loop Boom 120bpm.WAV", wavOf (Drum::kick) },
        { "Drums/Hats Loop Tick 120bpm.wav", wavOf (Drum::closedHat) },
        // Clutter that holds perfectly good audio: it must be skipped by its path alone.
        { "__MACOSX/Drums/._Clap Loop Junk 120bpm.wav", wavOf (Drum::clap) },
        { "Drums/.hidden/Clap Loop Hidden 120bpm.wav", wavOf (Drum::clap) },
        { "Drums/._Kick Loop Fork 120bpm.wav", wavOf (Drum::kick) },
        { "Drums/Clap Loop Cover 120bpm.m4a", wavOf (Drum::clap) },
        { ".DS_Store", juce::MemoryBlock ("\0\0\0\1Bud1", 8) },
        { "Drums/notes.txt", juce::MemoryBlock ("not audio", 9) },
    };
    // Names are the file names without their extension; only the two .WAV/.wav files outside junk
    // paths survive.
    const std::set<juce::String> kept { "Kick Loop Boom 120bpm", "Hats Loop Tick 120bpm" };
    // The expected phase order; a phase's index in this list is what the ordering check compares.
    const juce::StringArray phases { "READING LOOPS", "SORTING ONTO LANES", "CHECKING TEMPOS", "LOCKING TO THE GRID", "READY" };

    TempFolder temp;
    // The same pack is checked once as a folder and once as a zip, and both must give identical
    // results.
    for (const bool isFolder : { true, false })
    {
        SCOPED_TRACE (isFolder ? "folder" : "zip");
        juce::File pack;
        if (isFolder)
        {
            pack = writeFolder (temp.folder.getChildFile ("Cluttered"), cluttered);
        }
        else
        {
            pack = temp.folder.getChildFile ("Cluttered.zip");
            auto entries = cluttered;
            // The zip also gets a bare directory entry with no data, placed first, which the
            // loader must pass over.
            entries.insert (entries.begin(), { "Drums/", {} });
            ASSERT_TRUE (tg::demo::writeZip (pack, entries));
        }

        tgtest::Rig rig;
        auto& p = rig.processor;
        auto outcome = startLoad (p, pack, isFolder);
        // The sink is taken right after the load starts, so the poll below watches this load's
        // progress.
        const auto sink = p.loadProgress();

        // What an editor polling the sink sees: the phases in order, the bar never going back.
        juce::StringArray seen;
        float lastFraction = 0.0f;
        bool fractionWentBack = false;
        // Records a message only when it differs from the last one seen. seen therefore lists
        // distinct phases in arrival order, and any drop in the fraction is latched.
        const auto poll = [&]
        {
            const float f = sink->fraction.load();
            fractionWentBack = fractionWentBack || f < lastFraction;
            lastFraction = f;
            const auto message = sink->getMessage();
            if (seen.isEmpty() || seen[seen.size() - 1] != message)
                seen.add (message);
        };
        // Polling inside the predicate samples the sink on every pump. The extra poll after onDone
        // catches the final READY state in case it arrived on the last pump.
        ASSERT_TRUE (pumpUntil ([&] { poll(); return outcome->calls > 0; }));
        poll();
        ASSERT_TRUE (tgtest::settle (p)); // the groove the load drew lands

        ASSERT_TRUE (outcome->ok);
        EXPECT_FALSE (fractionWentBack);
        EXPECT_EQ (sink->fraction.load(), 1.0f);
        EXPECT_EQ (seen[0], "READING LOOPS");
        EXPECT_EQ (seen[seen.size() - 1], "READY");
        // Strictly increasing indices mean no phase repeats or runs backwards. Phases may be
        // skipped, because polling can miss short ones.
        for (int i = 1; i < seen.size(); ++i)
            EXPECT_LT (phases.indexOf (seen[i - 1]), phases.indexOf (seen[i])) << seen.joinIntoString (" | ");

        // The __MACOSX, hidden-folder, ._ fork, .m4a, .DS_Store and .txt entries are all gone,
        // although three of them hold valid audio.
        EXPECT_EQ (allCandidates (p), kept);
        EXPECT_EQ (tgtest::probe (p).engine().loopCount, 2);
        EXPECT_EQ (tgtest::probe (p).engine().packName, "Cluttered");
        EXPECT_TRUE (tgtest::probe (p).engine().packLoaded);
        // The session remembers the pack's path and kind, and its chain holds this one pack only.
        EXPECT_EQ (tgtest::probe (p).session().lastPackPath, pack.getFullPathName());
        EXPECT_EQ (tgtest::probe (p).session().lastPackIsFolder, isFolder);
        ASSERT_EQ (tgtest::probe (p).session().packChain.size(), 1u);
        EXPECT_EQ (tgtest::probe (p).session().packChain[0], std::make_pair (pack, isFolder));
        EXPECT_EQ (tgtest::probe (p).engine().lanes[tg::kick].loopName, "Kick Loop Boom 120bpm");
        // A non-zero view length means the kick lane's audio is armed for playback again after the
        // load.
        EXPECT_GT (tgtest::probe (p).view (tg::kick).numSamples, 0) << "the loaded lanes are re-armed";
    }
}

TEST (PackLoader, BackToBackLoadsApplyOnlyTheSecond)
{
    TempFolder temp;
    const auto a = writeFolder (temp.folder.getChildFile ("A"), packA());
    const auto b = writeFolder (temp.folder.getChildFile ("B"), packB());

    tgtest::Rig rig;
    auto& p = rig.processor;
    auto first = startLoad (p, a, true);
    auto second = startLoad (p, b, true);
    // Both callbacks must run. The superseded load still reports, with false.
    ASSERT_TRUE (pumpUntil ([&] { return first->calls > 0 && second->calls > 0; }));

    EXPECT_FALSE (first->ok);
    EXPECT_TRUE (second->ok);
    EXPECT_EQ (tgtest::probe (p).engine().packName, "B");
    EXPECT_EQ (allCandidates (p), (std::set<juce::String> { "Kick Loop Knock 120bpm", "Clap Loop Crack 120bpm" }));
    ASSERT_EQ (tgtest::probe (p).session().packChain.size(), 1u);
    EXPECT_EQ (tgtest::probe (p).session().packChain[0].first, b);
    EXPECT_EQ (tgtest::probe (p).session().lastPackPath, b.getFullPathName());

    // Nothing of the superseded load lands later.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (first->calls, 1);
    EXPECT_EQ (tgtest::probe (p).engine().packName, "B");
}

// A load whose result can no longer land stops working: a host stepping through sessions or
// presets would otherwise pile up one full decode and analysis per step.
TEST (PackLoader, SupersededLoadsStopTheirWorkers)
{
    TempFolder temp;
    // A pack large enough that its worker is still reading when the second step supersedes it.
    const auto large = writeFolder (temp.folder.getChildFile ("Large"), tgtest::manyLoopsPack (2));
    const auto small = writeFolder (temp.folder.getChildFile ("Small"), packA());
    tgtest::Rig donor;
    // Captured from a fresh processor, so restoring it mid-load is a session change with no pack
    // to load.
    const auto session = tgtest::stateOf (donor.processor); // parameters only

    struct Case
    {
        const char* what;
        std::function<void (TapegrubProcessor&)> supersede;
    };
    const Case cases[] {
        { "a newer load", [&] (TapegrubProcessor& p) { startLoad (p, small, true); } },
        { "Clear pack", [] (TapegrubProcessor& p) { p.clearPack(); } },
        { "a restored session", [&] (TapegrubProcessor& p) { tgtest::restore (p, session); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        tgtest::Rig rig;
        auto& p = rig.processor;
        auto first = startLoad (p, large, true);
        const auto sink = p.loadProgress();
        c.supersede (p);
        ASSERT_TRUE (pumpUntil ([&] { return first->calls > 0 && p.idle(); }));
        EXPECT_FALSE (first->ok);
        // A worker that stopped early leaves the fraction under this bound; reaching it means the
        // superseded worker kept reading.
        EXPECT_LT (sink->fraction.load(), 0.85f) << "the superseded worker read on to the last file";
    }
}

// Destroying the processor with a load in flight must still call onDone exactly once, with false,
// and must never run the apply hook.
TEST (PackLoader, DestroyedProcessorJoinsItsWorkerAndOnlyReportsFailure)
{
    TempFolder temp;
    const auto a = writeFolder (temp.folder.getChildFile ("A"), packA());

    // Destroyed while the worker reads, and destroyed after the worker posted its result.
    for (const bool letWorkerFinish : { false, true })
    {
        SCOPED_TRACE (letWorkerFinish ? "after the worker" : "during the worker");
        auto p = std::make_unique<TapegrubProcessor>();
        auto outcome = std::make_shared<Outcome>();
        auto applied = std::make_shared<int> (0);
        // The fourth argument is the apply hook; applied counts its runs and must stay zero.
        p->loadPackAsync (a, true, [outcome] (bool ok) { ++outcome->calls; outcome->ok = ok; }, [applied] { ++*applied; });
        const auto sink = p->loadProgress();

        if (letWorkerFinish)
        {
            // Busy-waits up to 20 s of wall time without pumping messages. The worker finishes and
            // posts its result, but the message thread cannot deliver it before the processor is
            // destroyed.
            const auto until = juce::Time::getMillisecondCounter() + 20000;
            while (sink->fraction.load() < 1.0f && juce::Time::getMillisecondCounter() < until)
                juce::Thread::sleep (2);
            ASSERT_EQ (sink->fraction.load(), 1.0f);
        }

        p.reset(); // joins the worker: from here on nothing writes to the sink
        const auto fraction = sink->fraction.load();
        const auto message = sink->getMessage();

        // onDone still arrives through the message loop after destruction. The extra 50 ms of
        // pumping would expose a second call.
        ASSERT_TRUE (pumpUntil ([&] { return outcome->calls > 0; }, 5000));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (outcome->calls, 1);
        EXPECT_FALSE (outcome->ok);
        EXPECT_EQ (*applied, 0);
        // An unchanged sink proves nothing kept writing to it after reset().
        EXPECT_EQ (sink->fraction.load(), fraction);
        EXPECT_EQ (sink->getMessage(), message);
    }
}

TEST (PackLoader, AddBlendsNewNamesAndAlwaysAddsCounters)
{
    TempFolder temp;
    auto b = packB();
    // A second clap loop, so the clap lane, which pack A leaves empty, receives two candidates.
    b.push_back ({ "Clap Loop Smack 120bpm.wav", drumLoop (Drum::clap, "....X.......X..x") });
    // "A again" is a copy of A in another folder, so every name it brings is already known.
    const auto packs = std::array { writeFolder (temp.folder.getChildFile ("A"), packA()),
                                    writeFolder (temp.folder.getChildFile ("B"), b),
                                    writeFolder (temp.folder.getChildFile ("A again"), packA()) };

    tgtest::Rig rig;
    auto& p = rig.processor;
    ASSERT_TRUE (load (p, packs[0], true));
    const auto countersA = counters (tgtest::probe (p).engine());
    const auto kickBefore = candidates (tgtest::probe (p).engine().lanes[tg::kick]);
    const auto kickPlaying = tgtest::probe (p).engine().lanes[tg::kick].loopName;
    // The precondition for the pick rule below: before the blend, the clap lane has nothing to
    // play.
    ASSERT_TRUE (tgtest::probe (p).engine().lanes[tg::clap].loops.empty());

    ASSERT_TRUE (load (p, packs[1], true, true));
    // The blended pack's name joins the two folder names with " + ".
    EXPECT_EQ (tgtest::probe (p).engine().packName, "A + B");
    auto kickAfter = kickBefore;
    kickAfter.add ("Kick Loop Knock 120bpm");
    EXPECT_EQ (candidates (tgtest::probe (p).engine().lanes[tg::kick]), kickAfter) << "new names go to the end";
    EXPECT_EQ (tgtest::probe (p).engine().lanes[tg::kick].loopName, kickPlaying) << "a playing lane keeps its loop";

    // The clap lane had nothing to play: it takes the last candidate it was given.
    const auto& clap = tgtest::probe (p).engine().lanes[tg::clap];
    ASSERT_EQ (clap.loops.size(), 2u);
    // With two candidates, index 1 is the last one given, as the comment above requires.
    EXPECT_EQ (clap.pick, 1);
    EXPECT_EQ (clap.loopName, clap.loops.back().name);
    EXPECT_GT (tgtest::probe (p).view (tg::clap).numSamples, 0);

    const auto countersB = counters (tgtest::probe (p).engine());
    // B contributes three loops (Knock, Crack and Smack), so loopCount rises by exactly 3.
    EXPECT_EQ (countersB[0], countersA[0] + 3);
    ASSERT_EQ (tgtest::probe (p).session().packChain.size(), 2u);
    EXPECT_EQ (tgtest::probe (p).session().packChain[1].first, packs[1]);

    // Every name is known already: nothing is added and the name stays, the counters still grow.
    const auto lanesBefore = allCandidates (p);
    // Lane sizes are snapshotted so the third load can be shown to append nothing to any lane.
    std::array<size_t, TapegrubProcessor::numLanes> sizes {};
    for (size_t i = 0; i < sizes.size(); ++i)
        sizes[i] = tgtest::probe (p).engine().lanes[i].loops.size();

    ASSERT_TRUE (load (p, packs[2], true, true));
    // The name stays "A + B" because the third load added no new names, even though the chain
    // below still grows.
    EXPECT_EQ (tgtest::probe (p).engine().packName, "A + B");
    EXPECT_EQ (allCandidates (p), lanesBefore);
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ (tgtest::probe (p).engine().lanes[i].loops.size(), sizes[i]) << "lane " << i;
    // Reloading A's contents adds A's own counters once more, e.g. loopCount becomes B's total
    // plus A's, even though no candidate was added.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (counters (tgtest::probe (p).engine())[i], countersB[i] + countersA[i]) << "counter " << i;
    EXPECT_EQ (tgtest::probe (p).session().packChain.size(), 3u);
}

TEST (PackLoader, ReplaceKeepsHeldLanesExactly)
{
    TempFolder temp;
    const auto a = writeFolder (temp.folder.getChildFile ("A"), packA());
    const auto b = writeFolder (temp.folder.getChildFile ("B"), packB());

    tgtest::Rig rig;
    auto& p = rig.processor;
    ASSERT_TRUE (load (p, a, true));
    // Gives the kick lane a crop of start 1 and length 1, so the check after the replace can see
    // that the crop survived.
    p.setCrop (tg::kick, 1, 1, false);
    // hold_0 is the kick lane's Hold switch; a held lane must come through a replacing load
    // untouched.
    tgtest::setParam (p, "hold_0", 1.0f);
    tgtest::settle (p);

    // kick is a reference into the engine's lane array, so it is read again after the load and
    // shows the state in place.
    const auto& kick = tgtest::probe (p).engine().lanes[tg::kick];
    const auto names = candidates (kick);
    const auto pick = kick.pick;
    const auto loopName = kick.loopName;
    // The raw buffer pointers are recorded so the test can prove the held lane's buffers were
    // neither reallocated nor swapped.
    const auto* source = kick.source.getReadPointer (0);
    const auto* play = kick.play.getReadPointer (0);

    // The hook runs once the engine holds the new pack, while every lane is still offline.
    juce::String packAtHook;
    bool offlineAtHook = false;
    auto outcome = std::make_shared<Outcome>();
    // The hook captures locals by reference. The test pumps until the load is done, before they go
    // out of scope.
    p.loadPackAsync (b, true, [outcome] (bool ok) { ++outcome->calls; outcome->ok = ok; },
                     [&]
                     {
                         packAtHook = tgtest::probe (p).engine().packName;
                         const auto views = tgtest::probe (p).views();
                         offlineAtHook = std::all_of (views.begin(), views.end(),
                                                      [] (const LanePlayView& v) { return v.numSamples == 0; });
                     });
    ASSERT_TRUE (pumpUntil ([&] { return outcome->calls > 0 && p.idle(); }));
    ASSERT_TRUE (outcome->ok);
    EXPECT_EQ (packAtHook, "B");
    EXPECT_TRUE (offlineAtHook);

    EXPECT_EQ (candidates (kick), names);
    EXPECT_EQ (kick.pick, pick);
    EXPECT_EQ (kick.loopName, loopName);
    EXPECT_EQ (kick.cropLen, 1);
    EXPECT_EQ (kick.cropStart, 1);
    EXPECT_EQ (kick.source.getReadPointer (0), source) << "the held lane's audio was not even moved";
    EXPECT_EQ (kick.play.getReadPointer (0), play);
    // The kick view plays from the same play buffer recorded before the load.
    EXPECT_EQ (tgtest::probe (p).view (tg::kick).left, play) << "and it plays again";

    // Lanes that were not held took the new pack, empty ones included.
    EXPECT_TRUE (tgtest::probe (p).engine().lanes[tg::hats].loops.empty());
    EXPECT_EQ (tgtest::probe (p).engine().lanes[tg::hats].loopName, "");
    EXPECT_EQ (tgtest::probe (p).view (tg::hats).numSamples, 0);
    EXPECT_EQ (tgtest::probe (p).engine().lanes[tg::clap].loopName, "Clap Loop Crack 120bpm");
    EXPECT_EQ (tgtest::probe (p).engine().packName, "B");
}

TEST (PackLoader, PacksWithoutLoopsFailAndLeaveThePreviousPackPlaying)
{
    TempFolder temp;
    const auto a = writeFolder (temp.folder.getChildFile ("A"), packA());
    // A folder with no usable loop: a text file, a .m4a that actually holds WAV data, and a PNG
    // header.
    const auto unsupported = writeFolder (temp.folder.getChildFile ("Docs"),
                                          { { "readme.txt", juce::MemoryBlock ("read me", 7) },
                                            { "Kick Loop Boom 120bpm.m4a", drumLoop (Drum::kick, "X...X...X...X...") },
                                            { "cover.png", juce::MemoryBlock ("\x89PNG", 4) } });
    // A text file with a .zip name, used both as a zip and, in the last case, as a folder.
    const auto notAZip = temp.folder.getChildFile ("Not a zip.zip");
    ASSERT_TRUE (notAZip.replaceWithText ("hello"));
    const auto junkZip = temp.folder.getChildFile ("Junk.zip");
    // A valid zip whose only entry sits under __MACOSX, so filtering leaves it empty.
    ASSERT_TRUE (tg::demo::writeZip (junkZip, { { "__MACOSX/._Kick Loop 120bpm.wav", drumLoop (Drum::kick, "X...") } }));

    tgtest::Rig rig;
    auto& p = rig.processor;
    ASSERT_TRUE (load (p, a, true));
    const auto views = tgtest::probe (p).views();

    const std::pair<juce::File, bool> failing[] {
        { unsupported, true }, { temp.folder.getChildFile ("missing"), true }, { notAZip, false }, { junkZip, false }, { notAZip, true },
    };
    for (const auto& [pack, isFolder] : failing)
    {
        SCOPED_TRACE (pack.getFileName());
        // An undo step is pushed before each attempt, so the canUndo check shows the load cleared
        // the history even though it then failed.
        tgtest::probe (p).pushUndo();
        EXPECT_FALSE (load (p, pack, isFolder));
        EXPECT_EQ (tgtest::probe (p).engine().packName, "A");
        EXPECT_EQ (tgtest::probe (p).session().lastPackPath, a.getFullPathName());
        ASSERT_EQ (tgtest::probe (p).session().packChain.size(), 1u);
        EXPECT_EQ (tgtest::probe (p).session().packChain[0].first, a);
        EXPECT_TRUE (! tgtest::probe (p).history().canUndo()) << "every load clears the history when it starts";
        // Each lane's view still points at the same audio with the same length, so the previous
        // pack was never taken offline.
        for (size_t i = 0; i < views.size(); ++i)
        {
            EXPECT_EQ (tgtest::probe (p).view (i).left, views[i].left) << "lane " << i;
            EXPECT_EQ (tgtest::probe (p).view (i).numSamples, views[i].numSamples) << "lane " << i;
        }
    }

    // One second rendered in 512-sample blocks must still carry pack A's sound after all five
    // failures.
    const auto out = tgtest::render (p, rig.head, 48000, 512);
    EXPECT_GT (out.getMagnitude (0, 48000), 0.05f);
}
