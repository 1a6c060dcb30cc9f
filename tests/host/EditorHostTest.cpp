// The plug-in's window opened the way a DAW opens it: through JUCE's LV2 hosting, on a real
// (virtual) X display, again and again, also while a session's pack is still loading.
#include "engine/DemoPack.h"
#include "support/DemoPackCache.h"
#include "dsp/WavWriter.h"
#include "processor/TapegrubProcessor.h"
#include "HostPlayback.h"
#include "PluginHosting.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
void pump (int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

std::unique_ptr<juce::AudioPluginInstance> instanceOf (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::String error;
    auto instance = tghost::instanceOf (format, identifier, 44100.0, 512, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// A session whose pack (the demo pack, big enough to take a while) the plug-in must load.
juce::MemoryBlock sessionLoadingAPack (const juce::File& folder)
{
    tgtest::writeDemoPack (folder);
    TapegrubProcessor source;
    const auto done = std::make_shared<bool> (false); // held by the callback, which may come late
    source.loadPackAsync (folder, true, [done] (bool) { *done = true; });
    const auto until = juce::Time::getMillisecondCounter() + 60000;
    while (! *done && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

// Opens the instance's editor in a window of its own, lets it run, closes it: count times.
void openAndClose (juce::AudioPluginInstance& plugin, int count)
{
    for (int i = 0; i < count; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "opening " << i;
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pump (i == 0 ? 400 : 100);
        EXPECT_GT (editor->getWidth(), 400) << "opening " << i;
        EXPECT_GT (editor->getHeight(), 300) << "opening " << i;
        // The host closes the window, then lets go of the editor.
        editor->setVisible (false);
        pump (60);
        editor.reset();
        pump (5);
    }
}

using HostStateOf = std::function<juce::MemoryBlock (juce::AudioPluginInstance&)>;

void openWhileIdleAndWhileLoading (juce::AudioPluginFormat& format, const juce::String& identifier,
                                   const HostStateOf& hostStateOf)
{
    auto plugin = instanceOf (format, identifier);
    ASSERT_NE (plugin, nullptr) << "no plug-in at " << identifier;
    EXPECT_TRUE (plugin->hasEditor());
    openAndClose (*plugin, 20);

    // The restored session's pack loads while the window comes and goes.
    const auto hostState = hostStateOf (*plugin);
    ASSERT_GT (hostState.getSize(), 0u);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
    openAndClose (*plugin, 20);
    pump (200);
    plugin.reset();
    pump (50);
}

struct EditorHost : ::testing::Test
{
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr
            || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.isEmpty())
            FAIL() << "no X display: run under tests/with-display.sh";
        temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tapegrub-editor-host", "", false);
        session = sessionLoadingAPack (temp.getChildFile ("Demo Pack"));
        ASSERT_GT (session.getSize(), 0u);
    }

    void TearDown() override { temp.deleteRecursively(); }

    juce::File temp;
    juce::MemoryBlock session;
};
} // namespace

// The VST3 window's opening and closing, idle, while a pack loads, resized by the host, clicked
// and destroyed with its toast, menu and chooser open, is the host torture suite's
// (tests/torture/EditorChecks.cpp).

TEST_F (EditorHost, Lv2EditorOpensAndClosesTwentyTimesIdleAndWhileAPackLoads)
{
    // Only the bundle just built: an installed copy under ~/.lv2 has the same URI.
    const auto home = temp.getChildFile ("home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (TG_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);
    openWhileIdleAndWhileLoading (format, TG_LV2_URI, [this] (juce::AudioPluginInstance& plugin) {
        return tghost::lv2StateWith (plugin, session);
    });
}
