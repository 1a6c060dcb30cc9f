#pragma once
// The host torture suite: the built Tapegrub.vst3 loaded through JUCE's VST3 hosting and driven
// harder than a DAW would, one check group per child process (TortureMain.cpp runs them). This
// header holds what every group shares: the report lines, the fixtures the runner prepared, the
// plug-in instance, host states, an audio thread and the scan of what comes out of it.
#include "AllocationHooks.h"
#include "host/PluginHosting.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <thread>

namespace torture
{
// --- report -------------------------------------------------------------------------------------
// One line per check, "PASS group/check  detail" or "FAIL group/check  detail", and "COUNT name
// value" for the figures the runner sums up. Every line is flushed at once, so the runner knows
// the last check a crashed or hung child reached.
void setGroup (const juce::String& group);
bool check (bool ok, const juce::String& name, const juce::String& detail = {});
void note (const juce::String& text); // a line of context, neither pass nor fail
void count (const juce::String& name, juce::int64 value);
int failures();

// --- fixtures (written by the runner into its work folder, read by every group) -------------------
struct Fixtures
{
    juce::File work;
    juce::File demoPack;            // tapegrub make-demo-pack's pack
    juce::File smallPack;           // four one-drum loops: a quick load
    juce::MemoryBlock demoSession;  // the plug-in's own state with the demo pack loaded
    juce::MemoryBlock smallSession; // the same with the small pack
};
// Writes the fixtures into work (runner); false when a pack does not load.
bool writeFixtures (const juce::File& work);
// Reads them back (child).
const Fixtures& fixtures();
bool readFixtures (const juce::File& work);

// --- the plug-in ------------------------------------------------------------------------------------
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512);
// Ours, without the bypass switch the VST3 wrapper adds.
using tghost::ownParameters;
juce::AudioProcessorParameter* parameterById (juce::AudioPluginInstance& plugin, int index);
void prepare (juce::AudioPluginInstance& plugin, double rate, int block);
void pump (int ms);
bool pumpUntil (const std::function<bool()>& done, int timeoutMs);

// --- host states ----------------------------------------------------------------------------------
// The host's state of a VST3 instance wraps the component's bytes (IComponent, base64).
using tghost::hostStateFor;
using tghost::componentBytesOf;
juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin);
void setHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostState);
// The bytes the VST3 wrapper hands the plug-in for these component bytes: its own
// "JUCEPrivateData" trailer taken off when the trailer is whole (empty: it calls nothing).
juce::MemoryBlock pluginBytesWithin (const juce::MemoryBlock& componentBytes);
// Whether the plug-in reads a state at all (its own parser, the one the bundle runs).
bool pluginReads (const juce::MemoryBlock& componentBytes);
// The XML text of the plug-in's bytes in a component state; empty when there is none.
juce::String sessionXmlOf (const juce::MemoryBlock& componentBytes);

// --- the host's transport ---------------------------------------------------------------------
// An exact sample position, and the musical position computed from it; grid > 0 rounds the
// musical position to 1/grid of a quarter note, as several VST3 hosts do.
struct Transport : juce::AudioPlayHead
{
    std::atomic<double> bpm { 120.0 };
    std::atomic<bool> playing { true };
    std::atomic<double> ppq { 0.0 };
    std::atomic<juce::int64> samples { 0 };
    std::atomic<int> grid { 0 };

    juce::Optional<PositionInfo> getPosition() const override;
    void advance (int n, double rate)
    {
        ppq.store (ppq.load() + n / rate * bpm.load() / 60.0);
        samples.store (samples.load() + n);
    }
    void seek (juce::int64 to, double rate)
    {
        samples.store (to);
        ppq.store ((double) to / rate * bpm.load() / 60.0);
    }
};

// --- what comes out -------------------------------------------------------------------------------
struct OutputScan
{
    juce::int64 samples = 0, nonFinite = 0, denormal = 0, overFullScale = 0;
    float peak = 0.0f;
    double energy = 0.0;

    // Scans the first n samples of every channel; true when this block held anything audible.
    bool add (const juce::AudioBuffer<float>& buffer, int n);
    bool clean() const { return nonFinite == 0 && denormal == 0 && overFullScale == 0; }
    double rms() const { return samples > 0 ? std::sqrt (energy / (double) samples) : 0.0; }
    juce::String describe() const;
};

// Fills a buffer with a value the plug-in must overwrite: a block that comes back holding it
// was not rendered.
void poison (juce::AudioBuffer<float>& buffer);

// --- an audio thread ------------------------------------------------------------------------------
// Plays the instance on a thread of its own, block after block (paced at about four times real
// time), scanning every block and counting heap traffic inside every processBlock once warm-up
// blocks have passed. The message thread stays free for the host's and the plug-in's work.
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& plugin, double rate, int block, Transport* transport, int warmUpBlocks = 16);
    ~AudioThread();

    void start();
    void stop();

    juce::int64 blocks() const { return blockCount.load(); }
    juce::int64 soundingBlocks() const { return soundCount.load(); }
    // Waits (pumping the message loop) until n more blocks have sounded; false on timeout.
    bool waitForSound (juce::int64 n, int timeoutMs);

    // After stop().
    const OutputScan& scan() const { return outputScan; }
    const AllocationCounts& allocations() const { return heap; }
    const juce::StringArray& firstAllocationCallers() const { return callers; }

private:
    void run();

    juce::AudioPluginInstance& plugin;
    const double rate;
    const int blockSize;
    Transport* const transport;
    const int warmUp;
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<juce::int64> blockCount { 0 }, soundCount { 0 };
    // Audio thread while it runs; read after stop() joined it.
    OutputScan outputScan;
    AllocationCounts heap;
    juce::StringArray callers;
};

// --- the groups -----------------------------------------------------------------------------------
void runAudioGroup();
void runParameterGroup();
void runStateGroup();
void runEditorGroup();
} // namespace torture
