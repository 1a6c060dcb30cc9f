#pragma once
// Names that came from outside (file names on disk, zip entry names) made safe to show, to
// compare and to write back as file names. A juce::String built from bytes that are not
// UTF-8 keeps those bytes as they were, and its character-wise operations then disagree
// about where characters start (a substring can swallow the bytes that follow); every
// name is therefore cleaned before anything else reads it.
#include <juce_core/juce_core.h>
#include <cstddef>

namespace tg
{
// The bytes as valid UTF-8: every byte that does not start a well-formed sequence (a stray
// continuation byte, a truncated, overlong or surrogate sequence, anything past U+10FFFF)
// becomes U+FFFD. Valid input comes back unchanged.
juce::String validUtf8 (const char* bytes, std::size_t size);
juce::String validUtf8 (const juce::String& text);

// True when the string's bytes are well-formed UTF-8.
bool isValidUtf8 (const juce::String& text);

// The name, without suffix, that a lane's audio is exported under: the loop's name (see
// pitchedExportName) as valid UTF-8, with the characters no file system takes
// ("/\:*?"<>|" and control characters) replaced by '-'. Appending a suffix such as ".wav"
// keeps both the suffix and the validity intact.
juce::String exportStem (const juce::String& loopName, int semitones);
} // namespace tg
