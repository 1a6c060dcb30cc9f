/*
 * Implements one lane strip's behaviour on the message thread. The constructor builds one hidden
 * FxDial per effect and binds each to its lane parameter through the processor's drag calls.
 * resized fills the hit rectangles that mouseDown, tooltipAt and the paint code all test, so a
 * click before the first layout matches nothing. The mouse handlers turn clicks into processor
 * calls (switch toggles, beat shift, crop, re-roll, loop choice), read the lane status back and
 * report the outcome through the toast callback. timerCallback polls the processor and repaints
 * only when something it watches has changed.
 */
#include "LaneRow.h"
#include "HostMenu.h"
#include "EditorTexts.h"
#include "ExternalFileDrag.h"
#include "TapegrubEditor.h"
#include "TapegrubLnF.h"
#include "TgPalette.h"
#include "processor/TapegrubProcessor.h"

namespace
{
// One hint per effect, indexed by the same effect number as tgparams::kFxNames in the constructor;
// the entries must keep that order, or a dial shows another effect's hint.
const char* const kFxTips[tgparams::kNumFx] {
    "retune this lane in semitones",
    "place this lane left / right",
    "saturation warmth on this lane",
    "bit-crush grit on this lane",
    "low-pass left of centre, high-pass right",
    "reverb send for this lane",
    "more punch right, softer left",
};

// Singular only for exactly one: 1 gives "1 bar", while 0 and 4 give "0 bars" and "4 bars".
juce::String barsText (int bars)
{
    return juce::String (bars) + (bars == 1 ? " bar" : " bars");
}

// A control keeps its full size, centred on the column it was taken from (integer halving)
// and vertically in the row.
juce::Rectangle<int> centred (juce::Rectangle<int> column, int width, int rowHeight)
{
    // Every call here passes the column's own width, so x stays the column's x. The height is
    // fixed at 18, so a 30 px row gives y = 6 and a row under 18 px gives a negative y.
    return { column.getX() - (width - column.getWidth()) / 2, (rowHeight - 18) / 2, width, 18 };
}
} // namespace

// --- construction ---------------------------------------------------------------------------

LaneRow::LaneRow (TapegrubProcessor& processor, int laneIndex, Toast toastFn)
    : proc (processor), showToast (std::move (toastFn)), lane (laneIndex), dragging (std::make_shared<bool> (false))
{
    // nextInt (6) yields 0..5, so the die starts on a random face from 1 to 6.
    dieFace = juce::Random::getSystemRandom().nextInt (6) + 1;

    // Dials are pushed in effect order, so dials[fx] is effect fx's dial; dial(), resized and
    // timerCallback all index them that way.
    for (int fx = 0; fx < tgparams::kNumFx; ++fx)
    {
        auto dial = std::make_unique<FxDial>();
        const auto name = juce::String (tgparams::kFxNames[(size_t) fx]).toUpperCase();
        // The callbacks below keep a reference to this parameter, so it must outlive the dial.
        auto& param = *proc.params().fx[(size_t) lane][(size_t) fx];
        dial->setName (name);
        dial->setTooltip (tgui::dash (name + " ", kFxTips[fx]) + " (drag up / down, double-click resets)");
        dial->colour = tgui::laneColour (lane);
        dial->defaultValue = tgparams::kFxDefaults[(size_t) fx];
        // Read as the normalised 0..1 value through the AudioProcessorParameter interface, the
        // same reading timerCallback later compares the dial against.
        dial->value = static_cast<const juce::AudioProcessorParameter&> (param).getValue();

        dial->onChange = [this, &param] (float v) { proc.dragTo (param, v); };
        // Pitch starts through beginPitchDrag instead of beginDrag, and only its true result
        // raises a toast; every effect, Pitch included, ends with endDrag.
        dial->onDragStart = [this, &param, fx]
        {
            // Turning the Pitch dial by hand ends the key lock's say over the lane's pitch.
            if (fx != tgparams::fxPitch)
                proc.beginDrag (param);
            else if (proc.beginPitchDrag (lane))
                toast (tgui::dash ("KEY off", "manual pitch takes over"));
        };
        dial->onDragEnd = [this, &param] { proc.endDrag (param); };
        dial->valueToText = [fx] (float v) { return fxValueText (fx, v); };
        // The false result is dropped, so with no host menu a right-click does nothing.
        dial->onContextMenu = [this, &param] { tgui::showHostMenu (*this, param); };
        dial->setTitle (tgui::laneName (lane) + " " + name);

        // Added hidden; only setFxOpen makes the dials visible.
        addChildComponent (*dial);
        dials.push_back (std::move (dial));
    }

    // About thirty polls a second drive every live change on the row.
    startTimer (33);
}

LaneRow::~LaneRow()
{
    stopTimer();
    while (! dials.empty()) // last made, first gone
        dials.pop_back();
}

// Turns a normalised 0..1 dial value into its text; each branch rounds to whole units with
// std::lround.
juce::String LaneRow::fxValueText (int fx, float value)
{
    const double v = value;
    const auto rounded = [] (double x) { return juce::String (std::lround (x)); };
    switch (fx)
    {
        case tgparams::fxPitch:
        {
            // Pitch spans ±12 semitones around the centre: 0.625 gives +3st, 0.5 gives 0st and 0
            // gives -12st, with the minus coming from the number itself.
            const long n = std::lround ((v - 0.5) * 24.0);
            return (n > 0 ? "+" : "") + juce::String (n) + "st";
        }
        case tgparams::fxPan:
            // The band from 0.48 to 0.52 reads as centre. Outside it the offset scales to ±100, so
            // 0.3 gives L40 and 1.0 gives R100.
            if (v < 0.48)
                return "L" + rounded ((0.5 - v) * 200.0);
            if (v > 0.52)
                return "R" + rounded ((v - 0.5) * 200.0);
            return "C";
        // LP runs from 300Hz at 0 up to about 19800Hz just under 0.48.
        case tgparams::fxFilter:
            // Below the centre the text follows its own curve, not the low-pass corner the
            // rack applies; above it the text is the high-pass corner.
            if (v < 0.48)
                return "LP " + rounded (300.0 * std::pow (66.0, v / 0.48)) + "Hz";
            // Just above 0.52 this reads HP 20Hz, and at 1.0 it reads HP 4000Hz.
            if (v > 0.52)
                return "HP " + rounded (20.0 * std::pow (200.0, (v - 0.52) / 0.48)) + "Hz";
            return "OFF";
        case tgparams::fxPunch:
        {
            // Maps 0..1 to -100..+100 %. The test is >= 0, so the centre reads +0%, and 0.25 reads
            // -50%.
            const long n = std::lround ((v - 0.5) * 200.0);
            return (n >= 0 ? "+" : "") + juce::String (n) + "%";
        }
        default: // DRIVE, CRUSH, VERB
            // The remaining effects show plain percent: 0.37 gives 37%.
            return rounded (v * 100.0) + "%";
    }
}

void LaneRow::setFxOpen (bool open)
{
    fxOpen = open;
    for (auto& d : dials)
        d->setVisible (open);
    // Repaints the whole row because paint skips the waveform and the beat-shift buttons while the
    // FX page shows.
    repaint();
}

// --- lane facts -----------------------------------------------------------------------------

LaneStatus LaneRow::laneNow() const
{
    return proc.laneStatus (lane);
}

juce::String LaneRow::displayName() const
{
    return tgui::laneName (lane);
}

bool LaneRow::isOn (Switch which) const
{
    // Guards the index before switchParam uses it to reach the parameter arrays.
    if (lane < 0 || lane >= tg::numLanes)
        return false;
    return switchParam (which).get();
}

juce::AudioParameterBool& LaneRow::switchParam (Switch which) const
{
    const auto& params = proc.params();
    const auto l = (size_t) lane;
    // Anything other than mute or solo selects hold. There is no range check here, so callers must
    // hold a valid lane index.
    return *(which == Switch::mute ? params.mute[l] : which == Switch::solo ? params.solo[l] : params.hold[l]);
}

void LaneRow::toast (const juce::String& text)
{
    if (showToast)
        showToast (text);
}

// --- layout ---------------------------------------------------------------------------------

void LaneRow::resized()
{
    const int H = getHeight();
    auto r = getLocalBounds();
    // Cleared first so that no rectangle from an earlier size survives.
    hit = {};

    // Left to right: name 72, gap 6, MUTE 18, gap 4, SOLO 18, gap 4, DRAG 36, gap 5. From the
    // right: re-roll 18, gap 5, CROP 38, gap 4, HOLD 34, gap 5. Then come the two 24 px shift
    // buttons with 5 px gaps. That is 325 px fixed, so a 600 px row leaves the waveform 275 px.
    hit.name = r.removeFromLeft (72).reduced (0, 3);

    r.removeFromLeft (6);
    hit.mute = centred (r.removeFromLeft (18), 18, H);
    r.removeFromLeft (4);
    hit.solo = centred (r.removeFromLeft (18), 18, H);
    r.removeFromLeft (4);
    hit.drag = centred (r.removeFromLeft (36), 36, H);
    r.removeFromLeft (4 + 1);

    hit.reroll = centred (r.removeFromRight (18), 18, H);
    r.removeFromRight (5);
    hit.crop = centred (r.removeFromRight (38), 38, H);
    r.removeFromRight (4);
    hit.hold = centred (r.removeFromRight (34), 34, H);
    r.removeFromRight (5);

    hit.shiftEarlier = centred (r.removeFromLeft (24), 24, H);
    r.removeFromLeft (5);
    hit.shiftLater = centred (r.removeFromRight (24), 24, H);
    r.removeFromRight (5);

    // jmax keeps the waveform's width and height at zero or more when the row is too small.
    hit.wave = { r.getX(), 2, juce::jmax (r.getWidth(), 0), juce::jmax (H - 4, 0) };

    const auto w = hit.wave.toFloat();
    // Each dial gets one seventh of the waveform, inset 2 px on both sides: a 275 px waveform
    // gives columns of about 39.3 px and dials about 35 px wide.
    const float c = w.getWidth() / 7.0f;
    for (size_t i = 0; i < dials.size(); ++i)
        dials[i]->setBounds (juce::roundToInt (w.getX() + (float) i * c + 2.0f), juce::roundToInt (w.getY()),
                             juce::roundToInt (juce::jmax (c - 4.0f, 0.0f)), juce::roundToInt (juce::jmax (w.getHeight(), 0.0f)));

    // refreshWave sizes the path from hit.wave, so the next poll must rebuild it for the new size.
    waveVersion = -1;
}

// --- mouse ----------------------------------------------------------------------------------

void LaneRow::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    const auto p = e.getPosition();
    const auto name = displayName();

    if (hit.mute.contains (p))
    {
        proc.toggleByUser (switchParam (Switch::mute));
        // The switch is read back after toggleByUser, so the text names the state the toggle left.
        toast (name + (isOn (Switch::mute) ? " muted" : " unmuted"));
        repaint();
        return;
    }
    if (hit.solo.contains (p))
    {
        proc.toggleByUser (switchParam (Switch::solo));
        toast (name + (isOn (Switch::solo) ? " soloed" : " solo off"));
        repaint();
        return;
    }
    // The shift buttons are not drawn on the FX page, so presses on them there fall through to the
    // later tests.
    if (! fxOpen && (hit.shiftEarlier.contains (p) || hit.shiftLater.contains (p)))
    {
        shiftBy (hit.shiftEarlier.contains (p) ? -1 : +1);
        return;
    }
    if (hit.hold.contains (p))
    {
        // A held lane without a loop can still be released.
        if (! laneNow().hasAudio && ! isOn (Switch::hold))
        {
            toast (tgui::dash ("Load a pack first", "nothing to hold yet"));
            return;
        }
        proc.toggleByUser (switchParam (Switch::hold));
        toast (isOn (Switch::hold) ? tgui::dash (name + " held", "survives GENERATE") : name + " released");
        repaint();
        return;
    }
    if (hit.crop.contains (p))
    {
        cycleCrop();
        return;
    }
    if (hit.reroll.contains (p))
    {
        reroll();
        return;
    }
    if (hit.drag.contains (p))
        return; // the drag starts in mouseDrag
    if (hit.name.contains (p))
    {
        showLoopMenu();
        return;
    }

    const auto s = laneNow();
    // Arms one undo step for this press, but only where pickCropBar could act. Its first setCrop
    // uses it up, later moves in the same drag do not get one, and mouseUp disarms it if no pick
    // happened.
    if (s.cropLen > 0 && s.bars >= 2 && hit.wave.contains (p))
        cropPickPending = true;
    pickCropBar (p);
}

void LaneRow::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    // Only a press that began in the waveform moves the crop; pickCropBar ignores points that
    // wander outside it.
    if (hit.wave.contains (e.getMouseDownPosition()))
        pickCropBar (e.getPosition());

    // Both steps run on every drag event. The DRAG handle and the waveform do not overlap, so at
    // most one of them acts.
    const auto files = filesToDragOut (e);
    if (! files.isEmpty())
        tgdrag::startFileDrag (files, *this, dragging);
}

void LaneRow::mouseUp (const juce::MouseEvent& e)
{
    // A release that never travelled far enough to count as a drag picks at its own point.
    if (e.mods.isLeftButtonDown() && ! tgdrag::farEnoughToDrag (e)) // a long press is a click too
        pickCropBar (e.getPosition());
    cropPickPending = false;
}

juce::StringArray LaneRow::filesToDragOut (const juce::MouseEvent& e)
{
    // All three conditions are tested before writeLaneWavTemp, so ordinary moves and presses
    // elsewhere write no file.
    if (*dragging || ! hit.drag.contains (e.getMouseDownPosition()) || ! tgdrag::farEnoughToDrag (e))
        return {};
    return tgdrag::laneFileToDrag (proc.writeLaneWavTemp (lane));
}

// --- lane actions ---------------------------------------------------------------------------

void LaneRow::shiftBy (int beats)
{
    if (! laneNow().hasAudio)
    {
        toast (tgui::dash ("Load a pack first", "nothing to shift yet"));
        return;
    }
    proc.shiftLane (lane, beats);
    // The shift is read back from the processor, so the toast shows the lane's resulting shift: 0
    // reads "back in place" and -2 reads "shifted -2 beats".
    const int n = laneNow().beatShift;
    const auto name = displayName();
    toast (n == 0 ? name + " back in place" : name + " shifted " + juce::String (n) + (n == 1 ? " beat" : " beats"));
    repaint();
}

void LaneRow::cycleCrop()
{
    const auto s = laneNow();
    const auto name = displayName();
    if (! s.hasAudio)
    {
        toast (tgui::dash ("Load a pack first", "nothing to crop yet"));
        return;
    }

    // 8, 4, 2, 1, off; lengths the loop cannot be shortened to are passed over.
    int next = s.cropLen == 0 ? 8 : s.cropLen == 8 ? 4 : s.cropLen == 4 ? 2 : s.cropLen == 2 ? 1 : 0;
    // Halving skips lengths that are not shorter than the loop. An uncropped 4-bar loop goes 8, 4,
    // 2, so its first crop is 2 bars, and a 1-bar loop halves down to 0. A crop length outside
    // 8/4/2/1 leads to 0, which turns the crop off.
    while (next > 0 && next >= s.bars)
        next /= 2;

    // An uncropped lane reaching 0 means even one bar is not shorter than its loop.
    if (next == 0 && s.cropLen == 0)
    {
        toast (tgui::dash (name + " is " + barsText (juce::jmax (1, s.bars)), "nothing to crop"));
        return;
    }

    // Every length change starts the window at bar 0.
    proc.setCrop (lane, next, 0, false, true);
    toast (next == 0 ? tgui::dash (name + " crop off", "full loop")
                     : tgui::dash (name + " crop", barsText (next) + " (click the wave: start bar)"));
    // refreshWave draws the whole loop for cropped lanes and the played audio otherwise, so the
    // path must be rebuilt.
    waveVersion = -1;
    repaint();
}

void LaneRow::pickCropBar (juce::Point<int> point)
{
    if (fxOpen || ! hit.wave.contains (point))
        return;
    const auto s = laneNow();
    // The crop must be at least one bar and shorter than the loop, so a 4-bar loop cropped to 4
    // ignores picks.
    if (s.cropLen < 1 || s.cropLen >= s.bars)
        return;

    // Capping at 0.999 keeps bars × x below bars, so the rightmost pixel still maps to the last
    // bar.
    const float x = juce::jlimit (0.0f, 0.999f, (float) (point.x - hit.wave.getX()) / (float) hit.wave.getWidth());
    // Clamped so the window fits: with 8 bars and a 2-bar crop, a press at 95 % gives bar 7, which
    // is clamped to start 6.
    const int start = juce::jlimit (0, s.bars - s.cropLen, (int) ((float) s.bars * x));
    // An unchanged start on an unshifted lane needs no call and no undo step.
    if (start == s.cropStart && s.beatShift == 0)
        return;

    proc.setCrop (lane, s.cropLen, start, true, cropPickPending); // the first pick of a crop is a step
    cropPickPending = false;
    // The toast counts bars from 1, the processor from 0.
    toast (displayName() + " crop from bar " + juce::String (start + 1));
    waveVersion = -1;
    repaint();
}

void LaneRow::reroll()
{
    const auto s = laneNow();
    const auto name = displayName();
    if (! s.hasAudio)
    {
        toast (tgui::dash ("Load a pack first", "nothing to re-roll yet"));
        return;
    }
    if (s.candidates <= 1)
    {
        toast (tgui::dash (name, "only one loop for this lane in this pack"));
        return;
    }

    const auto before = s.loopName;
    auto& random = juce::Random::getSystemRandom();
    // Draws again until the face differs, so every re-roll shows a new face.
    int next = dieFace;
    while (next == dieFace)
        next = random.nextInt (6) + 1;
    dieFace = next;
    // Starts the spin. timerCallback takes 0.07 off per tick, so the spin lasts 15 ticks, about
    // half a second.
    flash = 1.0f;

    proc.rerollLane (lane);
    // The loop name is compared before and after, because rerollLane may leave the same loop
    // playing.
    toast (laneNow().loopName != before ? "Re-rolled " + name : tgui::dash (name, "no other loop to switch to"));
    repaint();
}

// --- the loop menu --------------------------------------------------------------------------

juce::String LaneRow::loopEntryText (const LoopEntry& e)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // The tempo is rounded to one decimal, and whole values drop the decimal: 120.04 shows 120 and
    // 97.46 shows 97.5.
    const double rounded = std::round (e.bpm * 10.0) / 10.0;
    const auto bpm = rounded == std::round (rounded) ? juce::String ((int) rounded) : juce::String (rounded, 1);
    auto text = e.name + dot + barsText (e.bars) + dot + bpm;
    if (e.key.isNotEmpty())
        text << dot << e.key;
    return text;
}

juce::PopupMenu LaneRow::loopMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (tgLnF());
    const auto entries = proc.laneLoops (lane);
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        juce::PopupMenu::Item item (loopEntryText (e));
        // IDs start at 1 because a popup result of 0 means the menu was dismissed; showLoopMenu
        // subtracts 1 to get the candidate index back.
        item.itemID = (int) i + 1;
        item.isTicked = e.playing;
        item.isEnabled = ! e.elsewhere;
        menu.addItem (std::move (item));
    }
    return menu;
}

void LaneRow::showLoopMenu (juce::Component* parent)
{
    auto menu = loopMenu();
    if (menu.getNumItems() == 0)
    {
        toast (tgui::dash ("Load a pack first", "no loops for " + displayName() + " yet"));
        return;
    }

    // The ID of the playing loop, or 0 when none plays, which leaves nothing preselected.
    int ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;

    // Opened at the name plate with the playing loop highlighted, so the arrow keys step on
    // from it.
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (this)
                       .withTargetScreenArea (localAreaToGlobal (hit.name))
                       .withInitiallySelectedItem (ticked)
                       .withItemThatMustBeVisible (ticked);
    if (parent != nullptr)
        options = options.withParentComponent (parent);

    // A choice names its loop by place and name: a list changed since (a pack load) is not
    // chosen from.
    juce::StringArray names;
    for (const auto& e : proc.laneLoops (lane))
        names.add (e.name);
    // The menu is asynchronous, so the row may be deleted before a choice arrives; the SafePointer
    // then reads as null.
    juce::Component::SafePointer<LaneRow> row (this);
    menu.showMenuAsync (options, [row, names] (int result)
    {
        // A result of 0 is a dismissal, and results beyond the name snapshot cannot name an item.
        if (row == nullptr || result < 1 || result > names.size())
            return;
        const auto now = row->proc.laneLoops (row->lane);
        // The choice is dropped if the list shrank or another loop now sits at that place. For
        // example, a menu opened over five loops and answered after a load that left three ignores
        // item 4.
        if ((size_t) result > now.size() || now[(size_t) result - 1].name != names[result - 1])
            return;
        // Only a successful choice rebuilds the waveform and reports the new loop.
        if (row->proc.chooseLoop (row->lane, result - 1))
        {
            row->waveVersion = -1;
            row->toast (tgui::dash (row->displayName(), row->laneNow().loopName));
            row->repaint();
        }
    });
}

// --- tooltip --------------------------------------------------------------------------------

juce::String LaneRow::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

juce::String LaneRow::tooltipAt (juce::Point<int> p) const
{
    // The shift buttons give no tooltip on the FX page, where they are not drawn.
    if (! fxOpen && hit.shiftEarlier.contains (p))
        return tgui::dash ("BEAT SHIFT ", "rotate this lane's groove one beat earlier");
    if (! fxOpen && hit.shiftLater.contains (p))
        return tgui::dash ("BEAT SHIFT ", "rotate this lane's groove one beat later");
    if (hit.mute.contains (p))
        return tgui::dash ("MUTE ", "silence this lane");
    if (hit.solo.contains (p))
        return tgui::dash ("SOLO ", "hear this lane alone");
    if (hit.drag.contains (p))
        return tgui::dash ("DRAG ", "drag this lane's loop out into your DAW as audio");
    if (hit.hold.contains (p))
        return tgui::dash ("HOLD ", "keep this loop when GENERATE re-rolls the rest");
    if (hit.crop.contains (p))
        return tgui::dash ("CROP ", "play 8/4/2/1 bars of the loop (click the wave to pick the start bar)");
    if (hit.reroll.contains (p))
        return tgui::dash ("Re-roll ", "swap in a different loop for this lane from the pack");

    const auto s = laneNow();
    if (hit.name.contains (p))
        return s.loopName.isNotEmpty() ? tgui::dash (s.loopName + " ", "click to choose this lane's loop from its list")
                                       : tgui::dash (displayName() + " ", "click to choose a loop from this lane's list");
    // The crop hint appears under exactly the conditions pickCropBar needs before it acts.
    if (! fxOpen && hit.wave.contains (p) && s.cropLen >= 1 && s.cropLen < s.bars)
        return tgui::dash ("CROP ", "click or drag to pick the start bar");
    return {};
}

// --- poll -----------------------------------------------------------------------------------

void LaneRow::timerCallback()
{
    const auto& live = proc.live();

    // refreshWave records the generation it built for, so this rebuild fires once per change.
    if (live.playGeneration.load() != waveVersion)
    {
        refreshWave();
        repaint();
    }

    const auto s = laneNow();
    // The first dial's indicator is the lane's automatic plus key semitones over 24, so +6
    // semitones gives 0.25. It is stored even while the dials are hidden, but repainted only while
    // they show.
    const float indicator = (float) (s.autoSemi + proc.laneKeySemis (lane)) / 24.0f;
    if (std::abs (indicator - dials[0]->indicator) > 0.0005f)
    {
        dials[0]->indicator = indicator;
        if (fxOpen)
            dials[0]->repaint();
    }

    if (flash > 0.0f)
    {
        // Each tick removes 0.07 and repaints the row so the die turns, stopping at 0.
        flash = juce::jmax (0.0f, flash - 0.07f);
        repaint();
    }

    // On the FX page the dials follow parameter values set elsewhere. Otherwise, during playback,
    // only the waveform area repaints each tick.
    if (fxOpen)
    {
        // Host automation, undo and session restores reach the dials this way.
        for (size_t fx = 0; fx < dials.size(); ++fx)
        {
            const juce::AudioProcessorParameter& p = *proc.params().fx[(size_t) lane][fx];
            auto& d = *dials[fx];
            const float v = p.getValue();
            if (std::abs (v - d.value) > 0.0001f)
            {
                d.value = v;
                d.repaint();
            }
        }
    }
    else if (live.playing.load())
    {
        repaint (hit.wave.getIntersection (getLocalBounds())); // the playhead
    }

    // Packs mute, solo, hold and audibility into bits 1, 2, 4 and 8. lastFlags starts at 0xFF,
    // which these bits never reach, so the first tick always repaints.
    const auto now = (juce::uint8) ((isOn (Switch::mute) ? 1 : 0) | (isOn (Switch::solo) ? 2 : 0)
                                      | (isOn (Switch::hold) ? 4 : 0) | (proc.laneEnabled (lane) ? 8 : 0));
    if (now != lastFlags)
    {
        lastFlags = now;
        repaint();
    }
}
