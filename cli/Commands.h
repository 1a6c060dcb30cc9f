#pragma once
// Subcommands of the tapegrub command-line tool. Each returns the process exit code.
#include <juce_core/juce_core.h>
#include <functional>
#include <iostream>
#include <optional>

namespace tgcli
{
int info (const juce::StringArray& args);
int analyse (const juce::StringArray& args);
int makeDemoPack (const juce::StringArray& args);
int render (const juce::StringArray& args);
int screenshot (const juce::StringArray& args);

// The start every command with options shares: --help or -h prints its usage (exit 0); a value
// parse refuses prints one line and the usage (exit 2). Nothing: go on with o filled in.
template <typename Options, typename Parse>
std::optional<int> readOptions (const char* command, const juce::StringArray& args, const juce::String& usage,
                                Options& o, Parse&& parse)
{
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }
    juce::String error;
    if (! parse (args, o, error))
    {
        std::cerr << "tapegrub " << command << ": " << error << "\n" << usage;
        return 2;
    }
    return std::nullopt;
}

// Runs the message loop until done() or the time runs out; false on time-out.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs);
} // namespace tgcli
