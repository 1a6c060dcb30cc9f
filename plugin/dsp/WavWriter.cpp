/*
 * Writes a float buffer as WAV through JUCE's WavAudioFormat. writeWav does the work on any output
 * stream. wavBytes and writeWavFile only supply a memory or file stream, and they report its
 * failure as an empty block or false.
 */
#include "WavWriter.h"

namespace tgdsp
{
bool writeWav (std::unique_ptr<juce::OutputStream> stream, const juce::AudioBuffer<float>& buffer,
               double sampleRate, int bitsPerSample)
{
    if (stream == nullptr || buffer.getNumChannels() < 1)
        return false;

    juce::WavAudioFormat wav;
    // When createWriterFor fails, the stream stays with the caller and is destroyed on return.
    // Only a non-null writer takes ownership of it, so the release comes after that check.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate,
                             juce::AudioChannelSet::canonicalChannelSet (buffer.getNumChannels()),
                             bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now and finishes the header when it goes

    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::MemoryBlock wavBytes (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    juce::MemoryBlock block;
    if (! writeWav (std::make_unique<juce::MemoryOutputStream> (block, false), buffer, sampleRate, bitsPerSample))
        return {};
    return block;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   int bitsPerSample)
{
    if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
        return false;

    if (! file.getParentDirectory().createDirectory())
        return false;
    // FileOutputStream appends to an existing file, so the old file is deleted first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (stream->failedToOpen())
        return false;
    return writeWav (std::move (stream), buffer, sampleRate, bitsPerSample);
}
} // namespace tgdsp
