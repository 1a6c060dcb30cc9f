#include "engine/LaneNames.h"

#include <array>
#include <cstring>
#include <vector>

namespace tg
{
namespace
{
// Every rule reads the path the same way: backslashes (Windows folders, some zip writers)
// become "/" before anything else, then the text is lower-cased.
juce::String normalisedPath (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/').toLowerCase();
}

bool isLowerLetter (char c) { return c >= 'a' && c <= 'z'; }
bool isWordChar (char c) { return isLowerLetter (c) || (c >= '0' && c <= '9'); }

// The one-shot and no-kick rules are scanned by hand, left to right, in time and stack
// space that do not grow with anything but the name's length (a backtracking expression
// engine recurses once per character of a long run of spaces). They read bytes: every
// keyword is ASCII, and a byte of a multi-byte character is never a letter, digit or space.

// White space as the C library's isspace sees it in the "C" locale.
bool isSpace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What may stand between the words of "one shot", "no kick", ...: white space, '_' or '-'.
bool isJoiner (char c) { return isSpace (c) || c == '_' || c == '-'; }

// What may stand around a bare "hit": a folder separator, '_', ' ' or '-'.
bool isHitSeparator (char c) { return c == '/' || c == '_' || c == ' ' || c == '-'; }

bool startsWithAt (const std::string& text, size_t at, const char* word)
{
    const auto n = std::strlen (word);
    return at <= text.size() && text.size() - at >= n && text.compare (at, n, word) == 0;
}

// first, at most one joiner, then second, starting at `at`.
bool pairAt (const std::string& text, size_t at, const char* first, const char* second)
{
    if (! startsWithAt (text, at, first))
        return false;

    const auto next = at + std::strlen (first);
    return startsWithAt (text, next, second)
           || (next < text.size() && isJoiner (text[next]) && startsWithAt (text, next + 1, second));
}

// Index just past the run of joiners starting at `at`.
size_t skipJoiners (const std::string& text, size_t at)
{
    while (at < text.size() && isJoiner (text[at]))
        ++at;

    return at;
}

// "one shot(s)", "1 shot(s)", "single hit(s)", "drum hit(s)" (each with at most one joiner),
// a bare "hit"/"hits" between separators or the ends, "_hit" ending a word, "stab hit".
bool matchesOneShot (const std::string& text)
{
    const auto size = text.size();

    for (size_t at = 0; at < size; ++at)
    {
        if (pairAt (text, at, "one", "shot") || pairAt (text, at, "1", "shot")
            || pairAt (text, at, "single", "hit") || pairAt (text, at, "drum", "hit")
            || startsWithAt (text, at, "stab hit"))
            return true;

        if (startsWithAt (text, at, "hit") && (at == 0 || isHitSeparator (text[at - 1])))
        {
            auto end = at + 3;

            if (end == size || isHitSeparator (text[end]))
                return true;

            if (text[end] == 's' && (end + 1 == size || isHitSeparator (text[end + 1])))
                return true;
        }

        // "_hit" then a word boundary: the end, or a byte that is not [a-z0-9_].
        if (startsWithAt (text, at, "_hit") && (at + 4 == size || (! isWordChar (text[at + 4]) && text[at + 4] != '_')))
            return true;
    }

    return false;
}

// "no", "without", "minus" or "w/o" starting a word, any joiners, "kick"; or "kick", any
// joiners, "free", "less" or "out". "no" etc. must start a word: "Techno Kick Loop" and
// "Piano Kick" name kicks.
bool matchesNoKick (const std::string& text)
{
    const auto size = text.size();

    for (size_t at = 0; at < size; ++at)
    {
        if (at == 0 || ! isWordChar (text[at - 1]))
            for (auto* word : { "no", "without", "minus", "w/o" })
                if (startsWithAt (text, at, word) && startsWithAt (text, skipJoiners (text, at + std::strlen (word)), "kick"))
                    return true;

        if (startsWithAt (text, at, "kick"))
        {
            const auto next = skipJoiners (text, at + 4);

            for (auto* word : { "free", "less", "out" })
                if (startsWithAt (text, next, word))
                    return true;
        }
    }

    return false;
}

// Matched against the short name only: a "Noise" folder two levels up says nothing about
// the file, its own folder does.
constexpr std::array<const char*, 32> kTextureWords {
    "vinyl", "crackle", "crackles", "noise", "hiss", "static", "texture", "textures",
    "atmos", "atmosphere", "ambient", "ambience", "ambiance", "soundscape",
    "field rec", "field_rec", "field-rec", "foley", "room tone", "room_tone",
    "drone", "drones", "riser", "uplifter", "downlifter", "sweep", "whoosh", "impact",
    "swell", "reverse cymbal", "transition", "sfx"
};

// Keywords naming a whole drum kit rather than one instrument; at most one such loop plays
// at a time.
constexpr std::array<const char*, 12> kFullKitKeywords {
    "tops", "top", "top loop", "drum loop", "drums", "drum", "fill", "fills",
    "break", "breaks", "breakbeat", "amen"
};

bool isFullKit (const char* keyword)
{
    for (auto* k : kFullKitKeywords)
        if (std::strcmp (k, keyword) == 0)
            return true;

    return false;
}
} // namespace

bool matchKeyword (const std::string& text, const char* keyword)
{
    if (keyword == nullptr || *keyword == 0)
        return false;

    const auto n = std::strlen (keyword);
    const auto size = text.size();

    for (auto at = text.find (keyword, 0, n); at != std::string::npos; at = text.find (keyword, at + 1, n))
    {
        const auto end = at + n;

        if (n < 4)
        {
            // Short keywords ("hh", "bd", "808", "sub") hide inside too many other words,
            // so they count only as whole words.
            const bool freeBefore = at == 0 || ! isWordChar (text[at - 1]);
            const bool freeAfter = end == size || ! isWordChar (text[end]);

            if (freeBefore && freeAfter)
                return true;
        }
        else
        {
            // Longer keywords may sit at the end of a compound ("subbass") and may carry a
            // plural and a loop suffix ("hatsloops"); a digit or punctuation ends the word.
            auto j = end;

            if (j < size && text[j] == 's')
                ++j;

            if (size - j >= 4 && text.compare (j, 4, "loop") == 0)
            {
                j += 4;

                if (j < size && text[j] == 's')
                    ++j;
            }

            if (j == size || ! isLowerLetter (text[j]))
                return true;
        }
    }

    return false;
}

bool isOneShotPath (const juce::String& path)
{
    return matchesOneShot (normalisedPath (path).toStdString());
}

bool isNoKickPath (const juce::String& path)
{
    return matchesNoKick (normalisedPath (path).toStdString());
}

juce::String shortNameOf (const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (normalisedPath (path), "/", "");
    parts.removeEmptyStrings (true); // blank components (doubled or trailing "/") are skipped

    if (parts.isEmpty())
        return {};

    const auto& file = parts.getReference (parts.size() - 1);
    return parts.size() > 1 ? parts.getReference (parts.size() - 2) + "/" + file : file;
}

bool isTextureName (const juce::String& path)
{
    const auto shortName = shortNameOf (path).toStdString();

    for (auto* word : kTextureWords)
        if (matchKeyword (shortName, word))
            return true;

    return false;
}

int classifyLane (const juce::String& path, bool* primary, bool* fullKit)
{
    // Buckets are tried in this order and keywords within a bucket in list order; the first
    // hit decides. Hats come first so that "Hat_808" is not taken for a bass, kick before
    // bass so that "bass drum" is a kick. Secondary keywords (kit-wide words like "drums",
    // "top", "music") only count when no primary keyword of any lane matched.
    struct Bucket
    {
        int lane;
        std::vector<const char*> primaryKeywords;
        std::vector<const char*> secondaryKeywords;
    };

    static const std::array<Bucket, 7> kBuckets {{
        { 2,
          { "hat", "hats", "hi-hat", "hihat", "hi hat", "hh", "ohat", "chat", "open hat",
            "closed hat", "ride", "cymbal" },
          { "tops", "top", "top loop" } },
        { 0, { "kick", "kicks", "kik", "bd", "bassdrum", "bass drum" }, {} },
        { 3, { "clap", "snare", "snr", "rimshot", "rim", "snap" }, {} },
        { 1,
          { "bassline", "sub bass", "subbass", "sub", "808", "reese", "wobble", "rumble",
            "low end", "bass" },
          {} },
        { 4,
          { "conga", "bongo", "tabla", "djembe", "timbale", "darbuka", "cajon", "hand drum",
            "handdrum", "tom", "toms", "surdo", "udu", "bata" },
          {} },
        { 5,
          { "percussion", "percussive", "perc", "shaker", "shake", "tambourine", "tamb",
            "maraca", "cabasa", "guiro", "cowbell", "clave", "woodblock", "wood block",
            "block", "triangle", "agogo", "rattle", "castanet", "chekere", "vibraslap",
            "sleigh", "break", "breaks", "breakbeat", "amen" },
          { "drum loop", "drums", "drum", "fill", "fills" } },
        { 6,
          { "lead", "keys", "chord", "rhodes", "wurli", "piano", "organ", "synth", "stab",
            "pad", "pads", "melody", "melodic", "harmony", "bell", "brass", "guitar", "pluck",
            "strings", "cello", "violin", "viola", "pizzicato", "vocal", "vocals", "vox",
            "vocoder", "acapella", "choir" },
          { "music loop", "music" } },
    }};

    const auto placed = [primary, fullKit] (int lane, bool isPrimary, bool isWholeKit)
    {
        if (primary != nullptr)
            *primary = isPrimary;

        if (fullKit != nullptr)
            *fullKit = isWholeKit;

        return lane;
    };

    const auto text = normalisedPath (path).toStdString();

    // "Kick Free Drum Loop" is a full kit minus its kick: it plays as tops.
    if (matchesNoKick (text))
        return placed (2, true, true);

    for (const auto& bucket : kBuckets)
        for (auto* keyword : bucket.primaryKeywords)
            if (matchKeyword (text, keyword))
                return placed (bucket.lane, true, isFullKit (keyword));

    for (const auto& bucket : kBuckets)
        for (auto* keyword : bucket.secondaryKeywords)
            if (matchKeyword (text, keyword))
                return placed (bucket.lane, false, isFullKit (keyword));

    return placed (-1, false, false);
}

bool isFullKitKeyword (const juce::String& keyword)
{
    return isFullKit (keyword.toRawUTF8());
}
} // namespace tg
