#pragma once
// The bug report's text and its mail draft: pure functions, no window needed.
#include <juce_audio_processors/juce_audio_processors.h>

class TapegrubProcessor;

inline constexpr const char* kSupportAddress = "support@grubworks.audio";
inline constexpr const char* kBuildNumber = "135";

// What the report says about the plug-in, the host and the machine. gatherReportFacts fills
// it from the running system; tests fill it with fixed values.
struct ReportFacts
{
    juce::String version;       // "1.0.0"
    juce::String build;         // kBuildNumber
    juce::String host;          // the host's description, "Unknown" when not recognised
    juce::String osName;        // the framework's operating-system name
    juce::String cpuVendor;
    int logicalCpus = 0;
    int memoryMB = 0;           // physical memory, whole megabytes
    double sampleRate = 0.0;
    int blockSize = 0;
    bool packLoaded = false;
    juce::String packName;
    int loopCount = 0;
};

// Message thread: the facts as they stand now.
ReportFacts gatherReportFacts (const TapegrubProcessor& processor, const juce::PluginHostType& host);

// The text the report overlay opens with: two prompts for the user, then a divider line and
// one line per group of facts, each ending in "\n".
juce::String composeReportText (const ReportFacts& facts);

// composeReportText (gatherReportFacts (processor, host)): the text the REPORT command opens
// the overlay with.
juce::String reportTextFor (const TapegrubProcessor& processor, const juce::PluginHostType& host);

// "mailto:" draft to the support address with the report subject and text as its body. Line
// breaks go out as CRLF (what mail clients expect in a body); everything but ASCII letters,
// digits, "_-.~" and round brackets is percent-escaped byte by byte in UTF-8.
juce::String reportMailtoUrl (const juce::String& text);
