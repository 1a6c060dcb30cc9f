// Loads the built Tapegrub.lv2 through JUCE's LV2 hosting (lilv), as an LV2 host would: a
// saved session restores, plays the groove it saved, and comes back out of the host's state.
#include "HostPlayback.h"
#include "engine/DemoPack.h"
#include "support/DemoPackCache.h"
#include "processor/TapegrubProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>

using namespace tghost;

TEST (Lv2Host, ASessionRestoresPlaysAndIsSavedBack)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tapegrub-lv2-host", "", false);
    const auto pack = temp.getChildFile ("Demo Pack");
    tgtest::writeDemoPack (pack);

    // Only the bundle just built: an installed copy under ~/.lv2 has the same URI.
    const auto home = temp.getChildFile ("home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // The session and the groove it plays, from the processor in this process.
    juce::MemoryBlock session;
    juce::AudioBuffer<float> reference;
    {
        TapegrubProcessor source;
        const auto done = std::make_shared<bool> (false); // held by the callback, which may come late
        source.loadPackAsync (pack, true, [done] (bool) { *done = true; });
        const auto until = juce::Time::getMillisecondCounter() + 60000;
        while (! *done && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_TRUE (*done);
        source.shiftLane (tg::kick, 2);
        source.getStateInformation (session);

        TapegrubProcessor local;
        local.setRateAndBufferSizeDetails (kHostRate, kHostBlock);
        local.prepareToPlay (kHostRate, kHostBlock);
        local.setStateInformation (session.getData(), (int) session.getSize());
        reference = takeOnceItSounds (local);
    }
    const auto savedLanes = lanesOf (sessionInBytes (session));
    ASSERT_EQ (savedLanes.size(), 7);

    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (TG_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TG_LV2_URI);
    ASSERT_EQ (types.size(), 1) << TG_LV2_URI;
    EXPECT_EQ (types[0]->name, "Tapegrub");
    EXPECT_TRUE (types[0]->isInstrument);
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], kHostRate, kHostBlock, error);
    ASSERT_NE (plugin, nullptr) << error;

    plugin->setRateAndBufferSizeDetails (kHostRate, kHostBlock);
    plugin->prepareToPlay (kHostRate, kHostBlock);

    // Before any pack: blocks of silence.
    {
        HostTransport transport;
        plugin->setPlayHead (&transport);
        const auto quiet = play (*plugin, transport, 16 * kHostBlock);
        EXPECT_EQ (quiet.getMagnitude (0, quiet.getNumSamples()), 0.0f);
        plugin->setPlayHead (nullptr);
    }

    const auto hostState = lv2StateWith (*plugin, session);
    ASSERT_GT (hostState.getSize(), 0u);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
    const auto take = takeOnceItSounds (*plugin);
    ASSERT_EQ (take.getNumSamples(), 8 * kSamplesPerBar);

    bool finite = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < take.getNumSamples(); ++i)
            finite = finite && std::isfinite (take.getSample (c, i));
    EXPECT_TRUE (finite);
    const auto [relative, worst] = mismatch (reference, take);
    EXPECT_LT (relative, 1.0e-8) << "the LV2 plays the groove the session saved";
    EXPECT_LT (worst, 1.0e-4f);

    // The host reads the state back: the same lanes, the same pack.
    juce::MemoryBlock after;
    plugin->getStateInformation (after);
    const auto saved = sessionInBytes (lv2PluginStateOf (after));
    EXPECT_EQ (lanesOf (saved), savedLanes);
    EXPECT_EQ (saved["packPath"].toString(), pack.getFullPathName());

    plugin->releaseResources();
    plugin.reset();
    temp.deleteRecursively();
}
