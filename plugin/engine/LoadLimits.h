#pragma once
// The bounds of one pack load, whatever the folder or archive holds. A load holds at most
// kMaxPackAudioBytes of kept loop audio plus the files in work, which share kMaxWorkBytes
// however many are decoded and analysed at once, so a whole load stays under
// kMaxLoadBytes. README.md states the same figures.
#include <cstddef>
#include <cstdint>

namespace tg
{
// A folder pack's walk follows symbolic links wherever they lead (never back up into a folder
// holding the pack, never into a folder twice), so what it may take in is bounded by count:
// at most kMaxPackFolders folders opened, kMaxPackNames names looked at (so the names a walk
// holds at once stay under a few tens of MB), and kMaxPackFiles audio files listed. A walk
// that reaches a bound stops there and says so in its left-out report.
constexpr int kMaxPackFolders = 10000;
constexpr int kMaxPackNames = 200000;
constexpr int kMaxPackFiles = 10000;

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

// Most bytes a reader may read from a file while it opens it (its header and metadata,
// before any audio): 16 MiB. A loop carries a few KB of metadata, a FLAC perhaps its cover
// art; a reader that wants more is stopped there and the file counts as unreadable. Opening
// is not covered by the work budget below (a file reserves its share once its reader is
// open), so this is what a file being opened may hold. A metadata chunk that a reader would
// load whole and that claims more than this keeps that reader away from the file.
constexpr std::int64_t kMaxHeaderBytes = std::int64_t (16) << 20;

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

// Bytes of a float buffer, the unit every budget here counts in.
constexpr std::size_t audioBytes (int channels, int frames) noexcept
{
    return channels > 0 && frames > 0 ? (std::size_t) channels * (std::size_t) frames * sizeof (float) : 0;
}

// Frames a decoder reads at a time, into a scratch block of the file's own channel count.
constexpr int kDecodeBlockFrames = 65536;

// The most one file in work holds at once, for a decode of at most `frames` frames of
// `channels` channels: its stereo decode beside either the decoder's blocks (formats other
// than WAV and AIFF keep their frames in blocks until they are joined) or, later, the mono
// fold analysis makes; 16 bytes a frame, plus the decoder's scratch block.
constexpr std::size_t workBytes (std::int64_t frames, int channels) noexcept
{
    const int n = (int) (frames < 0 ? 0 : frames > kMaxFileFrames + 1 ? kMaxFileFrames + 1 : frames);
    return 2 * audioBytes (2, n) + audioBytes (channels, n < kDecodeBlockFrames ? n : kDecodeBlockFrames);
}

// What a decoded file holds while it is analysed: its stereo audio and the mono fold.
constexpr std::size_t analysisBytes (int frames) noexcept { return audioBytes (2, frames) + audioBytes (1, frames); }

// The files in work share this budget: 512 MiB, what one file at the caps needs (2^25
// frames, 16 bytes each). A load decodes and analyses several files at once (loadPack), and
// each reserves its workBytes, capped at the whole budget, once its reader is open and
// before any buffer the size of its audio is set aside. Reservations are granted in scan
// order, each waiting until the files ahead have left room, so a file that needs the whole
// budget waits until it has it alone. A reservation shrinks to what the file still holds
// (analysisBytes once decoded, then the audio ingest may keep) and ends when ingest has
// kept or dropped that audio, which kMaxPackAudioBytes then counts if kept.
constexpr std::size_t kMaxWorkBytes = std::size_t (512) << 20;

// kMaxPackAudioBytes plus kMaxWorkBytes; beyond both the engine's fixed buffers (a few MiB:
// each analysing thread's FFT frames, the tempo envelopes kept for the re-check, under
// 0.4 % of the audio they belong to) and the files being opened (one per worker, at most
// kMaxHeaderBytes each) stay small: 2 GiB.
constexpr std::size_t kMaxLoadBytes = std::size_t (2048) << 20;
static_assert (kMaxPackAudioBytes + kMaxWorkBytes == kMaxLoadBytes, "the whole load is the kept audio plus the files in work");
} // namespace tg
