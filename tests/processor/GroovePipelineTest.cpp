// The groove steps' lane work as a quick-fingered producer and a host meet it, through the
// public API (and the probe's hold on the lane worker, which keeps a step's work in flight
// for as long as a test needs): a job never outlives the loops it reads; a drag, a save or a
// status read right after a step describes that step; automation never starves a step; a
// burst of clicks keeps only the newest; Auto Mix never overrides a volume the user touched;
// a restore gets nothing of a step it replaced.
#include "dsp/Biquad.h"
#include "processor/LaneWorker.h"
#include "support/PackFixtures.h"
#include "support/ProcessorProbe.h"
#include "support/ProcessorRig.h"

#include <thread>

namespace
{
using tgtest::pumpUntil;
using tgtest::TempFolder;

// A prepared processor on the demo pack with key lock on towards B flat minor (so that the
// demo's A minor loops are retuned), its groove landed.
struct Loaded
{
    explicit Loaded (const juce::File& pack, juce::int64 seed = 6)
    {
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        p.setPlayHead (&head);
        p.setRandomSeed (seed);
        tgtest::setParam (p, "root", 10.0f);
        p.handleUpdateNowIfNeeded();
        ok = tgtest::loadPackAndWait (p, pack);
    }

    TapegrubProcessor p;
    tgtest::ScriptedPlayHead head;
    bool ok = false;
};

struct DemoPack
{
    DemoPack() { tgtest::writeDemoPack (folder); }
    TempFolder temp;
    juce::File folder = temp.folder.getChildFile ("Demo");
};

const DemoPack& demo()
{
    static const DemoPack pack;
    return pack;
}

juce::MemoryBlock save (TapegrubProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

float volume (TapegrubProcessor& p, int lane)
{
    return p.paramCache().vol[(size_t) lane]->load();
}

void setPitch (TapegrubProcessor& p, int lane, float semitones)
{
    // The Pitch dial spans -12..+12 over 0..1.
    auto* dial = p.parameter (TapegrubProcessor::fxId (lane, tgparams::fxPitch));
    dial->setValueNotifyingHost ((semitones + 12.0f) / 24.0f);
}

bool anyPending (TapegrubProcessor& p)
{
    for (const auto& l : tgtest::probe (p).engine().lanes)
        if (l.audioPending)
            return true;
    return false;
}
} // namespace

// Whatever frees or moves the lanes' loops first stops the job reading them and waits for the
// worker to let go, also when a later step had already cancelled that job (a step that needs
// no worker lands at once and leaves the old job running to its next step).
TEST (GroovePipeline, AJobNeverOutlivesTheLoopsItReads)
{
    TempFolder temp;
    const auto extra = tgtest::writePackFolder (temp.folder.getChildFile ("Extra"), tgtest::drumPackB());
    const auto dropped = extra.getChildFile ("Kick Loop Knock 120bpm.wav");

    struct Case
    {
        const char* what;
        bool keyRoute;      // ROOT there and back, else every Pitch dial
        bool startsWork;    // it asks for lane work of its own (then the worker is busy again)
        std::function<void (TapegrubProcessor&, const juce::MemoryBlock&)> freeLoops;
    };
    const Case cases[] {
        { "Clear pack", false, false, [] (TapegrubProcessor& p, const juce::MemoryBlock&) { p.clearPack(); } },
        { "Clear pack", true, false, [] (TapegrubProcessor& p, const juce::MemoryBlock&) { p.clearPack(); } },
        { "a restore", false, false, [] (TapegrubProcessor& p, const juce::MemoryBlock& s) { p.setStateInformation (s.getData(), (int) s.getSize()); } },
        { "a loop dropped on KICK", false, true, [&] (TapegrubProcessor& p, const juce::MemoryBlock&) { p.dropLoopOnLane (tg::kick, dropped); } },
    };

    for (const auto& c : cases)
    {
        {
            const bool keyRoute = c.keyRoute;
            SCOPED_TRACE (testing::Message() << c.what << (keyRoute ? ", ROOT there and back" : ", Pitch there and back"));
            Loaded side (demo().folder);
            ASSERT_TRUE (side.ok);
            auto& p = side.p;
            const auto state = save (p);

            tgtest::probe (p).holdLaneWork (true);
            for (const float value : { 5.0f, 0.0f })
            {
                // Every lane transposed (a job in flight), then straight back (nothing to
                // build: it lands at once and cancels the job).
                if (keyRoute)
                    tgtest::setParam (p, "root", value > 0.0f ? 3.0f : 10.0f);
                else
                    for (int lane = 0; lane < tg::numLanes; ++lane)
                        setPitch (p, lane, value);
                p.handleUpdateNowIfNeeded();
            }

            c.freeLoops (p, state);
            if (! c.startsWork)
                EXPECT_FALSE (tgtest::probe (p).laneWorkerBusy()) << "the worker still reads the loops";
            tgtest::probe (p).holdLaneWork (false);
            ASSERT_TRUE (tgtest::settle (p));
        }
    }
}

// A drag right after a step writes the step's loop under its own name: never the new loop's
// name with the old retune, never no file because the lane's audio had not landed yet.
TEST (GroovePipeline, ADragRightAfterAStepDescribesIt)
{
    Loaded side (demo().folder, 11);
    ASSERT_TRUE (side.ok);
    auto& p = side.p;

    for (int i = 0; i < 4; ++i)
    {
        p.rerollLane (tg::bass);
        const auto now = p.writeLaneWavTemp (tg::bass);
        ASSERT_TRUE (p.idle());
        const auto later = p.writeLaneWavTemp (tg::bass);
        EXPECT_EQ (now.getFileNameWithoutExtension(), p.exportName (tg::bass, true)) << i;
        juce::MemoryBlock a, b;
        now.loadFileAsData (a);
        later.loadFileAsData (b);
        EXPECT_TRUE (a.getSize() > 1000 && a == b) << i;
        now.deleteFile();
        later.deleteFile();
    }

    // A pack added to lanes that had nothing: the drag in the load's completion has a file.
    TapegrubProcessor fresh;
    TempFolder temp;
    const auto first = tgtest::writePackFolder (temp.folder.getChildFile ("A"), tgtest::drumPackA());
    const auto second = tgtest::writePackFolder (temp.folder.getChildFile ("B"), tgtest::drumPackB());
    ASSERT_TRUE (tgtest::loadPackAndWait (fresh, first));
    ASSERT_EQ (p.laneStatus (tg::clap).hasAudio, true); // the demo's; the fresh one has none yet
    ASSERT_FALSE (fresh.laneStatus (tg::clap).hasAudio);
    juce::File drag;
    const auto outcome = std::make_shared<tgtest::LoadOutcome>();
    fresh.loadPackAsync (second, true, [&, report = tgtest::reportTo (outcome)] (bool ok)
    {
        report (ok);
        if (ok)
            drag = fresh.writeLaneWavTemp (tg::clap);
    }, {}, true);
    ASSERT_TRUE (pumpUntil ([&] { return outcome->calls > 0 && fresh.idle(); }));
    EXPECT_TRUE (drag.existsAsFile());
    drag.deleteFile();
}

// A save right after a step holds the step whole: its loops with the levels Auto Mix gives
// them (on the message thread), and, on a host thread, a beat shift made while another step's
// work was still in flight.
TEST (GroovePipeline, ASaveRightAfterAStepDescribesIt)
{
    Loaded side (demo().folder);
    ASSERT_TRUE (side.ok);
    auto& p = side.p;

    ASSERT_TRUE (p.generateGroove());
    const auto right = save (p);
    ASSERT_TRUE (tgtest::settle (p));
    EXPECT_TRUE (right == save (p)) << "saved before Auto Mix landed";

    // On a host thread: GENERATE in flight, then a shift of KICK (the same work).
    tgtest::probe (p).holdLaneWork (true);
    ASSERT_TRUE (p.generateGroove());
    p.shiftLane (tg::kick, 1);
    juce::MemoryBlock onHost;
    std::atomic<bool> saved { false };
    std::thread host ([&] { p.getStateInformation (onHost); saved = true; });
    tgtest::probe (p).holdLaneWork (false);
    EXPECT_TRUE (pumpUntil ([&] { return saved.load(); }));
    host.join();
    ASSERT_TRUE (tgtest::settle (p));
    EXPECT_TRUE (onHost == save (p)) << "the host's save misses the shift or Auto Mix";
    EXPECT_EQ (p.laneStatus (tg::kick).beatShift, 1);
}

// A lane's Pitch automated faster than a job takes does not keep GENERATE from landing.
TEST (GroovePipeline, AutomationNeverStarvesAStep)
{
    Loaded side (demo().folder);
    ASSERT_TRUE (side.ok);
    auto& p = side.p;

    ASSERT_TRUE (p.generateGroove());
    float pitch = 1.0f;
    const bool landed = pumpUntil ([&]
    {
        setPitch (p, tg::hats, pitch = -pitch);
        p.handleUpdateNowIfNeeded();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
        return ! anyPending (p);
    });
    EXPECT_TRUE (landed) << "GENERATE never landed under automation";
    ASSERT_TRUE (tgtest::settle (p));
}

// Auto Mix sets a level only where nobody touched the volume since it was asked for: a reset
// to the very value the lane had counts as a touch.
TEST (GroovePipeline, AutoMixLeavesAVolumeTouchedMeanwhile)
{
    Loaded side (demo().folder);
    ASSERT_TRUE (side.ok);
    auto& p = side.p;

    tgtest::probe (p).holdLaneWork (true);
    ASSERT_TRUE (p.generateGroove());
    const float kickBefore = volume (p, tg::kick), hatsBefore = volume (p, tg::hats);
    tgtest::setParam (p, "vol_0", kickBefore); // the same value, set again
    tgtest::probe (p).holdLaneWork (false);
    ASSERT_TRUE (tgtest::settle (p));
    EXPECT_EQ (volume (p, tg::kick), kickBefore);
    EXPECT_NE (volume (p, tg::hats), hatsBefore) << "Auto Mix did not run at all";
}

// Twenty GENERATE clicks in a row: one job at a time, only the newest lands, and the levels it
// sets are the newest groove's. A restore while a step works gets none of that step's levels.
TEST (GroovePipeline, BurstsKeepOnlyTheNewestAndRestoresDropTheStepInFlight)
{
    Loaded side (demo().folder, 21);
    ASSERT_TRUE (side.ok);
    auto& p = side.p;
    const auto before = save (p);

    for (int click = 0; click < 20; ++click)
        ASSERT_TRUE (p.generateGroove());
    EXPECT_LE (tgtest::probe (p).pendingAutoMixAsks(), tg::numLanes) << "asks pile up";
    ASSERT_TRUE (tgtest::settle (p));
    const auto groove = save (p);

    // The same newest groove reached one click at a time (a second processor, same draws).
    Loaded stepwise (demo().folder, 21);
    ASSERT_TRUE (stepwise.ok);
    for (int click = 0; click < 20; ++click)
    {
        ASSERT_TRUE (stepwise.p.generateGroove());
        ASSERT_TRUE (tgtest::settle (stepwise.p));
    }
    for (int lane = 0; lane < tg::numLanes; ++lane)
    {
        EXPECT_EQ (p.laneStatus (lane).loopName, stepwise.p.laneStatus (lane).loopName) << lane;
        EXPECT_NEAR (juce::Decibels::gainToDecibels (volume (p, lane)),
                     juce::Decibels::gainToDecibels (volume (stepwise.p, lane)), 0.1) << lane;
    }

    // A restore while GENERATE works: the host hears only the restored levels.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        std::vector<float> values;
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
    } recorder;
    auto* kick = p.parameter ("vol_0");
    tgtest::probe (p).holdLaneWork (true);
    ASSERT_TRUE (p.generateGroove());
    kick->addListener (&recorder);
    p.setStateInformation (before.getData(), (int) before.getSize());
    tgtest::probe (p).holdLaneWork (false);
    ASSERT_TRUE (tgtest::settle (p));
    kick->removeListener (&recorder);
    for (const float v : recorder.values)
        EXPECT_EQ (kick->convertFrom0to1 (v), volume (p, tg::kick)) << "a level from the dropped step";
    EXPECT_NE (groove, save (p));
}

// The executor: a job that runs out of memory lands as failed instead of taking the host
// down; a cancelled job never lands; join waits for a cancelled job still running.
TEST (GroovePipeline, TheWorkerSurvivesAndOwnsItsJobs)
{
    for (const auto mode : { LaneWorker::Mode::thread, LaneWorker::Mode::inline_ })
    {
        LaneWorker worker (mode);
        std::optional<bool> completed;
        worker.post ([] (const std::function<bool()>&) { throw std::bad_alloc(); },
                     [&] (bool ok) { completed = ok; });
        ASSERT_TRUE (pumpUntil ([&] { return completed.has_value(); }));
        EXPECT_FALSE (*completed);
        EXPECT_FALSE (worker.busy());
    }

    LaneWorker worker;
    std::atomic<int> steps { 0 };
    bool landed = false;
    worker.hold (true);
    worker.post ([&] (const std::function<bool()>& stale) { while (! stale()) ++steps; },
                 [&] (bool) { landed = true; });
    pumpUntil ([&] { return false; }, 20);
    worker.cancel();
    worker.join();
    EXPECT_FALSE (worker.busy());
    pumpUntil ([&] { return false; }, 20);
    EXPECT_FALSE (landed);
}

// A new output rate reaches every lane's notches at once, also a lane whose new audio is
// still being built (it plays its old audio, with notches for the new rate).
TEST (GroovePipeline, NotchesFollowANewRateWhileAStepWorks)
{
    Loaded side (demo().folder);
    ASSERT_TRUE (side.ok);
    auto& p = side.p;
    int lane = -1;
    for (int i = 0; i < tg::numLanes && lane < 0; ++i)
        if (tgtest::probe (p).view (i).voice.notchCount > 0)
            lane = i;
    ASSERT_GE (lane, 0) << "no lane with notches in the demo groove";

    tgtest::probe (p).holdLaneWork (true);
    ASSERT_TRUE (p.generateGroove());
    const auto before = tgtest::probe (p).view (lane);
    p.prepareToPlay (96000.0, 512);
    const auto& after = tgtest::probe (p).view (lane);
    ASSERT_EQ (after.left, before.left) << "still the old audio";
    tgdsp::Biquad expected;
    const auto& notch = after.notchSpec[0];
    expected.setPeaking (juce::jlimit (10.0, 0.45 * 96000.0, notch.frequency), notch.q, notch.gainDb, 96000.0);
    EXPECT_EQ (after.voice.notchL[0].b0, expected.b0);
    EXPECT_NE (after.voice.notchL[0].b0, before.voice.notchL[0].b0);
    tgtest::probe (p).holdLaneWork (false);
    ASSERT_TRUE (tgtest::settle (p));
}
