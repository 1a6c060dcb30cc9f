#pragma once
// Hostile pack contents made on the fly, small on disk whatever they claim (lying headers,
// sparse files, zip entries of deflated zeros), and a way to run code or the tapegrub tool
// in a child process under a hang guard while measuring its peak memory. POSIX only.
#include "support/Sanitized.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <string>
#include <vector>

namespace tgtest
{
// The 44-byte header of a PCM WAV whose data chunk claims dataBytes (the RIFF size
// follows from it, wrapping as a 32-bit field does).
juce::MemoryBlock wavHeader (int channels, int bitsPerSample, int sampleRate, juce::uint32 dataBytes);

// The 80-byte header of an RF64 WAV (a ds64 chunk holding the 64-bit sizes) whose data
// chunk claims dataBytes.
juce::MemoryBlock rf64Header (int channels, int bitsPerSample, int sampleRate, juce::uint64 dataBytes);

// A plain PCM WAV of any channel count and sample size (8-bit unsigned, 16, 24 or 32-bit
// signed): channel c plays the source's channel c modulo its count.
juce::MemoryBlock pcmWav (const juce::AudioBuffer<float>& audio, int channels, int bitsPerSample, int sampleRate);

// Audio as one of the framework's writers encodes it (WAV, AIFF, FLAC, Ogg Vorbis).
juce::MemoryBlock encodeAudio (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double sampleRate,
                               int bitsPerSample, int quality = 0);

// MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz, stereo, 417 bytes and 1152 frames of audio
// each) whose side information and main data are zero (silence), or random from seed.
juce::MemoryBlock mp3Frames (int frames, juce::int64 seed = 0);

// size bytes from a seeded generator.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed);

// An archive entry: `head` followed by `zeros` zero bytes.
struct ZeroPaddedEntry
{
    ZeroPaddedEntry (const juce::String& entryName, const juce::MemoryBlock& headBytes = {}, juce::uint64 zeroCount = 0)
        : name (entryName), head (headBytes), zeros (zeroCount) {}

    juce::String name;
    juce::MemoryBlock head;
    juce::uint64 zeros = 0;
    std::string rawName;               // the name's bytes when they are not UTF-8 (else empty)
    juce::int64 statedSize = -1;       // the uncompressed size the headers claim; -1: the real one
    bool symlink = false;              // marked as a symbolic link whose target is the data
    int sameDataAs = -1;               // listed again over an earlier entry's data (overlapping entries)
};

// Writes a zip of deflated entries. The zeros are coded at two bits per 258 bytes, so an
// entry of a GiB of zeros takes about a MiB.
bool writeZeroPaddedZip (const juce::File& zip, const std::vector<ZeroPaddedEntry>& entries);

// Writes bytes as a file `depth` folders named `folderName` below base, whatever the length
// of the whole path (past PATH_MAX too: the folders are made one relative step at a time).
bool writeDeepFile (const juce::File& base, int depth, const char* folderName, const char* fileName,
                    const juce::MemoryBlock& bytes);

// Removes folder and everything below it, however deep, following no link.
bool removeTree (const juce::File& folder);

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
// grew above what it had at the start; for runTool, the tool's peak resident set as the
// kernel records it for the child, which counts this process's pages at the fork (an upper
// bound when the tool stays smaller than this process).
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
