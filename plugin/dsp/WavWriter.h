#pragma once
// The one WAV writer: PCM (16 or 24 bit) or 32-bit float, any channel count, to a stream, a
// memory block or a file. Used by the drag-out export, the demo pack and the command-line render.
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>

namespace tgdsp
{
// Writes the whole buffer to the stream (the writer takes ownership of it); true when every
// sample was written. 32 bits means float samples.
bool writeWav (std::unique_ptr<juce::OutputStream> stream, const juce::AudioBuffer<float>& buffer,
               double sampleRate, int bitsPerSample);

// The bytes of a whole WAV file; empty when the writer refused the format.
juce::MemoryBlock wavBytes (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample);

// Replaces file (any old file is deleted first, missing parent folders are made); true when every sample was written. An empty
// buffer writes nothing and gives false.
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                   int bitsPerSample);
} // namespace tgdsp
