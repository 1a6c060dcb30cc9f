// How long the message thread (the editor's thread) is held by the commands that change the
// groove and by the end of a pack load. A 1 ms timer on the message thread records the
// longest gap between its ticks while a command runs and its results settle: that gap is the
// freeze a producer sees in the window. Goal: 16 ms (one frame at 60 Hz) at most.
//   GenerateLatency/B     GENERATE, seven lanes of 4-bar loops, key lock on (root Bb minor)
//   CommandLatency/N      the other groove commands under the same settings: 0 Grubhole,
//                         1 undo, 2 redo, 3 re-roll, 4 root change
//   LoadCompletionStall/B a 110-loop pack of 4-bar loops loaded over a loaded 55-loop pack
// B is 1 for the lane work in the background (the plug-in's way), 0 for everything on the
// message thread (the lane work run inline, as the command-line tool runs it).
//   GenerateBurst         20 GENERATE clicks 30 ms apart (the message loop running between
//                         them): land_ms from the last click until everything has landed,
//                         one_ms the same for a single GENERATE, rss_mb the process's resident
//                         memory after the burst landed (rss_one_mb after a single GENERATE);
//                         the newest must land within about one job
//   IdleStall             the floor: the same measurement over 400 ms with nothing to do,
//                         while a thread of the same priority as the lane worker keeps one
//                         core busy (the machine's other load shows here too)
// stall_ms is the longest gap seen over all iterations, mean_stall_ms the mean of each
// iteration's longest gap, call_ms the mean time spent inside the command's own call, and
// task_ms the longest CPU time the message thread spent in one pass of its loop (one batch of
// messages: the command, a landing, a timer tick) from the command until everything landed.
// Gaps also count the moments the operating system gives the message thread's core to other
// threads and processes (IdleStall shows how long those are on the machine); task_ms is the
// message thread's own work alone.
#include "GroovePack.h"
#include "processor/TapegrubProcessor.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <thread>

namespace juce
{
// The message loop's own pass (juce_events, Linux and Windows): dispatches what is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// CPU time the calling thread has used, in ms.
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

// Longest gap between ticks of a 1 ms message-thread timer.
struct GapMeter : juce::Timer
{
    void begin()
    {
        worst = 0.0;
        last = nowMs();
        startTimer (1);
    }

    double end()
    {
        stopTimer();
        return juce::jmax (worst, nowMs() - last);
    }

    void timerCallback() override
    {
        const double t = nowMs();
        worst = juce::jmax (worst, t - last);
        last = t;
    }

    double last = 0.0, worst = 0.0;
};

// Whether everything a command started has landed (the lane worker's jobs, a load).
bool settled (TapegrubProcessor& p) { return p.idle(); }

// The longest CPU time of one pass of the message loop while `recording`.
bool recording = false;
double longestTaskMs = 0.0;

// Runs the message loop, one pass at a time, as MessageManager::runDispatchLoopUntil does.
template <typename Done>
void pumpUntil (Done&& done, double atLeastMs)
{
    const double start = nowMs();
    while (! done() || nowMs() - start < atLeastMs)
    {
        const double cpu0 = threadCpuMs();
        const bool dispatched = juce::dispatchNextMessageOnSystemQueue (true);
        if (recording)
            longestTaskMs = juce::jmax (longestTaskMs, threadCpuMs() - cpu0);
        if (! dispatched)
            juce::Thread::sleep (1);
    }
}

void setPlain (TapegrubProcessor& p, const juce::String& id, float value)
{
    if (auto* param = p.parameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

constexpr int kRootBb = 10;

// A prepared processor playing a pack of 4-bar loops with key lock on.
struct Session
{
    explicit Session (const juce::File& pack, bool background = true)
        : processor (background ? LaneWorker::Mode::thread : LaneWorker::Mode::inline_)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        processor.setRandomSeed (6);
        setPlain (processor, "keyon", 1.0f);
        setPlain (processor, "root", (float) kRootBb);
        setPlain (processor, "scale", 1.0f);
        load (pack);
    }

    bool load (const juce::File& pack)
    {
        bool done = false, ok = false;
        processor.loadPackAsync (pack, true, [&] (bool result) { done = true, ok = result; });
        pumpUntil ([&] { return done && settled (processor); }, 0.0);
        return ok;
    }

    TapegrubProcessor processor;
};

const tgbench::GroovePack& pack55()
{
    static const tgbench::GroovePack pack (55, 4);
    return pack;
}

// The longest message-loop pass of each iteration, summed, and the longest of all.
double sumTaskMs = 0.0, worstTaskMs = 0.0;

// Runs command on the message thread between pumps, waits for finished() and for the
// processor to settle, and returns the longest gap; adds the command's own duration to callMs.
template <typename Command, typename Finished>
double measure (TapegrubProcessor& p, GapMeter& meter, Command&& command, double& callMs, Finished&& finished)
{
    pumpUntil ([] { return true; }, 5.0);
    meter.begin();
    pumpUntil ([] { return true; }, 5.0);
    recording = true;
    longestTaskMs = 0.0;
    bool ran = false;
    juce::MessageManager::callAsync ([&]
    {
        const double t0 = nowMs();
        command();
        callMs += nowMs() - t0;
        ran = true;
    });
    pumpUntil ([&] { return ran && finished() && settled (p); }, 0.0);
    recording = false;
    sumTaskMs += longestTaskMs;
    worstTaskMs = juce::jmax (worstTaskMs, longestTaskMs);
    pumpUntil ([] { return true; }, 10.0);
    return meter.end();
}

template <typename Command>
double measure (TapegrubProcessor& p, GapMeter& meter, Command&& command, double& callMs)
{
    return measure (p, meter, std::forward<Command> (command), callMs, [] { return true; });
}

void report (benchmark::State& state, double worst, double sumWorst, double callMs)
{
    const auto n = juce::jmax<double> (1.0, (double) state.iterations());
    state.counters["stall_ms"] = worst;
    state.counters["mean_stall_ms"] = sumWorst / n;
    state.counters["call_ms"] = callMs / n;
    state.counters["mean_task_ms"] = sumTaskMs / n;
    state.counters["task_ms"] = worstTaskMs;
    sumTaskMs = worstTaskMs = 0.0;
}

void BM_GenerateLatency (benchmark::State& state)
{
    Session session (pack55().folder, state.range (0) == 1);
    auto& p = session.processor;
    GapMeter meter;
    double worst = 0.0, sumWorst = 0.0, callMs = 0.0;

    for (auto _ : state)
    {
        const double gap = measure (p, meter, [&] { p.generateGroove(); }, callMs);
        worst = juce::jmax (worst, gap);
        sumWorst += gap;
    }
    state.SetLabel (state.range (0) == 1 ? "background" : "plain");
    report (state, worst, sumWorst, callMs);
}
BENCHMARK (BM_GenerateLatency)->Arg (1)->Arg (0)->Iterations (20)->Unit (benchmark::kMillisecond);

void BM_CommandLatency (benchmark::State& state)
{
    Session session (pack55().folder);
    auto& p = session.processor;
    GapMeter meter;
    double worst = 0.0, sumWorst = 0.0, callMs = 0.0;
    const int which = (int) state.range (0);
    const char* labels[] { "grubhole", "undo", "redo", "re-roll", "root change" };
    int step = 0;

    auto untimed = [&] (auto&& command)
    {
        command();
        pumpUntil ([&] { return settled (p); }, 0.0);
    };

    for (auto _ : state)
    {
        state.PauseTiming();
        if (which <= 2)
            untimed ([&] { p.generateGroove(); });
        if (which == 2)
            untimed ([&] { p.undoStep(); });
        state.ResumeTiming();

        ++step;
        double gap = 0.0;
        switch (which)
        {
            case 0: gap = measure (p, meter, [&] { p.grubholeStep(); }, callMs); break;
            case 1: gap = measure (p, meter, [&] { p.undoStep(); }, callMs); break;
            case 2: gap = measure (p, meter, [&] { p.redoStep(); }, callMs); break;
            case 3: gap = measure (p, meter, [&] { p.rerollLane (step % 7); }, callMs); break;
            default:
                gap = measure (p, meter, [&] { setPlain (p, "root", (float) (step % 2 == 0 ? kRootBb : kRootBb - 2)); }, callMs);
                break;
        }
        worst = juce::jmax (worst, gap);
        sumWorst += gap;
    }
    state.SetLabel (labels[which]);
    report (state, worst, sumWorst, callMs);
}
BENCHMARK (BM_CommandLatency)->DenseRange (0, 4)->Iterations (12)->Unit (benchmark::kMillisecond);

void BM_LoadCompletionStall (benchmark::State& state)
{
    static const tgbench::GroovePack big (110, 4);
    Session session (pack55().folder, state.range (0) == 1);
    auto& p = session.processor;
    GapMeter meter;
    double worst = 0.0, sumWorst = 0.0, callMs = 0.0, loadMs = 0.0;

    for (auto _ : state)
    {
        const double t0 = nowMs();
        bool done = false;
        const double gap = measure (p, meter, [&]
        {
            p.loadPackAsync (big.folder, true, [&] (bool) { done = true; });
        }, callMs, [&] { return done; });
        loadMs += nowMs() - t0;
        worst = juce::jmax (worst, gap);
        sumWorst += gap;
    }
    state.SetLabel (state.range (0) == 1 ? "background" : "plain");
    report (state, worst, sumWorst, callMs);
    state.counters["load_ms"] = loadMs / juce::jmax<double> (1.0, (double) state.iterations());
}
BENCHMARK (BM_LoadCompletionStall)->Arg (1)->Arg (0)->Iterations (3)->Unit (benchmark::kMillisecond);

// Resident memory of this process, in MB (Linux).
double residentMb()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void BM_GenerateBurst (benchmark::State& state)
{
    Session session (pack55().folder);
    auto& p = session.processor;
    double landMs = 0.0, oneMs = 0.0, rss = 0.0, rssOne = 0.0;

    for (auto _ : state)
    {
        double start = nowMs();
        p.generateGroove();
        pumpUntil ([&] { return settled (p); }, 0.0);
        oneMs += nowMs() - start;
        rssOne = juce::jmax (rssOne, residentMb());

        for (int click = 0; click < 20; ++click)
        {
            p.generateGroove();
            start = nowMs();
            pumpUntil ([] { return true; }, 30.0);
        }
        start = nowMs() - 30.0; // the last click
        pumpUntil ([&] { return settled (p); }, 0.0);
        landMs += nowMs() - start;
        rss = juce::jmax (rss, residentMb());
    }
    const double n = (double) state.iterations();
    state.counters["land_ms"] = landMs / n;
    state.counters["one_ms"] = oneMs / n;
    state.counters["rss_mb"] = rss;
    state.counters["rss_one_mb"] = rssOne;
}
BENCHMARK (BM_GenerateBurst)->Iterations (5)->Unit (benchmark::kMillisecond);

void BM_IdleStall (benchmark::State& state)
{
    TapegrubProcessor p;
    GapMeter meter;
    double worst = 0.0, sumWorst = 0.0, callMs = 0.0;
    std::atomic<bool> stop { false };
    std::thread busy ([&stop]
    {
        volatile double x = 1.0;
        while (! stop.load())
            for (int i = 0; i < 100000; ++i)
                x = x * 1.0000001 + 1e-9;
    });

    for (auto _ : state)
    {
        const double gap = measure (p, meter, [] {}, callMs, [start = nowMs()] { return nowMs() - start > 400.0; });
        worst = juce::jmax (worst, gap);
        sumWorst += gap;
    }
    stop.store (true);
    busy.join();
    report (state, worst, sumWorst, callMs);
}
BENCHMARK (BM_IdleStall)->Iterations (10)->Unit (benchmark::kMillisecond);
} // namespace
