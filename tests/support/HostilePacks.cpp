// The table of hostile packs: what each holds, how it is made cheaply (lying headers, sparse
// files, hard links, zip entries of deflated zeros) and what reading it must give.
#include "support/HostilePacks.h"

#include "dsp/WavWriter.h"
#include "engine/DemoPack.h"

namespace tgtest
{
namespace
{
using tg::demo::Drum;

constexpr juce::int64 MiB = 1 << 20;
constexpr int kSmallLoops = 5000;
constexpr double kSmallLoopRate = 8000.0;
const std::array<int, tg::numLanes> kKickOnly { 1, 0, 0, 0, 0, 0, 0 };
const char* const kExtensions[] { "wav", "aif", "aiff", "flac", "ogg", "mp3" };

// The WAV bytes after the 44-byte header.
juce::MemoryBlock wavBody (const juce::MemoryBlock& wav, size_t maxBytes)
{
    return juce::MemoryBlock (static_cast<const char*> (wav.getData()) + 44, std::min (maxBytes, wav.getSize() - 44));
}

juce::MemoryBlock prefix (const juce::MemoryBlock& bytes, size_t count)
{
    return juce::MemoryBlock (bytes.getData(), std::min (count, bytes.getSize()));
}

// bytes with everything from `from` on replaced by random bytes.
juce::MemoryBlock scrambledFrom (const juce::MemoryBlock& bytes, size_t from, juce::int64 seed)
{
    auto out = bytes;

    if (from < out.getSize())
        out.copyFrom (randomBytes (out.getSize() - from, seed).getData(), (int) from, out.getSize() - from);

    return out;
}

juce::MemoryBlock text (const char* s, size_t size) { return juce::MemoryBlock (s, size); }

// The 54-byte header of a 44.1 kHz AIFF whose sound data claims `frames` frames.
juce::MemoryBlock aiffHeader (int channels, int bitsPerSample, juce::uint32 frames)
{
    juce::MemoryOutputStream out;
    const auto dataBytes = frames * (juce::uint32) (channels * bitsPerSample / 8);
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (46 + dataBytes));
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian ((short) bitsPerSample);
    const unsigned char rate44100[] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; // 80-bit extended
    out.write (rate44100, sizeof (rate44100));
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (8 + dataBytes));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    return out.getMemoryBlock();
}

// A short kick hit, stereo: decoded whole or in part it is never a loop.
juce::AudioBuffer<float> kickHit()
{
    const auto mono = tg::demo::drumHit (Drum::kick);
    juce::AudioBuffer<float> stereo (2, mono.getNumSamples());
    stereo.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    stereo.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    return stereo;
}

// A pack folder holding the good loop (unless left out) and whatever `add` puts beside it.
std::function<juce::File (const juce::File&, bool)> folderWith (std::function<void (const juce::File& pack)> add)
{
    return [add] (const juce::File& root, bool withGoodLoop)
    {
        const auto pack = root.getChildFile ("Pack");
        pack.createDirectory();

        if (withGoodLoop)
            writeFile (pack.getChildFile (kGoodLoop), goodKickWav());

        add (pack);
        return pack;
    };
}

// A zip of the entries, the good loop first unless left out.
std::function<juce::File (const juce::File&, bool)> zipOf (const char* fileName, std::vector<ZeroPaddedEntry> entries)
{
    return [fileName, entries] (const juce::File& root, bool withGoodLoop)
    {
        auto all = entries;

        if (withGoodLoop)
        {
            all.insert (all.begin(), ZeroPaddedEntry (kGoodLoop, goodKickWav()));

            for (auto& e : all)
                if (e.sameDataAs >= 0)
                    ++e.sameDataAs;
        }

        const auto zip = root.getChildFile (fileName);
        made (writeZeroPaddedZip (zip, all), "writeZeroPaddedZip");
        return zip;
    };
}

// Expected verdicts: the good loop's and the paths given, each with the same verdict.
std::map<juce::String, juce::String> goodAnd (const juce::StringArray& paths, const juce::String& verdict)
{
    std::map<juce::String, juce::String> verdicts { { kGoodLoop, "loop" } };

    for (const auto& p : paths)
        verdicts[p] = verdict;

    return verdicts;
}

//==============================================================================
void addLyingHeaderCases (std::vector<HostileCase>& cases)
{
    cases.push_back ({ "a 58 KB WAV claiming 1441 channels of 32-bit", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           writeFile (pack.getChildFile ("Wide Loop 120bpm.wav"),
                                      joined (wavHeader (1441, 32, 44100, 58000 - 44), juce::MemoryBlock (58000 - 44, true)));
                       }),
                       goodAnd ({ "Wide Loop 120bpm.wav" }, "unreadable"), 1, kKickOnly, 64 * MiB });

    cases.push_back ({ "a header claiming 32767 channels", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           writeFile (pack.getChildFile ("Huge Loop 120bpm.wav"),
                                      joined (wavHeader (32767, 16, 44100, 0xffffffffu), juce::MemoryBlock (58000, true)));
                       }),
                       goodAnd ({ "Huge Loop 120bpm.wav" }, "unreadable"), 1, kKickOnly, 64 * MiB });

    {
        // Each claims 2^31 bytes of data over 88 KB of real audio: half a second, a one-shot.
        juce::StringArray names;

        for (int i = 0; i < 24; ++i)
            names.add (juce::String::formatted ("Kick Loop %02d 120bpm.wav", i));

        cases.push_back ({ "24 files of 88 KB whose WAV headers claim 2^31 bytes", true,
                           folderWith ([names] (const juce::File& pack)
                           {
                               const auto body = wavBody (tgdsp::wavBytes (tg::demo::drumPattern (Drum::kick, "X.X.X.X.", 120.0, 2, 0.8f),
                                                                           tg::demo::kSampleRate, 16),
                                                          88000 - 44);
                               for (const auto& name : names)
                                   writeFile (pack.getChildFile (name), joined (wavHeader (1, 16, 44100, 0x80000000u), body));
                           }),
                           goodAnd (names, "one-shot"), 1, kKickOnly, 64 * MiB });
    }

    {
        // 2^31 frames claimed over half a second of audio, as 8-bit mono and as RF64 with
        // 64-bit sizes, which decode what is there; an RF64 whose data size is near 2^63
        // (a reader adding it to a position would overflow), refused; and 2^31 frames that
        // are really there (a sparse 2 GiB), too long.
        const auto hit = kickHit();
        auto verdicts = goodAnd ({ "Claims/Kick Loop 8bit 120bpm.wav", "Claims/Kick Loop RF64 120bpm.wav" }, "one-shot");
        verdicts["Claims/Kick Loop RF64 2^63 120bpm.wav"] = "unreadable";
        verdicts["Claims/Kick Loop 8bit There 120bpm.wav"] = "unreadable";

        cases.push_back ({ "WAV and RF64 headers claiming 2^31 frames", true,
                           folderWith ([hit] (const juce::File& pack)
                           {
                               const auto stereo16 = wavBody (tgdsp::wavBytes (hit, 44100.0, 16), 1 << 30);
                               writeFile (pack.getChildFile ("Claims/Kick Loop 8bit 120bpm.wav"),
                                          joined (wavHeader (1, 8, 44100, 0x80000000u), wavBody (pcmWav (hit, 1, 8, 44100), 1 << 30)));
                               writeFile (pack.getChildFile ("Claims/Kick Loop RF64 120bpm.wav"),
                                          joined (rf64Header (2, 16, 44100, (juce::uint64) 1 << 33), stereo16));
                               writeFile (pack.getChildFile ("Claims/Kick Loop RF64 2^63 120bpm.wav"),
                                          joined (rf64Header (2, 16, 44100, 0x7ffffffffffffff0ull), stereo16));
                               made (writeSparseFile (pack.getChildFile ("Claims/Kick Loop 8bit There 120bpm.wav"),
                                                      wavHeader (1, 8, 44100, 0x80000000u), 44 + ((juce::int64) 1 << 31)),
                                     "writeSparseFile");
                           }),
                           verdicts, 1, kKickOnly, 64 * MiB });
    }

    cases.push_back ({ "a lying header over a short file", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           // Claims 8 s; holds 1.08 s, too short to be a loop.
                           const auto body = wavBody (tgdsp::wavBytes (tg::demo::drumPattern (Drum::kick, "X.X.X.X.X.X.X.X.", 120.0, 1, 0.8f),
                                                                       tg::demo::kSampleRate, 16),
                                                      (size_t) (1.08 * 44100) * 2);
                           writeFile (pack.getChildFile ("Kick Loop Short 120bpm.wav"), joined (wavHeader (1, 16, 44100, 8 * 44100 * 2), body));
                       }),
                       goodAnd ({ "Kick Loop Short 120bpm.wav" }, "one-shot"), 1, kKickOnly, 64 * MiB });

    {
        // A kick loop at 22.05 kHz in channel counts and sample sizes a reader rarely sees,
        // which decode and fold to stereo; and headers no reader can drive.
        const juce::StringArray decodable { "Odd/Kick Loop 3ch 24bit 120bpm.wav", "Odd/Kick Loop 5ch 8bit 120bpm.wav",
                                            "Odd/Kick Loop 7ch 32bit 120bpm.wav", "Odd/Kick Loop 64ch 16bit 120bpm.wav",
                                            "Odd/Kick Loop 3ch 24bit 120bpm.aiff", "Odd/Kick Loop 3ch 24bit 120bpm.flac" };
        const juce::StringArray refused { "Odd/Kick Loop 65ch 120bpm.wav", "Odd/Kick Loop 0ch 120bpm.wav",
                                          "Odd/Kick Loop 65535ch 120bpm.wav", "Odd/Kick Loop 12bit 120bpm.wav",
                                          "Odd/Kick Loop 0bit 120bpm.wav", "Odd/Kick Loop 0Hz 120bpm.wav" };
        auto verdicts = goodAnd (decodable, "loop");

        for (const auto& path : refused)
            verdicts[path] = "unreadable";

        cases.push_back ({ "odd channel counts and sample sizes", true,
                           folderWith ([] (const juce::File& pack)
                           {
                               constexpr int rate = 22050;
                               const auto loop = tg::demo::drumPattern (Drum::kick, "X...X..xX...X.x.", 120.0, 2, 0.8f, rate);
                               juce::AudioBuffer<float> three (3, loop.getNumSamples());
                               for (int ch = 0; ch < 3; ++ch)
                                   three.copyFrom (ch, 0, loop, 0, 0, loop.getNumSamples());

                               const auto odd = pack.getChildFile ("Odd");
                               writeFile (odd.getChildFile ("Kick Loop 3ch 24bit 120bpm.wav"), pcmWav (loop, 3, 24, rate));
                               writeFile (odd.getChildFile ("Kick Loop 5ch 8bit 120bpm.wav"), pcmWav (loop, 5, 8, rate));
                               writeFile (odd.getChildFile ("Kick Loop 7ch 32bit 120bpm.wav"), pcmWav (loop, 7, 32, rate));
                               writeFile (odd.getChildFile ("Kick Loop 64ch 16bit 120bpm.wav"), pcmWav (loop, 64, 16, rate));
                               juce::AiffAudioFormat aiff;
                               juce::FlacAudioFormat flac;
                               writeFile (odd.getChildFile ("Kick Loop 3ch 24bit 120bpm.aiff"), encodeAudio (aiff, three, rate, 24));
                               writeFile (odd.getChildFile ("Kick Loop 3ch 24bit 120bpm.flac"), encodeAudio (flac, three, rate, 24));

                               const auto body = wavBody (pcmWav (loop, 2, 16, rate), 1 << 30);
                               writeFile (odd.getChildFile ("Kick Loop 65ch 120bpm.wav"), pcmWav (loop, 65, 16, rate));
                               writeFile (odd.getChildFile ("Kick Loop 0ch 120bpm.wav"), joined (wavHeader (0, 16, rate, (juce::uint32) body.getSize()), body));
                               writeFile (odd.getChildFile ("Kick Loop 65535ch 120bpm.wav"), joined (wavHeader (65535, 16, rate, (juce::uint32) body.getSize()), body));
                               writeFile (odd.getChildFile ("Kick Loop 12bit 120bpm.wav"), joined (wavHeader (1, 12, rate, (juce::uint32) body.getSize()), body));
                               writeFile (odd.getChildFile ("Kick Loop 0bit 120bpm.wav"), joined (wavHeader (2, 0, rate, (juce::uint32) body.getSize()), body));
                               writeFile (odd.getChildFile ("Kick Loop 0Hz 120bpm.wav"), joined (wavHeader (2, 16, 0, (juce::uint32) body.getSize()), body));
                           }),
                           verdicts, 7, { 7, 0, 0, 0, 0, 0, 0 }, 64 * MiB });
    }
}

// A chunk header: four letters and a 32-bit length, little-endian for RIFF, big for AIFF.
juce::MemoryBlock chunkHeader (const char* type, juce::uint32 length, bool bigEndian)
{
    juce::MemoryOutputStream out;
    out.write (type, 4);

    if (bigEndian)
        out.writeIntBigEndian ((int) length);
    else
        out.writeInt ((int) length);

    return out.getMemoryBlock();
}

void addMetadataCases (std::vector<HostileCase>& cases)
{
    // Metadata chunks the readers load whole before the audio (a WAV's bext, cue and iXML,
    // an AIFF's INST), each claiming 2 GiB over 300 MB of zeros (sparse): a reader that
    // believed them would hold the 300 MB, and one whose allocation failed would write
    // through a null pointer.
    const juce::StringArray names { "Meta/Kick Loop bext 120bpm.wav", "Meta/Kick Loop cue 120bpm.wav",
                                    "Meta/Kick Loop iXML 120bpm.wav", "Meta/Kick Loop INST 120bpm.aiff" };

    cases.push_back ({ "metadata chunks claiming 2 GiB", true,
                       folderWith ([names] (const juce::File& pack)
                       {
                           constexpr juce::int64 size = 300 * MiB;
                           constexpr juce::uint32 claimed = 0x7ffffff0u;
                           // RIFF, WAVE, a PCM fmt chunk, then the big chunk: the first 36 bytes of a WAV header.
                           const auto riffAndFmt = prefix (wavHeader (2, 16, 44100, 0x7fffff00u), 36);
                           const char* wavChunks[] { "bext", "cue ", "iXML" };

                           for (int i = 0; i < 3; ++i)
                               made (writeSparseFile (pack.getChildFile (names[i]), joined (riffAndFmt, chunkHeader (wavChunks[i], claimed, false)), size),
                                     "writeSparseFile");

                           // FORM, AIFF and a COMM chunk: the first 38 bytes of an AIFF header.
                           const auto formAndComm = prefix (aiffHeader (2, 16, 0x1fffffffu), 38);
                           made (writeSparseFile (pack.getChildFile (names[3]), joined (formAndComm, chunkHeader ("INST", claimed, true)), size),
                                 "writeSparseFile");
                       }),
                       goodAnd (names, "unreadable"), 1, kKickOnly, 64 * MiB });
}

//==============================================================================
void addDamagedFileCases (std::vector<HostileCase>& cases)
{
    // Every format, cut inside its header, cut half way, scrambled after its first four bytes
    // and scrambled in its second half. The audio is one short hit, so that whatever part of
    // it decodes is never a loop; a header cut short never decodes at all.
    {
        juce::StringArray cutInHeader, damaged;

        for (const auto* ext : { "wav", "aiff", "flac", "ogg", "mp3" })
        {
            cutInHeader.add (juce::String ("Damaged/") + ext + " cut in its header." + ext);

            for (const auto* how : { " cut half way.", " scrambled.", " scrambled second half." })
                damaged.add (juce::String ("Damaged/") + ext + how + ext);
        }

        auto verdicts = goodAnd (cutInHeader, "unreadable");

        for (const auto& path : damaged)
            verdicts[path] = kNotALoop;

        cases.push_back ({ "truncated and corrupt WAV, AIFF, FLAC, Ogg and MP3", true,
                           folderWith ([] (const juce::File& pack)
                           {
                               const auto hit = kickHit();
                               juce::WavAudioFormat wav;
                               juce::AiffAudioFormat aiff;
                               juce::FlacAudioFormat flac;
                               juce::OggVorbisAudioFormat ogg;

                               // (extension, whole file, a cut inside its header)
                               const std::vector<std::tuple<const char*, juce::MemoryBlock, size_t>> files {
                                   { "wav", encodeAudio (wav, hit, 44100.0, 16), 30 },
                                   { "aiff", encodeAudio (aiff, hit, 44100.0, 16), 30 },
                                   { "flac", encodeAudio (flac, hit, 44100.0, 16), 20 },
                                   { "ogg", encodeAudio (ogg, hit, 44100.0, 16, 4), 20 },
                                   { "mp3", mp3Frames (24), 3 },
                               };

                               juce::int64 seed = 11;
                               for (const auto& [ext, whole, headerCut] : files)
                               {
                                   made (whole.getSize() > 200, ext);
                                   const auto name = [&pack, ext = juce::String (ext)] (const char* how)
                                   { return pack.getChildFile ("Damaged/" + ext + how + ext); };

                                   writeFile (name (" cut in its header."), prefix (whole, headerCut));
                                   writeFile (name (" cut half way."), prefix (whole, whole.getSize() / 2));
                                   writeFile (name (" scrambled."), scrambledFrom (whole, 4, ++seed));
                                   writeFile (name (" scrambled second half."), scrambledFrom (whole, whole.getSize() / 2, ++seed));
                               }
                           }),
                           verdicts, 1, kKickOnly, 64 * MiB });
    }

    {
        // Random bytes of several sizes under every audio extension, and random bytes after
        // each format's magic number, so that its parser goes further.
        juce::StringArray names;

        for (const auto* ext : kExtensions)
            for (const int size : { 1, 100, 4096, 200000 })
                names.add (juce::String ("Random/") + juce::String (size) + " bytes." + ext);

        const std::vector<std::pair<juce::String, juce::MemoryBlock>> magic {
            { "Random/riff.wav", text ("RIFF\x40\x0d\x03\x00WAVE", 12) },
            { "Random/rf64.wav", text ("RF64\xff\xff\xff\xffWAVEds64", 16) },
            { "Random/form.aiff", text ("FORM\x00\x03\x0d\x40" "AIFF", 12) },
            { "Random/flac.flac", text ("fLaC", 4) },
            { "Random/oggs.ogg", text ("OggS\x00\x02", 6) },
            { "Random/id3.mp3", text ("ID3\x03\x00\x00\x00\x00\x00\x00", 10) },
            { "Random/sync.mp3", text ("\xff\xfb\x90\x00", 4) },
        };

        for (const auto& m : magic)
            names.add (m.first);

        cases.push_back ({ "random bytes under every audio extension", true,
                           folderWith ([names, magic] (const juce::File& pack)
                           {
                               juce::int64 seed = 100;
                               for (const auto* ext : kExtensions)
                                   for (const int size : { 1, 100, 4096, 200000 })
                                       writeFile (pack.getChildFile (juce::String ("Random/") + juce::String (size) + " bytes." + ext),
                                                  randomBytes ((size_t) size, ++seed));

                               for (const auto& [path, head] : magic)
                                   writeFile (pack.getChildFile (path), joined (head, randomBytes (200000, ++seed)));
                           }),
                           goodAnd (names, kNotALoop), 1, kKickOnly, 64 * MiB });
    }

    {
        juce::StringArray names;

        for (const auto* ext : kExtensions)
            names.add (juce::String ("Empty/Kick Loop 120bpm.") + ext);

        cases.push_back ({ "empty files under every audio extension", true,
                           folderWith ([names] (const juce::File& pack)
                           {
                               for (const auto& name : names)
                                   made (pack.getChildFile (name).create().wasOk(), "an empty file");
                           }),
                           goodAnd (names, "unreadable"), 1, kKickOnly, 64 * MiB });
    }
}

//==============================================================================
void addSizeCases (std::vector<HostileCase>& cases)
{
    {
        std::vector<ZeroPaddedEntry> entries;
        juce::StringArray names;

        for (int i = 0; i < 8; ++i)
        {
            names.add (juce::String::formatted ("Zeros/Kick Loop %d 120bpm.wav", i));
            entries.push_back ({ names[i], wavHeader (2, 16, 44100, (1u << 30) - 44), (1u << 30) - 44 });
        }

        cases.push_back ({ "a zip of 8 entries of 1 GiB of zeros", false, zipOf ("Bomb.zip", entries),
                           goodAnd (names, "unreadable"), 1, kKickOnly, 64 * MiB });
    }

    {
        // 1 GiB of zeros under every audio extension, each entry stating a 4 KiB size, and a
        // WAV whose header leaves its length open (0xffffffff) over a GiB of silence.
        std::vector<ZeroPaddedEntry> entries;
        juce::StringArray names;

        for (const auto* ext : kExtensions)
        {
            names.add (juce::String ("Zeros/Zeros.") + ext);
            entries.push_back ({ names[names.size() - 1], {}, 1u << 30 });
            entries.back().statedSize = 4096;
        }

        names.add ("Zeros/Kick Loop Open 120bpm.wav");
        entries.push_back ({ names[names.size() - 1], wavHeader (2, 16, 44100, 0xffffffffu), 1u << 30 });

        cases.push_back ({ "a zip bomb under every audio extension, its sizes lying", false, zipOf ("Lying Bomb.zip", entries),
                           goodAnd (names, "unreadable"), 1, kKickOnly, 64 * MiB });
    }

    {
        // One entry of 1 GiB of zeros that the central directory lists 1,000 times under
        // every audio extension: a 1 MiB archive holding 1,000 GiB.
        std::vector<ZeroPaddedEntry> entries;
        juce::StringArray named;

        for (int i = 0; i < 1000; ++i)
        {
            const auto name = juce::String::formatted ("Overlap/Zeros %04d.", i) + kExtensions[i % 6];
            entries.push_back ({ name, {}, i == 0 ? (1u << 30) : 0u });
            entries.back().sameDataAs = i == 0 ? -1 : 0;

            if (i < 12)
                named.add (name);
        }

        cases.push_back ({ "one 1 GiB zip entry listed 1,000 times", false, zipOf ("Overlap.zip", entries),
                           goodAnd (named, "unreadable"), 1, kKickOnly, 64 * MiB });
    }

    cases.push_back ({ "a 2-hour WAV and a 2-hour AIFF (sparse)", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           constexpr juce::uint32 frames = 2u * 3600u * 44100u;
                           made (writeSparseFile (pack.getChildFile ("Kick Loop Long 120bpm.wav"), wavHeader (2, 16, 44100, frames * 4),
                                                  44 + (juce::int64) frames * 4), "writeSparseFile");
                           made (writeSparseFile (pack.getChildFile ("Kick Loop Long 120bpm.aiff"), aiffHeader (2, 16, frames),
                                                  54 + (juce::int64) frames * 4), "writeSparseFile");
                       }),
                       goodAnd ({ "Kick Loop Long 120bpm.wav", "Kick Loop Long 120bpm.aiff" }, "unreadable"), 1, kKickOnly, 64 * MiB });

    {
        // 5,000 one-bar loops at 8 kHz: 640 MB of kept audio, all on KICK.
        const auto keptBytes = (juce::int64) tg::audioBytes (2, tg::demo::loopLength (120.0, 1, kSmallLoopRate)) * kSmallLoops;
        std::map<juce::String, juce::String> verdicts;

        for (int i = 0; i < kSmallLoops; i += 997)
            verdicts[juce::String::formatted ("Kick Loop 120bpm %04d.wav", i)] = "loop";

        cases.push_back ({ "5,000 small loops", true,
                           [] (const juce::File& root, bool)
                           {
                               // One file under 5,000 names (hard links): each name is a file of the pack.
                               const auto pack = root.getChildFile ("Many");
                               const auto first = writeFile (pack.getChildFile ("Kick Loop 120bpm 0000.wav"), goodKickWav (kSmallLoopRate, 1));
                               for (int i = 1; i < kSmallLoops; ++i)
                                   made (makeHardLink (pack.getChildFile (juce::String::formatted ("Kick Loop 120bpm %04d.wav", i)), first), "makeHardLink");
                               return pack;
                           },
                           verdicts, kSmallLoops, { kSmallLoops, 0, 0, 0, 0, 0, 0 }, keptBytes * 3 / 2 + 64 * MiB });
    }
}

//==============================================================================
void addPathCases (std::vector<HostileCase>& cases)
{
    cases.push_back ({ "two '.' symlinks in a folder", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           made (makeSymlink (pack.getChildFile ("Again"), "."), "makeSymlink");
                           made (makeSymlink (pack.getChildFile ("More"), "."), "makeSymlink");
                       }),
                       goodAnd ({ "Again/" + kGoodLoop, "More/" + kGoodLoop }, ""), 1, kKickOnly, 64 * MiB });

    cases.push_back ({ "a self-symlink", true,
                       folderWith ([] (const juce::File& pack) { made (makeSymlink (pack.getChildFile ("Self"), "."), "makeSymlink"); }),
                       goodAnd ({ "Self/" + kGoodLoop }, ""), 1, kKickOnly, 64 * MiB });

    {
        // Links are followed wherever they lead (to a folder beside the pack, to a loop beside
        // it, to a loop inside it), except back up to a folder that holds the pack (the root
        // of the file system, the folder holding the pack); two folders linking to each other
        // are walked once.
        auto verdicts = goodAnd ({ "Out/Kick Loop Outside 120bpm.wav", "Kick Loop Beside 120bpm.wav", "Kick Loop Again 120bpm.wav" },
                                 "loop");
        verdicts["Up/Outside/Kick Loop Outside 120bpm.wav"] = "";

        cases.push_back ({ "links to /, to .., out of the pack and to each other", true,
                           [] (const juce::File& root, bool withGoodLoop)
                           {
                               const auto outside = writeFile (root.getChildFile ("Outside/Kick Loop Outside 120bpm.wav"), goodKickWav());
                               return folderWith ([outside] (const juce::File& pack)
                               {
                                   writeFile (pack.getChildFile ("A/Kick Loop A 120bpm.wav"), goodKickWav (44100.0, 4));
                                   writeFile (pack.getChildFile ("B/Kick Loop B 120bpm.wav"), goodKickWav (22050.0, 2));
                                   made (makeSymlink (pack.getChildFile ("A/To B"), "../B"), "makeSymlink");
                                   made (makeSymlink (pack.getChildFile ("B/To A"), "../A"), "makeSymlink");
                                   made (makeSymlink (pack.getChildFile ("Root"), "/"), "makeSymlink");
                                   made (makeSymlink (pack.getChildFile ("Up"), ".."), "makeSymlink");
                                   made (makeSymlink (pack.getChildFile ("Out"), "../Outside"), "makeSymlink");
                                   made (makeSymlink (pack.getChildFile ("Kick Loop Beside 120bpm.wav"),
                                                      outside.getFullPathName().toRawUTF8()), "makeSymlink");
                                   made (makeSymlink (pack.getChildFile ("Kick Loop Again 120bpm.wav"), "A/Kick Loop A 120bpm.wav"), "makeSymlink");
                               }) (root, withGoodLoop);
                           },
                           verdicts, 6, { 6, 0, 0, 0, 0, 0, 0 }, 64 * MiB });
    }

    cases.push_back ({ "a FIFO named .wav", true,
                       folderWith ([] (const juce::File& pack) { made (makeFifo (pack.getChildFile ("Hats Loop 120bpm.wav")), "makeFifo"); }),
                       goodAnd ({ "Hats Loop 120bpm.wav" }, ""), 1, kKickOnly, 64 * MiB });

    cases.push_back ({ "a socket and a device named .wav", true,
                       folderWith ([] (const juce::File& pack)
                       {
                           made (makeSocketFile (pack.getChildFile ("Snare Loop 120bpm.wav")), "makeSocketFile");
                           made (makeSymlink (pack.getChildFile ("Clap Loop 120bpm.wav"), "/dev/zero"), "makeSymlink");
                       }),
                       goodAnd ({ "Snare Loop 120bpm.wav", "Clap Loop 120bpm.wav" }, ""), 1, kKickOnly, 64 * MiB });

    {
        // A loop 1,000 folders down (a 2,000-byte path), and one 2,100 folders down, past the
        // longest path the system opens: found, and skipped.
        juce::String deep, deeper;

        for (int i = 0; i < 1000; ++i)
            deep << "d/";

        for (int i = 0; i < 2100; ++i)
            deeper << "e/";

        auto verdicts = goodAnd ({ deep + "Kick Loop Deep 120bpm.wav" }, "loop");
        verdicts[deeper + "Kick Loop Deeper 120bpm.wav"] = "";

        cases.push_back ({ "a loop 1,000 folders deep and one past PATH_MAX", true,
                           folderWith ([] (const juce::File& pack)
                           {
                               made (writeDeepFile (pack, 1000, "d", "Kick Loop Deep 120bpm.wav", goodKickWav()), "writeDeepFile");
                               made (writeDeepFile (pack, 2100, "e", "Kick Loop Deeper 120bpm.wav", goodKickWav()), "writeDeepFile");
                           }),
                           verdicts, 2, { 2, 0, 0, 0, 0, 0, 0 }, 64 * MiB });
    }
}

//==============================================================================
void addNameCases (std::vector<HostileCase>& cases)
{
    {
        // The no-kick rule reads it: a kit without its kick plays as tops.
        const auto longName = "Drums/no" + juce::String::repeatedString (" ", 40000) + "kick.wav";
        cases.push_back ({ "a zip entry named \"Drums/no\" + 40,000 spaces + \"kick.wav\"", false,
                           zipOf ("Long Name.zip", { { longName, goodKickWav() } }),
                           goodAnd ({ longName }, "loop"), 2, { 1, 0, 1, 0, 0, 0, 0 }, 64 * MiB });
    }

    {
        // Zip entries of 4,000 characters (two bytes each in UTF-8) and with bytes that are
        // not UTF-8, shown with U+FFFD in their place.
        const auto longName = "Kick Loop " + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 3980) + " 120bpm.wav";
        const auto shown = juce::String::fromUTF8 ("Kick Loop \xef\xbf\xbd\xef\xbf\xbd 120bpm.wav");
        std::vector<ZeroPaddedEntry> entries { { longName, goodKickWav (44100.0, 4) }, { {}, goodKickWav (22050.0) } };
        entries.back().rawName = "Kick Loop \xff\xfe 120bpm.wav";

        cases.push_back ({ "zip entries of 4,000 characters and of bytes that are not UTF-8", false,
                           zipOf ("Names.zip", entries),
                           goodAnd ({ longName, shown }, "loop"), 3, { 3, 0, 0, 0, 0, 0, 0 }, 64 * MiB });
    }

    {
        // A 3,500-byte path: thirteen folders of 250 bytes, and a file name of 249 bytes.
        const auto e125 = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 125);
        const auto fileName = "Kick Loop " + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 114) + " 120bpm.wav";
        juce::String folders;

        for (int i = 0; i < 13; ++i)
            folders << e125 << "/";

        cases.push_back ({ "a 3,500-byte path of 250-byte names", true,
                           folderWith ([folders, fileName] (const juce::File& pack)
                           {
                               const auto folder = pack.getChildFile (folders);
                               made (folder.createDirectory().wasOk(), "the folders");
                               made (writeRawNamedFile (folder, fileName.toStdString(), goodKickWav (44100.0, 4)), "writeRawNamedFile");
                           }),
                           goodAnd ({ folders + fileName }, "loop"), 2, { 2, 0, 0, 0, 0, 0, 0 }, 64 * MiB });
    }

    cases.push_back ({ "a file name that is not UTF-8", true,
                       [] (const juce::File& root, bool)
                       {
                           const auto pack = root.getChildFile ("Bytes");
                           pack.createDirectory();
                           made (writeRawNamedFile (pack, "kick_\xff\xfe_loop_120bpm.wav", goodKickWav()), "writeRawNamedFile");
                           return pack;
                       },
                       { { juce::String::fromUTF8 ("kick_\xef\xbf\xbd\xef\xbf\xbd_loop_120bpm.wav"), "loop" } }, 1, kKickOnly, 64 * MiB });

    {
        // Names that climb out of the archive ("../", "..\\", absolute paths, a drive) and
        // entries marked as symbolic links: a reader that extracted them would write
        // outside its folder. Climbing names are junk and never read; absolute names are
        // only names, read from the archive like any other; links are never followed.
        const auto slip = kZipSlipTarget;
        const juce::StringArray climbing { "../Kick Loop Slip 120bpm.wav", "../../../../../../.." + slip + "/Kick Loop Slip 120bpm.wav",
                                           "Drums/../../Kick Loop Up 120bpm.wav", "..\\..\\Kick Loop Back 120bpm.wav" };
        const juce::StringArray absolute { slip + "/Kick Loop Abs 120bpm.wav", "C:\\tapegrub-zip-slip\\Kick Loop Drive 120bpm.wav" };
        const juce::StringArray links { "Kick Loop Link 120bpm.wav", "Kick Loop Link Up 120bpm.wav" };

        std::vector<ZeroPaddedEntry> entries;

        for (const auto& name : climbing)
            entries.push_back ({ name, goodKickWav() });

        for (const auto& name : absolute)
            entries.push_back ({ name, goodKickWav() });

        entries.push_back ({ links[0], text ("/etc/passwd", 11) });
        entries.push_back ({ links[1], text ("../../../../../../tmp/tapegrub-zip-slip", 39) });

        for (int i = (int) entries.size() - 2; i < (int) entries.size(); ++i)
            entries[(size_t) i].symlink = true;

        auto verdicts = goodAnd (climbing, "");

        for (const auto& name : links)
            verdicts[name] = "";

        for (const auto& name : absolute)
            verdicts[name] = "loop";

        cases.push_back ({ "zip entries climbing out with ../ and absolute paths, and links", false,
                           zipOf ("Slip.zip", entries), verdicts, 3, { 3, 0, 0, 0, 0, 0, 0 }, 64 * MiB });
    }
}
} // namespace

juce::MemoryBlock goodKickWav (double sampleRate, int bars)
{
    return tgdsp::wavBytes (tg::demo::drumPattern (Drum::kick, "X...X..xX...X.x.", 120.0, bars, 0.8f, sampleRate),
                            sampleRate, 16);
}

std::vector<HostileCase> hostileCases()
{
    std::vector<HostileCase> cases;
    addLyingHeaderCases (cases);
    addMetadataCases (cases);
    addDamagedFileCases (cases);
    addSizeCases (cases);
    addPathCases (cases);
    addNameCases (cases);
    return cases;
}
} // namespace tgtest
