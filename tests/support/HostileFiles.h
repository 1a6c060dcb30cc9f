#pragma once
// Hostile pack contents made on the fly, small on disk whatever they claim (lying headers,
// sparse files, zip entries of deflated zeros), and a way to run code or the tapegrub tool
// in a child process under a hang guard while measuring its peak memory. POSIX only.
#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace tgtest
{
// A sanitizer build keeps shadow memory beside every byte the program touches, reserves
// terabytes of address space and runs several times slower: peak-memory bounds and
// address-space limits say nothing there, and hang guards need longer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
 #else
constexpr bool kSanitized = false;
 #endif
#else
constexpr bool kSanitized = false;
#endif

// The 44-byte header of a PCM WAV whose data chunk claims dataBytes (the RIFF size
// follows from it, wrapping as a 32-bit field does).
juce::MemoryBlock wavHeader (int channels, int bitsPerSample, int sampleRate, juce::uint32 dataBytes);

// An archive entry: `head` followed by `zeros` zero bytes.
struct ZeroPaddedEntry
{
    juce::String name;
    juce::MemoryBlock head;
    juce::uint64 zeros = 0;
};

// Writes a zip of deflated entries. The zeros are coded at two bits per 258 bytes, so an
// entry of a GiB of zeros takes about a MiB.
bool writeZeroPaddedZip (const juce::File& zip, const std::vector<ZeroPaddedEntry>& entries);

// A file of `size` bytes starting with `head`, the rest a hole that takes no disk space.
bool writeSparseFile (const juce::File& file, const juce::MemoryBlock& head, juce::int64 size);

bool makeFifo (const juce::File& file);
bool makeSocketFile (const juce::File& file); // a bound UNIX-domain socket, left behind
bool makeSymlink (const juce::File& link, const char* target);
bool makeHardLink (const juce::File& link, const juce::File& existing);

// A "VmRSS:"-style field of this process's /proc/self/status, in KiB.
juce::int64 procStatusKb (const char* field);

// Writes a file in folder whose name is the given bytes, UTF-8 or not.
bool writeRawNamedFile (const juce::File& folder, const std::string& rawName, const juce::MemoryBlock& bytes);

// Every path under folder (links not followed) with its size: what a run must leave alone.
std::vector<std::string> snapshotTree (const juce::File& folder);

// The outcome of a child run. peakBytes: for runInChild, how far the child's resident set
// grew above what it had at the start; for runTool, the tool's own peak resident set.
struct ChildRun
{
    bool finished = false; // false: killed by the hang guard
    bool crashed = false;  // ended by a signal
    int exitCode = -1;
    std::string output;    // what body returned, or the tool's standard output
    juce::int64 peakBytes = 0;
    double seconds = 0.0;
};

// Runs body in a forked child whose working directory is workDir.
ChildRun runInChild (const std::function<std::string()>& body, const juce::File& workDir, int timeoutMs);

// Runs the tapegrub tool with args in workDir.
ChildRun runTool (const juce::StringArray& args, const juce::File& workDir, int timeoutMs);
} // namespace tgtest
