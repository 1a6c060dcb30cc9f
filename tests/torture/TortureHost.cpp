// What every check group shares: the report, the fixtures, loading the bundle, host states, the
// transport, the output scan and the audio thread.
#include "Torture.h"

#include "engine/DemoPack.h"
#include "dsp/WavWriter.h"
#include "processor/SessionState.h"
#include "processor/TapegrubProcessor.h"
#include "support/PackFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace torture
{
// --- report -------------------------------------------------------------------------------------
namespace
{
// Read by check() to prefix every PASS and FAIL line; only the main thread sets it, through
// setGroup().
juce::String currentGroup; // main thread
// Atomic, so checks made off the main thread still add to the count that failures() returns and
// runChild turns into the exit code.
std::atomic<int> failedChecks { 0 };

void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    // The flush after each line lets the runner see a check's line at once, so a child that
    // crashes or hangs right after it is reported after that check.
    std::fflush (stdout);
}
} // namespace

void setGroup (const juce::String& group) { currentGroup = group; }

bool check (bool ok, const juce::String& name, const juce::String& detail)
{
    printLine ((ok ? "PASS " : "FAIL ") + currentGroup + "/" + name + (detail.isEmpty() ? "" : "  " + detail));
    if (! ok)
        ++failedChecks;
    return ok;
}

void note (const juce::String& text) { printLine ("     " + text); }

void count (const juce::String& name, juce::int64 value) { printLine ("COUNT " + name + " " + juce::String (value)); }

int failures() { return failedChecks.load(); }

// --- fixtures -------------------------------------------------------------------------------------
namespace
{
Fixtures loaded;

// Builds a session the way a user would: it loads the pack into an in-process processor and saves
// its state. An empty block means the load failed or gave no result within 60 s.
juce::MemoryBlock sessionWith (const juce::File& pack)
{
    TapegrubProcessor source;
    bool done = false, ok = false;
    source.loadPackAsync (pack, true, [&] (bool result) { done = true; ok = result; });
    // Waiting for idle() as well as the callback keeps work still running after the callback out
    // of the saved state.
    pumpUntil ([&] { return done && source.idle(); }, 60000);
    juce::MemoryBlock state;
    // On a failed or timed-out load the state stays empty, which writeFixtures treats as failure.
    if (ok)
        source.getStateInformation (state);
    return state;
}

bool writeSmallPack (const juce::File& folder)
{
    using tg::demo::Drum;
    // Each entry is a file name, a drum and a 16-step pattern in which X marks a hit, rendered at
    // 120 bpm and written as 16-bit WAV.
    const std::tuple<const char*, Drum, const char*> loops[] {
        { "Kick Loop Boom 120bpm", Drum::kick, "X...X...X...X..." },
        { "Clap Loop Crack 120bpm", Drum::clap, "....X.......X..." },
        { "Hats Loop Tick 120bpm", Drum::closedHat, "..X...X...X...X." },
        { "Rim Loop Knock 120bpm", Drum::rim, "..X..X...X..X..X" },
    };
    // Stops at the first file that fails to write, so a partial pack always returns false.
    for (const auto& [name, drum, steps] : loops)
        if (! tgdsp::writeWavFile (folder.getChildFile (juce::String (name) + ".wav"),
                                   tg::demo::drumPattern (drum, steps, 120.0, 2, 0.8f), tg::demo::kSampleRate, 16))
            return false;
    return true;
}
} // namespace

bool writeFixtures (const juce::File& work)
{
    const auto demo = work.getChildFile ("Demo Pack"), small = work.getChildFile ("Small Pack");
    // Short-circuits: if the demo pack fails, the small pack folder is never made.
    if (! tg::demo::writeDemoPack (demo) || ! small.createDirectory() || ! writeSmallPack (small))
        return false;
    // Both sessions are made before either is written, and neither file is written unless both are
    // non-empty.
    const auto demoSession = sessionWith (demo), smallSession = sessionWith (small);
    return demoSession.getSize() > 0 && smallSession.getSize() > 0
           && work.getChildFile ("demo-session.bin").replaceWithData (demoSession.getData(), demoSession.getSize())
           && work.getChildFile ("small-session.bin").replaceWithData (smallSession.getData(), smallSession.getSize());
}

bool readFixtures (const juce::File& work)
{
    loaded.work = work;
    loaded.demoPack = work.getChildFile ("Demo Pack");
    loaded.smallPack = work.getChildFile ("Small Pack");
    // True only when both session files load and both pack folders exist; the fields are set even
    // when it returns false.
    return work.getChildFile ("demo-session.bin").loadFileAsData (loaded.demoSession)
           && work.getChildFile ("small-session.bin").loadFileAsData (loaded.smallSession)
           && loaded.demoPack.isDirectory() && loaded.smallPack.isDirectory();
}

const Fixtures& fixtures() { return loaded; }

// --- the plug-in ------------------------------------------------------------------------------------
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = tghost::instanceOf (format, TG_VST3_BUNDLE, rate, block, error);
    static const bool located = instance != nullptr && locateBundle ("Tapegrub.so");
    if (instance != nullptr && ! located)
        check (false, "bundle-located", "the loaded bundle is not among the process's shared objects");
    return instance;
}

juce::AudioProcessorParameter* parameterById (juce::AudioPluginInstance& plugin, int index)
{
    const auto own = ownParameters (plugin);
    // Indexes the plug-in's own parameters, so the wrapper's bypass is never returned; an index of
    // -1 or of the count gives nullptr.
    return juce::isPositiveAndBelow (index, own.size()) ? own[index] : nullptr;
}

void prepare (juce::AudioPluginInstance& plugin, double rate, int block)
{
    // Sets the rate and block size details first, so the plug-in already reports them when
    // prepareToPlay runs.
    plugin.setRateAndBufferSizeDetails (rate, block);
    plugin.prepareToPlay (rate, block);
}

void pump (int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    // Dispatches in slices of up to 5 ms, so pump can run about 5 ms past the deadline.
    while (juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    return tgtest::pumpUntil (done, timeoutMs);
}

// --- host states ----------------------------------------------------------------------------------
juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

void setHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState)
{
    // The size is cast to int, as setStateInformation takes it.
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

juce::MemoryBlock pluginBytesWithin (const juce::MemoryBlock& componentBytes)
{
    // The patched wrapper's setStateInformation: a trailer is "JUCEPrivateData" at the very end,
    // after a little-endian 64-bit size of the private section and, before that, a zero word.
    static constexpr char identifier[] = "JUCEPrivateData";
    // The trailer is the identifier plus 16 bytes: the 8-byte size and the 8 bytes before it.
    constexpr juce::uint64 idSize = sizeof (identifier) - 1, trailerSize = idSize + 16;
    const auto* data = static_cast<const char*> (componentBytes.getData());
    juce::uint64 size = componentBytes.getSize();

    // Without the identifier at the very end, the bytes are returned whole.
    if (size >= idSize + 8 && std::memcmp (data + size - idSize, identifier, idSize) == 0)
    {
        juce::uint64 privateSize = 0;
        std::memcpy (&privateSize, data + size - idSize - 8, 8);
        privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);
        // A size that would run past the start of the data, or past int range, leaves the bytes
        // whole. For example, with 100 bytes and a private size of 20, 20 + 15 + 16 = 51 bytes
        // come off, leaving 49.
        if (size >= trailerSize && privateSize <= size - trailerSize && privateSize <= (juce::uint64) std::numeric_limits<int>::max())
            size -= privateSize + idSize + 16;
    }
    return { data, (size_t) size };
}

bool pluginReads (const juce::MemoryBlock& componentBytes)
{
    const auto bytes = pluginBytesWithin (componentBytes);
    // Empty plug-in bytes count as unread without being parsed.
    return bytes.getSize() > 0 && SessionState::parse (bytes.getData(), (int) bytes.getSize(), "PARAMS").has_value();
}

juce::String sessionXmlOf (const juce::MemoryBlock& componentBytes)
{
    const auto bytes = pluginBytesWithin (componentBytes);
    const auto* data = static_cast<const char*> (bytes.getData());
    // At least the 4-byte tag, a 4-byte length and one byte of text are needed; anything else
    // gives an empty string.
    if (bytes.getSize() < 9 || std::memcmp (data, "VC2!", 4) != 0)
        return {};
    // The stated length is capped at what follows the header. For example, 108 bytes stating 500
    // give 100 bytes of text.
    const auto length = std::min<size_t> (juce::ByteOrder::littleEndianInt (data + 4), bytes.getSize() - 8);
    return juce::String::fromUTF8 (data + 8, (int) length);
}

// --- transport and output -------------------------------------------------------------------------
juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm.load());
    // The time signature is always reported as 4/4, whatever the tempo.
    info.setTimeSignature (TimeSignature { 4, 4 });
    const int g = grid.load();
    // Example: with ppq 1.13 and grid 4, round(4.52) = 5, and 5 / 4 gives 1.25; with grid 0 the
    // exact position passes through.
    info.setPpqPosition (g > 0 ? std::round (ppq.load() * g) / g : ppq.load());
    info.setTimeInSamples (samples.load());
    info.setIsPlaying (playing.load());
    return info;
}

// The counters accumulate across calls, and samples grows by n for every channel, so it counts
// channel samples, not frames.
bool OutputScan::add (const juce::AudioBuffer<float>& buffer, int n)
{
    float blockPeak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            // NaN or Inf, including poison() left unrendered, is counted and then kept out of the
            // peak, the energy and the other counts.
            if (! std::isfinite (v))
            {
                ++nonFinite;
                continue;
            }
            if (std::fpclassify (v) == FP_SUBNORMAL)
                ++denormal;
            const float a = std::abs (v);
            if (a > 1.0f)
                ++overFullScale;
            blockPeak = std::max (blockPeak, a);
            energy += (double) v * v;
        }
        samples += n;
    }
    peak = std::max (peak, blockPeak);
    // Audible means a block peak above 0.001 (about -60 dBFS); only finite samples take part.
    return blockPeak > 1.0e-3f;
}

juce::String OutputScan::describe() const
{
    return juce::String (samples) + " samples, peak " + juce::String (peak, 4) + ", rms " + juce::String (rms(), 5)
           + (nonFinite > 0 ? ", " + juce::String (nonFinite) + " NaN/Inf or unrendered" : juce::String())
           + (denormal > 0 ? ", " + juce::String (denormal) + " denormal" : juce::String())
           + (overFullScale > 0 ? ", " + juce::String (overFullScale) + " over full scale" : juce::String());
}

void poison (juce::AudioBuffer<float>& buffer)
{
    // Every sample is set to quiet NaN, which the scan counts as non-finite wherever the plug-in
    // did not write.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), std::numeric_limits<float>::quiet_NaN(), buffer.getNumSamples());
}

// --- the audio thread -----------------------------------------------------------------------------
AudioThread::AudioThread (juce::AudioPluginInstance& p, double r, int b, Transport* t, int w)
    : plugin (p), rate (r), blockSize (b), transport (t), warmUp (w)
{
}

// Stopping in the destructor joins the thread before the members it uses are destroyed.
AudioThread::~AudioThread() { stop(); }

void AudioThread::start()
{
    // Cleared here so that a thread that was stopped can be started again.
    stopping = false;
    thread = std::thread ([this] { run(); });
}

void AudioThread::stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
}

bool AudioThread::waitForSound (juce::int64 n, int timeoutMs)
{
    // The target is relative to the count when the call is made, so sounds from earlier blocks do
    // not count.
    const auto target = soundCount.load() + n;
    return pumpUntil ([&] { return soundCount.load() >= target; }, timeoutMs);
}

void AudioThread::run()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // One block's length divided by four: 512 samples at 48 kHz gives about 2.67 ms per block.
    const auto period = std::chrono::duration<double> (blockSize / rate / 4.0);
    auto next = std::chrono::steady_clock::now();
    while (! stopping.load())
    {
        poison (buffer);
        // Decided before processBlock, so the first warmUp blocks (16 by default) add nothing to
        // the heap counts.
        const bool counted = blockCount.load() >= warmUp;
        if (counted)
            startCounting();
        plugin.processBlock (buffer, midi);
        if (counted)
        {
            const auto seen = stopCounting();
            // Only the first block whose counts are not steady records its callers; later ones
            // leave them as they are.
            if (! seen.steady() && callers.isEmpty())
                callers = lastCallers();
            heap += seen;
        }
        if (transport != nullptr)
            transport->advance (blockSize, rate);
        // The scan covers the whole block, so NaN left by poison() in unrendered samples shows up
        // here.
        if (outputScan.add (buffer, blockSize))
            ++soundCount;
        ++blockCount;

        // Deadlines build on the previous one, not on now, so a late block is followed by shorter
        // or no sleeps until the pace is caught up.
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
        std::this_thread::sleep_until (next);
    }
}
} // namespace torture
