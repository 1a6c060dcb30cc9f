#pragma once
// The editor's fixed texts and lane colours, shared by its controls, captions and toasts.
#include "engine/Lanes.h"
#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tgui
{

inline constexpr std::array<const char*, 7> kVolLabels { "KICK", "BASS", "HATS", "CLAP", "PERC1", "PERC2", "LEAD" };
inline constexpr std::array<juce::uint32, 7> kLaneColours { 0xFFFF5FA2, 0xFFB98CFF, 0xFF5FD3FF, 0xFFFFB13D,
                                                            0xFFFF7A5C, 0xFFE4D2B2, 0xFFB6F542 };

// The lane's colour; white for anything that is not a lane.
inline juce::Colour laneColour (int lane)
{
    return lane >= 0 && lane < 7 ? juce::Colour (kLaneColours[(size_t) lane]) : juce::Colours::white;
}

// The lane's name in toasts and exports; "?" for anything that is not a lane.
inline juce::String laneName (int lane)
{
    return lane >= 0 && lane < tg::numLanes ? juce::String (tg::laneLabel (lane)) : juce::String ("?");
}

inline constexpr std::array<const char*, 5> kLedLabels { "DC", "MONO", "DE-RES", "PHASE", "MIX" };
inline constexpr std::array<const char*, 5> kLedTips { "DC filter ", "Bass mono ", "De-res ", "Phase guard ", "Auto mix " };
inline constexpr std::array<const char*, 5> kLedTipBody { "clears sub-sonic rumble from the master",
                                                          "sums the low end to mono so the bass stays solid",
                                                          "tames harsh digital resonance in the loops",
                                                          "lines lanes up so their hits don't cancel each other",
                                                          "balances the lane levels automatically" };
inline constexpr const char* kBarsLabels[] { "1", "2", "4", "8" };
inline constexpr const char* kLenLabels[] { "OFF", "S", "M", "L" };
inline constexpr std::array<const char*, 4> kLenNames { "OFF", "SHORT", "MEDIUM", "LONG" };

// Two texts joined by " — " (toasts, and tooltips: a title and its description).
inline juce::String dash (const juce::String& first, const juce::String& second)
{
    return first + juce::String::fromUTF8 (" \xe2\x80\x94 ") + second;
}

// A tooltip: its title alone, or dashed to its description.
inline juce::String tip (const juce::String& title, const juce::String& description = {})
{
    return description.isEmpty() ? title : dash (title, description);
}
// The toast of a command refused while a pack loads: it would act on the groove the load replaces.
inline juce::String waitForTheLoad()
{
    return dash ("Loading a pack", "wait for it to land");
}
} // namespace tgui
