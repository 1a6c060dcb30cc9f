// The decoder's bounds: only frames the data really holds, no reader it cannot drive to the
// end, no file past the length or byte caps, and a cancel that stops it mid-file. Also the
// folder scan keeping the framework's search order for ordinary folders.
#include "engine/PackReader.h"
#include "support/HostilePacks.h"
#include "support/PackFixtures.h"

#include <gtest/gtest.h>

namespace
{
using tgtest::TempFolder;

juce::AudioBuffer<float> ramp (int channels, int frames)
{
    juce::AudioBuffer<float> audio (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, 0.5f * std::sin (0.01f * (float) (i + 1) * (float) (ch + 1)));

    return audio;
}

// What the decoder makes of frame i on the left: channel 0 plus 0.7071 / (channels - 1) of
// every channel past the second.
float foldedLeft (const juce::AudioBuffer<float>& source, int i)
{
    const int channels = source.getNumChannels();
    float left = source.getSample (0, i);

    for (int ch = 2; ch < channels; ++ch)
        left += 0.7071f / (float) (channels - 1) * source.getSample (ch, i);

    return left;
}

juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false), rate,
                                                                                 (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return block;
}

bool decode (const juce::MemoryBlock& bytes, juce::AudioBuffer<float>& out, const std::atomic<bool>* cancel = nullptr)
{
    double rate = 0.0;
    return tg::decodeToStereo (std::make_unique<juce::MemoryInputStream> (bytes, true), out, rate, cancel);
}

juce::MemoryBlock cut (const juce::MemoryBlock& bytes, size_t size)
{
    return juce::MemoryBlock (bytes.getData(), std::min (size, bytes.getSize()));
}

// A stream that raises a flag once a given number of bytes has been read from it.
class TrippingStream : public juce::MemoryInputStream
{
public:
    TrippingStream (const juce::MemoryBlock& bytes, size_t tripAt, std::atomic<bool>& flagToRaise)
        : juce::MemoryInputStream (bytes, true), trip (tripAt), flag (flagToRaise) {}

    int read (void* dest, int bytes) override
    {
        const int n = juce::MemoryInputStream::read (dest, bytes);
        total += (size_t) std::max (0, n);
        if (total >= trip)
            flag = true;
        return n;
    }

private:
    size_t trip, total = 0;
    std::atomic<bool>& flag;
};
} // namespace

TEST (DecodeBounds, OnlyFramesTheDataHoldsCountNeverPadding)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    constexpr int frames = 50000;

    struct Case
    {
        const char* name;
        juce::AudioFormat& format;
        int channels, bits;
    };
    const Case cases[] { { "wav mono 16", wav, 1, 16 }, { "wav stereo 24", wav, 2, 24 }, { "aiff stereo 16", aiff, 2, 16 },
                         { "wav 6 channels 32", wav, 6, 32 } };

    for (const auto& c : cases)
    {
        const auto source = ramp (c.channels, frames);
        const auto whole = encode (c.format, source, 44100.0, c.bits);
        ASSERT_GT (whole.getSize(), 0u) << c.name;
        const int frameBytes = c.channels * c.bits / 8;
        const auto headerBytes = whole.getSize() - (size_t) (frames * frameBytes);

        // The header still claims all 50000 frames; the data stops early, mid-frame too.
        for (const int kept : { frames, 30000, 1 })
        {
            for (const int extraBytes : { 0, frameBytes - 1 })
            {
                if (kept == frames && extraBytes > 0)
                    continue;

                SCOPED_TRACE (juce::String (c.name) + " keeping " + juce::String (kept) + " frames + " + juce::String (extraBytes));
                juce::AudioBuffer<float> decoded;
                ASSERT_TRUE (decode (cut (whole, headerBytes + (size_t) (kept * frameBytes + extraBytes)), decoded));
                ASSERT_EQ (decoded.getNumSamples(), kept);
                EXPECT_NEAR (decoded.getSample (0, kept - 1), foldedLeft (source, kept - 1), 1.0e-3);
            }
        }

        // A header over no data at all is not a silent file: there is nothing.
        juce::AudioBuffer<float> decoded;
        EXPECT_FALSE (decode (cut (whole, headerBytes), decoded)) << c.name;
    }
}

TEST (DecodeBounds, ReadersThatCannotBeDrivenAreRefusedBeforeReading)
{
    struct Case
    {
        const char* name;
        int channels, bits, rate;
        bool decodes;
    };
    const Case cases[] {
        { "64 channels", 64, 16, 44100, true },
        { "65 channels", 65, 16, 44100, false },
        { "1441 channels of 32-bit (a frame past the readers' block)", 1441, 32, 44100, false },
        { "32767 channels", 32767, 16, 44100, false },
        { "12-bit samples", 1, 12, 44100, false },
        { "768 kHz", 1, 16, 768000, true },
        { "800 kHz", 1, 16, 800000, false },
    };

    for (const auto& c : cases)
    {
        const int frameBytes = std::max (1, c.channels * c.bits / 8);
        const auto bytes = tgtest::joined (tgtest::wavHeader (c.channels, c.bits, c.rate, (juce::uint32) (100 * frameBytes)),
                                           juce::MemoryBlock ((size_t) (100 * frameBytes), true));
        std::atomic<bool> never { false };
        const auto run = tgtest::runInChild ([&]
        {
            juce::AudioBuffer<float> out;
            return decode (bytes, out, &never) ? std::to_string (out.getNumSamples()) : std::string ("refused");
        }, juce::File::getSpecialLocation (juce::File::tempDirectory), 10000);

        ASSERT_TRUE (run.finished) << c.name << ": the reader spins";
        EXPECT_EQ (run.output, c.decodes ? std::string ("100") : std::string ("refused")) << c.name;
    }
}

TEST (DecodeBounds, FilesPastTheLengthOrByteCapAreUnreadable)
{
    // 8-bit mono at 1 kHz: 120 s is the longest file decoded, in any format.
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;

    for (auto* format : { (juce::AudioFormat*) &wav, (juce::AudioFormat*) &flac })
    {
        for (const auto& [frames, decodes] : { std::pair (120000, true), std::pair (120001, false) })
        {
            juce::AudioBuffer<float> decoded;
            EXPECT_EQ (decode (encode (*format, ramp (1, frames), 1000.0, format == &wav ? 8 : 16), decoded), decodes)
                << format->getFormatName() << " " << frames;
        }
    }

    // 25 s of 64 channels of 32-bit at 48 kHz is a plausible file of 307 MB: the reader
    // would need bytes past the 256 MiB read cap.
    TempFolder temp;
    const auto big = temp.folder.getChildFile ("Wide 120bpm.wav");
    const juce::uint32 bytes = 64u * 4u * 48000u * 25u;
    ASSERT_TRUE (tgtest::writeSparseFile (big, tgtest::wavHeader (64, 32, 48000, bytes), 44 + (juce::int64) bytes));
    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    EXPECT_FALSE (tg::decodeToStereo (tg::openRegularFile (big), decoded, rate));

    // A FLAC stream that does not state its length would have to be decoded whole to learn
    // it: refused.
    auto unknown = encode (flac, ramp (2, 4000), 44100.0, 16);
    ASSERT_TRUE (decode (unknown, decoded));
    auto* streamInfo = static_cast<juce::uint8*> (unknown.getData()) + 8;
    streamInfo[13] &= 0xf0;
    streamInfo[14] = streamInfo[15] = streamInfo[16] = streamInfo[17] = 0;
    EXPECT_FALSE (decode (unknown, decoded));
}

TEST (DecodeBounds, CompressedStreamsThatEndEarlyKeepNoBlockOfPadding)
{
    // FLAC claiming 20 s whose bytes stop about half-way: at most one block of the reader's
    // zeros may stay, never the claimed rest.
    juce::FlacAudioFormat flac;
    constexpr int frames = 20 * 44100;
    juce::AudioBuffer<float> noise (2, frames);
    juce::Random random (9);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            noise.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));

    const auto whole = encode (flac, noise, 44100.0, 16);
    juce::AudioBuffer<float> decoded;
    ASSERT_TRUE (decode (cut (whole, whole.getSize() / 2), decoded));
    EXPECT_GT (decoded.getNumSamples(), frames / 3);
    EXPECT_LT (decoded.getNumSamples(), frames * 2 / 3 + 65536);
}

TEST (DecodeBounds, TheCancelFlagStopsADecodeMidFile)
{
    const auto bytes = encode (*std::make_unique<juce::WavAudioFormat>(), ramp (2, 60 * 44100), 44100.0, 16);
    juce::AudioBuffer<float> decoded (2, 7);
    double rate = 1.0;
    std::atomic<bool> cancel { false };

    // Up after a tenth of the data: the decoder gives up without a result.
    ASSERT_FALSE (tg::decodeToStereo (std::make_unique<TrippingStream> (bytes, bytes.getSize() / 10, cancel), decoded, rate, &cancel));
    EXPECT_EQ (decoded.getNumSamples(), 7);
    EXPECT_EQ (rate, 1.0);

    cancel = false;
    ASSERT_TRUE (tg::decodeToStereo (std::make_unique<juce::MemoryInputStream> (bytes, true), decoded, rate, &cancel));
    EXPECT_EQ (decoded.getNumSamples(), 60 * 44100);
}

TEST (PackScan, FoldersAreSearchedInTheFrameworkOrderAndOnlyRegularFilesOpen)
{
    TempFolder temp;
    const auto pack = temp.folder.getChildFile ("Order");
    const auto wav = tgtest::drumLoopWav (tg::demo::Drum::kick, "X...X...X...X...");

    for (const auto* path : { "b.wav", "A/z.wav", "A/B/c.wav", "a.wav", "C/x.wav", "A/y.wav", "Z/Y/X/w.wav", "m.wav" })
        tgtest::writeFile (pack.getChildFile (path), wav);

    juce::StringArray expected;
    for (const auto& file : pack.findChildFiles (juce::File::findFiles, true, "*"))
        expected.add (file.getRelativePathFrom (pack));

    tg::PackContents contents;
    ASSERT_TRUE (tg::readPack (pack, true, nullptr, nullptr, contents));
    EXPECT_EQ (contents.scanned, expected);

    // Not a regular file: nothing is opened, so nothing waits for a writer.
    ASSERT_TRUE (tgtest::makeFifo (temp.folder.getChildFile ("pipe.wav")));
    EXPECT_EQ (tg::openRegularFile (temp.folder.getChildFile ("pipe.wav")), nullptr);
    EXPECT_EQ (tg::openRegularFile (pack), nullptr);
    EXPECT_NE (tg::openRegularFile (pack.getChildFile ("b.wav")), nullptr);
}
