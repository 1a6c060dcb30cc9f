// The lane row: its layout, every press with its toast and its effect on the processor, the
// crop cycle and crop-start picking, the re-roll die, tooltips, the waveform path, the effect
// dials, and what paint shows.
#include "LaneRowFixtures.h"
#include "editor/TgPalette.h"

#include <functional>
#include <map>

using namespace tgtest;

namespace
{
enum class Area { mute, solo, earlier, later, hold, crop, reroll, drag };

juce::Rectangle<int> areaOf (const LaneRow& row, Area a)
{
    const auto& h = row.areas();
    switch (a)
    {
        case Area::mute: return h.mute;
        case Area::solo: return h.solo;
        case Area::earlier: return h.shiftEarlier;
        case Area::later: return h.shiftLater;
        case Area::hold: return h.hold;
        case Area::crop: return h.crop;
        case Area::reroll: return h.reroll;
        case Area::drag: return h.drag;
    }
    return {};
}

// Per pixel column of a waveform path: its highest and lowest y (top and bottom).
std::map<float, std::pair<float, float>> columnsOf (const juce::Path& path)
{
    std::map<float, std::pair<float, float>> columns;
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::closePath)
            continue;
        auto [entry, fresh] = columns.try_emplace (it.x1, it.y1, it.y1);
        if (! fresh)
            entry->second = { juce::jmin (entry->second.first, it.y1), juce::jmax (entry->second.second, it.y1) };
    }
    return columns;
}

// The component painted over an opaque background, as it sits in the editor.
juce::Image paintOn (juce::Component& c, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, false);
    return image;
}

juce::int64 pathPointCount (const juce::Path& path)
{
    juce::int64 n = 0;
    for (juce::Path::Iterator it (path); it.next();)
        n += it.elementType == juce::Path::Iterator::closePath ? 0 : 1;
    return n;
}
} // namespace

TEST (LaneRow, LayoutAtDesignSizeAndInANarrowRow)
{
    struct Case
    {
        int width;
        std::vector<std::pair<const char*, juce::Rectangle<int>>> expected;
    };
    const Case cases[] = {
        { 906,
          { { "name", { 0, 3, 72, 31 } },       { "mute", { 78, 9, 18, 18 } },    { "solo", { 100, 9, 18, 18 } },
            { "drag", { 122, 9, 36, 18 } },     { "earlier", { 163, 9, 24, 18 } }, { "wave", { 192, 2, 581, 33 } },
            { "later", { 778, 9, 24, 18 } },    { "hold", { 807, 9, 34, 18 } },    { "crop", { 845, 9, 38, 18 } },
            { "reroll", { 888, 9, 18, 18 } } } },
        // Too narrow for everything: the controls keep their size and overlap, the waveform
        // shrinks to nothing.
        { 300,
          { { "name", { 0, 3, 72, 31 } },       { "mute", { 78, 9, 18, 18 } },     { "drag", { 122, 9, 36, 18 } },
            { "earlier", { 163, 9, 24, 18 } },  { "wave", { 192, 2, 0, 33 } },     { "later", { 182, 9, 24, 18 } },
            { "hold", { 201, 9, 34, 18 } },     { "crop", { 239, 9, 38, 18 } },    { "reroll", { 282, 9, 18, 18 } } } },
    };
    for (const auto& c : cases)
    {
        RowRig r (tg::kick, c.width);
        const auto& h = r.row.areas();
        const std::map<std::string, juce::Rectangle<int>> got {
            { "name", h.name },   { "mute", h.mute },          { "solo", h.solo },         { "drag", h.drag },
            { "wave", h.wave },   { "earlier", h.shiftEarlier }, { "later", h.shiftLater }, { "hold", h.hold },
            { "crop", h.crop },   { "reroll", h.reroll },
        };
        for (const auto& [name, rect] : c.expected)
            EXPECT_EQ (got.at (name), rect) << c.width << " wide: " << name;
    }

    // The effect dials share the waveform in seven columns.
    RowRig r;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (r.row.dial (i).getBounds(), juce::Rectangle<int> (194 + 83 * i, 2, 79, 33)) << "dial " << i;
}

TEST (LaneRow, EachPressToastsAndActsThroughTheProcessor)
{
    struct Step
    {
        Area area;
        const char* toast;
    };
    struct Case
    {
        const char* what;
        int lane;
        int bars; // 0: the lane has no loop
        juce::StringArray candidates;
        std::vector<Step> steps;
        size_t undoSteps;
        std::function<void (TapegrubProcessor&, const LaneStatus&)> check;
        std::function<void (TapegrubProcessor&)> setup = nullptr;
        bool fxOpen = false;
    };
    const auto param = [] (TapegrubProcessor& p, const juce::String& id) { return p.parameter (id)->getValue() >= 0.5f; };

    const Case cases[] = {
        { "mute works on an empty lane", tg::clap, 0, {}, { { Area::mute, "CLAP muted" }, { Area::mute, "CLAP unmuted" } }, 2,
          [&] (auto& p, auto&) { EXPECT_FALSE (param (p, "mute_3")); } },
        { "solo", tg::hats, 0, {}, { { Area::solo, "HATS soloed" } }, 1,
          [&] (auto& p, auto&) { EXPECT_TRUE (param (p, "solo_2")); EXPECT_FALSE (p.laneEnabled (tg::kick)); } },
        { "solo off", tg::hats, 0, {}, { { Area::solo, "HATS soloed" }, { Area::solo, "HATS solo off" } }, 2,
          [&] (auto& p, auto&) { EXPECT_TRUE (p.laneEnabled (tg::kick)); } },
        { "shift without a loop", tg::hats, 0, {}, { { Area::earlier, "Load a pack first — nothing to shift yet" } }, 0,
          [] (auto&, auto& s) { EXPECT_EQ (s.beatShift, 0); } },
        { "shift a four-bar lane", tg::hats, 4, { "Hats A" },
          { { Area::earlier, "HATS shifted 15 beats" }, { Area::later, "HATS back in place" }, { Area::later, "HATS shifted 1 beat" } }, 3,
          [] (auto&, auto& s) { EXPECT_EQ (s.beatShift, 1); } },
        { "no shift buttons on the FX page", tg::hats, 4, { "Hats A" }, { { Area::earlier, "" }, { Area::later, "" } }, 0,
          [] (auto&, auto& s) { EXPECT_EQ (s.beatShift, 0); }, nullptr, true },
        { "hold without a loop", tg::clap, 0, {}, { { Area::hold, "Load a pack first — nothing to hold yet" } }, 0,
          [&] (auto& p, auto&) { EXPECT_FALSE (param (p, "hold_3")); } },
        { "a held lane without a loop can be released", tg::clap, 0, {}, { { Area::hold, "CLAP released" } }, 1,
          [&] (auto& p, auto&) { EXPECT_FALSE (param (p, "hold_3")); },
          [] (auto& p) { setParam (p, "hold_3", 1.0f); } },
        { "hold a loop", tg::bass, 2, { "Bass A" }, { { Area::hold, "BASS held — survives GENERATE" } }, 1,
          [&] (auto& p, auto&) { EXPECT_TRUE (param (p, "hold_1")); } },
        { "crop without a loop", tg::kick, 0, {}, { { Area::crop, "Load a pack first — nothing to crop yet" } }, 0,
          [] (auto&, auto& s) { EXPECT_EQ (s.cropLen, 0); } },
        { "re-roll without a loop", tg::lead, 0, {}, { { Area::reroll, "Load a pack first — nothing to re-roll yet" } }, 0,
          [] (auto&, auto& s) { EXPECT_EQ (s.loopName, ""); } },
        { "re-roll with one candidate", tg::perc1, 2, { "Perc A" },
          { { Area::reroll, "PERC 1 — only one loop for this lane in this pack" } }, 0,
          [] (auto&, auto& s) { EXPECT_EQ (s.loopName, "Perc A"); } },
        { "re-roll to another loop", tg::perc2, 2, { "Perc A", "Perc B" }, { { Area::reroll, "Re-rolled PERC 2" } }, 1,
          [] (auto&, auto& s) { EXPECT_EQ (s.loopName, "Perc B"); } },
        // Two files of one name (from two folders of a pack): the re-roll lands on the same loop.
        { "re-roll that lands on the same loop", tg::perc2, 2, { "Perc A", "Perc A" },
          { { Area::reroll, "PERC 2 — no other loop to switch to" } }, 1,
          [] (auto&, auto& s) { EXPECT_EQ (s.loopName, "Perc A"); } },
        { "a press on DRAG does nothing by itself", tg::kick, 2, { "Kick A" }, { { Area::drag, "" } }, 0,
          [] (auto&, auto& s) { EXPECT_EQ (s.loopName, "Kick A"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RowRig r (c.lane);
        if (c.bars > 0)
            loadLane (r.proc(), c.lane, c.bars, c.candidates);
        if (c.setup)
            c.setup (r.proc());
        r.row.setFxOpen (c.fxOpen);
        const auto undoBefore = r.undoDepth();
        for (const auto& step : c.steps)
            EXPECT_EQ (r.click (areaOf (r.row, step.area)), utf8 (step.toast));
        EXPECT_EQ (r.undoDepth() - undoBefore, c.undoSteps);
        c.check (r.proc(), r.lane());
    }
}

TEST (LaneRow, CropCyclesThroughTheLengthsShorterThanTheLoop)
{
    struct Case
    {
        int bars;
        std::vector<int> cropLens;
        std::vector<const char*> toasts;
    };
    const Case cases[] = {
        { 1, { 0 }, { "KICK is 1 bar — nothing to crop" } },
        { 2, { 1, 0 }, { "KICK crop — 1 bar (click the wave: start bar)", "KICK crop off — full loop" } },
        { 8,
          { 4, 2, 1, 0 },
          { "KICK crop — 4 bars (click the wave: start bar)", "KICK crop — 2 bars (click the wave: start bar)",
            "KICK crop — 1 bar (click the wave: start bar)", "KICK crop off — full loop" } },
        { 16,
          { 8, 4, 2, 1, 0 },
          { "KICK crop — 8 bars (click the wave: start bar)", "KICK crop — 4 bars (click the wave: start bar)",
            "KICK crop — 2 bars (click the wave: start bar)", "KICK crop — 1 bar (click the wave: start bar)",
            "KICK crop off — full loop" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bars << "-bar loop");
        RowRig r;
        loadLane (r.proc(), tg::kick, c.bars);
        // Start the window away from bar 0 to see that every step starts it there again.
        if (c.bars > 2)
            r.proc().setCrop (tg::kick, 0, 1, false);
        const auto undoBefore = r.undoDepth();
        for (size_t i = 0; i < c.toasts.size(); ++i)
        {
            EXPECT_EQ (r.click (r.row.areas().crop), utf8 (c.toasts[i]));
            EXPECT_EQ (r.lane().cropLen, c.cropLens[i]);
            EXPECT_EQ (r.lane().cropStart, 0);
        }
        // Every step is one undo step; the refusal of a one-bar loop records none.
        EXPECT_EQ (r.undoDepth() - undoBefore, c.bars == 1 ? 0u : c.toasts.size());
    }
}

TEST (LaneRow, PickingTheCropStartIsOneUndoStepPerGesture)
{
    RowRig r;
    auto& row = r.row;
    loadLane (r.proc(), tg::kick, 8);
    r.click (row.areas().crop); // 4 bars
    r.click (row.areas().crop); // 2 bars, from bar 0
    ASSERT_EQ (r.lane().cropLen, 2);

    // Pressing the bar that already starts the window changes nothing and records nothing.
    auto undo = r.undoDepth();
    EXPECT_EQ (r.click (r.barCentre (0, 8)), "");
    EXPECT_EQ (r.undoDepth(), undo);

    // One press dragged across four bars: every new bar moves the window and says so, under
    // a single undo step.
    const auto down = r.barCentre (0, 8);
    row.mouseDown (mouseEvent (row, down, down));
    for (int bar = 1; bar <= 4; ++bar)
    {
        row.mouseDrag (mouseEvent (row, r.barCentre (bar, 8), down));
        EXPECT_EQ (r.lane().cropStart, bar);
        EXPECT_EQ (r.lastToast(), "KICK crop from bar " + juce::String (bar + 1));
    }
    // Past the end the window stops where it still fits.
    row.mouseDrag (mouseEvent (row, r.barCentre (7, 8), down));
    EXPECT_EQ (r.lane().cropStart, 6);
    row.mouseUp (mouseEvent (row, r.barCentre (7, 8), down));
    EXPECT_EQ (r.undoDepth(), undo + 1);

    // With a beat shift set, the current start bar applies again and clears the shift.
    r.click (row.areas().shiftLater);
    ASSERT_EQ (r.lane().beatShift, 1);
    undo = r.undoDepth();
    EXPECT_EQ (r.click (r.barCentre (6, 8)), "KICK crop from bar 7");
    EXPECT_EQ (r.lane().cropStart, 6);
    EXPECT_EQ (r.lane().beatShift, 0);
    EXPECT_EQ (r.undoDepth(), undo + 1);

    // A press held in place before it is let go picks its bar like a quick click.
    row.mouseDown (mouseEvent (row, r.barCentre (2, 8), r.barCentre (2, 8)));
    row.mouseUp (longPressRelease (row, r.barCentre (2, 8)));
    EXPECT_EQ (r.lane().cropStart, 2);

    // On the FX page the waveform takes no clicks.
    row.setFxOpen (true);
    EXPECT_EQ (r.click (r.barCentre (1, 8)), "");
    EXPECT_EQ (r.lane().cropStart, 2);
}

TEST (LaneRow, TheDieNeverShowsTheSameFaceTwiceInARow)
{
    RowRig r (tg::clap);
    loadLane (r.proc(), tg::clap, 1, { "Clap A", "Clap B", "Clap C" });
    int face = r.row.face();
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ (r.click (r.row.areas().reroll).startsWith ("Re-rolled"), true) << i;
        ASSERT_NE (r.row.face(), face) << "re-roll " << i;
        ASSERT_GE (r.row.face(), 1);
        ASSERT_LE (r.row.face(), 6);
        face = r.row.face();
    }
}

TEST (LaneRow, TooltipsNameEachControlWithTwoSpacesBeforeTheDash)
{
    RowRig r;
    loadLane (r.proc(), tg::kick, 8, { "Kick Loop Boom" });
    r.proc().setCrop (tg::kick, 4, 0, false);
    const auto& h = r.row.areas();

    const std::pair<juce::Point<int>, const char*> cases[] = {
        { h.shiftEarlier.getCentre(), "BEAT SHIFT  — rotate this lane's groove one beat earlier" },
        { h.shiftLater.getCentre(), "BEAT SHIFT  — rotate this lane's groove one beat later" },
        { h.mute.getCentre(), "MUTE  — silence this lane" },
        { h.solo.getCentre(), "SOLO  — hear this lane alone" },
        { h.drag.getCentre(), "DRAG  — drag this lane's loop out into your DAW as audio" },
        { h.hold.getCentre(), "HOLD  — keep this loop when GENERATE re-rolls the rest" },
        { h.crop.getCentre(), "CROP  — play 8/4/2/1 bars of the loop (click the wave to pick the start bar)" },
        { h.reroll.getCentre(), "Re-roll  — swap in a different loop for this lane from the pack" },
        { h.name.getCentre(), "Kick Loop Boom  — click to choose this lane's loop from its list" },
        { h.wave.getCentre(), "CROP  — click or drag to pick the start bar" },
        { { 120, 18 }, "" }, // between SOLO and DRAG
    };
    for (const auto& [at, text] : cases)
        EXPECT_EQ (r.row.tooltipAt (at), utf8 (text)) << at.toString();

    // The FX page takes the shift buttons and the waveform's hint away, not the rest.
    r.row.setFxOpen (true);
    EXPECT_EQ (r.row.tooltipAt (h.shiftEarlier.getCentre()), "");
    EXPECT_EQ (r.row.tooltipAt (h.wave.getCentre()), "");
    EXPECT_EQ (r.row.tooltipAt (h.mute.getCentre()), utf8 ("MUTE  — silence this lane"));

    // Uncropped, the waveform has nothing to pick.
    r.row.setFxOpen (false);
    r.proc().setCrop (tg::kick, 0, 0, false);
    EXPECT_EQ (r.row.tooltipAt (h.wave.getCentre()), "");
}

TEST (LaneRow, WaveformPathFollowsThePlayedSamples)
{
    // One bar: the first half at +0.5, the second at -0.25. Peak 0.5 gives gain 1.84; the
    // 33-pixel well gives hh = 13.5: the positive half reaches 13.5 - 0.92 x 13.5 = 1.08, the
    // negative half 13.5 + 0.46 x 13.5 = 19.71.
    const auto halves = [] (int n) { return makeBuffer (n, [n] (int, int i) { return i < n / 2 ? 0.5 : -0.25; }); };
    const std::pair<float, float> up { 1.08f, 13.5f }, down { 13.5f, 19.71f };
    const auto expectColumn = [] (const std::map<float, std::pair<float, float>>& cols, float x, std::pair<float, float> want)
    {
        ASSERT_TRUE (cols.count (x)) << x;
        EXPECT_NEAR (cols.at (x).first, want.first, 0.01f) << "top of column " << x;
        EXPECT_NEAR (cols.at (x).second, want.second, 0.01f) << "bottom of column " << x;
    };

    RowRig r;
    installLoop (r.proc(), tg::kick, halves (kRowSamplesPerBar), kRowRate, 120.0, 1);
    r.row.timerCallback(); // playGeneration moved: the poll rebuilds the path
    auto cols = columnsOf (r.row.wavePath());
    EXPECT_EQ (cols.size(), 577u); // 581 wide, less 4
    EXPECT_EQ (pathPointCount (r.row.wavePath()), 2 * 577);
    expectColumn (cols, 10.0f, up);
    expectColumn (cols, 500.0f, down);

    // A beat later the whole picture turns by a quarter: the negative end shows first.
    r.click (r.row.areas().shiftLater);
    r.row.timerCallback();
    cols = columnsOf (r.row.wavePath());
    expectColumn (cols, 10.0f, down);
    expectColumn (cols, 300.0f, up);
    expectColumn (cols, 500.0f, down);

    // Cropped to its first bar, a two-bar loop still shows both bars under the window.
    installLoop (r.proc(), tg::kick, halves (2 * kRowSamplesPerBar), kRowRate, 120.0, 2);
    r.proc().setCrop (tg::kick, 1, 0, false);
    r.row.timerCallback();
    cols = columnsOf (r.row.wavePath());
    expectColumn (cols, 10.0f, up);
    expectColumn (cols, 500.0f, down);

    // Silence still draws a line one pixel thick through the middle.
    installLoop (r.proc(), tg::kick, makeBuffer (kRowSamplesPerBar, [] (int, int) { return 0.0; }), kRowRate, 120.0, 1);
    r.row.timerCallback();
    const auto flat = r.row.wavePath().getBounds();
    EXPECT_FLOAT_EQ (flat.getY(), 13.5f);
    EXPECT_FLOAT_EQ (flat.getHeight(), 1.0f);
    EXPECT_FLOAT_EQ (flat.getWidth(), 576.0f);

    // A row with no room for a waveform has a single column; an empty lane has no path.
    RowRig narrow (tg::kick, 300);
    installLoop (narrow.proc(), tg::kick, halves (kRowSamplesPerBar), kRowRate, 120.0, 1);
    narrow.row.refreshWave();
    EXPECT_EQ (columnsOf (narrow.row.wavePath()).size(), 1u);
    RowRig empty;
    empty.row.refreshWave();
    EXPECT_TRUE (empty.row.wavePath().isEmpty());
}

TEST (LaneRow, FxDialTextsFollowTheirEffect)
{
    struct Case
    {
        int fx;
        float v;
        const char* text;
    };
    const Case cases[] = {
        { tgparams::fxPitch, 0.625f, "+3st" },    { tgparams::fxPitch, 0.5f, "0st" },      { tgparams::fxPitch, 0.0f, "-12st" },
        { tgparams::fxPan, 0.3f, "L40" },         { tgparams::fxPan, 0.49f, "C" },         { tgparams::fxPan, 0.75f, "R50" },
        { tgparams::fxDrive, 0.254f, "25%" },     { tgparams::fxCrush, 1.0f, "100%" },     { tgparams::fxVerb, 0.0f, "0%" },
        { tgparams::fxFilter, 0.24f, "LP 2437Hz" }, { tgparams::fxFilter, 0.0f, "LP 300Hz" }, { tgparams::fxFilter, 0.5f, "OFF" },
        { tgparams::fxFilter, 1.0f, "HP 4000Hz" }, { tgparams::fxPunch, 0.5f, "+0%" },     { tgparams::fxPunch, 0.25f, "-50%" },
        { tgparams::fxPunch, 1.0f, "+100%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LaneRow::fxValueText (c.fx, c.v), c.text) << "effect " << c.fx << " at " << c.v;
}

TEST (LaneRow, FxDialsDriveTheLaneParametersAndFollowThemBack)
{
    RowRig r (tg::bass);
    auto& p = r.proc();
    auto& pitch = r.row.dial (tgparams::fxPitch);
    EXPECT_EQ (pitch.getName(), "PITCH");
    EXPECT_EQ (pitch.getTooltip(), utf8 ("PITCH  — retune this lane in semitones (drag up / down, double-click resets)"));
    EXPECT_EQ (r.row.dial (tgparams::fxFilter).getName(), "FILTER");
    EXPECT_FLOAT_EQ (r.row.dial (tgparams::fxDrive).defaultValue, 0.0f);

    r.row.setFxOpen (true);
    for (int fx = 0; fx < 7; ++fx)
        EXPECT_TRUE (r.row.dial (fx).isVisible());

    // Turning the Pitch dial by hand switches the key lock off first.
    setParam (p, "keyon", 1.0f);
    const auto undo = r.undoDepth();
    dragVertically (pitch, pitch.getLocalBounds().getCentre().toFloat(), { -13.0f });
    EXPECT_NEAR (p.parameter (TapegrubProcessor::fxId (tg::bass, tgparams::fxPitch))->getValue(), 0.6f, 1.0e-5f);
    EXPECT_LT (p.parameter ("keyon")->getValue(), 0.5f);
    EXPECT_EQ (r.lastToast(), utf8 ("KEY off — manual pitch takes over"));
    EXPECT_EQ (r.undoDepth(), undo + 1); // one gesture, one step: the key switch with the dial
    ASSERT_TRUE (p.undoStep());
    EXPECT_GE (p.parameter ("keyon")->getValue(), 0.5f);
    EXPECT_NEAR (p.parameter (TapegrubProcessor::fxId (tg::bass, tgparams::fxPitch))->getValue(), 0.5f, 1.0e-5f);

    // Other dials leave the key lock alone.
    setParam (p, "keyon", 1.0f);
    auto& pan = r.row.dial (tgparams::fxPan);
    dragVertically (pan, pan.getLocalBounds().getCentre().toFloat(), { 26.0f });
    EXPECT_NEAR (p.parameter (TapegrubProcessor::fxId (tg::bass, tgparams::fxPan))->getValue(), 0.3f, 1.0e-5f);
    EXPECT_GE (p.parameter ("keyon")->getValue(), 0.5f);

    // Host automation and undo show up on the next poll, as does the lane's automatic retune
    // on the Pitch dial's pointer.
    setParam (p, TapegrubProcessor::fxId (tg::bass, tgparams::fxCrush), 0.7f);
    probe (p).engine().lanes[tg::bass].autoSemi = 2;
    r.row.timerCallback();
    EXPECT_NEAR (r.row.dial (tgparams::fxCrush).value, 0.7f, 1.0e-5f);
    EXPECT_NEAR (pitch.indicator, 2.0f / 24.0f, 1.0e-6f);

    r.row.setFxOpen (false);
    EXPECT_FALSE (r.row.dial (0).isVisible());
}

TEST (LaneRow, PaintShowsMutedPlateCropWindowAndPlayhead)
{
    RowRig r;
    auto& p = r.proc();
    installLoop (p, tg::kick, makeBuffer (8 * kRowSamplesPerBar, [] (int, int) { return 0.0; }), kRowRate, 120.0, 8);
    p.setCrop (tg::kick, 2, 2, false);
    setParam (p, "mute_0", 1.0f);
    tgtest::settle (p);
    r.row.timerCallback();

    // On the editor's pink: the muted plate is the KICK pink darkened to 10/17, over its
    // shadow, both at the reduced opacity of a lane that is not heard.
    const auto dim = [] (juce::uint8 v) { return (juce::uint8) ((float) v * 0.5882353f); };
    const juce::Colour plate (dim (0xFF), dim (0x5F), dim (0xA2));
    const auto image = paintOn (r.row, tgui::body);
    EXPECT_TRUE (pixelIs (image, 8, 18, tgui::body.overlaidWith (tgui::ink.withAlpha (0.45f)).overlaidWith (plate.withAlpha (0.45f)), 3));

    // Bars outside the window are dimmed with ink, the window's are not (below the silent
    // line, clear of bar lines and numbers).
    const auto w = r.row.areas().wave.toFloat();
    const float bar = w.getWidth() / 8.0f;
    const auto at = [&] (float bars) { return (int) (w.getX() + bars * bar); };
    EXPECT_TRUE (pixelIs (image, at (2.5f), 28, tgui::screen, 2));
    EXPECT_TRUE (pixelIs (image, at (6.5f), 28, tgui::screen.overlaidWith (tgui::ink.withAlpha ((juce::uint8) 0x73)), 2));

    // 0.2 into a 4-bar phrase is 0.8 bars: 0.4 of the 2-bar window, so 2.8 bars into the loop.
    probe (p).liveStatus().playing = true;
    probe (p).liveStatus().phraseProgress = 0.2;
    const auto playing = paintOn (r.row, tgui::body);
    const auto playhead = tgui::screen.overlaidWith (tgui::tang.withAlpha ((juce::uint8) 0xE6));
    EXPECT_TRUE (pixelIs (playing, at (2.8f), 28, playhead, 3));
    EXPECT_TRUE (pixelIs (image, at (2.8f), 28, tgui::screen, 2));
    EXPECT_TRUE (pixelIs (playing, at (2.8f) - 4, 28, tgui::screen, 2));
}

// Every gesture with a control of the window is one undo step and one host gesture, recorded by
// the processor: knob drags of many moves, presses of switches and chips, a crop click.
TEST (LaneRow, EveryGestureIsOneUndoStepAndOneHostGesture)
{
    RowRig r (tg::kick);
    auto& p = r.proc();
    loadLane (p, tg::kick, 4);
    EditorProbe window (r.editor);

    GestureCounter host;
    p.addListener (&host);

    const auto centreOf = [] (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); };
    struct Case
    {
        const char* what;
        std::function<void()> gesture;
        int hostGestures;
    };
    const Case cases[] {
        { "KICK volume knob dragged", [&] { auto& k = *window.knob (0); dragVertically (k, centreOf (k), { -5.0f, -20.0f, -40.0f }); }, 1 },
        { "SPARKLE amount dragged", [&] { auto& k = *window.knob (7); dragVertically (k, centreOf (k), { 10.0f, 30.0f }); }, 1 },
        { "DC chip pressed", [&] { auto& c = *window.knob (9); c.mouseDown (mouseEvent (c, centreOf (c), centreOf (c))); }, 1 },
        { "RAW switched", [&] { window.pill ("raw").onClick(); }, 1 },
        { "KICK muted", [&] { r.click (areaOf (r.row, Area::mute)); }, 1 },
        { "KICK held", [&] { r.click (areaOf (r.row, Area::hold)); }, 1 },
        { "KICK Drive dragged", [&] { auto& d = r.row.dial (tgparams::fxDrive); dragVertically (d, centreOf (d), { -3.0f, -9.0f }); }, 1 },
        { "KICK crop clicked", [&] { r.click (areaOf (r.row, Area::crop)); }, 0 },
    };
    for (const auto& c : cases)
    {
        const auto undo = r.undoDepth();
        const int begun = host.total();
        c.gesture();
        EXPECT_EQ (r.undoDepth(), undo + 1) << c.what;
        EXPECT_EQ (host.total() - begun, c.hostGestures) << c.what;
    }
    p.removeListener (&host);
}

TEST (LaneRow, TheLoopMenuListsTheLanesLoopsWithWhatPlaysTickedAndWhatOthersPlayDisabled)
{
    RowRig r (tg::bass);
    loadLane (r.proc(), tg::bass, 4, { "Bass Loop Am 120bpm", "Bass Taken", "Bass Loop C" });
    loadLane (r.proc(), tg::lead, 2, { "Bass Taken" }); // LEAD plays it: shown, not choosable

    struct Entry { juce::String text; bool ticked, enabled; };
    std::vector<Entry> entries;
    const auto list = r.row.loopMenu();
    for (juce::PopupMenu::MenuItemIterator it (list); it.next();)
        entries.push_back ({ it.getItem().text, it.getItem().isTicked, it.getItem().isEnabled });
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].text, utf8 ("Bass Loop Am 120bpm · 4 bars · 120 · Am"));
    EXPECT_EQ (entries[1].text, utf8 ("Bass Taken · 4 bars · 120"));
    EXPECT_EQ (entries[2].text, utf8 ("Bass Loop C · 4 bars · 120 · Cm")); // a bare letter reads as minor
    EXPECT_TRUE (entries[0].ticked && entries[0].enabled);
    EXPECT_TRUE (! entries[1].ticked && ! entries[1].enabled);
    EXPECT_TRUE (! entries[2].ticked && entries[2].enabled);

    // A press on the plate of an empty lane says why nothing opens.
    RowRig empty (tg::hats);
    EXPECT_EQ (empty.click (empty.row.areas().name), utf8 ("Load a pack first — no loops for HATS yet"));
}

// A JUCE menu needs a display to place itself: CTest runs this group under a virtual one
// (LoopMenuOnADisplay); without one it is skipped.
TEST (LoopMenuOnScreen, ArrowKeysStepFromThePlayingLoopAndReturnChoosesInOneUndoStep)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr || display->totalArea.isEmpty())
        GTEST_SKIP() << "no display (run under tests/with-display.sh)";

    RowRig r (tg::bass);
    loadLane (r.proc(), tg::bass, 4, { "Bass Loop Am 120bpm", "Bass Taken", "Bass Loop C" });
    loadLane (r.proc(), tg::lead, 2, { "Bass Taken" });
    const auto depth = r.undoDepth();
    r.editor.addAndMakeVisible (r.row);

    // Opened inside the editor on the playing loop; one arrow down skips the disabled entry,
    // return chooses.
    r.row.showLoopMenu (&r.editor);
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getParentComponent(), &r.editor);
    EXPECT_TRUE (menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([&] { return r.lane().loopName == "Bass Loop C"; }));
    settle (r.proc());
    EXPECT_EQ (r.undoDepth(), depth + 1);
    EXPECT_EQ (r.lastToast(), utf8 ("BASS — Bass Loop C"));

    // Escape closes it with nothing chosen.
    r.row.showLoopMenu (&r.editor);
    menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpUntil ([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
    EXPECT_EQ (r.lane().loopName, "Bass Loop C");
    EXPECT_EQ (r.undoDepth(), depth + 1);
}
