// tapegrub: drives the plug-in's own processor and engine from the command line.
#include "Commands.h"
#include <juce_events/juce_events.h>
#include <iostream>

namespace
{
struct Command
{
    const char* name;
    const char* usage;
    int (*run) (const juce::StringArray&);
};

// printUsage lists the commands in this table's order. commandNamed returns the first entry whose
// name matches exactly, with case counted.
const Command kCommands[] = {
    { "info", "info                      the plug-in's name, version, buses and parameters as JSON", tgcli::info },
    { "analyse", "analyse PATH [--seed N]   how a pack (folder, .zip or audio file) sorts onto the lanes, as JSON Lines", tgcli::analyse },
    { "make-demo-pack", "make-demo-pack DIR        write the synthesized demo pack (a .zip when DIR ends in .zip)", tgcli::makeDemoPack },
    { "render", "render PACK --out DIR     play a generated groove through the processor, write mix.wav and the lane wavs\n"
                "                            (see tapegrub render --help for the options)", tgcli::render },
    { "screenshot", "screenshot --out FILE.png  a picture of the plug-in's window (see tapegrub screenshot --help)", tgcli::screenshot },
};

} // namespace

// Runs the message loop in 10 ms slices until done returns true, and returns false once the
// deadline passes first. done is checked before each slice, so a condition that is already true
// returns at once without pumping.
bool tgcli::pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

namespace
{
void printUsage (std::ostream& out)
{
    out << "usage: tapegrub <command> [options]\n"
           "       tapegrub help <command>     the command's options\n"
           "       tapegrub --version\n\ncommands:\n";
    for (const auto& c : kCommands)
        out << "  " << c.usage << "\n";
}

int usage()
{
    printUsage (std::cerr);
    // Bad usage prints to stderr and exits with status 2.
    return 2;
}

const Command* commandNamed (const juce::String& name)
{
    for (const auto& c : kCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up the message manager for the whole run; pumpUntil's dispatch loop depends on it.
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 2)
        return usage();

    const auto first = juce::String::fromUTF8 (argv[1]);
    juce::StringArray args;
    for (int i = 2; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // "help" with nothing after it counts as a request for usage: it prints to stdout and exits
    // with 0, unlike an unknown command.
    if (first == "--help" || first == "-h" || (first == "help" && args.isEmpty()))
    {
        printUsage (std::cout);
        return 0;
    }
    if (first == "--version")
    {
        std::cout << "tapegrub " << TG_VERSION_STRING << "\n";
        return 0;
    }
    if (first == "help")
    {
        // args cannot be empty here, because a bare "help" returned above. The named command runs
        // with the single argument --help, and any words after it are dropped.
        if (const auto* c = commandNamed (args[0]))
            return c->run ({ "--help" });
        std::cerr << "tapegrub: unknown command '" << args[0] << "'\n";
        return usage();
    }
    // The command receives everything after its own name, from argv[2] on.
    if (const auto* c = commandNamed (first))
        return c->run (args);

    std::cerr << "tapegrub: unknown command '" << first << "'\n";
    return usage();
}
