#pragma once
// Strict reading of option values: the whole text must be the number, or the option is refused.
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace tgcli
{
// A whole number (optional sign, digits only) that fits 64 bits.
inline std::optional<juce::int64> wholeNumber (const juce::String& text)
{
    const auto t = text.trim();
    const auto digits = t.startsWithChar ('-') || t.startsWithChar ('+') ? t.substring (1) : t;
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 18)
        return std::nullopt;
    return t.getLargeIntValue();
}

// A finite decimal number ("120", "-2.5", "1e3").
inline std::optional<double> number (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;
    char* end = nullptr;
    const auto utf8 = t.toStdString();
    const double v = std::strtod (utf8.c_str(), &end);
    if (end == utf8.c_str() || *end != 0 || ! std::isfinite (v))
        return std::nullopt;
    return v;
}
} // namespace tgcli
