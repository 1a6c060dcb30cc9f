// One JUCE runtime for the whole test run: the main thread is the message thread, as in a host.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

namespace
{
// CTest runs two test processes at a time, and the processor writes its drag-out files into
// the system temporary folder under names it picks by looking for a free one ("TapegrubDrag",
// "Tapegrub Loops (2)"), as do the tests' own temporary folders. Two processes can pick the
// same name, and a test counting the export folders would see the other's. So every test
// process, and every tapegrub tool it starts, works in a temporary folder of its own: JUCE
// reads TMPDIR each time it is asked for the temporary directory.
struct PrivateTempDirectory
{
    PrivateTempDirectory()
    {
        const char* base = std::getenv ("TMPDIR");
        std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/tapegrub-tests-XXXXXX";
        if (mkdtemp (pattern.data()) != nullptr && setenv ("TMPDIR", pattern.c_str(), 1) == 0)
            path = pattern;
    }

    ~PrivateTempDirectory()
    {
        if (! path.empty())
            juce::File (juce::String::fromUTF8 (path.c_str())).deleteRecursively();
    }

    std::string path;
};
} // namespace

int main (int argc, char** argv)
{
    // Without DISPLAY JUCE tries ":0.0", which may be a virtual display another test started
    // (and stops) meanwhile: a test without a display of its own gets one that is never there.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":tapegrub-no-display", 1);

    PrivateTempDirectory temp;
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
