#pragma once
// The gesture both rotary controls (BigKnob, FxDial) report to their owner: a drag begins on
// its first move and ends on release; a double-click resets to the default, bracketed by a
// begin and an end of its own unless a drag is already open (then it belongs to that drag).
#include <functional>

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
