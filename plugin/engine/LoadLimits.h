#pragma once
// The bounds of one pack load, whatever the folder or archive holds. A load holds at most
// kMaxPackAudioBytes of kept loop audio plus one file in work (at most kMaxFileFrames of
// stereo float while it is decoded and analysed), so a whole load stays under
// kMaxLoadBytes. README.md states the same figures.
#include <cstddef>
#include <cstdint>

namespace tg
{
// Longest file decoded: 120 s, and never more than 2^25 frames (the frame cap only bites
// above 279 kHz). The longest real loop, 16 bars at 70 BPM, lasts 55 s. A longer file is
// not a loop: it is skipped as unreadable without being decoded past the cap.
constexpr double kMaxFileSeconds = 120.0;
constexpr int kMaxFileFrames = 1 << 25;

// Readers that claim more channels, or a faster rate, describe no real loop. A frame must
// also fit the WAV and AIFF readers' 5,760-byte scratch block, or they never progress.
constexpr int kMaxChannels = 64;
constexpr double kMaxSampleRate = 768000.0;
constexpr int kMaxFrameBytes = 5760;

// Most bytes read, or inflated, from any one file or archive entry: 256 MiB. A reader that
// wants more is stopped there and the file counts as unreadable, so a zip bomb inflates at
// most this much per entry.
constexpr std::int64_t kMaxFileBytes = std::int64_t (256) << 20;

// Most decoded loop audio one load keeps, every copy on every lane and the lanes' play
// buffers (laneBufferReserve) counted: 1.5 GiB, about 200 loops of 8 bars at 87 BPM in
// stereo at 44.1 kHz. A loop that would pass it is reported as "pack-full" and dropped.
constexpr std::size_t kMaxPackAudioBytes = std::size_t (1536) << 20;

// No kept loop lasts longer than 8 bars at 70 BPM: conditioning keeps at most 8 bars, and
// no loop is given a slower tempo.
constexpr double kLongestKeptLoopSeconds = 8.0 * 240.0 / 70.0;

// A lane that plays a loop holds its source copy, its play buffer and their mono fold, and
// briefly a filter scratch: three loops' worth. Room for seven such lanes, at the largest
// kept loop, is kept free of loops.
constexpr std::size_t laneBufferReserve (std::size_t largestLoopBytes) noexcept
{
    return std::size_t (7 * 3) * largestLoopBytes;
}

// kMaxPackAudioBytes plus the file in work (its stereo decode, a mono fold and the
// decoder's blocks) and the engine's fixed buffers: 2 GiB.
constexpr std::size_t kMaxLoadBytes = std::size_t (2048) << 20;

// Bytes of a float buffer, the unit every budget above counts in.
constexpr std::size_t audioBytes (int channels, int frames) noexcept
{
    return channels > 0 && frames > 0 ? (std::size_t) channels * (std::size_t) frames * sizeof (float) : 0;
}
} // namespace tg
