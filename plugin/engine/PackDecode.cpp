// Decoding one file of a pack: the stream guard every reader reads through, which formats
// may try a stream, and the decode sized by the data the file really holds.
#include "PackReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tg
{
namespace
{
static_assert (kMaxChannels * 4 <= kMaxFrameBytes, "a frame of kMaxChannels 32-bit samples must fit the readers' scratch block");

bool shouldCancel (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

//==============================================================================
// Every byte a reader gets passes through here. It never hands out a byte at or past
// `limit` (a seek there leaves the source alone and later reads give nothing), reads give
// nothing once the cancel flag is up, and it counts what it delivers so that the decoder
// can tell frames backed by data from a reader's zero padding. What a short read of up to
// 64 KiB leaves of the reader's buffer is zeroed: JUCE 7.0.5's readers parse some header
// fields from a small buffer without looking at how much the read filled (an AIFF's sample
// rate, a WAV's extensible sub-format, an MP3's VBR header), and a file that ends there
// would otherwise be judged by whatever the buffer held before, differently from one read
// to the next. (Their bigger reads go into buffers they clear themselves; zeroing those
// would only touch memory the file never filled.)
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

        auto room = limit - position;

        if (room < maxBytesToRead)
            noteWantPastLimit();

        if (opening && kMaxHeaderBytes - delivered < room)
        {
            room = kMaxHeaderBytes - delivered;

            if (room < maxBytesToRead)
                wantedPastLimit = true; // a header past kMaxHeaderBytes: not a loop's
        }

        const int wanted = (int) std::max<std::int64_t> (0, std::min<std::int64_t> (maxBytesToRead, room));
        const int got = wanted > 0 ? std::max (0, source->read (destBuffer, wanted)) : 0;
        position += got;
        delivered += got;

        if (got < maxBytesToRead)
        {
            endSeen = true;

            if (maxBytesToRead <= 65536)
                std::memset (static_cast<char*> (destBuffer) + got, 0, (size_t) (maxBytesToRead - got));
        }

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

    // The reader is open: from here on it reads audio, up to `limit`.
    void opened() noexcept
    {
        opening = false;
        endSeen = false; // opening may have looked at the end (Ogg does); decoding starts afresh
    }

    std::int64_t lastSeek() const noexcept { return seekTarget; } // -1 before any seek
    std::int64_t bytesDelivered() const noexcept { return delivered; }
    bool sawEnd() const noexcept { return endSeen; }   // some read came back short
    bool overran() const noexcept { return wantedPastLimit; } // the file needs more than the limits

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
    bool opening = true; // until opened(): what is delivered stays within kMaxHeaderBytes
    bool endSeen = false, dry = false, wantedPastLimit = false;
};

//==============================================================================
//==============================================================================
// What the first bytes of a stream say about FLAC: whether it starts as a FLAC stream does
// ("fLaC", after an ID3v2 tag if there is one), and whether its STREAMINFO states the length.
struct FlacHead
{
    bool isFlac = false;
    bool lengthKnown = false;
};

FlacHead flacHeadOf (juce::InputStream& in)
{
    const auto start = in.getPosition();
    std::int64_t offset = 0;
    unsigned char head[10] {};

    if (in.read (head, 10) == 10 && std::memcmp (head, "ID3", 3) == 0)
        offset = 10 + ((std::int64_t) (head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14 | (head[8] & 0x7f) << 7 | (head[9] & 0x7f));

    unsigned char info[4 + 4 + 34] {};
    in.setPosition (start + offset);
    const auto got = in.read (info, (int) sizeof (info));
    in.setPosition (start);

    FlacHead flac;
    flac.isFlac = got >= 4 && std::memcmp (info, "fLaC", 4) == 0;

    if (flac.isFlac && got == (int) sizeof (info) && (info[4] & 0x7f) == 0)
    {
        const auto* streamInfo = info + 8;
        const auto total = (std::uint64_t) (streamInfo[13] & 0x0f) << 32 | (std::uint64_t) streamInfo[14] << 24
                           | (std::uint64_t) streamInfo[15] << 16 | (std::uint64_t) streamInfo[16] << 8 | streamInfo[17];
        flac.lengthKnown = total != 0;
    }

    return flac;
}

// Whether JUCE 7.0.5's WAV and AIFF readers may be given this stream, from a walk through its
// chunks as theirs goes (true for a stream that is neither: those readers refuse it anyway).
// - Both load some metadata chunks whole, allocating what the chunk's length claims before
//   reading it (a WAV's bext, smpl, inst, cue, axml and iXML, an AIFF's INST): a length of
//   2 GiB is an allocation of 2 GiB, and one that fails is written through a null pointer.
//   Such a chunk longer than kMaxHeaderBytes keeps the readers away.
// - The AIFF reader accepts a file once a COMM chunk gave it a rate and channels, and leaves
//   the start of the sound data unset when no SSND chunk follows: it would read from
//   wherever that member happens to point. Its walk stops at an FVER chunk of an unknown
//   version and at a COMM chunk it cannot use (a second one may follow a good one), so this
//   walk stops at those too, and the AIFF must have shown its SSND by then.
// - The WAV reader adds an RF64's 64-bit data size (its ds64 chunk) to a stream position:
//   a size past 2^62 bytes, which no file holds, keeps it away before that overflows.
// An RF64's walk stops at its data chunk, whose length only the ds64 chunk states.
bool chunksAreUsable (juce::InputStream& in)
{
    const auto chunk = [] (const char* name) { return (int) juce::ByteOrder::littleEndianInt (name); };
    const auto start = in.getPosition();
    const auto container = in.readInt();
    const bool riff = container == chunk ("RIFF") || container == chunk ("RF64");
    const bool form = container == chunk ("FORM");
    bool usable = ! (riff || form);

    if (riff || form)
    {
        const auto size = (std::uint32_t) (form ? in.readIntBigEndian() : in.readInt());
        const auto end = in.getPosition() + (std::int64_t) size;
        const auto kind = in.readInt();

        if ((riff && kind == chunk ("WAVE")) || (form && (kind == chunk ("AIFF") || kind == chunk ("AIFC"))))
        {
            usable = riff;
            int commChunks = 0;

            while (in.getPosition() < end && ! in.isExhausted())
            {
                const auto type = in.readInt();
                const auto length = (std::uint32_t) (form ? in.readIntBigEndian() : in.readInt());
                const auto chunkEnd = in.getPosition() + (std::int64_t) length;
                const bool loadedWhole = riff ? (type == chunk ("bext") || type == chunk ("smpl") || type == chunk ("inst")
                                                 || type == chunk ("INST") || type == chunk ("cue ") || type == chunk ("axml")
                                                 || type == chunk ("iXML"))
                                              : type == chunk ("INST");

                if (loadedWhole && (std::int64_t) length > kMaxHeaderBytes)
                {
                    usable = false;
                    break;
                }

                if (riff && container == chunk ("RF64") && type == chunk ("ds64"))
                {
                    in.readInt64(); // the RIFF size
                    const auto dataSize = in.readInt64();

                    if (dataSize > (std::int64_t (1) << 62))
                    {
                        usable = false;
                        break;
                    }
                }

                if (riff && container == chunk ("RF64") && type == chunk ("data"))
                    break;

                if (form && type == chunk ("SSND"))
                    usable = true;

                if (form && type == chunk ("COMM") && ++commChunks > 1)
                    break;

                if (form && type == chunk ("FVER"))
                {
                    const auto version = in.readIntBigEndian();

                    if (version != 0 && version != (int) 0xa2805140)
                        break;
                }

                in.setPosition (chunkEnd + (riff ? (std::int64_t) (length & 1) : (chunkEnd & 1)));
            }
        }
    }

    in.setPosition (start);
    return usable;
}

// The first format whose reader opens the stream, each tried on the rewound stream as the
// format manager does, except that the WAV and AIFF readers only see a stream whose chunks
// they can be given (chunksAreUsable), and the FLAC reader only a stream that starts as FLAC:
// libFLAC searches a stream for its first frame byte by byte to the end, seconds for each
// 256 MiB of anything else (a mislabelled or damaged file, a zip entry of zeros). A FLAC
// stream that leaves its length unknown is refused too: the reader would decode it whole
// just to count it, and a hostile one could keep it busy for minutes.
std::unique_ptr<juce::AudioFormatReader> openReader (std::unique_ptr<juce::InputStream> stream)
{
    const auto flac = flacHeadOf (*stream);

    if (flac.isFlac && ! flac.lengthKnown)
        return nullptr;

    const bool chunksUsable = chunksAreUsable (*stream);
    const auto start = stream->getPosition();
    auto& manager = formats();

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);

        if ((dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr && ! flac.isFlac)
            || ((dynamic_cast<juce::WavAudioFormat*> (format) != nullptr || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr)
                && ! chunksUsable))
            continue;

        if (auto* reader = format->createReaderFor (stream.get(), false))
        {
            stream.release(); // the reader owns it now
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }

        stream->setPosition (start);
    }

    return nullptr;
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

    // The stream is freed with the reader, or here when no format reads it.
    auto reader = openReader (std::move (guarded));

    if (reader == nullptr || guard.overran() || shouldCancel (cancel))
        return false;

    guard.opened();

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
} // namespace

juce::AudioFormatManager& formats()
{
    // Both statics are initialised once, thread-safely, in this order.
    static juce::AudioFormatManager manager;
    [[maybe_unused]] static const bool registered = (manager.registerBasicFormats(), true);
    return manager;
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
} // namespace tg
