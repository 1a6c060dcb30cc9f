// Parameter fuzz: a second thread sets random normalised values on the plug-in's parameters
// through the host's parameter objects (as host automation does) while an audio thread plays:
// without a pack (silence), with the demo pack under the play switch and key lock held on, and
// with all 93 parameters moving under a running host transport. The output stays finite, and
// processBlock never touches the heap.
#include "Torture.h"

namespace torture
{
namespace
{
constexpr int kKeyLockIndex = 3, kPlayIndex = 15;

struct Fuzzer
{
    Fuzzer (juce::Array<juce::AudioProcessorParameter*> p, std::vector<int> i, juce::int64 seed)
        : params (std::move (p)), indices (std::move (i)), random (seed)
    {
        thread = std::thread ([this] {
            while (! stopping.load())
            {
                for (int k = 0; k < 8; ++k)
                    params[indices[(size_t) random.nextInt ((int) indices.size())]]->setValue (random.nextFloat());
                changes += 8;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }

    ~Fuzzer() { stop(); }

    juce::int64 stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
        return changes.load();
    }

    juce::Array<juce::AudioProcessorParameter*> params;
    std::vector<int> indices;
    juce::Random random;          // fuzzer thread
    std::atomic<bool> stopping { false };
    std::atomic<juce::int64> changes { 0 };
    std::thread thread;
};

std::vector<int> allBut (std::initializer_list<int> held)
{
    std::vector<int> out;
    for (int i = 0; i < 93; ++i)
        if (std::find (held.begin(), held.end(), i) == held.end())
            out.push_back (i);
    return out;
}

struct Phase
{
    const char* name;
    std::vector<int> fuzzed;
    bool expectSound;
};

// Runs the fuzzer for `seconds` beside an audio thread and reports what came out.
juce::int64 fuzzWhilePlaying (juce::AudioPluginInstance& plugin, Transport* transport, const Phase& phase, double seconds, juce::int64 seed)
{
    AudioThread audio (plugin, 48000.0, 512, transport);
    audio.start();
    Fuzzer fuzzer (ownParameters (plugin), phase.fuzzed, seed);
    pump ((int) (seconds * 1000.0));
    const auto changes = fuzzer.stop();
    pump (100);
    audio.stop();

    const auto& scan = audio.scan();
    const bool soundOk = phase.expectSound ? audio.soundingBlocks() > 0 : scan.peak == 0.0f;
    check (scan.clean() && soundOk, juce::String ("output-under-fuzz ") + phase.name,
           juce::String (changes) + " changes over " + juce::String ((int) phase.fuzzed.size()) + " parameters; " + scan.describe()
               + ", " + juce::String (audio.soundingBlocks()) + " of " + juce::String (audio.blocks()) + " blocks sounding");
    check (audio.allocations().steady(), juce::String ("no-heap-in-processBlock-under-fuzz ") + phase.name,
           audio.allocations().describe()
               + (audio.allocations().steady() ? juce::String() : " from " + audio.firstAllocationCallers().joinIntoString (" | ")));
    return changes;
}

void setAllToDefaults (juce::AudioPluginInstance& plugin)
{
    for (auto* p : ownParameters (plugin))
        p->setValue (p->getDefaultValue());
}
} // namespace

void runParameterGroup()
{
    auto plugin = loadPlugin (48000.0, 512);
    if (! check (plugin != nullptr, "bundle-loads"))
        return;
    if (! check (ownParameters (*plugin).size() == 93, "ninety-three-parameters", juce::String (ownParameters (*plugin).size())))
        return;
    prepare (*plugin, 48000.0, 512);
    Transport transport;
    plugin->setPlayHead (&transport);
    juce::int64 changes = 0;

    changes += fuzzWhilePlaying (*plugin, &transport, { "without-a-pack", allBut ({}), false }, 4.0, 1);

    // The demo session, played by the host until it sounds.
    setAllToDefaults (*plugin);
    setHostState (*plugin, hostStateFor (fixtures().demoSession));
    {
        AudioThread audio (*plugin, 48000.0, 512, &transport);
        audio.start();
        const bool sounded = audio.waitForSound (4, 60000);
        pump (1000);
        audio.stop();
        if (! check (sounded, "demo-pack-sounds", "the restored demo session within 60 s"))
            return;
    }

    // The host stops its transport (the plug-in turns its play switch off for that, on its
    // message thread); then the play switch and key lock go on and stay on.
    transport.playing = false;
    {
        AudioThread audio (*plugin, 48000.0, 512, &transport);
        audio.start();
        pump (300);
        audio.stop();
    }
    parameterById (*plugin, kPlayIndex)->setValue (1.0f);
    parameterById (*plugin, kKeyLockIndex)->setValue (1.0f);
    changes += fuzzWhilePlaying (*plugin, &transport, { "play-switch-and-key-lock-on", allBut ({ kPlayIndex, kKeyLockIndex }), true }, 6.0, 2);

    transport.playing = true;
    changes += fuzzWhilePlaying (*plugin, &transport, { "all-93-host-playing", allBut ({}), true }, 6.0, 3);

    // Back to the defaults: the groove plays on and the state still reads.
    setAllToDefaults (*plugin);
    {
        AudioThread audio (*plugin, 48000.0, 512, &transport);
        audio.start();
        const bool sounded = audio.waitForSound (8, 20000);
        audio.stop();
        check (sounded && audio.scan().clean(), "groove-plays-after-the-fuzz", audio.scan().describe());
    }
    check (pluginReads (componentBytesOf (hostStateOf (*plugin))), "state-reads-after-the-fuzz");
    count ("parameter-changes", changes);
    plugin->setPlayHead (nullptr);
    plugin->releaseResources();
}
} // namespace torture
