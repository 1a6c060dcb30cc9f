#pragma once
// Musical key from a loop's audio: a magnitude chroma over 55..2000 Hz from 4096-sample Hann
// frames (hop 2048), every bin counted for the pitch of the spectral peak it belongs to,
// matched against the Krumhansl-Kessler major and minor profiles of all twelve roots. Pure and
// thread-safe; allocates its scratch, never for the audio thread.

namespace tg
{
struct DetectedKey
{
    int root = -1;            // pitch class 0 = C .. 11 = B, -1 when the audio names no key
    bool minor = true;
    float confidence = 0.0f;  // 0..1, 0 when root is -1
};

// Key of a mono signal. Fewer than 4096 samples, a sample rate <= 0, silence, a poor best
// correlation (< 0.55) or a flat chroma (coefficient of variation < 0.45) give no key.
DetectedKey detectKey (const float* mono, int count, double sampleRate);

// The key of a chroma: twelve non-negative energies, index 0 = C, in any unit. detectKey's
// last stage; a total at or below 1e-9 names no key.
DetectedKey keyFromChroma (const double* pitchClassEnergy);
} // namespace tg
