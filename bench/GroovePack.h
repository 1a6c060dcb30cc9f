#pragma once
// A pack for the message-thread benchmarks, made in code from the demo-pack generator: loops
// of `bars` bars for every lane, drums with seeded step patterns, bass and music loops tiled
// from the demo pack's and named in a spread of keys (so that key lock retunes some and
// re-picks others). Written as 16-bit WAV files under a temporary folder removed at exit.
#include "dsp/WavWriter.h"
#include "engine/DemoPack.h"

#include <juce_core/juce_core.h>

namespace tgbench
{
// A fresh temporary folder holding `loops` loops of `bars` bars (at 120 BPM, the tonal
// ones at their own tempo), removed with everything in it.
struct GroovePack
{
    GroovePack (int loops, int bars)
    {
        using tg::demo::Drum;
        folder.createDirectory();

        const auto demo = tg::demo::demoPackFiles();
        auto demoAudio = [&demo] (const char* path)
        {
            for (const auto& f : demo)
                if (f.path == path)
                    return f;
            return tg::demo::DemoFile {};
        };

        struct DrumKind { const char* folder; const char* stem; Drum drum; float density; };
        const DrumKind drums[] {
            { "Drums", "Kick Loop", Drum::kick, 0.35f },     { "Drums", "Hats Loop", Drum::closedHat, 0.7f },
            { "Drums", "Clap Loop", Drum::clap, 0.2f },      { "Drums", "Snare Loop", Drum::snare, 0.25f },
            { "Percussion", "Conga Loop", Drum::congaLow, 0.4f }, { "Percussion", "Shaker Loop", Drum::shaker, 0.6f },
            { "Percussion", "Rim Groove", Drum::rim, 0.3f },
        };
        struct Tonal { const char* demoPath; const char* folder; const char* stem; const char* tempo; };
        const Tonal tonal[] {
            { "Bass/Bass Loop Am 120bpm.wav", "Bass", "Bass Loop", "120bpm" },
            { "Bass/Deep Bass Groove Am.wav", "Bass", "Deep Bass Groove", "120bpm" },
            { "Music/Lead Pluck Am 120bpm.wav", "Music", "Lead Pluck", "120bpm" },
            { "Music/Keys Chords Am 120bpm.wav", "Music", "Keys Chords", "120bpm" },
        };
        const char* keys[] { "Am", "Bbm", "Gm", "Em", "Cm", "Dm", "F#m", "Am" };

        juce::Random random (20240611);
        for (int i = 0; i < loops; ++i)
        {
            const auto variant = " v" + juce::String (i).paddedLeft ('0', 3);
            juce::String path;
            juce::AudioBuffer<float> audio;

            if (i % 11 < 7)
            {
                const auto& kind = drums[i % 11];
                char steps[17] {};
                for (int s = 0; s < 16; ++s)
                {
                    const float r = random.nextFloat();
                    steps[s] = s % 4 == 0 && kind.drum == Drum::kick ? 'X'
                             : r < kind.density * 0.5f ? 'X' : r < kind.density ? (r < kind.density * 0.75f ? 'x' : 'o') : '.';
                }
                audio = tg::demo::drumPattern (kind.drum, steps, 120.0, bars, 0.5f + 0.4f * random.nextFloat());
                path = juce::String (kind.folder) + "/" + kind.stem + variant + " 120bpm.wav";
            }
            else
            {
                const auto& kind = tonal[(i % 11) - 7];
                const auto source = demoAudio (kind.demoPath);
                const int n = source.audio.getNumSamples();
                const int total = tg::demo::loopLength (120.0, bars);
                audio.setSize (source.audio.getNumChannels(), total);
                for (int c = 0; c < audio.getNumChannels(); ++c)
                    for (int at = 0; at < total; at += n)
                        audio.copyFrom (c, at, source.audio, c, 0, juce::jmin (n, total - at));
                audio.applyGain (0.6f + 0.3f * random.nextFloat());
                path = juce::String (kind.folder) + "/" + kind.stem + " " + keys[(i / 11) % 8] + variant + " " + kind.tempo + ".wav";
            }

            tgdsp::writeWavFile (folder.getChildFile (path), audio, tg::demo::kSampleRate, 16);
        }
    }

    ~GroovePack() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tapegrub-bench-groove", "", false);
};
} // namespace tgbench
