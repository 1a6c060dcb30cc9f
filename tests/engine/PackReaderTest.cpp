// Pack reading: which paths count, decoding every supported format to stereo, surviving bad
// files, folder and archive packs with clutter, and the demo pack sorting as intended.
#include "engine/DemoPack.h"
#include "dsp/WavWriter.h"
#include "engine/LoopEngine.h"
#include "engine/PackReader.h"
#include "support/PackFixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace
{
using tg::demo::Drum;

using tgtest::TempFolder;

// Channel ch gets a sine at 220 + 110 * ch Hz with amplitude 0.1 * (ch + 1), so every channel
// differs in pitch and level. For example, channel 0 is 220 Hz at 0.1 and channel 5 is 770 Hz at
// 0.6, which makes a dropped, swapped or wrongly mixed channel show in the decoded samples.
juce::AudioBuffer<float> tones (int channels, int samples, double sampleRate)
{
    juce::AudioBuffer<float> audio (channels, samples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            audio.setSample (ch, i, (float) (0.1 * (ch + 1) * std::sin (juce::MathConstants<double>::twoPi
                                                                        * (220.0 + 110.0 * ch) * i / sampleRate)));

    return audio;
}

// Encodes into memory, or returns an empty block when the format refuses this rate, channel count,
// bit depth or quality. The writer lives in an inner scope so that it is destroyed, and its output
// finished, before the block is returned.
juce::MemoryBlock encode (juce::AudioFormat& format, const juce::AudioBuffer<float>& audio, double sampleRate,
                          int bits, int quality = 0)
{
    juce::MemoryBlock block;

    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (block, false), sampleRate,
                                    (unsigned int) audio.getNumChannels(), bits, {}, quality));

        if (writer == nullptr)
            return {};

        // Callers assert a non-empty result, so a refused format fails the test instead of
        // decoding nothing.
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    return block;
}

// The stream keeps its own copy of the bytes, so it may be built from a temporary block such as
// the result of encode().
std::unique_ptr<juce::InputStream> streamOf (const juce::MemoryBlock& bytes)
{
    return std::make_unique<juce::MemoryInputStream> (bytes, true);
}

// Makes the truncated files: the first count bytes, or the whole block when it is shorter.
juce::MemoryBlock prefix (const juce::MemoryBlock& bytes, size_t count)
{
    return juce::MemoryBlock (bytes.getData(), std::min (count, bytes.getSize()));
}

double rms (const float* x, int n)
{
    double sum = 0.0;

    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];

    // An empty span gives 0 instead of dividing by zero.
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

// Two bars of a kick on every fourth step at 120 bpm, as a 16-bit WAV at the demo rate. This is
// the known good file that the pack and bad-stream cases cut up and hide among clutter.
juce::MemoryBlock kickWav()
{
    return tgdsp::wavBytes (tg::demo::drumPattern (Drum::kick, "X...X...X...X...", 120.0, 2),
                            tg::demo::kSampleRate, 16);
}
} // namespace

TEST (PackReaderPaths, JunkAndExtensions)
{
    // Junk means a __MACOSX folder, any dot-named folder or file, or an AppleDouble "._" file,
    // with either slash. Names that only contain those strings, or contain dots elsewhere, are
    // kept.
    const std::pair<const char*, bool> junk[] {
        { "__MACOSX/._Kick.wav", true },
        { "__MACOSX/Drums/Kick.wav", true },
        { "Drums/.hidden/Hat.wav", true },
        { ".hidden/Hat.wav", true },
        { "Drums/._Kick.wav", true },
        { "Drums\\._Kick.wav", true },
        { ".DS_Store", true },
        { "Drums/Kick.wav", false },
        { "Drums/Kick.v2.wav", false },
        { "Loops/__MACOSX.wav", false },
        { "Loop.s/Kick.wav", false },
    };

    for (const auto& [path, isJunk] : junk)
        EXPECT_EQ (tg::isJunkPath (path), isJunk) << path;

    // Extensions are matched without regard to case and only on the final one, so "a.wav.txt" is
    // rejected. m4a and an empty name are unsupported.
    const std::pair<const char*, bool> extensions[] {
        { "Kick.wav", true }, { "Drums/Kick.WAV", true }, { "a.aif", true }, { "a.AIFF", true },
        { "a.mp3", true },    { "a.Flac", true },         { "a.ogg", true }, { "a.wav.txt", false },
        { "a.m4a", false },   { "Kickwav", false },       { "notes.txt", false }, { "", false },
    };

    for (const auto& [name, supported] : extensions)
        EXPECT_EQ (tg::hasAudioExtension (name), supported) << name;
}

TEST (PackReaderDecode, EveryBasicFormatDecodesToStereo)
{
    constexpr double rate = 48000.0;
    constexpr int length = 24000;
    // Half a second of distinct stereo tones at 48 kHz (24000 samples), encoded once per case
    // below.
    const auto source = tones (2, length, rate);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct Case
    {
        const char* name;
        juce::AudioFormat& format;
        int bits;
        int quality;
        bool lossless;
    };

    // Only Vorbis is lossy, and it is the only case where the last field, quality, is set (6).
    const Case cases[] {
        { "wav 16", wav, 16, 0, true },
        { "wav 24", wav, 24, 0, true },
        { "aiff 24", aiff, 24, 0, true },
        { "flac 16", flac, 16, 0, true },
        { "flac 24", flac, 24, 0, true },
        { "ogg vorbis", ogg, 16, 6, false },
    };

    for (const auto& c : cases)
    {
        const auto bytes = encode (c.format, source, rate, c.bits, c.quality);
        ASSERT_GT (bytes.getSize(), 0u) << c.name;

        juce::AudioBuffer<float> decoded;
        double decodedRate = 0.0;
        // Whatever the format and bit depth, the result must be two channels at the source rate.
        ASSERT_TRUE (tg::decodeToStereo (streamOf (bytes), decoded, decodedRate)) << c.name;
        EXPECT_EQ (decodedRate, rate) << c.name;
        EXPECT_EQ (decoded.getNumChannels(), 2) << c.name;

        if (c.lossless)
        {
            // A lossless format must return exactly the source length. Every 97th sample must
            // match within 1e-4, which is several 16-bit steps (1/32768 is about 3.05e-5).
            ASSERT_EQ (decoded.getNumSamples(), length) << c.name;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; i += 97)
                    ASSERT_NEAR (decoded.getSample (ch, i), source.getSample (ch, i), 1.0e-4) << c.name << " ch " << ch << " at " << i;
        }
        else
        {
            // Vorbis may pad or trim the length, so up to 2048 samples of difference is allowed.
            // The level over the common length must stay within 10% per channel.
            EXPECT_NEAR (decoded.getNumSamples(), length, 2048) << c.name;
            const int n = std::min (decoded.getNumSamples(), length);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (rms (decoded.getReadPointer (ch), n) / rms (source.getReadPointer (ch), n), 1.0, 0.1) << c.name;
        }
    }
}

TEST (PackReaderDecode, MonoIsDuplicatedAndExtraChannelsFoldIntoBothSides)
{
    juce::WavAudioFormat wav;
    constexpr double rate = 44100.0;
    constexpr int length = 4410;

    // Mono: the one channel on both sides.
    const auto mono = tones (1, length, rate);
    juce::AudioBuffer<float> decoded;
    double decodedRate = 0.0;
    // Mono is written at 24 bits, so a quantisation step (about 1.2e-7) sits well inside the 1e-6
    // tolerance below.
    ASSERT_TRUE (tg::decodeToStereo (streamOf (encode (wav, mono, rate, 24)), decoded, decodedRate));
    ASSERT_EQ (decoded.getNumChannels(), 2);
    ASSERT_EQ (decoded.getNumSamples(), length);

    for (int i = 0; i < length; ++i)
    {
        ASSERT_EQ (decoded.getSample (0, i), decoded.getSample (1, i));
        ASSERT_NEAR (decoded.getSample (0, i), mono.getSample (0, i), 1.0e-6);
    }

    // Six channels: 0 left, 1 right, and 0.7071 / 5 of each of 2..5 on both.
    const auto six = tones (6, length, rate);
    ASSERT_TRUE (tg::decodeToStereo (streamOf (encode (wav, six, rate, 24)), decoded, decodedRate));
    ASSERT_EQ (decoded.getNumChannels(), 2);
    ASSERT_EQ (decoded.getNumSamples(), length);
    // 0.7071 / 5 is about 0.14142. At each sample, left is channel 0 plus 0.14142 times the sum of
    // channels 2 to 5, and right is channel 1 plus the same amount.
    const double gain = 0.7071 / 5.0;

    for (int i = 0; i < length; ++i)
    {
        double extra = 0.0;
        for (int ch = 2; ch < 6; ++ch)
            extra += six.getSample (ch, i);

        ASSERT_NEAR (decoded.getSample (0, i), six.getSample (0, i) + gain * extra, 1.0e-5) << i;
        ASSERT_NEAR (decoded.getSample (1, i), six.getSample (1, i) + gain * extra, 1.0e-5) << i;
    }
}

TEST (PackReaderDecode, BadStreamsFailOrStayShort)
{
    const auto good = kickWav();
    // 8192 random bytes from the fixed seed 4, so every run sees the same garbage.
    juce::MemoryBlock garbage (8192);
    juce::Random noise (4);
    noise.fillBitsRandomly (garbage.getData(), garbage.getSize());

    juce::WavAudioFormat wav;
    // A WAV of zero samples: a header with no audio, which must not count as a decoded loop.
    const auto headerOnly = encode (wav, juce::AudioBuffer<float> (2, 0), 44100.0, 16);

    struct Case
    {
        const char* name;
        std::unique_ptr<juce::InputStream> stream;
        bool mayDecode; // a truncated body may decode, but never to more than the header says
    };

    std::vector<Case> cases;
    // A null stream must fail without being read.
    cases.push_back ({ "null", nullptr, false });
    cases.push_back ({ "empty", streamOf ({}), false });
    cases.push_back ({ "garbage", streamOf (garbage), true });
    cases.push_back ({ "header only", streamOf (headerOnly), false });
    cases.push_back ({ "cut inside the header", streamOf (prefix (good, 30)), false });
    // 5000 bytes keeps the header and part of the data, so a short decode is allowed.
    cases.push_back ({ "cut inside the data", streamOf (prefix (good, 5000)), true });

    for (auto& c : cases)
    {
        // Two channels of seven samples and a rate of 123 are sentinels that show whether a failed
        // decode touched its outputs.
        juce::AudioBuffer<float> buffer (2, 7);
        double rate = 123.0;
        const bool ok = tg::decodeToStereo (std::move (c.stream), buffer, rate);

        if (! ok)
        {
            // Failure leaves the outputs alone.
            EXPECT_EQ (buffer.getNumSamples(), 7) << c.name;
            EXPECT_EQ (rate, 123.0) << c.name;
            continue;
        }

        // Any success must be a case marked mayDecode. Even random bytes that happen to decode
        // must give stereo at a positive rate, no longer than the full two-bar kick.
        EXPECT_TRUE (c.mayDecode) << c.name;
        EXPECT_EQ (buffer.getNumChannels(), 2) << c.name;
        EXPECT_LE (buffer.getNumSamples(), tg::demo::loopLength (120.0, 2)) << c.name;
        EXPECT_GT (rate, 0.0) << c.name;
    }
}

namespace
{
// A pack with two good loops among clutter: macOS and dot-file junk (valid audio inside), a
// text file, a WAV cut inside its header and an empty file.
std::vector<std::pair<juce::String, juce::MemoryBlock>> clutteredPack()
{
    const auto good = kickWav();
    // Of these eight entries, the first three are junk by name, the text file is unsupported, and
    // Truncated.wav and Empty.wav carry supported names but cannot decode.
    return {
        { "__MACOSX/._Kick.wav", good },
        { "Drums/.hidden/Hat.wav", good },
        { "Drums/._Kick.wav", prefix (good, 120) },
        { "Drums/Kick.WAV", good },
        { "notes.txt", juce::MemoryBlock ("not audio", 9) },
        { "Drums/Truncated.wav", prefix (good, 30) },
        { "Drums/Empty.wav", {} },
        { "Bass/Bass Loop 120bpm.wav", good },
    };
}

// The two entries expected to load. The 120-byte "._Kick.wav" is not among the failures because
// junk is never decoded.
const std::set<juce::String> kGood { "Drums/Kick.WAV", "Bass/Bass Loop 120bpm.wav" };
const std::set<juce::String> kFailed { "Drums/Truncated.wav", "Drums/Empty.wav" };

std::set<juce::String> asSet (const juce::StringArray& a) { return { a.begin(), a.end() }; }

// Collects only the paths, so the folder test can compare them whatever the walk order.
std::set<juce::String> pathsOf (const tg::PackContents& contents)
{
    std::set<juce::String> paths;

    for (const auto& [path, audio] : contents.files)
        paths.insert (path);

    return paths;
}
} // namespace

TEST (PackReaderPack, FolderSkipsClutterAndBadFiles)
{
    TempFolder temp;
    // The pack folder's name, space included, becomes packName.
    const auto pack = temp.folder.getChildFile ("My Pack");

    for (const auto& [path, bytes] : clutteredPack())
    {
        const auto file = pack.getChildFile (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        // A zero-length entry is made with create(); every other entry is written with its bytes.
        ASSERT_TRUE (bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    std::vector<std::pair<float, juce::String>> reports;
    tg::PackContents contents;
    // Every progress report is recorded with its fraction and message, so the test can check how
    // reading advanced.
    ASSERT_TRUE (tg::readPack (pack, true, nullptr,
                               [&] (float f, const juce::String& m) { reports.emplace_back (f, m); }, contents));

    EXPECT_EQ (contents.packName, "My Pack");
    EXPECT_EQ (pathsOf (contents), kGood);
    EXPECT_EQ (asSet (contents.failed), kFailed);
    // Only the four supported, non-junk names are scanned: Kick.WAV, Truncated.wav, Empty.wav and
    // the bass loop.
    EXPECT_EQ (contents.scanned.size(), 4);
    // rates runs parallel to files, one rate per decoded loop.
    ASSERT_EQ (contents.rates.size(), contents.files.size());

    for (size_t i = 0; i < contents.files.size(); ++i)
    {
        EXPECT_EQ (contents.rates[i], tg::demo::kSampleRate);
        EXPECT_EQ (contents.files[i].second.getNumChannels(), 2);
        EXPECT_EQ (contents.files[i].second.getNumSamples(), tg::demo::loopLength (120.0, 2));
    }

    // Four supported files found; two decoded, so reading ends below 0.45.
    ASSERT_EQ (reports.size(), 2u);
    // The fractions count decoded files over the four scanned: 0.45 / 4 = 0.1125 after the first
    // and 0.225 after the second. The two files that fail add no report.
    EXPECT_FLOAT_EQ (reports[0].first, 0.45f / 4.0f);
    EXPECT_FLOAT_EQ (reports[1].first, 2.0f * 0.45f / 4.0f);
    EXPECT_EQ (reports[0].second, "READING LOOPS");
}

TEST (PackReaderPack, ArchiveSkipsClutterAndKeepsArchiveOrder)
{
    TempFolder temp;
    const auto zip = temp.folder.getChildFile ("Zipped Pack.zip");
    auto entries = clutteredPack();
    // A directory entry at the front of the archive must be passed over, not scanned or failed.
    entries.insert (entries.begin(), { "Drums/", {} }); // a folder entry
    ASSERT_TRUE (tg::demo::writeZip (zip, entries));

    tg::PackContents contents;
    // No progress callback is given, which readPack must accept.
    ASSERT_TRUE (tg::readPack (zip, false, nullptr, nullptr, contents));
    EXPECT_EQ (contents.packName, "Zipped Pack");
    ASSERT_EQ (contents.files.size(), 2u);
    // Loops come out in archive order: Kick before Bass, although sorting by path would put Bass
    // first.
    EXPECT_EQ (contents.files[0].first, "Drums/Kick.WAV");
    EXPECT_EQ (contents.files[1].first, "Bass/Bass Loop 120bpm.wav");
    EXPECT_EQ (asSet (contents.failed), kFailed);
    EXPECT_EQ (contents.scanned,
               juce::StringArray ({ "Drums/Kick.WAV", "Drums/Truncated.wav", "Drums/Empty.wav", "Bass/Bass Loop 120bpm.wav" }));

    // The two decoded loops survive ingest: KICK by name, and BASS.
    tg::LoopEngine engine;
    // The decoded files and rates go straight into the engine. Kick.WAV must land on the kick lane
    // by its name.
    ASSERT_TRUE (engine.ingest (contents.files, contents.rates, contents.packName));
    EXPECT_EQ (engine.lanes[tg::kick].loopName, "Kick");
    EXPECT_EQ (engine.lanes[tg::bass].loopName, "Bass Loop 120bpm");
    EXPECT_EQ (engine.packName, "Zipped Pack");
}

TEST (PackReaderPack, MissingFolderNonZipAndCancel)
{
    TempFolder temp;
    const auto textFile = temp.folder.getChildFile ("not a zip.zip");
    ASSERT_TRUE (textFile.replaceWithText ("hello"));
    const auto folder = temp.folder.getChildFile ("Loops");
    // A one-bar kick loop in an ordinary folder, used for the cancel cases.
    ASSERT_TRUE (tgdsp::writeWavFile (folder.getChildFile ("Kick Loop.wav"),
                                      tg::demo::drumPattern (Drum::kick, "X...", 120.0, 1), tg::demo::kSampleRate, 16));

    tg::PackContents contents;
    // A missing folder and a default-constructed File both fail.
    EXPECT_FALSE (tg::readPack (temp.folder.getChildFile ("missing"), true, nullptr, nullptr, contents));
    EXPECT_FALSE (tg::readPack (juce::File(), true, nullptr, nullptr, contents));
    // The same text file named .zip fails with the flag true but succeeds, yielding no files, with
    // it false.
    EXPECT_FALSE (tg::readPack (textFile, true, nullptr, nullptr, contents));
    EXPECT_TRUE (tg::readPack (textFile, false, nullptr, nullptr, contents));
    EXPECT_TRUE (contents.files.empty());

    // A flag already set when reading starts makes the read fail and leaves no files behind.
    const auto cancel = std::make_shared<std::atomic<bool>> (true);
    EXPECT_FALSE (tg::readPack (folder, true, cancel, nullptr, contents));
    EXPECT_TRUE (contents.files.empty());

    // With the flag cleared, the same folder yields its one loop.
    cancel->store (false);
    EXPECT_TRUE (tg::readPack (folder, true, cancel, nullptr, contents));
    EXPECT_EQ (contents.files.size(), 1u);
}

// The fixtures' copy (written by the build, read back) must be the synthesised pack itself.
TEST (DemoPack, IsDeterministicAndSmall)
{
    const auto a = tg::demo::demoPackFiles();
    const auto b = tg::demo::demoPackFiles();
    // The copy that the fixtures read back must match a fresh build entry by entry.
    const auto& fixtures = tgtest::demoFiles();
    ASSERT_EQ (a.size(), b.size());
    ASSERT_EQ (a.size(), fixtures.size());
    size_t bytes = 0;

    for (size_t i = 0; i < a.size(); ++i)
    {
        // Builds are compared as 16-bit WAV bytes, so they must agree at the resolution in which
        // the pack is stored.
        const auto wavA = tgdsp::wavBytes (a[i].audio, tg::demo::kSampleRate, 16);
        EXPECT_EQ (wavA, tgdsp::wavBytes (b[i].audio, tg::demo::kSampleRate, 16)) << a[i].path;
        // Fixture entries are found by path, so their order may differ from the build's.
        const auto same = std::find_if (fixtures.begin(), fixtures.end(), [&] (const auto& f) { return f.path == a[i].path; });
        ASSERT_NE (same, fixtures.end()) << a[i].path;
        EXPECT_EQ (wavA, tgdsp::wavBytes (same->audio, tg::demo::kSampleRate, 16)) << a[i].path;
        EXPECT_LT (a[i].audio.getMagnitude (0, a[i].audio.getNumSamples()), 1.0f) << a[i].path; // no clipping
        bytes += wavA.getSize();
    }

    // All demo files together must stay under 20 MiB.
    EXPECT_LT (bytes, (size_t) 20 * 1024 * 1024);
}

TEST (DemoPack, SortsAsIntendedFromDisk)
{
    TempFolder temp;
    const auto pack = temp.folder.getChildFile ("Tapegrub Demo");
    // The demo pack is written to disk and read back the way a user's folder would be.
    ASSERT_TRUE (tgtest::writeDemoPack (pack));

    tg::PackContents contents;
    ASSERT_TRUE (tg::readPack (pack, true, nullptr, nullptr, contents));
    EXPECT_TRUE (contents.failed.isEmpty());

    tg::LoopEngine engine;
    ASSERT_TRUE (engine.ingest (contents.files, contents.rates, contents.packName));

    using V = tg::IngestRecord::Verdict;
    // The verdict and lane for every demo file. Anything that is not a loop is expected with lane
    // -1.
    const std::map<juce::String, std::pair<V, int>> expected {
        { "Drums/Kick Loop 120bpm.wav", { V::loop, tg::kick } },
        { "Drums/Kick Loop Broken 120bpm.wav", { V::loop, tg::kick } },
        { "Drums/Kick Loop Skippy 124bpm.wav", { V::loop, tg::kick } },
        { "Drums/Hats Loop 124.wav", { V::loop, tg::hats } },
        { "Drums/Clap Loop 120bpm.wav", { V::loop, tg::clap } },
        { "Drums/Snare Loop 120bpm.wav", { V::loop, tg::clap } },
        { "Drums/Rim Groove 124bpm.wav", { V::loop, tg::perc2 } }, // no backbeat: moved off CLAP
        { "Drums/Conga Loop 124bpm.wav", { V::loop, tg::perc1 } },
        { "Drums/Shaker Loop 120bpm.wav", { V::loop, tg::perc2 } },
        { "Drums/Full Drum Loop 128bpm.wav", { V::loop, tg::perc2 } },
        { "Drums/Shaker Wash Loop 120bpm.wav", { V::noise, -1 } },
        { "Drums/Cowbell Ping.wav", { V::oneShot, -1 } },
        { "Tops/Top Loop 124bpm.wav", { V::loop, tg::hats } },
        { "Bass/Bass Loop Am 120bpm.wav", { V::loop, tg::bass } },
        { "Bass/Sub Bass Groove 128 Am.wav", { V::loop, tg::bass } },
        { "Bass/Deep Bass Groove Am.wav", { V::loop, tg::bass } },
        { "Music/Keys Chords Am 120bpm.wav", { V::loop, tg::lead } },
        { "Music/Lead Pluck Am 120bpm.wav", { V::loop, tg::lead } },
        { "Music/Piano Stabs.wav", { V::loop, tg::lead } },
        { "One Shots/Kick One Shot.wav", { V::oneShot, -1 } },
        { "One Shots/Clap One Shot.wav", { V::oneShot, -1 } },
        { "FX/Vinyl Crackle Loop.wav", { V::texture, -1 } },
    };

    // All 22 files must be reported, none extra, so every name below is checked against a real
    // record.
    ASSERT_EQ (engine.ingestReport.size(), expected.size());

    for (const auto& r : engine.ingestReport)
    {
        const auto it = expected.find (r.path);
        ASSERT_NE (it, expected.end()) << r.path;
        EXPECT_EQ (r.verdict, it->second.first) << r.path;
        EXPECT_EQ (r.lane, it->second.second) << r.path;
    }

    // Tempos: stated or corroborated where named, detected (and on the grid) elsewhere.
    EXPECT_DOUBLE_EQ (engine.packBpm, 120.0);
    for (const auto& r : engine.ingestReport)
    {
        if (r.verdict == V::loop)
        {
            EXPECT_TRUE (r.bpm == 120.0 || r.bpm == 124.0 || r.bpm == 128.0) << r.path << " " << r.bpm;
        }
    }

    // These follow from the table: 17 loops, 3 one-shots, 2 skipped (the shaker wash as noise and
    // the vinyl crackle as texture), and 1 moved (the rim groove, off CLAP).
    EXPECT_EQ (engine.loopCount, 17);
    EXPECT_EQ (engine.oneShotCount, 3);
    EXPECT_EQ (engine.skippedCount, 2);
    EXPECT_EQ (engine.movedCount, 1);

    // Every lane plays something, and no two lanes the same loop.
    std::set<juce::String> names;
    for (const auto& lane : engine.lanes)
    {
        EXPECT_TRUE (lane.loopName.isNotEmpty());
        names.insert (lane.loopName);
    }
    // A set of lane loop names as large as the lane count means no loop plays on two lanes.
    EXPECT_EQ (names.size(), (size_t) tg::numLanes);
}
