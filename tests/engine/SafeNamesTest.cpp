// Names from outside made valid UTF-8, and the export names built from them.
#include "engine/SafeNames.h"

#include <gtest/gtest.h>

namespace
{
// A juce::String holding exactly these bytes, as one decoded from a file or entry name.
juce::String fromBytes (const char* bytes) { return juce::String::fromUTF8 (bytes); }

std::string bytesOf (const juce::String& s) { return s.toRawUTF8(); }
} // namespace

TEST (SafeNames, InvalidBytesBecomeReplacementCharacters)
{
    const std::pair<const char*, const char*> cases[] {
        { "Kick Loop 120bpm", "Kick Loop 120bpm" },
        { "Caf\xc3\xa9 \xe9\xbc\x93 \xf0\x9f\xa5\x81", "Caf\xc3\xa9 \xe9\xbc\x93 \xf0\x9f\xa5\x81" }, // valid 2, 3, 4-byte characters
        { "kick_\xff\xfe_loop", "kick_\xef\xbf\xbd\xef\xbf\xbd_loop" },
        { "a\x80z", "a\xef\xbf\xbdz" },                                   // a lone continuation byte
        { "a\xe2\x82z", "a\xef\xbf\xbd\xef\xbf\xbdz" },                    // a truncated sequence
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },                        // an overlong '/'
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },        // a surrogate
        { "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // past U+10FFFF
        { "end\xe2", "end\xef\xbf\xbd" },
    };

    for (const auto& [input, expected] : cases)
    {
        const auto cleaned = tg::validUtf8 (fromBytes (input));
        EXPECT_EQ (bytesOf (cleaned), std::string (expected)) << input;
        EXPECT_TRUE (tg::isValidUtf8 (cleaned)) << input;
        EXPECT_EQ (tg::isValidUtf8 (fromBytes (input)), std::string (input) == expected) << input;
    }
}

TEST (SafeNames, ExportStemsAreValidFileNamesThatKeepTheirSuffix)
{
    struct Case
    {
        const char* loopName;
        int semitones;
        const char* stem;
    };
    const Case cases[] {
        { "Kick Loop 120bpm", 0, "Kick Loop 120bpm" },
        { "Lead Am 120bpm", 2, "Lead Am 120bpm_pitched_to_Bm" },
        { "Drums/Fill: \"A\" <1>|*?", 0, "Drums-Fill- -A- -1----" },
        { "Tab\tand\x01" "bell", 0, "Tab-and-bell" },
        { "kick_\xff\xfe_loop_120bpm", 0, "kick_\xef\xbf\xbd\xef\xbf\xbd_loop_120bpm" },
        { "Bass \xff Gm", -2, "Bass \xef\xbf\xbd Gm_pitched_to_Fm" },
    };

    for (const auto& c : cases)
    {
        const auto stem = tg::exportStem (fromBytes (c.loopName), c.semitones);
        EXPECT_EQ (bytesOf (stem), std::string (c.stem)) << c.loopName;

        // What the drag-out writes: stem + ".wav", a valid name whose suffix survives.
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (stem + ".wav");
        EXPECT_TRUE (tg::isValidUtf8 (file.getFileName())) << c.loopName;
        EXPECT_EQ (file.getFileName(), stem + ".wav") << c.loopName;
        EXPECT_EQ (file.getFileExtension(), ".wav") << c.loopName;
        EXPECT_EQ (file.getFileNameWithoutExtension(), stem) << c.loopName;
    }
}
