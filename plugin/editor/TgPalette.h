#pragma once
#include <juce_graphics/juce_graphics.h>

// The one palette every editor surface draws with: ink outlines and shadows, cream faces,
// the pinks of panels, lime and tang for "on", accent for highlights and pointers.
namespace tgui
{
inline const juce::Colour ink { 0xFF1C0F33 };
inline const juce::Colour cream { 0xFFFFF4E0 };
inline const juce::Colour body { 0xFFFF5FA2 };
inline const juce::Colour bodyDeep { 0xFFD63A80 };
inline const juce::Colour panel { 0xFFFF7BB3 };
inline const juce::Colour panelDk { 0xFFEA4C91 };
inline const juce::Colour accent { 0xFF8F5BFF };
inline const juce::Colour lime { 0xFFB6F542 };
inline const juce::Colour tang { 0xFFFFB13D };
inline const juce::Colour screen { 0xFF0E0720 };
} // namespace tgui
