// tapegrub analyse: reads and sorts a pack with the plug-in's own loader pipeline and prints
// its per-file decisions as JSON Lines, followed by one summary object. The decisions are
// the ones ingest recorded; nothing here re-derives them.
#include "Args.h"
#include "Commands.h"
#include "engine/KeyNames.h"
#include "engine/LoopEngine.h"
#include "engine/PackLoad.h"
#include "engine/SafeNames.h"
#include <iostream>
#include <map>

namespace
{
// The key a lane finds for a loop when the loop is assigned to it.
struct KeyView
{
    int root = -1;
    bool minor = true;
    bool named = false;
    float confidence = 0.0f;
};

juce::var orNull (const juce::String& s) { return s.isEmpty() ? juce::var() : juce::var (s); }

// Rounded for reading; the values are not used for anything else.
juce::var rounded (double v, int places) { return juce::String (v, places).getDoubleValue(); }

juce::String nameOfPath (const juce::String& path)
{
    const auto file = path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    const auto dot = file.lastIndexOfChar ('.');
    return dot > 0 ? file.substring (0, dot) : file;
}

void printLine (juce::DynamicObject* object)
{
    std::cout << juce::JSON::toString (juce::var (object), true).toStdString() << "\n";
}

// verdict: the record's own unless given (files the reader could not decode have no record);
// why: what left it out, for what the folder walk left out.
void printRecord (const tg::IngestRecord& r, const KeyView* key, const char* verdict = nullptr, const char* why = nullptr)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("path", r.path);
    o->setProperty ("name", r.name);
    o->setProperty ("verdict", verdict != nullptr ? verdict : tg::verdictName (r.verdict));
    o->setProperty ("lane", r.lane);
    o->setProperty ("laneByName", r.laneByName);
    o->setProperty ("primary", r.primary);
    o->setProperty ("fullKit", r.fullKit);
    o->setProperty ("bpm", rounded (r.bpm, 3));
    o->setProperty ("bars", r.bars);
    o->setProperty ("bpmFromName", r.bpmFromName);
    o->setProperty ("samples", r.samples);
    o->setProperty ("sampleRate", r.sampleRate);

    const bool known = key != nullptr && key->root >= 0;
    o->setProperty ("key", known ? juce::var (tg::sharpKeyName (key->root) + (key->minor ? "m" : "")) : juce::var());
    o->setProperty ("keyNamed", key != nullptr && key->named);
    o->setProperty ("keyConfidence", key != nullptr ? rounded (key->confidence, 4) : juce::var (0.0));

    if (why != nullptr)
        o->setProperty ("why", why);

    printLine (o);
}

// A file the reader could not decode, or something the folder walk left out.
void printUnread (const juce::String& path, const char* verdict, const char* why = nullptr)
{
    tg::IngestRecord r;
    r.path = path;
    r.name = nameOfPath (path);
    printRecord (r, nullptr, verdict, why);
}

int fail (const juce::String& message)
{
    std::cerr << "tapegrub analyse: " << message << "\n";
    return 1;
}
} // namespace

namespace
{
int usageError (const juce::String& why)
{
    std::cerr << "tapegrub analyse: " << why << "\nusage: tapegrub analyse PATH [--seed N]\n";
    return 2;
}
} // namespace

int tgcli::analyse (const juce::StringArray& args)
{
    juce::String path;
    bool seeded = false;
    juce::int64 seed = 0;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--seed")
        {
            const auto value = i + 1 < args.size() ? tgcli::wholeNumber (args[++i]) : std::nullopt;
            if (! value)
                return usageError ("--seed takes a whole number");
            seeded = true;
            seed = *value;
        }
        else if (args[i] == "--help" || args[i] == "-h")
        {
            std::cout << "usage: tapegrub analyse PATH [--seed N]\n";
            return 0;
        }
        else if (args[i].startsWith ("--"))
        {
            return usageError ("unknown option " + args[i]);
        }
        else if (path.isEmpty())
        {
            path = args[i];
        }
        else
        {
            return usageError ("unexpected argument '" + args[i] + "'");
        }
    }

    if (path.isEmpty())
        return usageError ("a PATH is required");

    const auto pack = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (! pack.exists())
        return fail ("no such file or folder: " + path);

    // Each accepted loop as its own final lane would present it, key included. A scratch
    // engine keeps the real one untouched.
    tg::LoopEngine engine;
    tg::LoopEngine scratch;
    std::map<size_t, KeyView> keys;

    engine.inspectLoop = [&] (size_t record, const tg::Loop& loop)
    {
        const int lane = engine.ingestReport[record].lane;

        if (lane < 0 || lane >= tg::numLanes)
            return;

        scratch.assignLoop (lane, loop);
        const auto& l = scratch.lanes[(size_t) lane];
        keys[record] = { l.keyRoot, l.keyMinor, l.keyNamed, l.keyConfidence };
    };

    // The loader's own pipeline: files are decided one at a time as they are decoded.
    tg::PackContents contents;

    if (pack.isDirectory())
    {
        tg::loadPack (engine, pack, true, &contents);
    }
    else if (tg::hasAudioExtension (pack.getFileName()))
    {
        // One file is a pack of one, named after the file.
        const auto name = tg::validUtf8 (pack.getFileName());
        contents.packName = tg::validUtf8 (pack.getFileNameWithoutExtension());
        contents.scanned.add (name);
        engine.beginIngest();
        juce::AudioBuffer<float> audio;
        double rate = 0.0;

        if (! tg::decodeToStereo (tg::openRegularFile (pack), audio, rate) || ! engine.addToIngest (name, audio, rate))
            contents.failed.add (name);

        engine.finishIngest (contents.packName);
    }
    else
    {
        tg::loadPack (engine, pack, false, &contents);
    }

    // Decoded files reach ingest in scan order, so its records are a subsequence of the
    // scanned list; the gaps are the files that did not decode.
    const auto& report = engine.ingestReport;
    size_t next = 0;

    for (const auto& scannedPath : contents.scanned)
    {
        if (next < report.size() && report[next].path == scannedPath)
        {
            const auto key = keys.find (next);
            printRecord (report[next], key != keys.end() ? &key->second : nullptr);
            ++next;
        }
        else
        {
            printUnread (scannedPath, "unreadable");
        }
    }

    for (const auto& left : contents.leftOut.listed)
        printUnread (left.path, "left out", tg::whyName (left.why));

    for (; next < report.size(); ++next) // not reached with the reader's output; kept for safety
        printRecord (report[next], nullptr);

    std::array<juce::String, tg::numLanes> initialPicks;

    for (int lane = 0; lane < tg::numLanes; ++lane)
        initialPicks[(size_t) lane] = engine.lanes[(size_t) lane].loopName;

    if (seeded)
    {
        juce::Random random (seed);
        engine.generate (random);
    }

    juce::Array<juce::var> lanes;

    for (int lane = 0; lane < tg::numLanes; ++lane)
    {
        const auto& l = engine.lanes[(size_t) lane];
        juce::Array<juce::var> candidates;

        for (const auto& loop : l.loops)
            candidates.add (loop.name);

        auto* o = new juce::DynamicObject();
        o->setProperty ("lane", tg::laneLabel (lane));
        o->setProperty ("candidates", candidates);
        o->setProperty ("pick", orNull (initialPicks[(size_t) lane]));

        if (seeded)
        {
            o->setProperty ("generated", orNull (l.loopName));
            o->setProperty ("autoSemi", l.autoSemi);
        }

        lanes.add (o);
    }

    auto* summary = new juce::DynamicObject();
    summary->setProperty ("pack", engine.packLoaded ? engine.packName : contents.packName);
    summary->setProperty ("packLoaded", engine.packLoaded);
    summary->setProperty ("packBpm", rounded (engine.packBpm, 3));
    summary->setProperty ("loops", engine.loopCount);
    summary->setProperty ("oneShots", engine.oneShotCount);
    summary->setProperty ("skipped", engine.skippedCount);
    summary->setProperty ("moved", engine.movedCount);
    summary->setProperty ("unreadable", contents.failed.size());
    summary->setProperty ("leftOut", contents.leftOut.total());
    summary->setProperty ("walkStopped", orNull (contents.leftOut.stoppedAt));

    if (seeded)
        summary->setProperty ("seed", seed);

    summary->setProperty ("lanes", lanes);
    printLine (summary);
    std::cout.flush();
    return 0;
}
