// Pack reading: the folder and archive scans of the loader's worker. Decoding one file is in
// PackDecode.cpp.
#include "PackReader.h"
#include "SafeNames.h"

#include <algorithm>
#include <cstdlib>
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

bool shouldCancel (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// 10000 as "10,000".
juce::String withThousands (int n)
{
    auto digits = juce::String (n);

    for (int at = digits.length() - 3; at > (n < 0 ? 1 : 0); at -= 3)
        digits = digits.substring (0, at) + "," + digits.substring (at);

    return digits;
}

bool shouldCancel (const std::shared_ptr<std::atomic<bool>>& cancel) { return shouldCancel (cancel.get()); }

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

// The real path of a folder, links and ".." resolved; empty when it cannot be resolved.
std::string realPath (const std::string& path)
{
    std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path.c_str(), nullptr), &std::free);
    return resolved != nullptr ? std::string (resolved.get()) : std::string();
}

// A folder that holds the pack: `target` is one of the ancestors of `pack` (both real paths).
bool holdsPack (const std::string& target, const std::string& pack)
{
    return ! target.empty() && target != pack
           && (target == "/" || (pack.size() > target.size() && pack.compare (0, target.size(), target) == 0 && pack[target.size()] == '/'));
}

bool mayBeFolderName (const juce::String& name) { return ! name.containsChar ('.'); }

// Depth-first in directory order, each folder's files and subfolders as they come (the
// order the framework's recursive search gives). Symbolic links are followed wherever they
// lead (a pack is often a folder of links to loops kept elsewhere), except to a folder that
// holds the pack ("/", "..", a home folder: the walk would take in the disk around the pack)
// and into a folder already walked, so a link cycle is walked once. FIFOs, sockets and
// devices are left alone, and so are names made only of dots and junk folders (dot folders,
// "__MACOSX"), none of whose files would count. Only supported, non-junk files are kept, so
// the listing grows with the pack's audio, not with whatever else it holds. A path the
// system cannot take (past PATH_MAX, in a folder nested thousands deep) is skipped. The walk
// stops at the first of `limits` it reaches. The pending folders live on the heap, never
// on the call stack. What a user may have meant to load and the walk left out goes to
// `leftOut`. False when cancelled.
bool listFolder (const std::string& root, const std::atomic<bool>* cancel, const FolderWalkLimits& limits,
                 std::vector<FoundFile>& out, LeftOutReport& leftOut)
{
    struct stat rootInfo {};

    if (::stat (root.c_str(), &rootInfo) != 0 || ! S_ISDIR (rootInfo.st_mode))
        return true;

    const auto realRoot = realPath (root);

    if (realRoot.empty())
        return true;

    std::set<std::pair<dev_t, ino_t>> visited { { rootInfo.st_dev, rootInfo.st_ino } };
    int foldersLeft = limits.folders - 1;
    int namesLeft = limits.names;

    struct Folder
    {
        std::string path;
        std::string relative; // raw bytes, "" for the root
        std::vector<std::string> names;
        size_t next = 0;
        bool cut = false; // the walk's name budget ran out inside this folder
    };

    // A folder's names, as many as the walk may still look at.
    enum class Listed { whole, cut, unopened };

    auto namesIn = [&namesLeft] (const std::string& path, std::vector<std::string>& names)
    {
        auto* dir = ::opendir (path.c_str());

        if (dir == nullptr)
            return Listed::unopened;

        auto listed = Listed::whole;

        while (auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);

            if (name.find_first_not_of ('.') == std::string::npos)
                continue;

            if (namesLeft == 0)
            {
                listed = Listed::cut;
                break;
            }

            names.push_back (name);
            --namesLeft;
        }

        ::closedir (dir);
        return listed;
    };

    auto shown = [] (const std::string& relative) { return validUtf8 (relative.data(), relative.size()); };

    auto stopAt = [&] (const std::string& relative, int bound, const char* what)
    {
        leftOut.add (LeftOut::Why::walkStopped, shown (relative));
        leftOut.stoppedAt = withThousands (bound) + " " + what;
        return true;
    };

    std::vector<Folder> stack;
    stack.push_back ({ root, {}, {} });
    auto rootListed = namesIn (root, stack.back().names);

    if (rootListed == Listed::unopened)
        leftOut.add (LeftOut::Why::outOfReach, {});

    stack.back().cut = rootListed == Listed::cut;

    while (! stack.empty())
    {
        if (shouldCancel (cancel))
            return false;

        auto& folder = stack.back();

        if (folder.next >= folder.names.size())
        {
            if (folder.cut)
                return stopAt (folder.relative, limits.names, "names");

            stack.pop_back();
            continue;
        }

        const auto& name = folder.names[folder.next++];
        const auto path = folder.path + "/" + name;
        const auto relative = folder.relative.empty() ? name : folder.relative + "/" + name;
        const auto relativeShown = shown (relative);

        if (isJunkPath (relativeShown))
            continue;

        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0)
        {
            leftOut.add (LeftOut::Why::outOfReach, relativeShown);
            continue;
        }

        const bool isLink = S_ISLNK (info.st_mode);

        if (isLink && ::stat (path.c_str(), &info) != 0)
        {
            if (hasAudioExtension (relativeShown) || mayBeFolderName (shown (name)))
                leftOut.add (LeftOut::Why::brokenLink, relativeShown); // dangles, or links round in a loop
            continue;
        }

        if (S_ISDIR (info.st_mode))
        {
            if (isLink && holdsPack (realPath (path), realRoot))
            {
                leftOut.add (LeftOut::Why::linkBackUp, relativeShown);
                continue;
            }

            if (visited.count ({ info.st_dev, info.st_ino }) != 0)
                continue; // walked already: nothing of it is lost

            if (foldersLeft == 0)
                return stopAt (relative, limits.folders, "folders");

            visited.insert ({ info.st_dev, info.st_ino });
            --foldersLeft;
            Folder next { path, relative, {} };
            const auto listed = namesIn (path, next.names);

            if (listed == Listed::unopened)
            {
                leftOut.add (LeftOut::Why::outOfReach, relativeShown);
                continue;
            }

            next.cut = listed == Listed::cut;
            stack.push_back (std::move (next)); // invalidates `folder`
            continue;
        }

        if (! hasAudioExtension (relativeShown))
            continue;

        if (! S_ISREG (info.st_mode))
        {
            leftOut.add (LeftOut::Why::notAFile, relativeShown);
            continue;
        }

        if ((int) out.size() >= limits.files)
            return stopAt (relative, limits.files, "files");

        out.push_back ({ path, relativeShown });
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

// The framework's walk, which follows links and stops at cycles; it has no bounds of its own.
bool listFolder (const juce::File& root, const std::atomic<bool>* cancel, const FolderWalkLimits&,
                 std::vector<FoundFile>& out, LeftOutReport&)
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

// Where an archive's end-of-central-directory record says its directory starts, and how many
// entries it lists, found as the framework's archive reader finds it (searching back from the
// end, at most 1 MiB); offset -1 when there is none.
struct ZipDirectory
{
    std::int64_t offset = -1;
    int entries = 0;
};

ZipDirectory findZipDirectory (juce::InputStream& input)
{
    const auto total = input.getTotalLength();

    if (total < 22)
        return {};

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
            return {};

        for (int i = 0; i < 22; ++i)
        {
            if (juce::ByteOrder::littleEndianInt (window + i) == 0x06054b50)
            {
                char record[22] {};
                in.setPosition (pos + i);

                if (in.read (record, 22) != 22)
                    return {};

                return { (std::int64_t) juce::ByteOrder::littleEndianInt (record + 16),
                         (int) juce::ByteOrder::littleEndianShort (record + 10) };
            }
        }
    }

    return {};
}

// The framework's archive reader loads the central directory, and everything after it,
// whole, and takes a file without one for a directory that starts at byte 0. Its search is
// repeated here so that such a file is turned away before it is read into memory.
bool zipDirectoryIsSmall (juce::InputStream& input)
{
    const auto directory = findZipDirectory (input);
    return directory.offset >= 4 && input.getTotalLength() - (directory.offset - 4) <= kMaxZipDirectoryBytes;
}

// Which entries of an archive lie over data that an entry listed before them already covers.
// An archive can list one deflated block of zeros under a thousand names, every entry
// inflating it afresh: a MiB of archive holding a thousand GiB, each entry read up to
// kMaxFileBytes. Only the first entry over any part of the data is read; the others count as
// unreadable. The directory is read record by record as the framework's archive reader reads
// it, so that index i is its entry i; an entry's data is taken as its local header (30 bytes)
// and its compressed bytes, short of the names between them, so that entries of a proper
// archive never overlap.
std::vector<bool> overlappingZipEntries (juce::InputStream& input, int numEntries)
{
    std::vector<bool> overlapping ((size_t) std::max (0, numEntries), false);
    auto directory = findZipDirectory (input);
    const auto total = input.getTotalLength();

    if (directory.offset < 4 || directory.offset >= total)
        return overlapping;

    juce::BufferedInputStream in (input, 65536);
    char record[46] {};

    // The same allowance as the framework's reader: some archives point just past the
    // directory's first signature.
    in.setPosition (directory.offset);

    if (in.readInt() != 0x02014b50)
    {
        in.setPosition (directory.offset - 4);

        if (in.readInt() == 0x02014b50)
            directory.offset -= 4;
    }

    struct Span
    {
        std::int64_t start, end;
        int index;
    };

    std::vector<Span> spans;
    const auto size = total - directory.offset;
    std::int64_t pos = 0;

    for (int i = 0; i < std::min (directory.entries, numEntries); ++i)
    {
        if (pos + 46 > size)
            break;

        in.setPosition (directory.offset + pos);

        if (in.read (record, 46) != 46)
            break;

        const auto nameLength = (std::int64_t) juce::ByteOrder::littleEndianShort (record + 28);

        if (pos + 46 + nameLength > size)
            break;

        const auto start = (std::int64_t) juce::ByteOrder::littleEndianInt (record + 42);
        spans.push_back ({ start, start + 30 + (std::int64_t) juce::ByteOrder::littleEndianInt (record + 20), i });
        pos += 46 + nameLength + juce::ByteOrder::littleEndianShort (record + 30) + juce::ByteOrder::littleEndianShort (record + 32);
    }

    // In order of where their data starts (ties in directory order), an entry that starts
    // before an earlier one ends overlaps it.
    std::sort (spans.begin(), spans.end(), [] (const Span& a, const Span& b)
    {
        return a.start != b.start ? a.start < b.start : a.index < b.index;
    });

    std::int64_t reach = -1;

    for (const auto& span : spans)
    {
        if (span.start < reach)
            overlapping[(size_t) span.index] = true;

        reach = std::max (reach, span.end);
    }

    return overlapping;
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

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return openRegular (file);
   #else
    return file.getFullPathName().isEmpty() ? nullptr : openRegular (pathBytes (file).c_str());
   #endif
}

// The files of a folder pack (where each is) or the open archive of a zip pack (which entry
// each is). Written by list() only; read-only afterwards, whatever thread opens a file.
struct PackListing::Source
{
    juce::String name;
    std::vector<juce::String> paths;
    std::vector<FoundFile> found;        // folder packs
    std::unique_ptr<juce::ZipFile> zip;  // archive packs: an entry's streams read the archive independently
    std::vector<int> entries;            // archive packs: the zip entry of each path, -1 when it is never opened
    LeftOutReport leftOut;               // folder packs
};

const char* whyName (LeftOut::Why why) noexcept
{
    switch (why)
    {
        case LeftOut::Why::brokenLink:  return "broken link";
        case LeftOut::Why::linkBackUp:  return "link back up";
        case LeftOut::Why::notAFile:    return "not a file";
        case LeftOut::Why::outOfReach:  return "out of reach";
        case LeftOut::Why::walkStopped: return "walk stopped";
    }

    return "";
}

void LeftOutReport::add (LeftOut::Why why, const juce::String& path)
{
    ++counts[(size_t) why];

    if (listed.size() < kMaxListed)
        listed.push_back ({ why, path });
}

int LeftOutReport::total() const noexcept
{
    int sum = 0;

    for (auto n : counts)
        sum += n;

    return sum;
}

juce::String LeftOutReport::summary() const
{
    juce::StringArray parts;

    auto counted = [&] (LeftOut::Why why, const char* one, const char* many)
    {
        if (const auto n = count (why); n > 0)
            parts.add (withThousands (n) + " " + (n == 1 ? one : many));
    };

    counted (LeftOut::Why::brokenLink, "broken link", "broken links");
    counted (LeftOut::Why::linkBackUp, "link to a folder holding the pack", "links to folders holding the pack");
    counted (LeftOut::Why::notAFile, "pipe or device", "pipes or devices");
    counted (LeftOut::Why::outOfReach, "folder out of reach", "folders out of reach");

    if (count (LeftOut::Why::walkStopped) > 0)
        parts.add ("walk stopped at " + stoppedAt);

    return parts.joinIntoString (", ");
}

PackListing::PackListing() : source (std::make_unique<Source>()) {}
PackListing::~PackListing() = default;

int PackListing::size() const noexcept { return (int) source->paths.size(); }
const juce::String& PackListing::path (int index) const { return source->paths[(size_t) index]; }
const juce::String& PackListing::name() const noexcept { return source->name; }
const LeftOutReport& PackListing::leftOut() const noexcept { return source->leftOut; }

bool PackListing::list (const juce::File& pack, bool isFolder, const std::atomic<bool>* cancel,
                        const FolderWalkLimits& limits)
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
        if (! listFolder (pack, cancel, limits, found, out.leftOut))
            return false;
       #else
        if (! listFolder (pathBytes (pack), cancel, limits, found, out.leftOut))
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

    const auto overlapping = overlappingZipEntries (*archive, out.zip->getNumEntries());

    for (int i = 0; i < out.zip->getNumEntries(); ++i)
    {
        const auto* entry = out.zip->getEntry (i);
        const auto name = validUtf8 (entry->filename);
        const auto unixName = name.replaceCharacter ('\\', '/');

        if (! entry->isSymbolicLink && ! unixName.endsWithChar ('/') && ! isJunkPath (unixName) && hasAudioExtension (unixName))
        {
            out.paths.push_back (name);
            out.entries.push_back (overlapping[(size_t) i] ? -1 : i);
        }
    }

    return true;
}

std::unique_ptr<juce::InputStream> PackListing::open (int index) const
{
    if (index < 0 || index >= size())
        return nullptr;

    if (source->zip != nullptr)
    {
        const auto entry = source->entries[(size_t) index];
        return entry >= 0 ? std::unique_ptr<juce::InputStream> (source->zip->createStreamForEntry (entry)) : nullptr;
    }

   #if JUCE_WINDOWS
    return openRegular (source->found[(size_t) index].file);
   #else
    return openRegular (source->found[(size_t) index].path.c_str());
   #endif
}

bool scanPack (const juce::File& pack, bool isFolder,
               const std::shared_ptr<std::atomic<bool>>& cancel,
               juce::String& packName,
               const std::function<void (PackFile&)>& visit,
               LeftOutReport* leftOut)
{
    PackListing listing;
    const bool listed = listing.list (pack, isFolder, cancel.get());

    if (listing.name().isNotEmpty())
        packName = listing.name();

    if (leftOut != nullptr)
        *leftOut = listing.leftOut();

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

    return scanPack (pack, isFolder, cancel, out.packName, keep, &out.leftOut);
}
} // namespace tg
