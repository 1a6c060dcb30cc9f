#pragma once
// Subcommands of the tapegrub command-line tool. Each returns the process exit code.
#include <juce_core/juce_core.h>
#include <functional>

namespace tgcli
{
int info (const juce::StringArray& args);
int analyse (const juce::StringArray& args);
int makeDemoPack (const juce::StringArray& args);
int render (const juce::StringArray& args);
int screenshot (const juce::StringArray& args);

// Runs the message loop until done() or the time runs out; false on time-out.
bool pumpUntil (const std::function<bool()>& done, int timeoutMs);
} // namespace tgcli
