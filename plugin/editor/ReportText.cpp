#include "ReportText.h"
#include "processor/TapegrubProcessor.h"

namespace
{
// The URL-parameter escape of mailto bodies and subjects; brackets stay legible.
juce::String escapeParameter (const juce::String& s)
{
    return juce::URL::addEscapeChars (s, true, true);
}

#if JUCE_MAC
constexpr const char* kOsLabel = "macOS: ";
#else
constexpr const char* kOsLabel = "OS: ";
#endif
} // namespace

ReportFacts gatherReportFacts (const TapegrubProcessor& processor, const juce::PluginHostType& host)
{
    ReportFacts f;
    f.version = TG_VERSION_STRING;
    f.build = kBuildNumber;
    f.host = host.getHostDescription(); // "Unknown" for a host the framework does not recognise
    f.osName = juce::SystemStats::getOperatingSystemName();
    f.cpuVendor = juce::SystemStats::getCpuVendor();
    f.logicalCpus = juce::SystemStats::getNumCpus();
    f.memoryMB = juce::SystemStats::getMemorySizeInMegabytes();
    f.sampleRate = processor.getSampleRate();
    f.blockSize = processor.getBlockSize();
    const auto status = processor.status();
    f.packLoaded = status.packLoaded;
    f.packName = status.packName;
    f.loopCount = status.loopCount;
    return f;
}

juce::String composeReportText (const ReportFacts& f)
{
    juce::String body;
    body << "----- do not edit below -----\n"
         << "Tapegrub " << f.version << "  build " << f.build << "\n"
         << "Host: " << f.host << "\n"
         << kOsLabel << f.osName << "\n"
         << "CPU: " << f.cpuVendor << " x" << f.logicalCpus << ", " << f.memoryMB << " MB\n"
         << "Sample rate: " << juce::String (f.sampleRate) << "  block: " << f.blockSize << "\n"
         << "Pack: " << (f.packLoaded ? f.packName : juce::String ("none")) << "  loops: " << f.loopCount << "\n";
    return "What happened:\n\n\nWhat you were doing:\n\n\n" + body;
}

juce::String reportTextFor (const TapegrubProcessor& processor, const juce::PluginHostType& host)
{
    return composeReportText (gatherReportFacts (processor, host));
}

juce::String reportMailtoUrl (const juce::String& text)
{
    const juce::String subject = juce::String ("Tapegrub bug report (build ") + kBuildNumber + ")";
    return juce::String ("mailto:") + kSupportAddress + "?subject=" + escapeParameter (subject)
           + "&body=" + escapeParameter (text.replace ("\n", "\r\n"));
}
