/*
 * Builds hostile inputs for tests, in memory or on disk, and runs code in forked children. A
 * hand-made deflate stream (BitWriter, fed by storeBytes and deflateZeros) becomes the zip entries
 * of writeZeroPaddedZip, and putLE with putPcmFormat builds the little-endian WAV and RF64
 * headers. The file-system helpers call POSIX directly: openat steps keep paths short, and no link
 * is followed where the code asks not to. runInChild and runTool share one pattern: a pipe, a
 * fork, readUntilClosed until the pipe closes or the deadline passes, then finish to kill if
 * needed, reap the child and record its outcome.
 */
#include "support/HostileFiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tgtest
{
namespace
{
// Deflate's bit order: values low bit first, Huffman codes high bit first.
struct BitWriter
{
    // Whole bytes, ready to write; pending holds the fewer than 8 bits not yet emitted once put
    // returns.
    std::vector<juce::uint8> out;
    juce::uint64 pending = 0;
    int pendingBits = 0;

    // Appends the low `bits` of value above the pending bits, then moves out each full byte lowest
    // first. Value must fit in `bits`, and bits may be at most 32, since pending never holds more
    // than 7 bits between calls.
    void put (juce::uint32 value, int bits)
    {
        pending |= (juce::uint64) value << pendingBits;
        pendingBits += bits;

        while (pendingBits >= 8)
        {
            out.push_back ((juce::uint8) (pending & 0xff));
            pending >>= 8;
            pendingBits -= 8;
        }
    }

    // A Huffman code's first bit is its most significant, yet put emits the low bit first, so the
    // code is mirrored. For example, "10" (code 2, 2 bits) becomes 1 and goes out as 1 then 0.
    void putCode (juce::uint32 code, int bits)
    {
        juce::uint32 reversed = 0;

        for (int i = 0; i < bits; ++i)
            reversed |= ((code >> i) & 1u) << (bits - 1 - i);

        put (reversed, bits);
    }

    // Writes bit by bit only until the byte boundary, then appends whole zero bytes at once, so a
    // run of millions of bits costs a memory fill rather than a loop per bit.
    void putZeroBits (juce::uint64 bits)
    {
        while (bits > 0 && pendingBits != 0)
        {
            put (0, 1);
            --bits;
        }

        out.insert (out.end(), (size_t) (bits / 8), 0);
        put (0, (int) (bits % 8));
    }

    // Stored blocks and the end of the stream need byte alignment; the padding bits are zero.
    void align()
    {
        if (pendingBits > 0)
            put (0, 8 - pendingBits);
    }
};

// Stored blocks of raw bytes, none of them final.
void storeBytes (BitWriter& w, const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    size_t at = 0;

    do
    {
        // A stored block's 16-bit length caps it at 65535 bytes, so a longer head spans several
        // blocks. The do-while writes at least one block.
        const auto n = std::min<size_t> (65535, bytes.getSize() - at);
        w.put (0, 1); // not final
        w.put (0, 2); // stored
        w.align();
        w.put ((juce::uint32) n, 16);
        // NLEN is the ones' complement of LEN, as deflate requires for a stored block.
        w.put ((juce::uint32) (~n & 0xffff), 16);
        w.out.insert (w.out.end(), data + at, data + at + n);
        at += n;
    } while (at < bytes.getSize());
}

// One final block of `zeros` zero bytes with a dynamic code of three symbols: literal 0
// ("10"), end of block ("11") and length 258 ("0"), whose only distance, 1, is "0".
void deflateZeros (BitWriter& w, juce::uint64 zeros)
{
    w.put (1, 1); // final
    w.put (2, 2); // dynamic codes
    // HLIT 29 means 286 literal/length lengths, HDIST 0 one distance length, and HCLEN 14 all 18
    // code-length code lengths.
    w.put (286 - 257, 5);
    w.put (1 - 1, 5);
    w.put (18 - 4, 4);

    // Code-length code lengths in deflate's order: 18 -> 1 bit, 1 and 2 -> 2 bits.
    const int order[] { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1 };

    // Each code-length code length takes 3 bits, written in the fixed order above; every symbol
    // except 18, 1 and 2 gets 0 (unused).
    for (int symbol : order)
        w.put (symbol == 18 ? 1 : (symbol == 1 || symbol == 2) ? 2 : 0, 3);

    // Its canonical codes: 18 = "0", 1 = "10", 2 = "11".
    auto length = [&w] (int bits) { w.putCode (bits == 1 ? 2u : 3u, 2); };
    // Symbol 18 repeats a zero length 11 to 138 times, with count − 11 in 7 extra bits.
    auto zerosRun = [&w] (int count) { w.putCode (0, 1); w.put ((juce::uint32) (count - 11), 7); };

    // Together these lengths cover all 286 symbols, 1 + 138 + 117 + 1 + 28 + 1, and then the
    // single distance code. The canonical code gives the one 1-bit symbol (285) "0" and the 2-bit
    // ones, 0 and 256, "10" and "11".
    length (2);                        // literal 0
    zerosRun (138);                    // literals 1..138
    zerosRun (117);                    // literals 139..255
    length (2);                        // end of block
    zerosRun (28);                     // lengths 257..284
    length (1);                        // length 258 (symbol 285)
    length (1);                        // distance 1

    if (zeros > 0)
    {
        // putCode(2, 2) is "10", the literal 0 that later copies repeat at distance 1.
        w.putCode (2, 2); // one literal zero, then copies of it
        const auto rest = zeros - 1;
        // Each 258-byte copy is symbol 285 ("0", no extra bits) plus distance code 0 ("0",
        // distance 1): two zero bits. For zeros = 1000: one literal, rest 999, three copies (774
        // bytes, 6 bits), then 225 literals, 1000 bytes in all.
        w.putZeroBits (rest / 258 * 2);

        for (juce::uint64 i = 0; i < rest % 258; ++i)
            w.putCode (2, 2);
    }

    w.putCode (3, 2); // end of block
    w.align();
}

// Little-endian, low byte first, for 1 to 4 bytes as zip and WAV fields need.
void putLE (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.writeByte ((char) ((value >> (8 * i)) & 0xff));
}

bool writeAll (int fd, const std::string& text);
} // namespace

// /proc files report no length, so this one is read until its end rather than by size.
juce::int64 procStatusKb (const char* field)
{
    std::string text;
    const int fd = ::open ("/proc/self/status", O_RDONLY);
    char buffer[4096];

    // Reads until read returns 0 or fails; an unopened file leaves text empty, and the function
    // then returns 0.
    for (ssize_t n; fd >= 0 && (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);

    if (fd >= 0)
        ::close (fd);

    const auto at = text.find (field);
    // atoll skips the spaces after the field name and stops at " kB", so "VmRSS:   1234 kB" yields
    // 1234.
    return at == std::string::npos ? 0 : std::atoll (text.c_str() + at + std::strlen (field));
}

namespace
{

// write may take only part of the text, so the loop resumes where it stopped; false when a write
// fails or writes nothing.
bool writeAll (int fd, const std::string& text)
{
    size_t at = 0;

    while (at < text.size())
    {
        const auto n = ::write (fd, text.data() + at, text.size() - at);

        if (n <= 0)
            return false;

        at += (size_t) n;
    }

    return true;
}

// Reads the child's pipe until it closes or the deadline passes; false on timeout.
bool readUntilClosed (int fd, std::string& text, double deadlineMs)
{
    char buffer[65536];

    for (;;)
    {
        // The deadline is a point on the high-resolution millisecond counter, not a duration.
        const auto left = deadlineMs - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0)
            return false;

        pollfd p { fd, POLLIN, 0 };

        // Polls in slices of at most a second so the deadline is checked again even while the
        // child stays silent; a poll timeout or error just loops.
        if (::poll (&p, 1, (int) std::min (left, 1000.0)) <= 0)
            continue;

        const auto n = ::read (fd, buffer, sizeof (buffer));

        // End of file means every write end is closed, which the parent takes as the child having
        // finished.
        if (n <= 0)
            return true;

        text.append (buffer, (size_t) n);
    }
}

// Kills a child still running at the deadline, then reaps it with wait4, which blocks until it has
// gone and fills usage when asked.
void finish (ChildRun& run, pid_t pid, bool closed, double startMs, rusage* usage)
{
    if (! closed)
        ::kill (pid, SIGKILL);

    int status = 0;
    ::wait4 (pid, &status, 0, usage);
    run.seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    run.finished = closed;
    // A child killed by the hang guard is also ended by a signal; requiring `closed` keeps that
    // case from counting as a crash.
    run.crashed = WIFSIGNALED (status) && closed;
    // -1 when the child did not exit normally, e.g. after a signal.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
// A PCM "fmt " chunk's length and body, after its id.
void putPcmFormat (juce::MemoryOutputStream& out, int channels, int bitsPerSample, int sampleRate)
{
    // For 2 channels at 16 bits and 44100 Hz: frameBytes 4, byte rate 176400, block align 4.
    const auto frameBytes = (juce::uint32) (channels * bitsPerSample / 8);
    // 16 is the size of a PCM fmt body.
    putLE (out, 16, 4);
    putLE (out, 1, 2); // PCM
    putLE (out, (juce::uint32) channels, 2);
    putLE (out, (juce::uint32) sampleRate, 4);
    putLE (out, (juce::uint32) sampleRate * frameBytes, 4);
    putLE (out, frameBytes, 2);
    putLE (out, (juce::uint32) bitsPerSample, 2);
}
} // namespace

juce::MemoryBlock wavHeader (int channels, int bitsPerSample, int sampleRate, juce::uint32 dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // 36 is "WAVE" (4) plus the fmt chunk (8 + 16) plus the data chunk's header (8); the uint32
    // sum wraps when dataBytes is near 4 GiB.
    putLE (out, 36u + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    putPcmFormat (out, channels, bitsPerSample, sampleRate);
    out.write ("data", 4);
    putLE (out, dataBytes, 4);
    return out.getMemoryBlock();
}

juce::MemoryBlock rf64Header (int channels, int bitsPerSample, int sampleRate, juce::uint64 dataBytes)
{
    juce::MemoryOutputStream out;
    const auto frameBytes = (juce::uint32) (channels * bitsPerSample / 8);
    auto put64 = [&out] (juce::uint64 value) { putLE (out, (juce::uint32) value, 4); putLE (out, (juce::uint32) (value >> 32), 4); };
    out.write ("RF64", 4);
    // 0xffffffff in the 32-bit size fields defers them to the ds64 chunk.
    putLE (out, 0xffffffffu, 4);
    out.write ("WAVEds64", 8);
    // 28 bytes: three 64-bit sizes and a 32-bit table count.
    putLE (out, 28, 4);
    // 72 is "WAVE" (4), the ds64 chunk (8 + 28), the fmt chunk (8 + 16) and the data header (8),
    // so the header totals 80 bytes.
    put64 (72 + dataBytes);                                  // the RIFF size
    put64 (dataBytes);                                       // the data size
    // A zero frame size (e.g. 0 channels) gives a frame count of 0 rather than a division by zero.
    put64 (frameBytes > 0 ? dataBytes / frameBytes : 0);     // the frame count
    putLE (out, 0, 4);                                       // no table
    out.write ("fmt ", 4);
    putPcmFormat (out, channels, bitsPerSample, sampleRate);
    out.write ("data", 4);
    putLE (out, 0xffffffffu, 4);
    return out.getMemoryBlock();
}

juce::MemoryBlock pcmWav (const juce::AudioBuffer<float>& audio, int channels, int bitsPerSample, int sampleRate)
{
    const int bytes = bitsPerSample / 8;
    const auto frames = (juce::uint32) audio.getNumSamples();
    // The header claims exactly frames × channels × bytes, the count of samples the loop writes.
    auto wav = wavHeader (channels, bitsPerSample, sampleRate, frames * (juce::uint32) (channels * bytes));
    // The stream appends to wav after the header rather than replacing it.
    juce::MemoryOutputStream out (wav, true);

    for (juce::uint32 i = 0; i < frames; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            // Clamped to [−1, 1] first, so scaling cannot overflow the sample size.
            const auto x = juce::jlimit (-1.0, 1.0, (double) audio.getSample (ch % audio.getNumChannels(), (int) i));

            // 8-bit WAV is unsigned: −1 gives 0 and 1 gives 255. Wider sizes scale by 2^(bits−1) −
            // 1 (32767 at 16 bits), and a negative value cast through int64 keeps its
            // two's-complement low bytes.
            if (bytes == 1)
                out.writeByte ((char) (juce::uint8) juce::roundToInt (127.5 + 127.5 * x));
            else
                putLE (out, (juce::uint32) (juce::int64) std::llround (x * (double) ((1ll << (bitsPerSample - 1)) - 1)), bytes);
        }
    }

    // Settles the block's size to what was written before it is returned.
    out.flush();
    return wav;
}

juce::MemoryBlock encodeAudio (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double sampleRate,
                               int bitsPerSample, int quality)
{
    juce::MemoryBlock block;

    {
        // The writer takes the stream it is given, and the inner scope destroys the writer before
        // block is returned, so whatever it writes on closing, such as final header sizes, is
        // already in block.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), sampleRate,
                                    (unsigned int) audio.getNumChannels(), bitsPerSample, {}, quality));

        // Any failure returns an empty block rather than part of a file.
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }

    return block;
}

juce::MemoryBlock mp3Frames (int frames, juce::int64 seed)
{
    // 144 × 128000 / 44100 rounded down, the frame length of this header with no padding bit.
    constexpr int frameBytes = 417;
    juce::MemoryBlock out ((size_t) frames * frameBytes, true);
    juce::Random random (seed);
    auto* bytes = static_cast<juce::uint8*> (out.getData());

    for (int f = 0; f < frames; ++f)
    {
        auto* frame = bytes + (size_t) f * frameBytes;
        const juce::uint8 header[] { 0xff, 0xfb, 0x90, 0x00 }; // MPEG-1 Layer III, no CRC, 128k, 44.1k, stereo

        std::memcpy (frame, header, sizeof (header));

        // Seed 0 leaves the zero-filled body; otherwise one generator runs through all frames, so
        // each frame's body differs.
        if (seed != 0)
            random.fillBitsRandomly (frame + 4, frameBytes - 4);
    }

    return out;
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock out (size);
    juce::Random random (seed);

    // Empty output skips the fill; the same seed always gives the same bytes.
    if (size > 0)
        random.fillBitsRandomly (out.getData(), size);

    return out;
}

bool writeZeroPaddedZip (const juce::File& zip, const std::vector<ZeroPaddedEntry>& entries)
{
    juce::MemoryOutputStream body, directory;

    // The fields a local header and its directory entry share, from "version needed" to the
    // name's length: deflated, no flags, no time, no checksum (the reader checks none).
    const auto putEntryFields = [] (juce::MemoryOutputStream& out, const std::array<juce::uint32, 3>& at, size_t nameLength)
    {
        // Version needed 20, flags 0, method 8 (deflate), time and date as one zero 4-byte field,
        // CRC 0, then both sizes and the name's length.
        putLE (out, 20, 2);
        putLE (out, 0, 2);
        putLE (out, 8, 2);
        putLE (out, 0, 4);
        putLE (out, 0, 4);
        putLE (out, at[1], 4);
        putLE (out, at[2], 4);
        putLE (out, (juce::uint32) nameLength, 2);
    };

    // Where each entry's data went: (offset, packed, unpacked).
    std::vector<std::array<juce::uint32, 3>> placed;

    for (const auto& entry : entries)
    {
        const auto name = entry.rawName.empty() ? entry.name.toStdString() : entry.rawName;
        std::array<juce::uint32, 3> at {};

        // An index within the earlier entries points this directory entry at that entry's local
        // header, so two names share one body; an index out of range writes fresh data instead.
        if (entry.sameDataAs >= 0 && (size_t) entry.sameDataAs < placed.size())
        {
            at = placed[(size_t) entry.sameDataAs];
        }
        else
        {
            BitWriter w;

            if (entry.head.getSize() > 0)
                storeBytes (w, entry.head);

            deflateZeros (w, entry.zeros);

            // The packed size is the real stream's length; only the unpacked size can be
            // overstated or understated through statedSize.
            at = { (juce::uint32) body.getPosition(), (juce::uint32) w.out.size(),
                   entry.statedSize >= 0 ? (juce::uint32) entry.statedSize : (juce::uint32) (entry.head.getSize() + entry.zeros) };

            // Local header.
            putLE (body, 0x04034b50, 4);
            putEntryFields (body, at, name.size());
            // No extra field.
            putLE (body, 0, 2);
            body.write (name.data(), name.size());
            body.write (w.out.data(), w.out.size());
        }

        // Recorded for every entry, reused or not, so sameDataAs counts entries in list order.
        placed.push_back (at);

        putLE (directory, 0x02014b50, 4);
        // High byte 3 marks Unix, so readers take the top half of the external attributes as a
        // mode.
        putLE (directory, entry.symlink ? (3u << 8) | 20u : 20u, 2); // made by: Unix for a link
        putEntryFields (directory, at, name.size());
        putLE (directory, 0, 2);
        // Extra length, comment length, start disk and internal attributes, all zero.
        putLE (directory, 0, 2);
        putLE (directory, 0, 2);
        putLE (directory, 0, 2);
        // The mode 0120777 in the top 16 bits.
        putLE (directory, entry.symlink ? 0xa1ff0000u : 0u, 4); // S_IFLNK | 0777
        putLE (directory, at[0], 4);
        directory.write (name.data(), name.size());
    }

    const auto directoryStart = (juce::uint32) body.getPosition();
    body << directory.getMemoryBlock();
    // End-of-central-directory record: single disk, entry counts, directory size and offset, no
    // comment.
    putLE (body, 0x06054b50, 4);
    putLE (body, 0, 2);
    putLE (body, 0, 2);
    putLE (body, (juce::uint32) entries.size(), 2);
    putLE (body, (juce::uint32) entries.size(), 2);
    putLE (body, (juce::uint32) directory.getDataSize(), 4);
    putLE (body, directoryStart, 4);
    putLE (body, 0, 2);

    zip.getParentDirectory().createDirectory();
    return zip.replaceWithData (body.getData(), body.getDataSize());
}

bool writeSparseFile (const juce::File& file, const juce::MemoryBlock& head, juce::int64 size)
{
    file.getParentDirectory().createDirectory();
    // truncate extends the file past head with a hole; a size smaller than head cuts it short.
    return file.replaceWithData (head.getData(), head.getSize())
           && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size) == 0;
}

bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0;
}

bool makeSocketFile (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;

    // sun_path must hold the path and its terminating zero.
    if (path.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    // Closing the descriptor leaves the bound socket file in place.
    const bool ok = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

    if (fd >= 0)
        ::close (fd);

    return ok;
}

bool makeSymlink (const juce::File& link, const char* target)
{
    // The target is not checked, so the link may dangle.
    return ::symlink (target, link.getFullPathName().toRawUTF8()) == 0;
}

bool makeHardLink (const juce::File& link, const juce::File& existing)
{
    link.getParentDirectory().createDirectory();
    return ::link (existing.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

bool writeRawNamedFile (const juce::File& folder, const std::string& rawName, const juce::MemoryBlock& bytes)
{
    // Joined as bytes, not through juce::String, so a name that is not UTF-8 reaches the file
    // system unchanged.
    const auto path = std::string (folder.getFullPathName().toRawUTF8()) + "/" + rawName;
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    if (fd < 0)
        return false;

    const bool ok = writeAll (fd, std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    ::close (fd);
    return ok;
}

bool writeDeepFile (const juce::File& base, int depth, const char* folderName, const char* fileName,
                    const juce::MemoryBlock& bytes)
{
    int fd = ::open (base.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // Each level steps one relative name down from the last descriptor, so no call sees a path
    // longer than one name. mkdirat may fail when the folder exists, and O_NOFOLLOW refuses a link
    // in its place. Depth 0 writes directly in base.
    for (int level = 0; level < depth && fd >= 0; ++level)
    {
        ::mkdirat (fd, folderName, 0755);
        const int next = ::openat (fd, folderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close (fd);
        fd = next;
    }

    if (fd < 0)
        return false;

    const int file = ::openat (fd, fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close (fd);

    if (file < 0)
        return false;

    const bool ok = writeAll (file, std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()));
    ::close (file);
    return ok;
}

// Depth-first with one open folder at a time: each pass over a folder removes what is not a
// folder and goes down into the first folder it met; an empty folder is removed from its
// parent, reached through "..". Paths are never longer than one name.
bool removeTree (const juce::File& folder)
{
    const auto top = folder.getFullPathName().toStdString();
    // O_NOFOLLOW makes a link at the top fail to open as a folder, so it is unlinked as a file
    // below; ENOENT counts as success.
    int fd = ::open (top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return ::unlink (top.c_str()) == 0 || errno == ENOENT;

    std::vector<std::string> names; // the folders gone down into, from the top

    for (;;)
    {
        std::string down;

        // A fresh descriptor for ".", because closedir closes the one fdopendir took, and fd must
        // stay open.
        if (auto* d = ::fdopendir (::openat (fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)))
        {
            while (auto* e = ::readdir (d))
            {
                const std::string name (e->d_name);

                if (name == "." || name == "..")
                    continue;

                struct stat info {};

                // AT_SYMLINK_NOFOLLOW: a link to a folder is unlinked like a file, never entered.
                // Only the first subfolder is kept; the others are found when this folder is read
                // again after it has been removed.
                if (::fstatat (fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode))
                {
                    if (down.empty())
                        down = name;
                }
                else
                {
                    ::unlinkat (fd, name.c_str(), 0);
                }
            }

            ::closedir (d);
        }

        if (! down.empty())
        {
            const int next = ::openat (fd, down.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

            // A subfolder that cannot be opened ends the walk; the final rmdir then fails.
            if (next < 0)
                break;

            ::close (fd);
            fd = next;
            names.push_back (down);
            continue;
        }

        if (names.empty())
            break;

        // Back up through "..", then remove the emptied child by name. For top/a/b: down to a,
        // down to b, up removing b, up removing a, then rmdir top.
        const int parent = ::openat (fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close (fd);

        if (parent < 0)
            return false;

        const bool removed = ::unlinkat (parent, names.back().c_str(), AT_REMOVEDIR) == 0;
        names.pop_back();
        fd = parent;

        if (! removed) // something in it would not go: stop rather than go round again
            break;
    }

    ::close (fd);
    return ::rmdir (top.c_str()) == 0 || errno == ENOENT;
}

std::vector<std::string> snapshotTree (const juce::File& folder)
{
    std::vector<std::string> entries;
    // A stack of folders to read, so depth costs no recursion.
    std::vector<std::string> pending { folder.getFullPathName().toStdString() };

    while (! pending.empty())
    {
        const auto dir = pending.back();
        pending.pop_back();

        if (auto* d = ::opendir (dir.c_str()))
        {
            while (auto* e = ::readdir (d))
            {
                const std::string name (e->d_name);

                if (name == "." || name == "..")
                    continue;

                const auto path = dir + "/" + name;
                struct stat info {};
                ::lstat (path.c_str(), &info);
                entries.push_back (path + " " + std::to_string ((long long) info.st_size) + " "
                                   + std::to_string ((long long) info.st_mtime));

                // Goes only into real folders, as lstat sees them.
                if (S_ISDIR (info.st_mode))
                    pending.push_back (path);
            }

            ::closedir (d);
        }
    }

    // Sorted so that two snapshots compare equal whatever order readdir returned.
    std::sort (entries.begin(), entries.end());
    return entries;
}

ChildRun runInChild (const std::function<std::string()>& body, const juce::File& workDir, int timeoutMs)
{
    ChildRun run;
    int fds[2];

    if (::pipe (fds) != 0)
        return run;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const pid_t pid = ::fork();

    if (pid == 0)
    {
        ::close (fds[0]);

        // Exit code 3 marks a failed chdir.
        if (::chdir (workDir.getFullPathName().toRawUTF8()) != 0)
            ::_exit (3);

        // The high-water mark restarts at what the child has now.
        if (const int fd = ::open ("/proc/self/clear_refs", O_WRONLY); fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, "5", 1);
            ::close (fd);
        }

        // The child's own numbers, from before and after body, give the growth that body alone
        // caused.
        const auto startKb = procStatusKb ("VmRSS:");
        const auto result = body();
        const auto peakKb = procStatusKb ("VmHWM:");
        // One line holding the peak growth in bytes, then body's result, which the parent splits
        // at the first newline.
        writeAll (fds[1], std::to_string ((peakKb - startKb) * 1024) + "\n" + result);
        ::_exit (0);
    }

    ::close (fds[1]);
    std::string text;
    // A failed fork (pid < 0) leaves run at its defaults: not finished, exit code −1.
    const bool closed = pid > 0 && readUntilClosed (fds[0], text, start + timeoutMs);
    ::close (fds[0]);

    if (pid > 0)
        finish (run, pid, closed, start, nullptr);

    const auto newline = text.find ('\n');

    // A child killed before it wrote leaves no newline, so output stays empty and peakBytes 0.
    if (newline != std::string::npos)
    {
        run.peakBytes = std::stoll (text.substr (0, newline));
        run.output = text.substr (newline + 1);
    }

    return run;
}

ChildRun runTool (const juce::StringArray& args, const juce::File& workDir, int timeoutMs)
{
    ChildRun run;
    int fds[2];

    if (::pipe (fds) != 0)
        return run;

    // TG_CLI is argv[0] and the path execv runs; argStrings must outlive argv, which points into
    // it.
    std::vector<std::string> argStrings { TG_CLI };

    for (const auto& a : args)
        argStrings.push_back (a.toStdString());

    std::vector<char*> argv;

    for (auto& a : argStrings)
        argv.push_back (a.data());

    argv.push_back (nullptr);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const pid_t pid = ::fork();

    if (pid == 0)
    {
        ::close (fds[0]);
        ::dup2 (fds[1], 1);

        // A sanitizer's report goes to standard error: it is kept where the test shows it.
        if (! kSanitized)
        {
            const int devNull = ::open ("/dev/null", O_WRONLY);
            ::dup2 (devNull, 2);
        }

        // execv returns only on failure; that failure and a failed chdir both exit with 127.
        if (::chdir (workDir.getFullPathName().toRawUTF8()) == 0)
            ::execv (argv[0], argv.data());

        ::_exit (127);
    }

    ::close (fds[1]);
    const bool closed = pid > 0 && readUntilClosed (fds[0], run.output, start + timeoutMs);
    ::close (fds[0]);

    if (pid > 0)
    {
        rusage usage {};
        finish (run, pid, closed, start, &usage);
        // ru_maxrss comes in KiB on Linux, hence × 1024.
        run.peakBytes = (juce::int64) usage.ru_maxrss * 1024;
    }

    return run;
}
} // namespace tgtest
