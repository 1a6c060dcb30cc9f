#include "SafeNames.h"
#include "KeyNames.h"

#include <cstring>
#include <string>

namespace tg
{
namespace
{
bool isContinuation (unsigned char c) { return (c & 0xc0) == 0x80; }

// Length of the well-formed sequence starting at bytes[i], or 0 when there is none
// (Unicode's table of well-formed byte sequences).
std::size_t sequenceLength (const unsigned char* bytes, std::size_t i, std::size_t size)
{
    const auto lead = bytes[i];
    const auto left = size - i;

    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // range of the second byte

    if (lead >= 0xc2 && lead <= 0xdf)      length = 2;
    else if (lead == 0xe0)                 { length = 3; low = 0xa0; }
    else if (lead == 0xed)                 { length = 3; high = 0x9f; } // no surrogates
    else if (lead >= 0xe1 && lead <= 0xef) length = 3;
    else if (lead == 0xf0)                 { length = 4; low = 0x90; }
    else if (lead == 0xf4)                 { length = 4; high = 0x8f; } // nothing past U+10FFFF
    else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
    else                                   return 0;

    if (left < length || bytes[i + 1] < low || bytes[i + 1] > high)
        return 0;

    for (std::size_t k = 2; k < length; ++k)
        if (! isContinuation (bytes[i + k]))
            return 0;

    return length;
}

std::string cleanBytes (const char* text, std::size_t size)
{
    static constexpr char replacement[] = "\xef\xbf\xbd"; // U+FFFD
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    std::string out;
    out.reserve (size);

    for (std::size_t i = 0; i < size;)
    {
        if (const auto length = sequenceLength (bytes, i, size); length > 0)
        {
            out.append (text + i, length);
            i += length;
        }
        else
        {
            out.append (replacement);
            ++i;
        }
    }

    return out;
}

// The raw bytes a juce::String holds (its internal UTF-8, valid or not), without the
// character-wise measuring that misreads invalid input.
std::pair<const char*, std::size_t> rawBytes (const juce::String& text)
{
    const char* raw = text.toRawUTF8();
    return { raw, std::strlen (raw) };
}
} // namespace

juce::String validUtf8 (const char* bytes, std::size_t size)
{
    if (bytes == nullptr || size == 0)
        return {};

    const auto clean = cleanBytes (bytes, size);
    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}

juce::String validUtf8 (const juce::String& text)
{
    return isValidUtf8 (text) ? text : validUtf8 (rawBytes (text).first, rawBytes (text).second);
}

bool isValidUtf8 (const juce::String& text)
{
    const auto [raw, size] = rawBytes (text);
    const auto* bytes = reinterpret_cast<const unsigned char*> (raw);

    for (std::size_t i = 0; i < size;)
    {
        const auto length = sequenceLength (bytes, i, size);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

juce::String exportStem (const juce::String& loopName, int semitones)
{
    const auto name = pitchedExportName (validUtf8 (loopName), semitones);
    auto [raw, size] = rawBytes (name);
    std::string bytes (raw, size);

    // ASCII bytes never occur inside a multi-byte sequence, so this keeps the text valid.
    for (auto& c : bytes)
    {
        const auto u = (unsigned char) c;

        if (u < 0x20 || u == 0x7f || std::strchr ("/\\:*?\"<>|", c) != nullptr)
            c = '-';
    }

    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
} // namespace tg
