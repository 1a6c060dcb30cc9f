// The lane row's drawing: the cached waveform path and everything paint shows.
#include "LaneRow.h"
#include "EditorTexts.h"
#include "TapegrubEditor.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

#include <cmath>

namespace
{
// Positive remainder: beat shifts are shown within one cycle of the loop.
int wrap (int value, int cycle)
{
    // The cycle must be positive: wrap (-1, 16) is 15 and wrap (17, 16) is 1. Both callers pass at
    // least 4.
    return ((value % cycle) + cycle) % cycle;
}

double frac (double z)
{
    // Fractional part in [0, 1), negatives included: -0.25 gives 0.75.
    return z - std::floor (z);
}

// A colour's alpha scaled by a (rounded, at most 255).
juce::Colour faded (juce::Colour c, float a)
{
    return c.withMultipliedAlpha (a);
}

// The square MUTE / SOLO / HOLD / CROP button: raised on its shadow when off, pressed down
// onto it when on.
void drawSquareButton (juce::Graphics& g, juce::Rectangle<int> area, bool on, const juce::String& label,
                       float fontHeight, juce::Colour onFill, juce::Colour onText)
{
    auto face = area.toFloat();
    // A pressed button drops 2 px toward where the shadow would be and draws no shadow. A raised
    // one draws its shadow 1.1 px wider on each side and about 3 px lower at the bottom.
    if (on)
        face = face.translated (0.0f, 2.0f);
    else
    {
        g.setColour (tgui::ink);
        g.fillRoundedRectangle (face.getX() - 1.1f, face.getY() + 0.9f, face.getWidth() + 2.2f, face.getHeight() + 2.2f, 6.1f);
    }
    g.setColour (on ? onFill : tgui::cream);
    g.fillRoundedRectangle (face, 5.0f);
    g.setColour (tgui::ink);
    g.drawRoundedRectangle (face, 5.0f, 2.2f);

    g.setColour (on ? onText : tgui::ink);
    g.setFont (TapegrubEditor::nunito().withHeight (fontHeight));
    // One line, squeezed to 70 % width at most, so the crop button's LENGTH label fits its 38 px.
    g.drawFittedText (label, face.toNearestInt(), juce::Justification::centred, 1, 0.7f);
}

// A beat-shift button: a bar and an arrow, left for earlier, right for later.
void drawShiftButton (juce::Graphics& g, juce::Rectangle<int> area, bool later, bool active, juce::Colour laneCol, float alpha)
{
    const auto r = area.toFloat();
    g.setColour (faded (tgui::ink, alpha));
    g.fillRoundedRectangle (r.getX() - 1.0f, r.getY() + 1.0f, r.getWidth() + 2.0f, r.getHeight() + 2.0f, 5.0f);
    g.setColour (faded (active ? laneCol : tgui::cream, alpha));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (faded (tgui::ink, alpha));
    g.drawRoundedRectangle (r, 4.0f, 2.0f);

    const float cx = r.getCentreX(), cy = r.getCentreY();
    // The bar stands on the side the arrow points to, just past the arrow's tip at ±4.5: at cx + 6
    // for later and cx - 8 for earlier.
    g.fillRect (later ? cx + 6.0f : cx - 8.0f, cy - 5.5f, 2.0f, 11.0f);
    juce::Path arrow;
    const float tip = later ? cx + 4.5f : cx - 4.5f, base = later ? cx - 4.5f : cx + 4.5f;
    arrow.addTriangle (tip, cy, base, cy - 5.5f, base, cy + 5.5f);
    g.fillPath (arrow);
}

// Pip positions of each die face, in fractions of the die's size.
struct Pip
{
    float x, y;
};
// Indexed by face - 1; face n has n pips.
const std::vector<Pip> kPips[6] {
    { { 0.5f, 0.5f } },
    { { 0.28f, 0.28f }, { 0.72f, 0.72f } },
    { { 0.28f, 0.28f }, { 0.5f, 0.5f }, { 0.72f, 0.72f } },
    { { 0.28f, 0.28f }, { 0.72f, 0.28f }, { 0.28f, 0.72f }, { 0.72f, 0.72f } },
    { { 0.28f, 0.28f }, { 0.72f, 0.28f }, { 0.5f, 0.5f }, { 0.28f, 0.72f }, { 0.72f, 0.72f } },
    { { 0.28f, 0.26f }, { 0.72f, 0.26f }, { 0.28f, 0.5f }, { 0.72f, 0.5f }, { 0.28f, 0.74f }, { 0.72f, 0.74f } },
};

// The die and the DRAG chip share this raised cream face.
void drawRaisedChip (juce::Graphics& g, juce::Rectangle<float> r, float opacity)
{
    // Same shadow geometry as an unpressed square button, but every colour is faded by opacity.
    g.setColour (faded (tgui::ink, opacity));
    g.fillRoundedRectangle (r.getX() - 1.1f, r.getY() + 0.9f, r.getWidth() + 2.2f, r.getHeight() + 2.2f, 6.1f);
    g.setColour (faded (tgui::cream, opacity));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (faded (tgui::ink, opacity));
    g.drawRoundedRectangle (r, 5.0f, 2.2f);
}
} // namespace

// --- waveform -------------------------------------------------------------------------------

void LaneRow::refreshWave()
{
    // The generation is recorded before any early return, so a lane with nothing to show is not
    // rebuilt on every poll; the empty path then makes paintWaveform show the drop hint.
    waveVersion = proc.live().playGeneration.load();
    waveOutline.clear();

    const auto s = laneNow();
    // A cropped lane shows its whole loop under the crop window.
    juce::AudioBuffer<float> source;
    bool wholeLoop = false;
    // A cropped lane asks for its whole loop first, and falls back to the played audio when that
    // has fewer than two samples.
    if (s.cropLen > 0)
    {
        source = proc.laneMonoSum (lane, true);
        wholeLoop = source.getNumSamples() >= 2;
    }
    if (! wholeLoop)
        source = proc.laneMonoSum (lane, false);
    const int c = source.getNumSamples();
    // Fewer than two samples, or no audio, leaves the path empty.
    if (c < 2 || ! s.hasAudio)
        return;

    // An uncropped lane's beat shift turns the whole picture; a cropped one is moved in paint.
    juce::int64 t = 0;
    // t is the shift in samples within one played cycle of 4 beats per bar. For example, 96000
    // samples over 2 bars with a shift of -1 gives P = 8, wrap 7 and t = 84000.
    if (s.beatShift != 0 && ! wholeLoop)
    {
        const int P = 4 * juce::jmax (1, s.playBars);
        t = (juce::int64) c * wrap (s.beatShift, P) / P;
    }

    const float* x = source.getReadPointer (0);
    float gain = 0.0f;
    // A cleared buffer keeps gain 0 and draws flat. Otherwise the peak scales to 0.92, with a
    // floor of 0.05 so near-silence is not blown up: a peak of 0.5 gives gain 1.84, and a peak of
    // 0.01 gives 18.4.
    if (! source.hasBeenCleared())
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (x, c);
        const float peak = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        gain = 0.92f / juce::jmax (peak, 0.05f);
    }
    // Half the drawing height, leaving 3 px above and below: a 26 px waveform gives 10, and
    // heights under 7 count as 7.
    const float hh = ((float) juce::jmax (hit.wave.getHeight(), 7) - 6.0f) * 0.5f;

    // One column per pixel of the 2 px inset span that paintWaveform uses, and at least one: a 275
    // px waveform gives 271 columns.
    const int N = juce::jmax (hit.wave.getWidth(), 5) - 4;
    std::vector<float> top ((size_t) N), bottom ((size_t) N);
    for (int k = 0; k < N; ++k)
    {
        // Column k covers samples c·k/N up to c·(k+1)/N, always at least one. With fewer samples
        // than columns, neighbouring columns reuse a sample.
        const juce::int64 from = (juce::int64) c * k / N;
        const juce::int64 to = juce::jmin ((juce::int64) c, juce::jmax ((juce::int64) c * (k + 1) / N, from + 1));
        // Starting both at zero makes every column reach the centre line.
        float hi = 0.0f, lo = 0.0f;
        for (juce::int64 i = from; i < to; ++i)
        {
            // Reading at i - t, wrapped, moves the picture right by t samples.
            const float v = x[(i + c - t) % c];
            hi = juce::jmax (hi, v);
            lo = juce::jmin (lo, v);
        }
        // Maps +1 to y 0 and -1 to y 2·hh; the clamp keeps gain overshoot inside the band.
        top[(size_t) k] = hh - juce::jlimit (-1.0f, 1.0f, hi * gain) * hh;
        bottom[(size_t) k] = hh - juce::jlimit (-1.0f, 1.0f, lo * gain) * hh;
    }

    waveOutline.preallocateSpace (3 * (2 * N + 2));
    // Traces the top edge left to right, then the bottom edge back, as one closed shape.
    waveOutline.startNewSubPath (0.0f, top[0]);
    if (hit.wave.getWidth() > 5)
        for (int k = 1; k < N; ++k)
            waveOutline.lineTo ((float) k, top[(size_t) k]);
    // Silence still shows as a line one pixel thick.
    for (int k = N - 1; k >= 0; --k)
        waveOutline.lineTo ((float) k, juce::jmax (top[(size_t) k] + 1.0f, bottom[(size_t) k]));
    waveOutline.closeSubPath();
}

// --- painting -------------------------------------------------------------------------------

void LaneRow::paint (juce::Graphics& g)
{
    const auto s = laneNow();
    const bool audible = proc.laneEnabled (lane);
    // Lanes that laneEnabled reports off draw the name plate and shift buttons at 45 % and the
    // waveform at 30 %.
    const float alpha = audible ? 1.0f : 0.45f;
    const bool muted = isOn (Switch::mute);
    const auto colour = tgui::laneColour (lane);

    // Name plate.
    {
        auto P = hit.name.toFloat().reduced (1.5f);
        P.setSize (juce::jmax (P.getWidth(), 0.0f), juce::jmax (P.getHeight(), 0.0f));
        const float r = P.getHeight() / 2.0f;
        g.setColour (faded (tgui::ink, alpha));
        g.fillRoundedRectangle (P.getX() - 1.5f, P.getY() + 1.5f, P.getWidth() + 3.0f, P.getHeight() + 3.0f, r + 1.5f);

        auto plate = colour;
        if (muted)
        {
            // A muted plate keeps its alpha but darkens each colour channel by the same factor,
            // with faded cream text over it.
            const auto dim = [] (juce::uint8 v) { return (juce::uint8) ((float) v * 0.5882353f); };
            plate = juce::Colour (dim (plate.getRed()), dim (plate.getGreen()), dim (plate.getBlue()), plate.getAlpha());
        }
        g.setColour (faded (plate, alpha));
        g.fillRoundedRectangle (P, r);
        g.setColour (faded (tgui::ink, alpha));
        g.drawRoundedRectangle (P, r, 3.0f);

        g.setColour (faded (muted ? tgui::cream.withAlpha ((juce::uint8) 0x99) : tgui::ink, alpha));
        g.setFont (TapegrubEditor::titan().withHeight (12.5f));
        // The name is squeezed to 62 % width at most to fit one line.
        g.drawFittedText (displayName(),
                          juce::Rectangle<float> (P.getX() + 4.0f, P.getY(), juce::jmax (P.getWidth() - 8.0f, 0.0f), P.getHeight()).toNearestInt(),
                          juce::Justification::centred, 1, 0.62f);
    }

    drawSquareButton (g, hit.mute, muted, "M", 11.5f, tgui::tang, tgui::ink);
    drawSquareButton (g, hit.solo, isOn (Switch::solo), "S", 11.5f, tgui::lime, tgui::ink);
    drawSquareButton (g, hit.hold, isOn (Switch::hold), "HOLD", 10.0f, tgui::lime, tgui::ink);
    // The crop button shows the length when cropped, such as 2B, and LENGTH otherwise.
    drawSquareButton (g, hit.crop, s.cropLen > 0, s.cropLen > 0 ? juce::String (s.cropLen) + "B" : juce::String ("LENGTH"),
                      9.0f, tgui::lime, tgui::ink);

    // The well is always there; on the FX page the dials draw over it.
    const auto W = hit.wave.toFloat();
    g.setColour (tgui::screen);
    g.fillRoundedRectangle (W, 8.0f);
    g.setColour (juce::Colour (0xFF120A22));
    g.drawRoundedRectangle (W, 8.0f, 2.5f);

    // On the FX page the waveform and shift buttons are skipped, and the dials, as child
    // components, paint over the well.
    if (! fxOpen)
    {
        paintWaveform (g, s, colour, audible);
        // Both shift buttons take the lane colour while a shift is in effect.
        const bool active = s.hasAudio && s.beatShift != 0;
        drawShiftButton (g, hit.shiftEarlier, false, active, colour, alpha);
        drawShiftButton (g, hit.shiftLater, true, active, colour, alpha);
    }

    // Re-roll die, spinning for a moment after a re-roll.
    {
        juce::Graphics::ScopedSaveState saved (g);
        const auto d = hit.reroll.toFloat();
        if (flash > 0.0f)
        {
            const auto c = d.getCentre();
            // As flash falls from 1 to 0, the die turns one full turn back to rest, swelling to
            // 1.18 times its size at flash 0.5.
            g.addTransform (juce::AffineTransform::rotation (flash * juce::MathConstants<float>::twoPi, c.x, c.y)
                                .scaled (1.0f + 0.18f * std::sin (juce::MathConstants<float>::pi * flash), 1.0f + 0.18f * std::sin (juce::MathConstants<float>::pi * flash), c.x, c.y));
        }
        const float opacity = s.hasAudio ? 1.0f : 0.4f;
        drawRaisedChip (g, d, opacity);
        g.setColour (faded (tgui::ink, opacity));
        // Clamped so a face outside 1..6 cannot index past the pip table.
        for (const auto& pip : kPips[juce::jlimit (1, 6, dieFace) - 1])
            g.fillEllipse (d.getX() + pip.x * d.getWidth() - 1.5f, d.getY() + pip.y * d.getHeight() - 1.5f, 3.0f, 3.0f);
    }

    // DRAG handle.
    {
        const float opacity = s.hasAudio ? 1.0f : 0.35f;
        drawRaisedChip (g, hit.drag.toFloat(), opacity);
        g.setColour (faded (tgui::ink, opacity));
        g.setFont (TapegrubEditor::nunito().withHeight (10.0f));
        g.drawFittedText ("DRAG", hit.drag, juce::Justification::centred, 1, 0.65f);
    }
}

void LaneRow::paintWaveform (juce::Graphics& g, const LaneStatus& s, juce::Colour colour, bool audible)
{
    const auto W = hit.wave.toFloat();
    const int bars = s.bars;
    // With 4 bars the cycle is 16 beats, so a 4-beat shift is 0.25 of the loop; lanes without bars
    // get 0.
    const double cycle = 4.0 * bars; // beats in the whole loop
    // How far a cropped lane's beat shift moves the picture, as a fraction of the loop.
    const double shiftFraction = bars > 0 ? wrap (s.beatShift, (int) cycle) / cycle : 0.0;

    if (waveOutline.isEmpty())
    {
        g.setColour (tgui::cream.withAlpha ((juce::uint8) 0x47));
        g.setFont (TapegrubEditor::nunito().withHeight (9.5f));
        g.drawText (juce::String::fromUTF8 ("drop a loop  \xc2\xb7  LOAD PACK"), W, juce::Justification::centred, true);
    }
    else
    {
        juce::Graphics::ScopedSaveState saved (g);
        // Clipped 2 px inside the rim so the wave never covers the well's border.
        g.reduceClipRegion (juce::Rectangle<float> (W.getX() + 2.0f, W.getY() + 2.0f, juce::jmax (W.getWidth() - 4.0f, 0.0f),
                                                    juce::jmax (W.getHeight() - 4.0f, 0.0f))
                                .toNearestInt());
        g.setColour (colour.withMultipliedAlpha (audible ? 0.95f : 0.30f));
        // The 2 px horizontal inset matches the width - 4 columns refreshWave built, and the 3 px
        // drop matches its top margin.
        const float x0 = W.getX() + 2.0f, y0 = W.getY() + 3.0f, span = W.getWidth() - 4.0f;
        // Two copies side by side show the loop rotated. With u = 0.25, the first starts a quarter
        // span left of the well and fills the left three quarters with the rest of the loop; the
        // second starts three quarters across and fills the last quarter with the loop's start.
        if (s.cropLen > 0 && bars > 0 && shiftFraction > 0.0)
        {
            // The loop moved by the shift, wrapping round: what the cut window now holds.
            const auto u = (float) shiftFraction;
            g.fillPath (waveOutline, juce::AffineTransform::translation (x0 - u * span, y0));
            g.fillPath (waveOutline, juce::AffineTransform::translation (x0 + (1.0f - u) * span, y0));
        }
        else
        {
            g.fillPath (waveOutline, juce::AffineTransform::translation (x0, y0));
        }
    }

    // The window stays where cropStart puts it, while bar lines and numbers move with the shift.
    if (s.cropLen > 0 && bars >= 2)
    {
        const double b = W.getWidth() / bars;
        g.setColour (tgui::ink.withAlpha ((juce::uint8) 0x73));
        // Bars outside the window are shaded: 8 bars with start 2 and length 2 leave bars 3 and 4
        // clear.
        for (int i = 0; i < bars; ++i)
            if (i < s.cropStart || i >= s.cropStart + s.cropLen)
                g.fillRect (juce::Rectangle<double> (W.getX() + i * b, W.getY() + 1.0, b, W.getHeight() - 2.0).toFloat());

        g.setColour (tgui::cream.withAlpha ((juce::uint8) 0x40));
        for (int i = 0; i < bars; ++i)
        {
            const double f = frac ((double) i / bars - shiftFraction);
            // Lines within 0.001 of either edge are skipped, since they would sit on the rim.
            if (f > 0.001 && f < 0.999)
                g.fillRect (juce::Rectangle<double> (W.getX() + f * W.getWidth() - 0.5, W.getY() + 2.0, 1.0, W.getHeight() - 4.0).toFloat());
        }

        g.setColour (tgui::lime.withAlpha ((juce::uint8) 0xE6));
        g.drawRoundedRectangle (juce::Rectangle<double> (W.getX() + s.cropStart * b + 1.0, W.getY() + 1.5, s.cropLen * b - 2.0,
                                                         W.getHeight() - 3.0).toFloat(),
                                3.0f, 1.5f);

        g.setFont (TapegrubEditor::nunito().withHeight (7.5f));
        // Each bar number sits at its bar's centre moved by the shift, and is lit when that centre
        // lands inside the window. With 4 bars and a 0.25 shift, bar 2's centre lands at 0.125, in
        // the first bar's slot.
        const double lo = (double) s.cropStart / bars, hi = (double) (s.cropStart + s.cropLen) / bars;
        for (int i = 0; i < bars; ++i)
        {
            const double f = frac ((i + 0.5) / bars - shiftFraction);
            g.setColour (f >= lo && f < hi ? tgui::lime : tgui::cream.withAlpha ((juce::uint8) 0x80));
            g.drawText (juce::String (i + 1),
                        juce::Rectangle<double> (W.getX() + f * W.getWidth() - b / 2.0, W.getY() + 2.0, b, 10.0).toFloat(),
                        juce::Justification::centred, true);
        }
    }

    if (proc.live().playing.load() && ! waveOutline.isEmpty())
    {
        const int phraseBars = proc.barsPerPhrase();
        const int playBars = juce::jmax (1, s.playBars);
        // Bars elapsed in the phrase, wrapped to the played length, as a fraction: 8 phrase bars
        // at progress 0.3 is 2.4 bars, which gives 0.2 over a 2-bar play.
        const double p = std::fmod (phraseBars * proc.live().phraseProgress.load(), (double) playBars) / playBars;
        // A cropped lane's playhead runs across its window, from cropStart over cropLen bars;
        // otherwise it crosses the whole inset span.
        const double x = s.cropLen > 0 && bars > 0 ? (s.cropLen * p + s.cropStart) * (W.getWidth() / bars) + W.getX()
                                                    : W.getX() + 2.0 + (W.getWidth() - 4.0) * p;
        g.setColour (tgui::tang.withAlpha ((juce::uint8) 0xE6));
        g.fillRoundedRectangle ((float) x - 1.0f, W.getY() + 2.0f, 2.0f, W.getHeight() - 4.0f, 1.0f);
    }
}
