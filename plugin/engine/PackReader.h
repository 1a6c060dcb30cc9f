#pragma once
// Reading a pack (a folder searched recursively, or a zip archive) into decoded stereo
// buffers. Everything here may run on any thread; the loader runs it on its worker.
//
// Whatever a pack holds, reading it ends, in bounded memory, and soon after the cancel flag
// goes up (see LoadLimits.h): folders are walked following symbolic links wherever they
// lead, but never back up into a folder that holds the pack nor into a folder already seen,
// and never past the walk's bounds; only regular files are opened (never in a way that can
// block), no file is read past kMaxFileBytes, and a decode is sized by the data the file
// really holds.
// A file that does not decode is skipped (listed as failed), never fatal; nothing here
// throws.
#include "LoadLimits.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tg
{
// The relative path (or zip entry name) is macOS or dot-file clutter: it starts with
// "__MACOSX", or any "/"-separated component starts with "." (backslashes read as "/").
bool isJunkPath (const juce::String& relativePath);

// The name ends in .wav, .aif, .aiff, .mp3, .flac or .ogg, in any letter case.
bool hasAudioExtension (const juce::String& name);

// The decoder's format manager with the basic formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3).
// Made on first use, thread-safely, and kept for the life of the program. Readers may be
// created from it on several threads at once.
juce::AudioFormatManager& formats();

// Opens a regular file for reading. Null for anything else (a folder, FIFO, socket or
// device) and for a file that cannot be opened; opening never waits for a writer.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

// Called once by a decode that got as far as an open reader, before any buffer the size of
// the file's audio is set aside, with the most frames the decode can give (at most
// kMaxFileFrames + 1) and the reader's channel count. Decodes that share memory wait there
// for room (see loadPack's work budget). False stops the decode, which then fails.
using DecodeAdmission = std::function<bool (std::int64_t maxFrames, int channels)>;

// Decodes a whole stream to two channels: mono is duplicated, channels 0 and 1 become left
// and right, and every further channel is added to both sides at 0.7071 / (channels - 1).
// Takes ownership of the stream (null allowed). False, with buffer and rate untouched, when
// no format reads it, it holds no samples, it claims more than kMaxChannels channels or a
// rate above kMaxSampleRate, it lasts longer than kMaxFileSeconds (or kMaxFileFrames), its
// reader wants more than kMaxFileBytes of it, memory runs out, the cancel flag (may be
// null) goes up or admit (may be empty) refuses it. Only frames backed by data in the
// stream count: a header that claims more than the file holds gives the frames that are
// there, never zero padding.
bool decodeToStereo (std::unique_ptr<juce::InputStream> stream,
                     juce::AudioBuffer<float>& buffer, double& sampleRate,
                     const std::atomic<bool>* cancel = nullptr,
                     const DecodeAdmission& admit = {});

// Something of a folder pack that its walk left out, and why. Clutter (junk names, files
// that are not audio) is not reported: only what a user may have meant to load.
struct LeftOut
{
    enum class Why
    {
        brokenLink,  // a link, named like audio or like a folder, whose target is missing or loops
        linkBackUp,  // a link to a folder that holds the pack ("/", "..", a home folder)
        notAFile,    // a pipe, socket or device named like audio
        outOfReach,  // a folder that cannot be opened, a path the system cannot take
        walkStopped, // the walk reached one of its bounds here (LoadLimits.h)
    };
    static constexpr int numWhys = 5;

    Why why = Why::brokenLink;
    juce::String path; // relative to the pack, valid UTF-8
};

// "broken link", "link back up", "not a file", "out of reach" or "walk stopped".
const char* whyName (LeftOut::Why why) noexcept;

// Everything a walk left out: counted by reason, and the first kMaxListed of them by path.
struct LeftOutReport
{
    static constexpr size_t kMaxListed = 256;

    std::array<int, LeftOut::numWhys> counts {};
    std::vector<LeftOut> listed;
    juce::String stoppedAt; // the bound the walk reached ("10,000 folders"), empty when none

    void add (LeftOut::Why why, const juce::String& path);
    int total() const noexcept;
    int count (LeftOut::Why why) const noexcept { return counts[(size_t) why]; }

    // One line for a toast, in the order of LeftOut::Why: "2 broken links, 1 link back up
    // to the pack's own folders, walk stopped at 10,000 folders". Empty when nothing was
    // left out.
    juce::String summary() const;
};

// How far a folder walk may go; the defaults are the load's bounds.
struct FolderWalkLimits
{
    int folders = kMaxPackFolders;
    int names = kMaxPackNames;
    int files = kMaxPackFiles;
};

// A pack's supported, non-junk files in folder-scan or archive order: listed once on one
// thread, then opened in any order, from any threads, several at once. Folder packs are
// walked depth-first in directory order, within `limits`, reporting what the walk left out;
// an archive stays open for the listing's life, each stream reading it through a position
// of its own.
class PackListing
{
public:
    PackListing();
    ~PackListing();
    PackListing (const PackListing&) = delete;
    PackListing& operator= (const PackListing&) = delete;

    // Lists the pack, replacing an earlier listing. False when a folder pack is not an
    // existing directory or the cancel flag (may be null) was seen; an archive that is
    // unreadable or holds no audio lists nothing and gives true.
    bool list (const juce::File& pack, bool isFolder, const std::atomic<bool>* cancel,
               const FolderWalkLimits& limits = {});

    int size() const noexcept;
    const juce::String& path (int index) const;  // relative path or entry name, valid UTF-8
    const juce::String& name() const noexcept;   // folder name, or archive name without extension
    const LeftOutReport& leftOut() const noexcept; // what a folder walk left out (nothing for archives)

    // A stream of one listed file for decodeToStereo; null when it cannot be opened.
    // Thread-safe, as are the streams it makes (each on one thread at a time).
    std::unique_ptr<juce::InputStream> open (int index) const;

private:
    struct Source;
    std::unique_ptr<Source> source;
};

// One supported, non-junk file of a pack, handed to a scan's visitor.
struct PackFile
{
    juce::String path;                        // relative path or entry name, valid UTF-8
    juce::AudioBuffer<float>* audio = nullptr; // decoded stereo, null when it did not decode
    double sampleRate = 0.0;                  // Hz, when decoded
    int index = 0;                            // position among the pack's supported files
    int count = 0;                            // how many supported files the pack has
};

// Lists a pack (PackListing) and decodes its files one at a time on the calling thread,
// calling visit for each before the next is decoded. The visitor may move
// the audio away; whatever it leaves is freed before the next file. Sets packName (the
// folder name, or the archive name without extension). False when a folder pack is not an
// existing directory or the cancel flag was seen; an archive that is unreadable or holds no
// audio gives true without a visit. leftOut, when given, receives what the folder walk left
// out.
bool scanPack (const juce::File& pack, bool isFolder,
               const std::shared_ptr<std::atomic<bool>>& cancel,
               juce::String& packName,
               const std::function<void (PackFile&)>& visit,
               LeftOutReport* leftOut = nullptr);

// What a pack yields for ingest, in the order the folder scan or the archive lists it.
struct PackContents
{
    std::vector<std::pair<juce::String, juce::AudioBuffer<float>>> files; // relative path, stereo audio
    std::vector<double> rates;                                             // one per file, Hz
    juce::String packName;          // folder name, or archive name without extension
    juce::StringArray failed;       // supported, non-junk files that did not decode (or did not fit)
    juce::StringArray scanned;      // every supported, non-junk path, decoded or not, in order
    LeftOutReport leftOut;          // what the folder walk left out, and why
};

// Reads a whole pack into memory: scanPack keeping every decoded file. Files past
// kMaxPackAudioBytes of decoded audio are listed as failed instead. Reports ("READING
// LOOPS", fraction) after each decoded file, the fraction rising to 0.45 over the supported
// files found. Returns as scanPack. loadPack (PackLoad.h) does the same work holding only
// the loops ingest keeps.
bool readPack (const juce::File& pack, bool isFolder,
               const std::shared_ptr<std::atomic<bool>>& cancel,
               const std::function<void (float, const juce::String&)>& progress,
               PackContents& out);
} // namespace tg
