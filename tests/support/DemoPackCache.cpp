#include "support/DemoPackCache.h"

#include "dsp/WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tgtest
{
namespace
{
// The build's copy of the demo pack, once its stamp says the tool finished writing it.
juce::File madeByTheBuild()
{
#ifdef TG_DEMO_PACK
    const juce::File made (TG_DEMO_PACK);
    if (made.getSiblingFile (made.getFileName() + ".stamp").existsAsFile())
        return made;
#endif
    return {};
}

// The build's copy read back, in path order, as floats that a 16-bit WAV writer turns into the
// very samples read (JUCE's writer rounds to 32 bits and keeps the top 16: each sample becomes
// the middle of its step), so fixtures made from them match fixtures made from the synthesised
// files byte for byte. Empty when any file fails.
std::vector<tg::demo::DemoFile> readBack (const juce::File& made)
{
    std::vector<tg::demo::DemoFile> files;
    auto wavs = made.findChildFiles (juce::File::findFiles, true, "*.wav");
    wavs.sort();
    juce::WavAudioFormat wav;
    for (const auto& file : wavs)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr || reader->bitsPerSample != 16 || reader->usesFloatingPointData)
            return {};
        const int channels = (int) reader->numChannels;
        const int length = (int) reader->lengthInSamples;
        tg::demo::DemoFile demo { file.getRelativePathFrom (made).replaceCharacter ('\\', '/'),
                                  juce::AudioBuffer<float> (channels, length) };
        std::vector<int> samples ((size_t) length);
        for (int ch = 0; ch < channels; ++ch)
        {
            std::vector<int*> dest ((size_t) channels, nullptr);
            dest[(size_t) ch] = samples.data();
            if (! reader->read (dest.data(), channels, 0, length, false))
                return {};
            auto* out = demo.audio.getWritePointer (ch);
            for (int i = 0; i < length; ++i)
                out[i] = (float) (((double) samples[(size_t) i] + 32768.0) / 2147483647.0);
        }
        files.push_back (std::move (demo));
    }
    return files;
}
} // namespace

const std::vector<tg::demo::DemoFile>& demoFiles()
{
    static const auto files = [] {
        if (const auto made = madeByTheBuild(); made != juce::File())
            if (auto read = readBack (made); ! read.empty())
                return read;
        return tg::demo::demoPackFiles();
    }();
    return files;
}

bool writeDemoPack (const juce::File& folder)
{
    if (const auto made = madeByTheBuild(); made != juce::File())
        return made.copyDirectoryTo (folder);
    if (! folder.createDirectory())
        return false;
    for (const auto& file : demoFiles())
        if (! tgdsp::writeWavFile (folder.getChildFile (file.path), file.audio, tg::demo::kSampleRate, 16))
            return false;
    return true;
}
} // namespace tgtest
