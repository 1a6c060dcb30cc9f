// Audio through the VST3 at every sample rate and block size a host may pick, a varying block
// schedule, blocks twice the prepared size and release/prepare cycles: silent without a pack,
// finite (no NaN, Inf or denormal, never past full scale) and sounding with the demo pack, and
// no heap traffic inside processBlock once a prepared size has played a few blocks.
#include "Torture.h"

namespace torture
{
namespace
{
constexpr double kRates[] { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr int kBlocks[] { 1, 17, 64, 256, 512, 1024, 4096 };
// A host that changes its block size from call to call, within what it prepared (4096).
const std::vector<int> kVaryingSchedule { 1, 4096, 17, 333, 64, 2048, 5, 512, 1024, 256, 3000, 100, 4095, 2 };
constexpr int kPlayIndex = 15; // "play", the internal play switch

struct Run
{
    OutputScan scan;
    AllocationCounts heap;
    juce::StringArray callers;
    int blocks = 0;
};

// Plays at least `seconds` of audio in blocks cycling through sizes, counting heap traffic in
// every processBlock after the first warmUp blocks.
Run play (juce::AudioPluginInstance& plugin, Transport& transport, double rate, const std::vector<int>& sizes,
          double seconds, int warmUp, int channels = 2)
{
    Run run;
    juce::AudioBuffer<float> buffer;
    buffer.setSize (channels, *std::max_element (sizes.begin(), sizes.end()));
    juce::MidiBuffer midi;
    const auto total = (juce::int64) (seconds * rate);
    juce::int64 done = 0;
    for (size_t i = 0; done < total || run.blocks < warmUp + 8; ++i)
    {
        const int n = sizes[i % sizes.size()];
        buffer.setSize (channels, n, false, false, true);
        poison (buffer);
        const bool counted = run.blocks >= warmUp;
        if (counted)
            startCounting();
        plugin.processBlock (buffer, midi);
        if (counted)
        {
            const auto seen = stopCounting();
            if (! seen.steady() && run.callers.isEmpty())
                run.callers = lastCallers();
            run.heap += seen;
        }
        transport.advance (n, rate);
        run.scan.add (buffer, n);
        done += n;
        ++run.blocks;
    }
    return run;
}

// One block of twice the prepared size: the wrapper renders it in slices.
OutputScan playTwicePrepared (juce::AudioPluginInstance& plugin, Transport& transport, double rate, int prepared, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, 2 * prepared);
    juce::MidiBuffer midi;
    poison (buffer);
    plugin.processBlock (buffer, midi);
    transport.advance (2 * prepared, rate);
    OutputScan scan;
    scan.add (buffer, buffer.getNumSamples());
    return scan;
}

juce::String where (double rate, int block)
{
    return juce::String ((int) rate) + " Hz x " + (block > 0 ? juce::String (block) : juce::String ("varying"));
}

juce::String heapNote (const Run& run)
{
    return run.heap.steady() ? juce::String() : "  " + run.heap.describe() + " from " + run.callers.joinIntoString (" | ");
}

// The interception must see allocations made inside the bundle, or every zero below proves
// nothing: the plug-in's save builds XML on the heap, and the wrapper's slicing of a block
// longer than prepared builds its slice tables on the heap, on the audio path itself.
void interceptionSeesTheBundle()
{
    auto plugin = loadPlugin (48000.0, 512);
    if (! check (plugin != nullptr, "bundle-loads"))
        return;
    prepare (*plugin, 48000.0, 512);

    startCounting();
    const auto state = hostStateOf (*plugin);
    const auto saving = stopCounting();
    check (saving.bundleAllocations > 0 && state.getSize() > 0, "interception-sees-the-bundle-saving", saving.describe());

    Transport transport;
    playTwicePrepared (*plugin, transport, 48000.0, 512); // the slice tables' first growth
    juce::AudioBuffer<float> twice (2, 1024);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 700);
    startCounting();
    plugin->processBlock (twice, midi);
    const auto slicing = stopCounting();
    check (slicing.bundleAllocations > 0, "interception-sees-the-bundle-on-the-audio-path",
           "a block of twice the prepared size: " + slicing.describe());

    const auto steady = play (*plugin, transport, 48000.0, { 512 }, 0.2, 4);
    check (steady.heap.steady(), "interception-control-prepared-size", steady.heap.describe() + heapNote (steady));
    plugin->releaseResources();
}

// Without a pack every block is silent whatever the host does, the play switch on.
void silenceWithoutAPack (int& combinations)
{
    auto plugin = loadPlugin (48000.0, 512);
    if (! check (plugin != nullptr, "bundle-loads"))
        return;
    Transport transport;
    plugin->setPlayHead (&transport);
    parameterById (*plugin, kPlayIndex)->setValue (1.0f);

    for (double rate : kRates)
    {
        for (int block : kBlocks)
        {
            prepare (*plugin, rate, block);
            const auto run = play (*plugin, transport, rate, { block }, 0.2, 4);
            const auto twice = playTwicePrepared (*plugin, transport, rate, block);
            plugin->releaseResources();
            ++combinations;
            check (run.scan.clean() && run.scan.peak == 0.0f && twice.clean() && twice.peak == 0.0f && run.heap.steady(),
                   "silent-without-a-pack " + where (rate, block),
                   run.scan.describe() + "; twice the block: " + twice.describe() + heapNote (run));
        }
        prepare (*plugin, rate, 4096);
        const auto run = play (*plugin, transport, rate, kVaryingSchedule, 0.2, kVaryingSchedule.size());
        plugin->releaseResources();
        ++combinations;
        check (run.scan.clean() && run.scan.peak == 0.0f && run.heap.steady(), "silent-without-a-pack " + where (rate, 0),
               run.scan.describe() + heapNote (run));
    }
    plugin->setPlayHead (nullptr);
}

// Restores the demo session and plays until it sounds, then a second more for the restore's
// last message-thread steps.
bool playUntilTheGrooveSounds (juce::AudioPluginInstance& plugin, Transport& transport, const juce::MemoryBlock& session)
{
    prepare (plugin, 48000.0, 512);
    plugin.setPlayHead (&transport);
    setHostState (plugin, hostStateFor (session));
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        if (play (plugin, transport, 48000.0, { 512 }, 0.0, 0).scan.peak > 1.0e-3f)
        {
            for (int i = 0; i < 20; ++i)
            {
                play (plugin, transport, 48000.0, { 512 }, 0.05, 0);
                pump (40);
            }
            return true;
        }
        pump (2);
    }
    return false;
}

// A host that rounds its musical position (1/1920 of a quarter note, its sample position
// exact) plays the demo pack as one that does not: one instance plays the same stretch twice,
// from a position that lies on no grid, once for each host, the transport stopped in between.
// The voices carry their history into the second pass (filter and envelope states); after the
// first second of each pass they have converged, and a rounding heard would show as
// differences of the hits' size (the hits moved by up to 6 samples, a different amount every
// block).
void roundingHostPlaysTheExactGroove()
{
    auto plugin = loadPlugin (48000.0, 1024);
    Transport transport;
    if (! check (plugin != nullptr && playUntilTheGrooveSounds (*plugin, transport, fixtures().demoSession),
                 "rounding-host-demo-sounds", "the restored demo session within 60 s"))
        return;
    pump (1500); // what the restore still lands (levels, polarity) lands before the comparison

    const std::vector<int> schedule { 512, 64, 1000, 1, 333, 1024, 17 };
    juce::AudioBuffer<float> outs[2];
    juce::AudioBuffer<float> buffer (2, 1024);
    juce::MidiBuffer midi;
    for (int pass = 0; pass < 2; ++pass)
    {
        transport.playing = false; // a stop between the passes: the next block starts over
        for (int k = 0; k < 8; ++k)
        {
            buffer.setSize (2, 512, false, false, true);
            plugin->processBlock (buffer, midi);
        }
        transport.grid = pass == 0 ? 0 : 1920;
        transport.seek (123457, 48000.0);
        transport.playing = true;

        const int total = 3 * 48000;
        outs[pass].setSize (2, total);
        for (int done = 0, k = 0; done < total; ++k)
        {
            const int n = std::min (schedule[(size_t) k % schedule.size()], total - done);
            buffer.setSize (2, n, false, false, true);
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                outs[pass].copyFrom (c, done, buffer, c, 0, n);
            transport.advance (n, 48000.0);
            done += n;
        }
    }
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);

    float difference = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 48000; i < outs[0].getNumSamples(); ++i)
            difference = std::max (difference, std::abs (outs[0].getSample (c, i) - outs[1].getSample (c, i)));
    check (outs[0].getMagnitude (0, outs[0].getNumSamples()) > 1.0e-3f && difference < 1.0e-4f,
           "rounding-host-plays-the-exact-groove",
           "largest difference from the exact host's pass after 1 s: " + juce::String (difference));
}

void playingWithTheDemoPack (int& combinations)
{
    auto plugin = loadPlugin (48000.0, 512);
    if (! check (plugin != nullptr, "bundle-loads"))
        return;
    Transport transport;
    if (! check (playUntilTheGrooveSounds (*plugin, transport, fixtures().demoSession), "demo-pack-sounds",
                 "the restored demo session within 60 s"))
        return;

    for (double rate : kRates)
    {
        for (int block : kBlocks)
        {
            plugin->releaseResources();
            prepare (*plugin, rate, block);
            // The first blocks after a prepare may meet lanes the message thread re-points for
            // the new rate; the counted ones come after.
            const auto run = play (*plugin, transport, rate, { block }, 1.0, std::max (4, (int) (0.02 * rate) / block));
            const auto twice = playTwicePrepared (*plugin, transport, rate, block);
            ++combinations;
            check (run.scan.clean() && run.scan.peak > 1.0e-3f && twice.clean() && run.heap.steady(),
                   "finite-and-sounding-with-the-demo-pack " + where (rate, block),
                   run.scan.describe() + "; twice the block: " + twice.describe() + heapNote (run));
        }
        plugin->releaseResources();
        prepare (*plugin, rate, 4096);
        const auto run = play (*plugin, transport, rate, kVaryingSchedule, 1.0, (int) kVaryingSchedule.size());
        ++combinations;
        check (run.scan.clean() && run.scan.peak > 1.0e-3f && run.heap.steady(),
               "finite-and-sounding-with-the-demo-pack " + where (rate, 0), run.scan.describe() + heapNote (run));
    }

    // A host that prepares again and again, with and without releasing first, at rates and
    // sizes it picks at random, playing a few blocks in between.
    juce::Random random (20240611);
    OutputScan cycles;
    for (int i = 0; i < 60; ++i)
    {
        if (random.nextBool())
            plugin->releaseResources();
        const double rate = kRates[random.nextInt (juce::numElementsInArray (kRates))];
        const int block = kBlocks[random.nextInt (juce::numElementsInArray (kBlocks))];
        prepare (*plugin, rate, block);
        const auto run = play (*plugin, transport, rate, { block, std::max (1, block / 3), 1 }, 0.0, 0);
        cycles.samples += run.scan.samples;
        cycles.nonFinite += run.scan.nonFinite;
        cycles.denormal += run.scan.denormal;
        cycles.overFullScale += run.scan.overFullScale;
        cycles.peak = std::max (cycles.peak, run.scan.peak);
        cycles.energy += run.scan.energy;
    }
    count ("release-prepare-cycles", 60);
    plugin->releaseResources();
    prepare (*plugin, 48000.0, 512);
    const auto after = play (*plugin, transport, 48000.0, { 512 }, 1.0, 16);
    check (cycles.clean() && after.scan.clean() && after.scan.peak > 1.0e-3f && after.heap.steady(),
           "release-prepare-cycles", "60 cycles: " + cycles.describe() + "; then steady: " + after.scan.describe() + heapNote (after));

    // A mono output: the host lays the bus out before it prepares.
    plugin->releaseResources();
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    const bool laidOut = plugin->setBusesLayout (mono);
    prepare (*plugin, 44100.0, 256);
    const auto monoRun = play (*plugin, transport, 44100.0, { 256 }, 0.5, 16, 1);
    const auto monoTwice = playTwicePrepared (*plugin, transport, 44100.0, 256, 1);
    check (laidOut && monoRun.scan.clean() && monoRun.scan.peak > 1.0e-3f && monoTwice.clean() && monoRun.heap.steady(),
           "mono-output-with-the-demo-pack", monoRun.scan.describe() + heapNote (monoRun));
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);
}
} // namespace

void runAudioGroup()
{
    interceptionSeesTheBundle();
    int silent = 0, playing = 0;
    silenceWithoutAPack (silent);
    playingWithTheDemoPack (playing);
    roundingHostPlaysTheExactGroove();
    count ("rate-block-combinations", silent + playing);
}
} // namespace torture
