// The groove steps and the end of a pack load with their heavy work on the lane worker (and the
// loader's): the same picks, random draws, lane audio, transpositions, polarities, Auto Mix
// volumes and rendered samples as the plain synchronous path, step by step and with steps
// that overlap the work of the step before; the old groove playing until the new one lands;
// superseded work never landing; nothing landing on a processor that is gone.
#include "engine/DemoPack.h"
#include "dsp/WavWriter.h"
#include "support/PackFixtures.h"
#include "support/ProcessorProbe.h"
#include "support/ProcessorRig.h"

namespace
{
using tgtest::pumpUntil;
using tgtest::TempFolder;
using Step = std::function<void (TapegrubProcessor&)>;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::uint64_t hashOf (const void* data, size_t bytes, std::uint64_t h = 1469598103934665603ull)
{
    const auto* b = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

std::uint64_t hashOf (const juce::AudioBuffer<float>& buffer)
{
    std::uint64_t h = hashOf (nullptr, 0) ^ (std::uint64_t) buffer.getNumChannels();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        h = hashOf (buffer.getReadPointer (c), sizeof (float) * (size_t) buffer.getNumSamples(), h);
    return h;
}

juce::String hex (std::uint64_t h) { return juce::String::toHexString ((juce::int64) h); }

// The demo pack's tonal loops named in a spread of keys (so that key lock retunes some and
// re-picks others), with drums on every lane.
tgtest::PackEntries keyedPack()
{
    using tg::demo::Drum;
    const auto& demo = tgtest::demoFiles();
    auto demoWav = [&demo] (const char* path)
    {
        for (const auto& f : demo)
            if (f.path == path)
                return tgdsp::wavBytes (f.audio, tg::demo::kSampleRate, 16);
        return juce::MemoryBlock();
    };
    return {
        { "Drums/Kick Loop Boom 120bpm.wav", tgtest::drumLoopWav (Drum::kick, "X...X...X..xX...") },
        { "Drums/Kick Loop Knock 120bpm.wav", tgtest::drumLoopWav (Drum::kick, "X..xX...X..xX.x.") },
        { "Drums/Kick Loop Thud 120bpm.wav", tgtest::drumLoopWav (Drum::kick, "X.....x.X.....x.") },
        { "Drums/Hats Loop Tick 120bpm.wav", tgtest::drumLoopWav (Drum::closedHat, "..X...X...X...X.") },
        { "Drums/Hats Loop Tss 120bpm.wav", tgtest::drumLoopWav (Drum::closedHat, "XoxoXoxoXoxoXoxo") },
        { "Drums/Clap Loop Crack 120bpm.wav", tgtest::drumLoopWav (Drum::clap, "....X.......X...") },
        { "Drums/Snare Loop Smack 120bpm.wav", tgtest::drumLoopWav (Drum::snare, "....X.......X..x") },
        { "Percussion/Conga Loop 120bpm.wav", tgtest::drumLoopWav (Drum::congaLow, "X..x...X..x.....") },
        { "Percussion/Shaker Loop 120bpm.wav", tgtest::drumLoopWav (Drum::shaker, "XoxoXoxoXoxoXoxo") },
        { "Bass/Bass Loop Am 120bpm.wav", demoWav ("Bass/Bass Loop Am 120bpm.wav") },
        { "Bass/Bass Loop Bbm 120bpm.wav", demoWav ("Bass/Bass Loop Am 120bpm.wav") },
        { "Bass/Bass Loop Em 120bpm.wav", demoWav ("Bass/Bass Loop Am 120bpm.wav") },
        { "Bass/Deep Bass Groove Cm.wav", demoWav ("Bass/Deep Bass Groove Am.wav") },
        { "Music/Lead Pluck Am 120bpm.wav", demoWav ("Music/Lead Pluck Am 120bpm.wav") },
        { "Music/Lead Pluck Gm 120bpm.wav", demoWav ("Music/Lead Pluck Am 120bpm.wav") },
        { "Music/Keys Chords Dm 120bpm.wav", demoWav ("Music/Keys Chords Am 120bpm.wav") },
    };
}

// A prepared processor as a host runs it, with key lock on towards B flat minor (so that the
// demo's A minor loops are retuned), on the lane worker or all on the message thread.
struct Side
{
    Side (bool background, juce::int64 seed)
        : processor (background ? LaneWorker::Mode::thread : LaneWorker::Mode::inline_)
    {
        processor.setRateAndBufferSizeDetails (kRate, kBlock);
        processor.prepareToPlay (kRate, kBlock);
        processor.setPlayHead (&head);
        processor.setRandomSeed (seed);
        tgtest::setParam (processor, "root", 10.0f);
        processor.handleUpdateNowIfNeeded();
        tgtest::settle (processor);
    }

    TapegrubProcessor processor;
    tgtest::ScriptedPlayHead head;
};

// Everything a step may change and the audio thread reads, one fact a line, so that a failure
// names what differs. withCache: the lanes' whole pitch caches too, not only the copy played
// (steps that overlap skip the states in between, and the transpositions those would have
// cached).
std::vector<juce::String> fingerprint (TapegrubProcessor& p, bool withCache)
{
    std::vector<juce::String> f;
    auto& engine = tgtest::probe (p).engine();
    for (int lane = 0; lane < tg::numLanes; ++lane)
    {
        const auto& l = engine.lanes[(size_t) lane];
        const juce::String at ("lane " + juce::String (lane) + ": ");
        f.push_back (at + l.loopName + " pick " + juce::String (l.pick) + " crop " + juce::String (l.cropLen) + "/"
                     + juce::String (l.cropStart) + " shift " + juce::String (l.beatShift) + " auto "
                     + juce::String (l.autoSemi) + " hold " + juce::String ((int) l.hold) + " candidates "
                     + juce::String ((int) l.loops.size()));
        f.push_back (at + "source " + hex (hashOf (l.source)) + " play " + hex (hashOf (l.play)) + " mono "
                     + hex (hashOf (l.mono)) + " bars " + juce::String (l.playBars));
        f.push_back (at + "onsets " + hex (hashOf (l.onsets.data(), l.onsets.size() * sizeof (int))) + " key "
                     + juce::String (l.keyRoot) + (l.keyMinor ? "m " : " ") + juce::String (l.keyConfidence) + " named "
                     + juce::String ((int) l.keyNamed) + " notches " + juce::String ((int) l.notches.size()));
        for (const auto& n : l.notches)
            f.push_back (at + "notch " + juce::String (n.frequency) + " " + juce::String (n.q) + " " + juce::String (n.gainDb));
        if (withCache)
            for (const auto& [semis, buffer] : l.pitched)
                f.push_back (at + "pitched " + juce::String (semis) + " " + hex (hashOf (buffer)));

        const auto& view = tgtest::probe (p).view (lane);
        juce::String plays = view.left == nullptr ? "nothing" : "unknown";
        if (view.left != nullptr && view.left == l.play.getReadPointer (0))
            plays = "play";
        for (const auto& [semis, buffer] : l.pitched)
            if (view.left != nullptr && view.left == buffer.getReadPointer (0))
                plays = "pitched " + juce::String (semis) + " " + hex (hashOf (buffer));
        f.push_back (at + "view plays " + plays + " " + juce::String (view.numSamples) + " polarity "
                     + juce::String (view.polarity) + " shift " + juce::String (view.beatShift) + " notches "
                     + juce::String (view.voice.notchCount) + " gain " + juce::String (view.gain));
    }
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            f.push_back ("parameter " + ranged->paramID + " " + juce::String (ranged->getValue(), 9));
    f.push_back ("random " + juce::String (tgtest::probe (p).random().getSeed()));
    f.push_back ("history " + juce::String ((int) tgtest::probe (p).history().undoDepth()) + " "
                 + juce::String ((int) tgtest::probe (p).history().redoDepth()) + " "
                 + juce::String ((int) tgtest::probe (p).history().generationDepth()));
    f.push_back ("pack " + engine.packName + " " + juce::String (engine.packBpm) + " " + juce::String (engine.loopCount));
    return f;
}

void expectSameState (TapegrubProcessor& plain, TapegrubProcessor& background, const juce::String& where,
                      bool withCache = true)
{
    const auto a = fingerprint (plain, withCache);
    const auto b = fingerprint (background, withCache);
    ASSERT_EQ (a.size(), b.size()) << where;
    int shown = 0;
    for (size_t i = 0; i < a.size() && shown < 6; ++i)
        if (a[i] != b[i])
        {
            ADD_FAILURE() << where << "\n  plain:      " << a[i].substring (0, 400) << "\n  background: " << b[i].substring (0, 400);
            ++shown;
        }
}

// Two seconds through processBlock, as a host plays it.
std::uint64_t renderHash (Side& side)
{
    side.head.ppq = 0.0;
    side.head.playing = true;
    return hashOf (tgtest::render (side.processor, side.head, (int) (2 * kRate), kBlock));
}

bool loadAndWait (TapegrubProcessor& p, const juce::File& pack)
{
    return tgtest::loadPackAndWait (p, pack);
}

void setAndUpdate (TapegrubProcessor& p, const juce::String& id, float value)
{
    tgtest::setParam (p, id, value);
    p.handleUpdateNowIfNeeded();
}

// The steps a producer takes, each as the editor issues it.
std::vector<std::pair<const char*, Step>> script()
{
    return {
        { "GENERATE", [] (TapegrubProcessor& p) { p.generateGroove(); } },
        { "re-roll BASS", [] (TapegrubProcessor& p) { p.rerollLane (tg::bass); } },
        { "re-roll LEAD", [] (TapegrubProcessor& p) { p.rerollLane (tg::lead); } },
        { "GENERATE", [] (TapegrubProcessor& p) { p.generateGroove(); } },
        { "Grubhole", [] (TapegrubProcessor& p) { p.grubholeStep(); } },
        { "undo", [] (TapegrubProcessor& p) { p.undoStep(); } },
        { "redo", [] (TapegrubProcessor& p) { p.redoStep(); } },
        { "crop CLAP", [] (TapegrubProcessor& p) { tgtest::probe (p).pushUndo(); p.setCrop (tg::clap, 1, 1, false); } },
        { "shift CLAP", [] (TapegrubProcessor& p) { p.shiftLane (tg::clap, 3); } },
        { "root G minor", [] (TapegrubProcessor& p) { tgtest::probe (p).pushUndo(); setAndUpdate (p, "root", 7.0f); } },
        { "hold KICK, GENERATE", [] (TapegrubProcessor& p) { setAndUpdate (p, "hold_0", 1.0f); p.generateGroove(); } },
        { "volume HATS", [] (TapegrubProcessor& p) { tgtest::probe (p).pushUndo(); tgtest::setParam (p, "vol_2", 1.7f); } },
        { "pitch PERC 1", [] (TapegrubProcessor& p) { tgtest::probe (p).pushUndo(); setAndUpdate (p, "fx_4_0", 0.75f); } },
        { "GENERATE", [] (TapegrubProcessor& p) { p.generateGroove(); } },
        { "undo", [] (TapegrubProcessor& p) { p.undoStep(); } },
        { "undo", [] (TapegrubProcessor& p) { p.undoStep(); } },
        { "redo", [] (TapegrubProcessor& p) { p.redoStep(); } },
        { "key lock off", [] (TapegrubProcessor& p) { tgtest::probe (p).pushUndo(); setAndUpdate (p, "keyon", 0.0f); } },
        { "re-roll KICK", [] (TapegrubProcessor& p) { p.rerollLane (tg::kick); } },
        { "key lock on", [] (TapegrubProcessor& p) { tgtest::probe (p).pushUndo(); setAndUpdate (p, "keyon", 1.0f); } },
    };
}

struct PackCase
{
    const char* name;
    std::function<juce::File (const juce::File&)> write;
};

const PackCase packs[] {
    { "demo pack", [] (const juce::File& f) { tgtest::writeDemoPack (f); return f; } },
    { "keyed pack", [] (const juce::File& f) { return tgtest::writePackFolder (f, keyedPack()); } },
};
} // namespace

// Each step settled before the next: the same state after every one, and the same samples.
TEST (LaneWork, StepByStepMatchesThePlainPath)
{
    const std::pair<const PackCase*, juce::int64> runs[] { { &packs[0], 6 }, { &packs[1], 41 }, { &packs[1], 6 } };
    for (const auto& [pack, seed] : runs)
    {
        SCOPED_TRACE (testing::Message() << pack->name << ", seed " << seed);
        TempFolder temp;
        const auto folder = pack->write (temp.folder.getChildFile ("Pack"));
        Side plain (false, seed), background (true, seed);

        ASSERT_TRUE (loadAndWait (plain.processor, folder));
        ASSERT_TRUE (loadAndWait (background.processor, folder));
        expectSameState (plain.processor, background.processor, "after the load");

        for (const auto& [name, step] : script())
        {
            step (plain.processor);
            step (background.processor);
            ASSERT_TRUE (tgtest::settle (background.processor));
            expectSameState (plain.processor, background.processor, name);
        }
        EXPECT_EQ (renderHash (plain), renderHash (background));
    }
}

// Every step issued while the one before is still being worked on: each supersedes the work
// in flight, and once the last has landed the state is the one the plain path reaches,
// Auto Mix's volumes included (measured in order, each from the volume the step before left).
TEST (LaneWork, OverlappingStepsEndWhereThePlainPathEnds)
{
    for (const auto& pack : packs)
    {
        SCOPED_TRACE (pack.name);
        TempFolder temp;
        const auto folder = pack.write (temp.folder.getChildFile ("Pack"));
        Side plain (false, 17), background (true, 17);
        ASSERT_TRUE (loadAndWait (plain.processor, folder));
        ASSERT_TRUE (loadAndWait (background.processor, folder));

        const auto steps = script();
        for (size_t from = 0; from < steps.size(); from += 5)
        {
            for (size_t i = from; i < std::min (steps.size(), from + 5); ++i)
            {
                steps[i].second (plain.processor);
                steps[i].second (background.processor);
            }
            ASSERT_TRUE (tgtest::settle (background.processor));
            expectSameState (plain.processor, background.processor, "after steps " + juce::String ((int) from) + " on", false);
        }
        EXPECT_EQ (renderHash (plain), renderHash (background));
    }
}

// A load's completion when the settings moved while it loaded (the groove prepared on the
// loader's worker no longer applies), and when a lane is held or a pack is added: the same
// end as the plain path.
TEST (LaneWork, LoadsThatCannotUseTheirPreparedGrooveMatchThePlainPath)
{
    TempFolder temp;
    const auto first = packs[1].write (temp.folder.getChildFile ("First"));
    const auto second = packs[0].write (temp.folder.getChildFile ("Second"));

    struct Case
    {
        const char* what;
        Step before;           // on the loaded first pack
        Step whileLoading;     // right after the second load starts
        bool add;
    };
    const Case cases[] {
        { "a dial moves while loading", nullptr, [] (TapegrubProcessor& p) { tgtest::setParam (p, "fx_2_2", 0.6f); }, false },
        { "GENERATE while loading", nullptr, [] (TapegrubProcessor& p) { p.generateGroove(); }, false },
        { "KICK held", [] (TapegrubProcessor& p) { setAndUpdate (p, "hold_0", 1.0f); }, nullptr, false },
        { "added", nullptr, nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Side plain (false, 3), background (true, 3);
        for (auto* side : { &plain, &background })
        {
            auto& p = side->processor;
            ASSERT_TRUE (loadAndWait (p, first));
            if (c.before)
                c.before (p);
            const auto outcome = std::make_shared<tgtest::LoadOutcome>();
            p.loadPackAsync (second, true, tgtest::reportTo (outcome), {}, c.add);
            if (c.whileLoading)
                c.whileLoading (p);
            ASSERT_TRUE (pumpUntil ([&] { return outcome->calls > 0 && p.idle(); }));
            ASSERT_TRUE (outcome->ok);
        }
        expectSameState (plain.processor, background.processor, c.what);
        EXPECT_EQ (renderHash (plain), renderHash (background));
    }
}

// Until a step's work lands, every lane plays what it played before (not silence, not half a
// change); then the new audio, faded in. A second GENERATE supersedes the first, whose result
// never reaches the lanes.
TEST (LaneWork, LanesPlayTheOldGrooveUntilTheNewestStepLands)
{
    TempFolder temp;
    const auto folder = packs[1].write (temp.folder.getChildFile ("Pack"));
    Side side (true, 8);
    auto& p = side.processor;
    ASSERT_TRUE (loadAndWait (p, folder));

    const auto before = tgtest::probe (p).views();
    std::array<int, tg::numLanes> refreshes {};
    for (int lane = 0; lane < tg::numLanes; ++lane)
        refreshes[(size_t) lane] = tgtest::probe (p).laneRefreshCount (lane);

    ASSERT_TRUE (p.generateGroove());
    ASSERT_TRUE (p.generateGroove());
    EXPECT_FALSE (p.idle());
    const auto during = tgtest::probe (p).views();
    for (size_t lane = 0; lane < before.size(); ++lane)
    {
        EXPECT_EQ (during[lane].left, before[lane].left) << lane;
        EXPECT_EQ (during[lane].numSamples, before[lane].numSamples) << lane;
    }
    EXPECT_GT (tgtest::render (p, side.head, kBlock * 8, kBlock).getMagnitude (0, kBlock * 8), 0.01f) << "still playing";

    ASSERT_TRUE (tgtest::settle (p));
    const auto& engine = tgtest::probe (p).engine();
    for (int lane = 0; lane < tg::numLanes; ++lane)
    {
        EXPECT_EQ (tgtest::probe (p).laneRefreshCount (lane), refreshes[(size_t) lane] + 1) << "one landing, lane " << lane;
        const auto& l = engine.lanes[(size_t) lane];
        EXPECT_FALSE (l.audioPending);
        const auto& view = tgtest::probe (p).view (lane);
        if (l.play.getNumSamples() > 0)
        {
            EXPECT_TRUE (view.left == l.play.getReadPointer (0)
                         || std::any_of (l.pitched.begin(), l.pitched.end(),
                                         [&] (const auto& e) { return view.left == e.second.getReadPointer (0); })) << lane;
        }
    }
}

// A processor destroyed while its lane worker is busy: nothing lands on it afterwards and
// nothing it owned is read (the memory checker watches this one too).
TEST (LaneWork, ResultsNeverLandOnAProcessorThatIsGone)
{
    TempFolder temp;
    const auto folder = tgtest::writePackFolder (temp.folder.getChildFile ("Pack"), tgtest::drumPackA());
    for (int wait : { 0, 1, 5 })
    {
        auto p = std::make_unique<TapegrubProcessor>();
        ASSERT_TRUE (loadAndWait (*p, folder));
        p->generateGroove();
        p->rerollLane (tg::kick);
        pumpUntil ([] { return false; }, wait);
        p.reset();
        pumpUntil ([] { return false; }, 50); // any landing still queued finds the processor gone
    }
}
