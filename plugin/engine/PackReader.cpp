// Pack reading: the folder and archive scans of the loader's worker and the decoder.
#include "PackReader.h"
#include "SafeNames.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #include <cerrno>
#endif

namespace tg
{
namespace
{
constexpr float kReadingShare = 0.45f; // of the load's progress bar; ingest owns the rest

// A zip's central directory (with anything after it) is read whole by the archive reader;
// one bigger than this is not a pack.
constexpr std::int64_t kMaxZipDirectoryBytes = std::int64_t (64) << 20;

static_assert (kMaxChannels * 4 <= kMaxFrameBytes, "a frame of kMaxChannels 32-bit samples must fit the readers' scratch block");

bool shouldCancel (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

bool shouldCancel (const std::shared_ptr<std::atomic<bool>>& cancel) { return shouldCancel (cancel.get()); }

//==============================================================================
// Every byte a reader gets passes through here. It never hands out a byte at or past
// `limit` (a seek there leaves the source alone and later reads give nothing), reads give
// nothing once the cancel flag is up, and it counts what it delivers so that the decoder
// can tell frames backed by data from a reader's zero padding.
class GuardedStream final : public juce::InputStream
{
public:
    GuardedStream (std::unique_ptr<juce::InputStream> sourceToUse, std::int64_t limitToUse,
                   const std::atomic<bool>* cancelFlag)
        : source (std::move (sourceToUse)), limit (limitToUse), cancel (cancelFlag)
    {
        position = source->getPosition();
    }

    juce::int64 getTotalLength() override
    {
        const auto total = source->getTotalLength();
        return total < 0 ? total : std::min<juce::int64> (total, limit);
    }

    bool isExhausted() override
    {
        return dry || position >= limit || shouldCancel (cancel) || source->isExhausted();
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        if (maxBytesToRead <= 0)
            return 0;

        if (shouldCancel (cancel))
        {
            dry = true;
            return 0;
        }

        const auto room = limit - position;

        if (room < maxBytesToRead)
            noteWantPastLimit();

        const int wanted = (int) std::max<std::int64_t> (0, std::min<std::int64_t> (maxBytesToRead, room));
        const int got = wanted > 0 ? std::max (0, source->read (destBuffer, wanted)) : 0;
        position += got;
        delivered += got;

        if (got < maxBytesToRead)
            endSeen = true;

        if (got == 0)
            dry = true;

        return got;
    }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        newPosition = std::max<juce::int64> (0, newPosition);
        seekTarget = newPosition;
        dry = false;

        if (newPosition >= limit)
        {
            if (newPosition > limit)
                noteWantPastLimit();

            position = newPosition; // the source stays put: nothing there may be read
            return true;
        }

        const bool ok = source->setPosition (newPosition);
        position = source->getPosition();
        return ok;
    }

    void skipNextBytes (juce::int64 numBytesToSkip) override
    {
        if (numBytesToSkip > 0)
            setPosition (position + numBytesToSkip);
    }

    void forgetEnd() noexcept { endSeen = false; }
    std::int64_t lastSeek() const noexcept { return seekTarget; } // -1 before any seek
    std::int64_t bytesDelivered() const noexcept { return delivered; }
    bool sawEnd() const noexcept { return endSeen; }   // some read came back short
    bool overran() const noexcept { return wantedPastLimit; } // the file needs more than the limit

private:
    void noteWantPastLimit()
    {
        const auto total = source->getTotalLength();
        wantedPastLimit = wantedPastLimit || total < 0 || total > limit;
    }

    std::unique_ptr<juce::InputStream> source;
    const std::int64_t limit;
    const std::atomic<bool>* cancel;
    std::int64_t position = 0, delivered = 0, seekTarget = -1;
    bool endSeen = false, dry = false, wantedPastLimit = false;
};

//==============================================================================
#if ! JUCE_WINDOWS
// An open file descriptor, closed with its last stream.
struct Descriptor
{
    explicit Descriptor (int fileDescriptor) noexcept : fd (fileDescriptor) {}
    ~Descriptor() { ::close (fd); }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    const int fd;
};

// A regular file read through a descriptor that was checked after opening, so that what
// was checked is what gets read. Reads are positional (pread): streams made by another()
// share the descriptor, each at its own position, and may be read at the same time from
// different threads.
class RegularFileStream final : public juce::InputStream
{
public:
    RegularFileStream (std::shared_ptr<const Descriptor> descriptorToUse, std::int64_t fileSize)
        : descriptor (std::move (descriptorToUse)), size (fileSize) {}

    std::unique_ptr<RegularFileStream> another() const { return std::make_unique<RegularFileStream> (descriptor, size); }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        int total = 0;

        while (total < maxBytesToRead)
        {
            const auto got = ::pread (descriptor->fd, static_cast<char*> (destBuffer) + total,
                                      (size_t) (maxBytesToRead - total), (off_t) (position + total));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            total += (int) got;
        }

        position += total;
        return total;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        position = std::max<juce::int64> (0, newPosition);
        return true;
    }

private:
    const std::shared_ptr<const Descriptor> descriptor;
    const std::int64_t size;
    std::int64_t position = 0;
};

// Opened without waiting (O_NONBLOCK) and kept only when the descriptor is a regular file.
std::unique_ptr<RegularFileStream> openRegularStream (const char* path)
{
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return nullptr;

    std::shared_ptr<const Descriptor> descriptor;

    try
    {
        descriptor = std::make_shared<const Descriptor> (fd);
    }
    catch (...)
    {
        ::close (fd);
        throw;
    }

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return nullptr;

    const int flags = ::fcntl (fd, F_GETFL);

    if (flags >= 0)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    return std::make_unique<RegularFileStream> (std::move (descriptor), (std::int64_t) info.st_size);
}

std::unique_ptr<juce::InputStream> openRegular (const char* path) { return openRegularStream (path); }

// The archive reader's source: every stream it asks for (its directory, each entry) reads
// the one archive that was opened and checked, through a descriptor of its own position.
class ArchiveSource final : public juce::InputSource
{
public:
    explicit ArchiveSource (const RegularFileStream& archive) : file (archive.another()) {}

    juce::InputStream* createInputStream() override { return file->another().release(); }
    juce::InputStream* createInputStreamFor (const juce::String&) override { return nullptr; }
    juce::int64 hashCode() const override { return (juce::int64) (juce::pointer_sized_int) file.get(); }

private:
    const std::unique_ptr<RegularFileStream> file;
};

// The bytes of a path as the file system has them (juce::String keeps undecodable bytes).
std::string pathBytes (const juce::File& file) { return file.getFullPathName().toRawUTF8(); }

// A file of a folder pack: where it is, and the relative path the pack shows for it.
struct FoundFile
{
    std::string path;
    juce::String relative;
};

// Depth-first in directory order, each folder's files and subfolders as they come (the
// order the framework's recursive search gives). Symbolic links are followed to regular
// files and to folders not visited before, so a link cycle is walked once; FIFOs, sockets
// and devices are left alone, and so are names made only of dots and junk folders (dot
// folders, "__MACOSX"), none of whose files would count. The pending folders live on the
// heap, never on the call stack. False when cancelled.
bool listFolder (const std::string& root, const std::atomic<bool>* cancel, std::vector<FoundFile>& out)
{
    struct stat rootInfo {};

    if (::stat (root.c_str(), &rootInfo) != 0 || ! S_ISDIR (rootInfo.st_mode))
        return true;

    std::set<std::pair<dev_t, ino_t>> visited { { rootInfo.st_dev, rootInfo.st_ino } };

    struct Folder
    {
        std::string path;
        std::string relative; // raw bytes, "" for the root
        std::vector<std::string> names;
        size_t next = 0;
    };

    auto namesIn = [] (const std::string& path)
    {
        std::vector<std::string> names;

        if (auto* dir = ::opendir (path.c_str()))
        {
            while (auto* entry = ::readdir (dir))
            {
                const std::string name (entry->d_name);

                if (name.find_first_not_of ('.') != std::string::npos)
                    names.push_back (name);
            }

            ::closedir (dir);
        }

        return names;
    };

    std::vector<Folder> stack;
    stack.push_back ({ root, {}, namesIn (root) });

    while (! stack.empty())
    {
        if (shouldCancel (cancel))
            return false;

        auto& folder = stack.back();

        if (folder.next >= folder.names.size())
        {
            stack.pop_back();
            continue;
        }

        const auto& name = folder.names[folder.next++];
        const auto path = folder.path + "/" + name;
        const auto relative = folder.relative.empty() ? name : folder.relative + "/" + name;
        struct stat info {};

        if (::stat (path.c_str(), &info) != 0) // follows a link; a dangling one fails
            continue;

        if (S_ISDIR (info.st_mode))
        {
            if (isJunkPath (validUtf8 (relative.data(), relative.size()))
                || ! visited.insert ({ info.st_dev, info.st_ino }).second)
                continue;

            auto names = namesIn (path);
            stack.push_back ({ path, relative, std::move (names) }); // invalidates `folder`
            continue;
        }

        if (S_ISREG (info.st_mode))
            out.push_back ({ path, validUtf8 (relative.data(), relative.size()) });
    }

    return true;
}
#else
std::unique_ptr<juce::InputStream> openRegular (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    auto stream = file.createInputStream();
    return stream != nullptr && stream->openedOk() ? std::move (stream) : nullptr;
}

struct FoundFile
{
    juce::File file;
    juce::String relative;
};

bool listFolder (const juce::File& root, const std::atomic<bool>* cancel, std::vector<FoundFile>& out)
{
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles,
                                                             juce::File::FollowSymlinks::noCycles))
    {
        if (shouldCancel (cancel))
            return false;

        const auto file = entry.getFile();
        out.push_back ({ file, validUtf8 (file.getRelativePathFrom (root).replaceCharacter ('\\', '/')) });
    }

    return true;
}
#endif

//==============================================================================
// A FLAC stream whose STREAMINFO leaves the length unknown makes the reader decode the
// whole stream just to count it; a hostile one could keep it busy for minutes.
bool isFlacOfUnknownLength (juce::InputStream& in)
{
    const auto start = in.getPosition();
    std::int64_t offset = 0;
    unsigned char head[10] {};

    if (in.read (head, 10) == 10 && std::memcmp (head, "ID3", 3) == 0)
        offset = 10 + ((std::int64_t) (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f));

    unsigned char info[4 + 4 + 34] {};
    in.setPosition (start + offset);
    const bool isFlac = in.read (info, (int) sizeof (info)) == (int) sizeof (info)
                        && std::memcmp (info, "fLaC", 4) == 0 && (info[4] & 0x7f) == 0;
    in.setPosition (start);

    if (! isFlac)
        return false;

    const auto* streamInfo = info + 8;
    const auto total = (std::uint64_t) (streamInfo[13] & 0x0f) << 32 | (std::uint64_t) streamInfo[14] << 24
                       | (std::uint64_t) streamInfo[15] << 16 | (std::uint64_t) streamInfo[16] << 8 | streamInfo[17];
    return total == 0;
}

bool isPcmReader (const juce::AudioFormatReader& reader)
{
    static const juce::String wav = juce::WavAudioFormat().getFormatName();
    static const juce::String aiff = juce::AiffAudioFormat().getFormatName();
    return reader.getFormatName() == wav || reader.getFormatName() == aiff;
}

bool isSilent (const juce::AudioBuffer<float>& block, int count)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* x = block.getReadPointer (ch);

        for (int i = 0; i < count; ++i)
            if (x[i] != 0.0f)
                return false;
    }

    return true;
}

// Mixes count frames of a many-channel block into the stereo destination at `at`.
void foldToStereo (const juce::AudioBuffer<float>& block, int count, juce::AudioBuffer<float>& stereo, int at)
{
    const int channels = block.getNumChannels();
    const float extraGain = channels > 2 ? 0.7071f / (float) (channels - 1) : 0.0f;

    stereo.copyFrom (0, at, block, 0, 0, count);
    stereo.copyFrom (1, at, block, channels > 1 ? 1 : 0, 0, count);

    for (int extra = 2; extra < channels; ++extra)
    {
        stereo.addFrom (0, at, block, extra, 0, count, extraGain);
        stereo.addFrom (1, at, block, extra, 0, count, extraGain);
    }
}

bool decode (std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& buffer, double& sampleRate,
             const std::atomic<bool>* cancel, const DecodeAdmission& admit)
{
    if (stream == nullptr || shouldCancel (cancel))
        return false;

    auto guarded = std::make_unique<GuardedStream> (std::move (stream), kMaxFileBytes, cancel);
    auto& guard = *guarded;

    if (isFlacOfUnknownLength (guard))
        return false;

    // Each format is tried in turn on the rewound stream; the manager frees it on failure.
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (std::move (guarded)));

    if (reader == nullptr || guard.overran() || shouldCancel (cancel))
        return false;

    guard.forgetEnd(); // opening may have looked at the end (Ogg does); decoding starts afresh

    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;

    if (channels < 1 || channels > kMaxChannels || ! (rate > 0.0) || rate > kMaxSampleRate)
        return false;

    // WAV and AIFF data is plain frames: the bytes delivered say exactly which frames the
    // file holds. Their readers cannot convert other sample sizes.
    const bool pcm = isPcmReader (*reader);
    const int bits = (int) reader->bitsPerSample;
    const int frameBytes = channels * (bits / 8);

    if (pcm && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;

    const auto capFrames = std::min<std::int64_t> (kMaxFileFrames, (std::int64_t) (kMaxFileSeconds * rate));
    auto bound = std::min<std::int64_t> (reader->lengthInSamples, capFrames + 1); // one past the cap tells "too long"

    if (bound < 1)
        return false;

    // PCM frames cannot outnumber the stream's bytes, whatever the header claims.
    if (admit)
    {
        const auto total = guard.getTotalLength();
        const auto most = pcm && total >= 0 ? std::min<std::int64_t> (bound, total / frameBytes) : bound;

        if (! admit (most, channels) || shouldCancel (cancel))
            return false;
    }

    // PCM frames go straight into one buffer, sized once the first block has shown where
    // the data starts (the reader seeks there before reading): the frames the stream's bytes
    // can hold from there, whatever the header claims. Other formats may claim any length,
    // so their frames are kept in blocks as they come and joined at the end.
    juce::AudioBuffer<float> stereo;
    std::vector<juce::AudioBuffer<float>> blocks;
    juce::AudioBuffer<float> scratch (channels, (int) std::min<std::int64_t> (bound, kDecodeBlockFrames));
    std::int64_t frames = 0;
    bool sized = ! pcm;

    while (frames < bound)
    {
        if (shouldCancel (cancel))
            return false;

        const int count = (int) std::min<std::int64_t> (kDecodeBlockFrames, bound - frames);
        const auto deliveredBefore = guard.bytesDelivered();
        const bool endSeenBefore = guard.sawEnd();
        scratch.clear();
        int real = reader->read (scratch.getArrayOfWritePointers(), channels, frames, count) ? count : 0;

        if (guard.overran())
            return false;

        if (pcm)
        {
            const auto got = guard.bytesDelivered() - deliveredBefore;

            if (got < (std::int64_t) count * frameBytes)
                real = (int) (got / frameBytes); // the data ends inside this block
        }
        else if (endSeenBefore && isSilent (scratch, count))
        {
            real = 0; // the stream had ended: a block of exact zeros is the reader's padding
        }

        if (! sized)
        {
            const auto total = guard.getTotalLength();
            const auto dataStart = guard.lastSeek();

            if (total >= 0 && dataStart >= 0)
                bound = std::min<std::int64_t> (bound, std::max<std::int64_t> (real, (total - dataStart) / frameBytes));

            if (bound > capFrames)
                return false; // too long, and the data is really there

            stereo.setSize (2, (int) std::max<std::int64_t> (bound, real));
            sized = true;
        }

        if (real > 0)
        {
            if (pcm)
            {
                foldToStereo (scratch, real, stereo, (int) frames);
            }
            else
            {
                blocks.emplace_back (2, real);
                foldToStereo (scratch, real, blocks.back(), 0);
            }
        }

        frames += real;

        if (real < count)
            break;
    }

    if (frames < 1 || frames > capFrames || shouldCancel (cancel))
        return false;

    if (pcm)
    {
        if (frames < stereo.getNumSamples())
            stereo.setSize (2, (int) frames, true);
    }
    else
    {
        stereo.setSize (2, (int) frames);
        int at = 0;

        for (auto& block : blocks)
        {
            const int n = block.getNumSamples();
            stereo.copyFrom (0, at, block, 0, 0, n);
            stereo.copyFrom (1, at, block, 1, 0, n);
            block.setSize (0, 0); // freed as it is copied
            at += n;
        }
    }

    buffer = std::move (stereo);
    sampleRate = rate;
    return true;
}

// The framework's archive reader loads the central directory, and everything after it,
// whole, and takes a file without one for a directory that starts at byte 0. Its search is
// repeated here so that such a file is turned away before it is read into memory.
bool zipDirectoryIsSmall (juce::InputStream& input)
{
    const auto total = input.getTotalLength();

    if (total < 22)
        return false;

    juce::BufferedInputStream in (input, 8192);
    auto pos = total;
    const auto lowest = std::max<std::int64_t> (0, pos - 1048576);
    char window[32] {};

    while (pos > lowest)
    {
        in.setPosition (pos - 22);
        pos = in.getPosition();
        std::memcpy (window + 22, window, 4);

        if (in.read (window, 22) != 22)
            return false;

        for (int i = 0; i < 22; ++i)
        {
            if (juce::ByteOrder::littleEndianInt (window + i) == 0x06054b50)
            {
                char record[22] {};
                in.setPosition (pos + i);

                if (in.read (record, 22) != 22)
                    return false;

                const auto offset = (std::int64_t) juce::ByteOrder::littleEndianInt (record + 16);
                return offset >= 4 && total - (offset - 4) <= kMaxZipDirectoryBytes;
            }
        }
    }

    return false;
}

} // namespace

bool isJunkPath (const juce::String& relativePath)
{
    if (relativePath.startsWith ("__MACOSX"))
        return true;

    juce::StringArray parts;
    parts.addTokens (relativePath.replaceCharacter ('\\', '/'), "/", "");

    for (const auto& part : parts)
        if (part.startsWithChar ('.'))
            return true;

    return false;
}

bool hasAudioExtension (const juce::String& name)
{
    const auto lower = name.toLowerCase();

    for (auto* extension : { ".wav", ".aif", ".aiff", ".mp3", ".flac", ".ogg" })
        if (lower.endsWith (extension))
            return true;

    return false;
}

juce::AudioFormatManager& formats()
{
    // Both statics are initialised once, thread-safely, in this order.
    static juce::AudioFormatManager manager;
    [[maybe_unused]] static const bool registered = (manager.registerBasicFormats(), true);
    return manager;
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return openRegular (file);
   #else
    return file.getFullPathName().isEmpty() ? nullptr : openRegular (pathBytes (file).c_str());
   #endif
}

bool decodeToStereo (std::unique_ptr<juce::InputStream> stream,
                     juce::AudioBuffer<float>& buffer, double& sampleRate,
                     const std::atomic<bool>* cancel, const DecodeAdmission& admit)
{
    try
    {
        return decode (std::move (stream), buffer, sampleRate, cancel, admit);
    }
    catch (const std::bad_alloc&)
    {
        return false; // this file did not fit; the pack goes on
    }
}

// The files of a folder pack (where each is) or the open archive of a zip pack (which entry
// each is). Written by list() only; read-only afterwards, whatever thread opens a file.
struct PackListing::Source
{
    juce::String name;
    std::vector<juce::String> paths;
    std::vector<FoundFile> found;        // folder packs
    std::unique_ptr<juce::ZipFile> zip;  // archive packs: an entry's streams read the archive independently
    std::vector<int> entries;            // archive packs: the zip entry of each path
};

PackListing::PackListing() : source (std::make_unique<Source>()) {}
PackListing::~PackListing() = default;

int PackListing::size() const noexcept { return (int) source->paths.size(); }
const juce::String& PackListing::path (int index) const { return source->paths[(size_t) index]; }
const juce::String& PackListing::name() const noexcept { return source->name; }

bool PackListing::list (const juce::File& pack, bool isFolder, const std::atomic<bool>* cancel)
{
    source = std::make_unique<Source>();
    auto& out = *source;

    if (isFolder)
    {
        if (pack.getFullPathName().isEmpty() || ! pack.isDirectory())
            return false;

        // Directory-scan order, deliberately unsorted: it is the order ingest sees the files.
        std::vector<FoundFile> found;

       #if JUCE_WINDOWS
        if (! listFolder (pack, cancel, found))
            return false;
       #else
        if (! listFolder (pathBytes (pack), cancel, found))
            return false;
       #endif

        for (auto& file : found)
        {
            if (isJunkPath (file.relative) || ! hasAudioExtension (file.relative))
                continue;

            out.paths.push_back (file.relative);
            out.found.push_back (std::move (file));
        }

        out.name = validUtf8 (pack.getFileName());
        return true;
    }

    out.name = validUtf8 (pack.getFileNameWithoutExtension());

   #if JUCE_WINDOWS
    auto archive = openRegular (pack);

    if (archive == nullptr || ! zipDirectoryIsSmall (*archive) || shouldCancel (cancel))
        return ! shouldCancel (cancel); // an unreadable or non-zip file simply has no entries

    out.zip = std::make_unique<juce::ZipFile> (new juce::FileInputSource (pack));
   #else
    auto archive = pack.getFullPathName().isEmpty() ? nullptr : openRegularStream (pathBytes (pack).c_str());

    if (archive == nullptr || ! zipDirectoryIsSmall (*archive) || shouldCancel (cancel))
        return ! shouldCancel (cancel); // an unreadable or non-zip file simply has no entries

    out.zip = std::make_unique<juce::ZipFile> (new ArchiveSource (*archive));
   #endif

    for (int i = 0; i < out.zip->getNumEntries(); ++i)
    {
        const auto* entry = out.zip->getEntry (i);
        const auto name = validUtf8 (entry->filename);
        const auto unixName = name.replaceCharacter ('\\', '/');

        if (! entry->isSymbolicLink && ! unixName.endsWithChar ('/') && ! isJunkPath (unixName) && hasAudioExtension (unixName))
        {
            out.paths.push_back (name);
            out.entries.push_back (i);
        }
    }

    return true;
}

std::unique_ptr<juce::InputStream> PackListing::open (int index) const
{
    if (index < 0 || index >= size())
        return nullptr;

    if (source->zip != nullptr)
        return std::unique_ptr<juce::InputStream> (source->zip->createStreamForEntry (source->entries[(size_t) index]));

   #if JUCE_WINDOWS
    return openRegular (source->found[(size_t) index].file);
   #else
    return openRegular (source->found[(size_t) index].path.c_str());
   #endif
}

bool scanPack (const juce::File& pack, bool isFolder,
               const std::shared_ptr<std::atomic<bool>>& cancel,
               juce::String& packName,
               const std::function<void (PackFile&)>& visit)
{
    PackListing listing;
    const bool listed = listing.list (pack, isFolder, cancel.get());

    if (listing.name().isNotEmpty())
        packName = listing.name();

    if (! listed)
        return false;

    for (int k = 0; k < listing.size(); ++k)
    {
        if (shouldCancel (cancel))
            return false;

        PackFile file;
        file.path = listing.path (k);
        file.index = k;
        file.count = listing.size();

        juce::AudioBuffer<float> audio;
        double rate = 0.0;

        if (decodeToStereo (listing.open (k), audio, rate, cancel.get()))
        {
            file.audio = &audio;
            file.sampleRate = rate;
        }

        if (shouldCancel (cancel))
            return false;

        if (visit)
            visit (file);
    }

    return ! shouldCancel (cancel);
}

bool readPack (const juce::File& pack, bool isFolder,
               const std::shared_ptr<std::atomic<bool>>& cancel,
               const std::function<void (float, const juce::String&)>& progress,
               PackContents& out)
{
    std::size_t held = 0;
    int decoded = 0;

    auto keep = [&] (PackFile& file)
    {
        out.scanned.add (file.path);

        if (file.audio == nullptr || held + audioBytes (2, file.audio->getNumSamples()) > kMaxPackAudioBytes)
        {
            out.failed.add (file.path);
            return;
        }

        held += audioBytes (2, file.audio->getNumSamples());

        try
        {
            out.files.emplace_back (file.path, std::move (*file.audio));
            out.rates.push_back (file.sampleRate);
        }
        catch (const std::bad_alloc&)
        {
            if (out.files.size() > out.rates.size())
                out.files.pop_back();

            out.failed.add (file.path);
            return;
        }

        if (progress && file.count > 0)
            progress ((float) (decoded + 1) * kReadingShare / (float) file.count, "READING LOOPS");

        ++decoded;
    };

    return scanPack (pack, isFolder, cancel, out.packName, keep);
}
} // namespace tg
