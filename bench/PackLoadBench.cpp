// Loading a 200-loop pack (the demo pack's loops under 200 names, 16-bit WAV, 4 bars each)
// as the loader does: the peak memory of the load against the decoded audio it keeps
// (goal: peak <= 1.5 x kept), for the pipeline (loadPack) and for reading everything first
// (readPack then ingest). Each load runs in a fresh child process so that its peak is its
// own. Also how long a cancelled load takes to return (goal: about 100 ms at most).
#include "engine/DemoPack.h"
#include "dsp/WavWriter.h"
#include "engine/PackLoad.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kPackLoops = 200;

// The pack on disk for the whole run, removed at exit.
struct BenchPack
{
    BenchPack()
    {
        const auto files = tg::demo::demoPackFiles();
        int written = 0;

        for (int copy = 0; written < kPackLoops; ++copy)
        {
            for (const auto& file : files)
            {
                if (written == kPackLoops)
                    break;

                // "Drums/Kick Loop 120bpm.wav" -> "Drums/Kick Loop 120bpm v03.wav"
                const auto path = file.path.upToLastOccurrenceOf (".", false, false) + " v" + juce::String (copy).paddedLeft ('0', 2) + ".wav";
                tgdsp::writeWavFile (folder.getChildFile (path), file.audio, tg::demo::kSampleRate, 16);
                ++written;
            }
        }
    }

    ~BenchPack() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tapegrub-bench-pack", "", false);
};

const BenchPack& benchPack()
{
    static const BenchPack pack;
    return pack;
}

juce::int64 statusKb (const char* field)
{
    std::string text;
    char buffer[4096];
    const int fd = ::open ("/proc/self/status", O_RDONLY);

    for (ssize_t n; fd >= 0 && (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);

    if (fd >= 0)
        ::close (fd);

    const auto at = text.find (field);
    return at == std::string::npos ? 0 : std::atoll (text.c_str() + at + std::strlen (field));
}

size_t keptAudioBytes (const tg::LoopEngine& engine)
{
    size_t bytes = 0;

    for (const auto& lane : engine.lanes)
        for (const auto& loop : lane.loops)
            bytes += tg::audioBytes (loop.audio.getNumChannels(), loop.audio.getNumSamples());

    return bytes;
}

// Loads the pack in a child; peak resident growth and kept audio in bytes.
std::pair<double, double> peakAndKept (bool pipeline)
{
    int fds[2];

    if (::pipe (fds) != 0)
        return {};

    const auto pid = ::fork();

    if (pid == 0)
    {
        ::close (fds[0]);

        if (const int fd = ::open ("/proc/self/clear_refs", O_WRONLY); fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, "5", 1);
            ::close (fd);
        }

        const auto startKb = statusKb ("VmRSS:");
        tg::LoopEngine engine;

        if (pipeline)
        {
            tg::loadPack (engine, benchPack().folder, true);
        }
        else
        {
            tg::PackContents contents;
            tg::readPack (benchPack().folder, true, nullptr, nullptr, contents);
            engine.ingest (contents.files, contents.rates, contents.packName);
        }

        const double figures[2] { (double) (statusKb ("VmHWM:") - startKb) * 1024.0, (double) keptAudioBytes (engine) };
        [[maybe_unused]] const auto written = ::write (fds[1], figures, sizeof (figures));
        ::_exit (0);
    }

    ::close (fds[1]);
    double figures[2] {};
    [[maybe_unused]] const auto got = ::read (fds[0], figures, sizeof (figures));
    ::close (fds[0]);
    ::waitpid (pid, nullptr, 0);
    return { figures[0], figures[1] };
}

void BM_PackLoadPeakMemory (benchmark::State& state)
{
    benchPack();
    const bool pipeline = state.range (0) == 1;
    double peak = 0.0, kept = 0.0;

    for (auto _ : state)
        std::tie (peak, kept) = peakAndKept (pipeline);

    state.SetLabel (pipeline ? "loadPack" : "readPack + ingest");
    state.counters["peak_MiB"] = peak / 1048576.0;
    state.counters["kept_MiB"] = kept / 1048576.0;
    state.counters["peak_over_kept"] = kept > 0.0 ? peak / kept : 0.0;
}
BENCHMARK (BM_PackLoadPeakMemory)->Arg (1)->Arg (0)->Iterations (1)->Unit (benchmark::kMillisecond);

// From the cancel flag going up, 150 ms into a load, to the worker returning.
void BM_CancelledLoadReturns (benchmark::State& state)
{
    benchPack();
    double worstMs = 0.0;

    for (auto _ : state)
    {
        tg::LoopEngine engine;
        engine.cancel = std::make_shared<std::atomic<bool>> (false);
        std::atomic<double> returnedAt { 0.0 };
        std::thread worker ([&]
        {
            tg::loadPack (engine, benchPack().folder, true);
            returnedAt = juce::Time::getMillisecondCounterHiRes();
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
        engine.cancel->store (true);
        worker.join();
        worstMs = std::max (worstMs, returnedAt.load() - cancelledAt);
    }

    state.counters["worst_return_ms"] = worstMs;
}
BENCHMARK (BM_CancelledLoadReturns)->Iterations (10)->Unit (benchmark::kMillisecond);
} // namespace
