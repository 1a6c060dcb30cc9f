#pragma once
// A large pack from the demo generator, for load tests and benchmarks: sixteen files a set,
// every lane given loops of its own under varied names, patterns and tempos (stated in the
// name, a bare number the length corroborates, or left to detection so that the pack tempo
// re-check has work), kit-wide names that the sound corrects, claps that lack a backbeat,
// and the files ingest turns away (a one-shot, a texture, a noise wash).
#include "support/PackFixtures.h"

#include <array>

namespace tgtest
{
// `sets` sets of sixteen 16-bit WAV files at 44.1 kHz, 2 or 4 bars each; set s varies its
// patterns, tempos and the start of its tonal loops with s, so no two files sound alike.
inline PackEntries manyLoopsPack (int sets)
{
    using tg::demo::Drum;
    using tg::demo::drumPattern;
    constexpr double rate = tg::demo::kSampleRate;

    // The demo pack's tonal loops, turned round to a new start for every set.
    juce::AudioBuffer<float> bass, keys, pluck, deep;

    for (const auto& file : tgtest::demoFiles())
    {
        if (file.path.contains ("Bass Loop Am")) bass = file.audio;
        if (file.path.contains ("Keys Chords")) keys = file.audio;
        if (file.path.contains ("Lead Pluck")) pluck = file.audio;
        if (file.path.contains ("Deep Bass")) deep = file.audio;
    }

    auto rotated = [] (const juce::AudioBuffer<float>& loop, int set)
    {
        const int n = loop.getNumSamples();
        const int shift = (int) ((long long) n * (set % 8) / 8);
        juce::AudioBuffer<float> out (loop.getNumChannels(), n);

        for (int ch = 0; ch < loop.getNumChannels(); ++ch)
        {
            out.copyFrom (ch, 0, loop, ch, shift, n - shift);
            out.copyFrom (ch, n - shift, loop, ch, 0, shift);
        }

        return out;
    };

    auto mix = [] (std::initializer_list<std::pair<juce::AudioBuffer<float>, float>> parts)
    {
        juce::AudioBuffer<float> out (2, parts.begin()->first.getNumSamples());
        out.clear();

        for (const auto& [part, gain] : parts)
            tg::demo::mixInto (out, part, gain);

        return out;
    };

    static constexpr std::array<const char*, 4> kicks { "X...X...X...X...", "X..x..X...X..x..", "X.....x.X.....x.", "X...X..xX...X.x." };
    static constexpr std::array<const char*, 4> hats { "XoxoXoxoXoxoXoxo", "x.x.x.x.x.x.x.x.", "Xo.oXo.oXo.oXo.o", "xxXxxxXxxxXxxxXx" };
    static constexpr std::array<const char*, 4> congas { "X..x...X..x.....", "X.x..x..X.x..xX.", "..X..X.....X.xX.", "X...x.x.X...x.xx" };

    PackEntries entries;
    auto add = [&entries] (const juce::String& path, const juce::AudioBuffer<float>& audio)
    {
        entries.emplace_back (path, tgdsp::wavBytes (audio, rate, 16));
    };

    for (int s = 0; s < sets; ++s)
    {
        const auto v = juce::String (s).paddedLeft ('0', 2);
        const double bpm = 118.0 + 2.0 * (s % 5);
        const auto stated = juce::String ((int) bpm) + "bpm";
        const size_t k = (size_t) s % 4;

        add ("Drums/Kick Loop " + v + " " + stated + ".wav", drumPattern (Drum::kick, kicks[k], bpm, 2, 0.9f));
        add ("Drums/Kick Groove " + v + ".wav", drumPattern (Drum::kick, kicks[(k + 1) % 4], 124.0, 4, 0.9f));
        add ("Drums/Hats Loop " + v + " 124.wav", drumPattern (Drum::closedHat, hats[k], 124.0, 2, 0.8f));
        add ("Drums/Open Hat Groove " + v + " " + stated + ".wav",
             mix ({ { drumPattern (Drum::openHat, "..x...x...x...x.", bpm, 2), 0.6f }, { drumPattern (Drum::closedHat, hats[(k + 2) % 4], bpm, 2), 0.5f } }));
        add ("Drums/Clap Loop " + v + " " + stated + ".wav", drumPattern (Drum::clap, s % 2 == 0 ? "....X.......X..." : "....X.......X.x.", bpm, 2, 0.8f));
        add ("Drums/Clap Groove " + v + " 120bpm.wav", drumPattern (Drum::clap, "X.x..xX..x.xX..x", 120.0, 2, 0.8f)); // no backbeat: PERC2
        add ("Drums/Snare Loop " + v + " " + stated + ".wav", drumPattern (Drum::snare, "....X.......X..x", bpm, 2, 0.8f));
        add ("Drums/Drum Loop " + v + " 128bpm.wav",
             mix ({ { drumPattern (Drum::kick, kicks[k], 128.0, 2), 0.8f }, { drumPattern (Drum::snare, "....X.......X...", 128.0, 2), 0.6f },
                    { drumPattern (Drum::closedHat, hats[k], 128.0, 2), 0.4f } }));
        add ("Tops/Top Loop " + v + " 124bpm.wav",
             mix ({ { drumPattern (Drum::closedHat, hats[(k + 1) % 4], 124.0, 2), 0.7f }, { drumPattern (Drum::shaker, "..x...x...x...x.", 124.0, 2), 0.4f } }));
        add ("Perc/Conga Loop " + v + " " + stated + ".wav",
             mix ({ { drumPattern (Drum::congaLow, congas[k], bpm, 2), 0.8f }, { drumPattern (Drum::congaHigh, congas[(k + 2) % 4], bpm, 2), 0.6f } }));
        add ("Perc/Shaker Loop " + v + " " + stated + ".wav", drumPattern (Drum::shaker, "XoxoXoxoXoxoXoxo", bpm, 2, 0.6f));
        add ("Bass/Bass Loop " + v + " Am 120bpm.wav", rotated (s % 2 == 0 ? bass : deep, s));
        add ("Music/Keys Chords " + v + " Am 120bpm.wav", rotated (keys, s));
        add ("Music/Lead Pluck " + v + " Am.wav", rotated (pluck, s)); // tempo detected
        add ("One Shots/Rim Shot " + v + ".wav", tg::demo::drumHit (Drum::rim));
        add (s % 2 == 0 ? "FX/Shaker Wash Loop " + v + " 120bpm.wav" : "FX/Vinyl Texture " + v + ".wav", tg::demo::whiteNoise (4.0, s + 1));
    }

    return entries;
}
} // namespace tgtest
