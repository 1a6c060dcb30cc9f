// Loads the built Tapegrub.vst3 through JUCE's own VST3 hosting, as a DAW would.
#include "engine/DemoPack.h"
#include "support/ProcessorProbe.h"
#include "dsp/WavWriter.h"
#include "engine/PackReader.h"
#include "processor/TapegrubProcessor.h"
#include "HostPlayback.h"
#include "PluginHosting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using tghost::ownParameters;

// Loads the one plug-in found in the built VST3 bundle at the given rate and block size. A load
// error is recorded as a test failure, but the instance, possibly null, is still returned, so each
// caller asserts non-null itself.
std::unique_ptr<juce::AudioPluginInstance> loadTapegrub (double sampleRate = 44100.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = tghost::instanceOf (format, TG_VST3_BUNDLE, sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// A layout with a single output bus of the given channel set and no input bus.
juce::AudioProcessor::BusesLayout outputOnly (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout l;
    l.outputBuses.add (set);
    return l;
}
} // namespace

TEST (Vst3Host, IdentityBusesAndParameters)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TG_VST3_BUNDLE);
    // The bundle must describe exactly one plug-in. Its description is read without making an
    // instance and is then checked against a live instance below.
    ASSERT_EQ (types.size(), 1) << TG_VST3_BUNDLE;
    EXPECT_EQ (types[0]->name, "Tapegrub");
    EXPECT_EQ (types[0]->manufacturerName, "GRUBWORKS");
    EXPECT_TRUE (types[0]->isInstrument);
    EXPECT_EQ (types[0]->numInputChannels, 0);
    EXPECT_EQ (types[0]->numOutputChannels, 2);

    auto plugin = loadTapegrub();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tapegrub");
    const auto own = ownParameters (*plugin);
    // The 93 own parameters plus the wrapper's bypass make 94. The tests below pick parameters 15,
    // 16 and 92 by position, so these names also guard that order.
    ASSERT_EQ (own.size(), 93);
    EXPECT_EQ (plugin->getParameters().size(), 94);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (own[0]->getName (64), "Transients");
    EXPECT_EQ (own[16]->getName (64), "Kick Vol");
    EXPECT_EQ (own[92]->getName (64), "Lead Punch");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // Stereo and mono outputs are both accepted, while any layout that adds an input bus is
    // refused.
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (outputOnly (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (outputOnly (juce::AudioChannelSet::mono())));

    auto withInput = outputOnly (juce::AudioChannelSet::stereo());
    withInput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (withInput));
}

// Silence without a pack at every rate and block size, and the allocation-free steady state,
// are the host torture suite's (tests/torture/AudioChecks.cpp), beside the same sizes with a
// pack playing.

TEST (Vst3Host, ParameterStateRoundTrip)
{
    auto first = loadTapegrub();
    ASSERT_NE (first, nullptr);
    const auto params = ownParameters (*first);
    ASSERT_EQ (params.size(), 93);

    // Normalised values, including both ends 0 and 1, are set on the first instance. Parameter 0
    // is left alone and is later checked to still read 0 on the second instance.
    const std::pair<int, float> changes[] { { 1, 0.8f }, { 2, 1.0f }, { 3, 0.0f }, { 16, 0.3f }, { 92, 0.95f } };
    for (auto [index, value] : changes)
        params[index]->setValueNotifyingHost (value);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadTapegrub();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());

    // The plug-in applies a restore on its own message thread; give it a moment.
    const auto until = juce::Time::getMillisecondCounter() + 5000;
    // Waits on parameter 92 alone, for up to five seconds. The loop below then checks every
    // changed value and reports each index that did not arrive.
    while (std::abs (ownParameters (*second)[92]->getValue() - 0.95f) > 1e-4f && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    for (auto [index, value] : changes)
        EXPECT_NEAR (ownParameters (*second)[index]->getValue(), value, 1e-4f) << index;
    EXPECT_NEAR (ownParameters (*second)[0]->getValue(), 0.0f, 1e-6f);
}

namespace
{
using namespace tghost;

// The plug-in's session element inside a host state.
juce::ValueTree sessionOf (const juce::MemoryBlock& hostState)
{
    // Unwraps the host's XML to the component bytes, then finds the "VC2!" block in them and
    // returns its TG child. The tree is empty when any step finds nothing.
    return sessionInBytes (componentBytesOf (hostState));
}

} // namespace

TEST (Vst3Host, PackSessionRestoresTheSameGrooveInAnotherInstance)
{
    using tg::demo::Drum;
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tapegrub-host", "", false);
    const auto pack = temp.getChildFile ("Host Pack");
    // Four 120 BPM loops, two of them kicks, so the session can pick the kick a plain load does
    // not.
    const std::tuple<const char*, Drum, const char*> loops[] {
        { "Kick Loop Boom 120bpm", Drum::kick, "X...X...X...X..." },
        { "Kick Loop Knock 120bpm", Drum::kick, "X..xX...X..xX.x." },
        { "Clap Loop Crack 120bpm", Drum::clap, "....X.......X..." },
        { "Hats Loop Tick 120bpm", Drum::closedHat, "..X...X...X...X." },
    };
    for (const auto& [name, drum, steps] : loops)
        ASSERT_TRUE (tgdsp::writeWavFile (pack.getChildFile (juce::String (name) + ".wav"),
                                          tg::demo::drumPattern (drum, steps, 120.0, 2, 0.8f), tg::demo::kSampleRate, 16));

    // What a plain load of the pack puts on the kick lane, before any session.
    juce::String defaultKick;
    {
        // Reads and ingests the pack directly to learn which kick the engine picks by default. The
        // session then takes the other one, so a restore that falls back to the default fails the
        // lane checks.
        tg::PackContents contents;
        ASSERT_TRUE (tg::readPack (pack, true, nullptr, nullptr, contents));
        tg::LoopEngine engine;
        ASSERT_TRUE (engine.ingest (contents.files, contents.rates, contents.packName));
        defaultKick = engine.lanes[tg::kick].loopName;
    }
    const juce::String sessionKick = defaultKick == "Kick Loop Boom 120bpm" ? "Kick Loop Knock 120bpm" : "Kick Loop Boom 120bpm";

    // The session, written by an in-process processor: the other kick, cropped and shifted.
    juce::MemoryBlock session;
    {
        TapegrubProcessor source;
        // Held by the callback: a load that outlives this wait still answers, later.
        const auto outcome = std::make_shared<std::pair<int, bool>>();
        source.loadPackAsync (pack, true, [outcome] (bool result) { ++outcome->first; outcome->second = result; });
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (outcome->first == 0 && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_TRUE (outcome->second);

        // The lane set is captured, its kick loop is swapped, lanes are taken offline, and the set
        // is applied. Only after that are the kick's crop and shift set and the state saved.
        auto set = tgtest::probe (source).engine().captureSet();
        set.loop[tg::kick] = sessionKick;
        tgtest::probe (source).takeLanesOffline (-1);
        tgtest::probe (source).engine().applySet (set);
        source.setCrop (tg::kick, 1, 1, false);
        source.shiftLane (tg::kick, 3);
        source.getStateInformation (session);
    }
    // Wrapped as a VST3 host keeps it, so the same sessionOf path reads it. Lane 0 is the kick, so
    // its text must carry the other loop, crop 1 from 1 and shift 3.
    const auto savedLanes = lanesOf (sessionOf (hostStateFor (session)));
    ASSERT_EQ (savedLanes.size(), 7);
    ASSERT_EQ (savedLanes[0], sessionKick + ", crop 1 from 1, shift 3");

    // The reference: the same session restored by the processor in this process.
    juce::AudioBuffer<float> reference;
    {
        // Rate and block are set before prepareToPlay and the restore, in the same order as for
        // the VST3 instances below, so all takes render under the same settings.
        TapegrubProcessor local;
        local.setRateAndBufferSizeDetails (kHostRate, kHostBlock);
        local.prepareToPlay (kHostRate, kHostBlock);
        local.setStateInformation (session.getData(), (int) session.getSize());
        reference = takeOnceItSounds (local);
        // The restore has finished by the time the take is done, and the kick holds the session's
        // loop and shift.
        EXPECT_FALSE (local.isRestoring());
        EXPECT_EQ (tgtest::probe (local).engine().lanes[tg::kick].loopName, sessionKick);
        EXPECT_EQ (tgtest::probe (local).engine().lanes[tg::kick].beatShift, 3);
    }
    ASSERT_EQ (reference.getNumSamples(), 8 * kSamplesPerBar);
    // An RMS above 0.01 makes sure the comparisons below are made against an audible groove.
    EXPECT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 0.01f) << "the groove plays";

    // Through the VST3: restore, play, save; then restore that save into a second instance.
    const auto restoreAndPlay = [] (const juce::MemoryBlock& hostState, juce::MemoryBlock& saved)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto plugin = tghost::instanceOf (format, TG_VST3_BUNDLE, kHostRate, kHostBlock, error);
        if (plugin == nullptr)
        {
            ADD_FAILURE() << "no plug-in: " << error;
            return juce::AudioBuffer<float>();
        }
        plugin->setRateAndBufferSizeDetails (kHostRate, kHostBlock);
        plugin->prepareToPlay (kHostRate, kHostBlock);
        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
        auto take = takeOnceItSounds (*plugin);
        plugin->getStateInformation (saved);
        plugin->releaseResources();
        return take;
    };

    juce::MemoryBlock firstState, secondState;
    const auto first = restoreAndPlay (hostStateFor (session), firstState);
    ASSERT_EQ (first.getNumSamples(), 8 * kSamplesPerBar);
    const auto firstSession = sessionOf (firstState);
    EXPECT_EQ (lanesOf (firstSession), savedLanes);
    EXPECT_EQ (firstSession["packPath"].toString(), pack.getFullPathName());

    // The second instance restores the first instance's own save, not the original session, so a
    // save is itself shown to restore the same groove.
    const auto second = restoreAndPlay (firstState, secondState);
    ASSERT_EQ (second.getNumSamples(), 8 * kSamplesPerBar);
    EXPECT_EQ (lanesOf (sessionOf (secondState)), savedLanes);

    // The summed squared difference must stay below 1e-8 of the reference's energy, and no sample
    // may differ by 1e-4. For example, an energy of 1000 allows a summed squared difference of
    // only 1e-5.
    for (const auto* take : { &first, &second })
    {
        const auto [relative, worst] = mismatch (reference, *take);
        EXPECT_LT (relative, 1.0e-8) << (take == &first ? "first" : "second") << " instance";
        EXPECT_LT (worst, 1.0e-4f) << (take == &first ? "first" : "second") << " instance";
    }

    temp.deleteRecursively();
}

namespace
{
// Runs the message loop for ms milliseconds, so restore work queued on the message thread can
// land.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

TEST (Vst3Host, StatesWithADamagedPrivateTrailerAreSurvived)
{
    auto source = loadTapegrub();
    ASSERT_NE (source, nullptr);
    // 0.3 is the value a good restore must bring back. Each case first moves it to 0.9, so a
    // restore that applies nothing shows.
    ownParameters (*source)[16]->setValueNotifyingHost (0.3f); // vol_0
    juce::MemoryBlock hostState;
    source->getStateInformation (hostState);
    const auto bytes = componentBytesOf (hostState);
    ASSERT_GT (bytes.getSize(), 40u);

    // Our own "VC2!" block without the wrapper's trailer.
    const auto* data = static_cast<const char*> (bytes.getData());
    // After the 4-byte tag, a little-endian 32-bit size is read at offset 4. Eight header bytes,
    // that size and one more byte are kept, so a stated 500 keeps 509 bytes.
    const auto ours = juce::MemoryBlock (data, 8 + juce::ByteOrder::littleEndianInt (data + 4) + 1);

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        bool parametersComeBack;
    };
    // Our intact block followed by stated sizes far past the data, up to the largest 64-bit value,
    // must still restore 0.3. A bare trailer or a few stray bytes restore nothing, so 0.9 stays.
    const Case cases[] {
        { "the wrapper's own state", bytes, true },
        { "a stated size past the start", withPrivateTrailer (ours, ours.getSize() + 1000), true },
        { "a stated size of 2^63", withPrivateTrailer (ours, 1ull << 63), true },
        { "a stated size of 2^64 - 1", withPrivateTrailer (ours, ~0ull), true },
        { "a stated size of 2^32", withPrivateTrailer (ours, 1ull << 32), true },
        { "only a trailer", withPrivateTrailer ({}, 12345), false },
        { "random bytes and a trailer", withPrivateTrailer (juce::MemoryBlock ("\x01\x02\x03\x04\x05\x06\x07", 7), 1ull << 40), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = loadTapegrub();
        ASSERT_NE (plugin, nullptr);
        ownParameters (*plugin)[16]->setValueNotifyingHost (0.9f);
        // Both temporary blocks live to the end of the call, so the data pointer stays valid while
        // the state is read.
        plugin->setStateInformation (hostStateFor (c.blob).getData(), (int) hostStateFor (c.blob).getSize());
        pump (100);

        // The restore gets only the 100 ms pumped above before this check.
        EXPECT_NEAR (ownParameters (*plugin)[16]->getValue(), c.parametersComeBack ? 0.3f : 0.9f, 1e-4f);
        juce::MemoryBlock after;
        plugin->getStateInformation (after);
        // More than 8 bytes of component state shows the instance still saves after every damaged
        // restore.
        EXPECT_GT (componentBytesOf (after).getSize(), 8u) << "still answers";
    }
}

// Prepared for 256-sample blocks at 48 kHz, then handed blocks of 257 up to 65536 samples, in
// stereo and in mono. With play on and a note at each block's last sample, every block must stay
// exactly silent without a pack.
TEST (Vst3Host, BlocksLongerThanPreparedAreRendered)
{
    auto plugin = loadTapegrub (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    for (const auto& layout : { outputOnly (juce::AudioChannelSet::stereo()), outputOnly (juce::AudioChannelSet::mono()) })
    {
        plugin->setBusesLayout (layout);
        plugin->setRateAndBufferSizeDetails (48000.0, 256);
        plugin->prepareToPlay (48000.0, 256);
        ownParameters (*plugin)[15]->setValueNotifyingHost (1.0f); // play

        const int channels = layout.getMainOutputChannels();
        for (int block : { 257, 1000, 4096, 65536 })
        {
            juce::AudioBuffer<float> buffer (channels, block);
            buffer.clear();
            juce::MidiBuffer midi;
            // The note sits at the last sample offset, the far edge of each oversized block.
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), block - 1);
            plugin->processBlock (buffer, midi);
            EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f) << block << " samples: silence without a pack";
        }
        // Released before the next layout is set, which is then prepared again from scratch.
        plugin->releaseResources();
    }
}
