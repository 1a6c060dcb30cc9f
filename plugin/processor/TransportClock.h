#pragma once
// Where the groove is, block by block: a running position that advances by each block's
// samples at the block's tempo, following the host only when it really moves (a start, a seek,
// a loop jump, a drift past what rounding explains). Hosts hand plug-ins musical positions
// rounded to a grid (1/960 or 1/1920 of a quarter note is common for VST3); recomputing the
// position from them every block would land every block a few samples off. Audio thread only;
// no allocation.
#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>

class TransportClock
{
public:
    // What the host said about this block.
    struct Host
    {
        bool playing = false;
        std::optional<double> ppq;            // quarter notes since the timeline's zero
        std::optional<juce::int64> samples;   // the timeline position in samples
    };

    // A host position further from the running one than this (in quarter notes) has moved:
    // coarser than any host's rounding (1/960 of a quarter gives 1/1920 at most), finer than
    // any seek a producer makes (about 2 ms at 120 BPM).
    static constexpr double kTolerance = 1.0 / 240.0;

    // The position at this block's start, in quarter notes (not wrapped to the phrase). A
    // playing host with a musical position is followed; otherwise the clock runs on its own
    // from zero (the play switch).
    double blockStart (const Host& host, double tempo, double sampleRate) noexcept
    {
        if (host.playing && host.ppq.has_value())
        {
            const bool samplesJumped = host.samples.has_value() && lastSamples.has_value()
                                       && *host.samples != *lastSamples + lastBlock;
            if (! following || samplesJumped || std::abs (*host.ppq - beat) > kTolerance)
                beat = hostPosition (host, tempo, sampleRate);
            following = true;
        }
        else
        {
            if (! running)
                beat = 0.0;
            following = false;
        }

        lastSamples = following ? host.samples : std::nullopt;
        running = true;
        return beat;
    }

    // After the block: the position moves on by its samples at its tempo.
    void advance (int numSamples, double tempo, double sampleRate) noexcept
    {
        beat += numSamples / sampleRate * tempo / 60.0;
        lastBlock = numSamples;
    }

    // The transport stopped: the next block starts over (from the host's position or zero).
    void stop() noexcept
    {
        running = following = false;
        lastSamples.reset();
    }

private:
    // The host's exact position: its sample position where it agrees with its musical one
    // (a constant tempo from the timeline's zero), else the musical position as given.
    static double hostPosition (const Host& host, double tempo, double sampleRate) noexcept
    {
        if (host.samples.has_value())
        {
            const double fromSamples = (double) *host.samples / sampleRate * tempo / 60.0;
            if (std::abs (fromSamples - *host.ppq) <= kTolerance)
                return fromSamples;
        }
        return *host.ppq;
    }

    double beat = 0.0;
    bool running = false, following = false;
    std::optional<juce::int64> lastSamples;
    int lastBlock = 0;
};
