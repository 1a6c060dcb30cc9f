/*
 * Turns a lane's raw dial values into the switches and gains the effect rack reads, sets the
 * Filter dial's coefficients, and derives the length gate's hold, fade and smoothing. A caller
 * derives these once per block and hands them to the per-sample or block forms in the header.
 */
#include "VoiceStages.h"

namespace tgvoice
{
LaneDials LaneDials::fromRaw (const std::array<float, numDials>& raw) noexcept
{
    LaneDials d;

    const float p = raw[pan];
    // The pan is a balance law: the side away from the dial keeps 1. For example, p = 0.75 gives
    // panL = 1 - 2 x 0.25 = 0.5 and panR = 1, and at 0.5 both are 1.
    d.panL = p > 0.5f ? 1.0f - 2.0f * (p - 0.5f) : 1.0f;
    d.panR = p < 0.5f ? 1.0f - 2.0f * (0.5f - p) : 1.0f;

    d.driveOn = raw[drive] > 0.02f;
    d.driveK = 7.0f * raw[drive] + 1.0f;
    if (d.driveOn) // two library calls a lane and block, only for a Drive that runs
    {
        d.driveNorm = 1.0f / std::tanh (d.driveK);
        d.driveMakeup = 0.9f * std::pow (d.driveK, -0.4f) + 0.1f;
    }

    d.crushOn = raw[crush] > 0.02f;
    // The steps fall from 26 at dial 0 to 2 at dial 1. For example, dial 0.5 gives round(0.5 x 24
    // + 2) = 14, and the floor keeps at least 2.
    d.crushSteps = juce::jmax (2.0, std::round ((1.0 - (double) raw[crush]) * 24.0 + 2.0));

    d.filterValue = raw[filter];
    d.filterOn = std::abs (raw[filter] - 0.5f) > 0.02f;

    d.send = 0.9f * raw[verb];

    const double amount = ((double) raw[punch] - 0.5) * 2.0;
    d.punchOn = std::abs (amount) > 0.03;
    // amount runs from -1 to 1, so the peak runs from 1 - 0.75 = 0.25 to 1 + 1.2 = 2.2.
    d.punchPeak = amount > 0.0 ? 1.0 + amount * 1.2 : 1.0 + amount * 0.75;
    return d;
}

void setFilterDial (tgdsp::Biquad& left, tgdsp::Biquad& right, float value, double sampleRate, double maxFrequency) noexcept
{
    double fc = 0.0;
    bool lowPass = false;
    if (value < 0.48f)
    {
        fc = 200.0 * std::pow (100.0, (double) value / 0.48);
        lowPass = true;
    }
    else if (value > 0.52f)
    {
        fc = 20.0 * std::pow (200.0, ((double) value - 0.52) / 0.48);
    }
    else
    {
        return;
    }

    fc = juce::jlimit (10.0, juce::jmax (10.0, maxFrequency), fc);
    for (auto* b : { &left, &right })
    {
        if (lowPass)
            b->setLowPass (fc, sampleRate);
        else
            b->setHighPass (fc, sampleRate);
    }
}

LengthGate LengthGate::forLane (int lane, float lenmodeRaw, float lentrimRaw, double sampleRate) noexcept
{
    LengthGate g;
    if (lane == 1 || lane == 6)
        return g;

    const int mode = (int) (lenmodeRaw + 0.5f);
    static constexpr double kickBase[] { 0.0, 0.123, 0.237, 0.35 };
    static constexpr double otherBase[] { 0.0, 0.041, 0.123, 0.35 };
    if (mode < 1 || mode > 3)
        return g;

    // The trim scales the base length by 0.5 to 1.5. For example, a kick in mode 2 at trim 0.5
    // gives 0.237 s.
    const double len = (lane == 0 ? kickBase[mode] : otherBase[mode]) * ((double) lentrimRaw + 0.5);
    if (len <= 0.0)
        return g;

    g.active = true;
    // For 0.237 s the fade is 0.0948 s and the hold is 0.1422 s. When the length is short, the
    // floors make hold plus fade longer than len.
    g.fade = juce::jmax (0.4 * len, 0.03);
    g.hold = juce::jmax (len - g.fade, 0.006);
    // This is a one-pole coefficient for a 2 ms time constant: at 48 kHz it is 1 - exp(-1/96),
    // about 0.0103.
    g.coef = 1.0 - std::exp (-1.0 / (0.002 * sampleRate));
    return g;
}
} // namespace tgvoice
