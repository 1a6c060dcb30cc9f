#pragma once
// The gesture both rotary controls (BigKnob, FxDial) report to their owner: a drag begins on
// its first move and ends on release; a double-click resets to the default, bracketed by a
// begin and an end of its own unless a drag is already open (then it belongs to that drag).
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace tggesture
{
inline void beginDrag (bool& dragging, const std::function<void()>& onDragStart)
{
    if (dragging)
        return;
    dragging = true;
    if (onDragStart)
        onDragStart();
}

inline void endDrag (bool& dragging, const std::function<void()>& onDragEnd)
{
    if (! dragging)
        return;
    dragging = false;
    if (onDragEnd)
        onDragEnd();
}

inline void resetToDefault (float& value, float& dragStartValue, float defaultValue, bool dragging,
                            const std::function<void (float)>& onChange,
                            const std::function<void()>& onDragStart, const std::function<void()>& onDragEnd)
{
    if (! dragging && onDragStart)
        onDragStart();
    value = dragStartValue = defaultValue;
    if (onChange)
        onChange (defaultValue);
    if (! dragging && onDragEnd)
        onDragEnd();
}
} // namespace tggesture

namespace tggesture
{
// A rotary control's vertical drag: pixelsForRange pixels cover 0..1, a fine drag (Shift, Ctrl
// or Cmd held) a fifth as far; pressing or letting go of the modifier mid-drag carries on from
// where the value is, so it never jumps.
struct RotaryDrag
{
    static constexpr float kFineRatio = 5.0f;

    void start (float value, float y, bool fine) noexcept
    {
        anchorValue = last = value;
        anchorY = y;
        fineNow = fine;
    }

    float valueAt (float y, bool fine, float pixelsForRange) noexcept
    {
        if (fine != fineNow)
            start (last, y, fine);
        last = juce::jlimit (0.0f, 1.0f, anchorValue - (y - anchorY) / (pixelsForRange * (fineNow ? kFineRatio : 1.0f)));
        return last;
    }

    static bool isFine (const juce::ModifierKeys& mods) noexcept
    {
        return mods.isShiftDown() || mods.isCtrlDown() || mods.isCommandDown();
    }

    float anchorValue = 0.0f, anchorY = 0.0f, last = 0.0f;
    bool fineNow = false;
};

// The change one wheel event makes: about 2% of the range per notch, a fifth of that held fine.
inline float wheelChange (const juce::MouseWheelDetails& wheel, bool fine) noexcept
{
    float delta = std::abs (wheel.deltaY) >= std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (wheel.isReversed)
        delta = -delta;
    return delta * 0.1f / (fine ? RotaryDrag::kFineRatio : 1.0f);
}

// A run of wheel events is one gesture: it begins with the first and ends once the wheel has
// rested for 400 ms (one host gesture, one undo step).
class WheelGesture : private juce::Timer
{
public:
    std::function<void()> onStart, onEnd;

    ~WheelGesture() override { stopTimer(); }

    void touched()
    {
        if (! active)
        {
            active = true;
            if (onStart)
                onStart();
        }
        startTimer (400);
    }

    // Ends a gesture still open (a press or the control going away).
    void finish()
    {
        stopTimer();
        if (! std::exchange (active, false))
            return;
        if (onEnd)
            onEnd();
    }

    bool isActive() const noexcept { return active; }

private:
    void timerCallback() override { finish(); }
    bool active = false;
};

// The press both rotary controls share: a right-click asks for the context menu; a left press
// closes a wheel gesture still open and anchors a drag (in whole pixels, as a drag measures).
// True when a drag was anchored.
template <typename Control>
bool pressRotary (Control& c, const juce::MouseEvent& e, RotaryDrag& drag, WheelGesture& wheel)
{
    if (e.mods.isPopupMenu())
    {
        if (c.onContextMenu)
            c.onContextMenu();
        return false;
    }
    if (! e.mods.isLeftButtonDown())
        return false;
    wheel.finish();
    c.dragStartValue = c.value;
    drag.start (c.value, (float) juce::roundToInt (e.mouseDownPosition.y), RotaryDrag::isFine (e.mods));
    return true;
}

// A wheel event on a rotary control: the value moved in fine steps inside the wheel's gesture.
// False when it changed nothing (no movement, or a drag is open).
template <typename Control>
bool turnRotary (Control& c, const juce::MouseEvent& e, const juce::MouseWheelDetails& details, WheelGesture& wheel)
{
    const float change = wheelChange (details, RotaryDrag::isFine (e.mods));
    if (change == 0.0f || c.dragging)
        return false;
    wheel.onStart = c.onDragStart;
    wheel.onEnd = c.onDragEnd;
    wheel.touched();
    c.value = c.dragStartValue = juce::jlimit (0.0f, 1.0f, c.value + change);
    if (c.onChange)
        c.onChange (c.value);
    c.repaint();
    return true;
}
} // namespace tggesture
