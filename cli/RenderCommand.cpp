// tapegrub render: loads a pack (or a saved session) through the processor's own loader,
// plays the groove through processBlock under a simulated host, and writes the mix and the
// lane files the drag-out would give.
#include "Args.h"
#include "Commands.h"
#include "dsp/WavWriter.h"
#include "processor/SteadyPlayHead.h"
#include "processor/TapegrubProcessor.h"
#include "engine/KeyNames.h"

#include <iostream>

namespace
{
// Everything parse() reads. A zero tempo or bars means "leave it as the pack or parameter has it",
// and an empty File means the option was not given.
struct Options
{
    juce::File pack, out, stateIn, stateOut;
    bool haveSeed = false;
    juce::int64 seed = 0;
    double tempo = 0.0; // 0: the pack's tempo
    int bars = 0;       // 0: the "bars" parameter as it stands
    int phrases = 2;
    double sampleRate = 48000.0;
    juce::String root, scale;
    juce::StringPairArray sets;
    std::vector<std::pair<int, juce::String>> picks; // (lane, loop name), in the order given
    int storeScenes = 0;                              // scenes 1..K stored, each from a fresh GENERATE
    // Stored zero-based, so "--scenes 1,1,2" becomes 0, 0, 1.
    std::vector<int> sceneOrder;                      // slots 0..7, one phrase each
};

juce::String usageText()
{
    return "usage: tapegrub render (PACK | --state FILE) --out DIR [--seed N] [--tempo BPM] [--bars 1|2|4|8]\n"
           "                       [--phrases K] [--sample-rate SR] [--root NOTE --scale major|minor]\n"
           "                       [--set ID=VALUE ...] [--pick LANE=LOOP ...] [--save-state FILE]\n"
           "  --pick LANE=LOOP  after the groove is drawn, LANE (KICK, BASS, HATS, CLAP, \"PERC 1\", \"PERC 2\",\n"
           "                    LEAD) plays LOOP, as a choice from its loop menu does\n"
           "  --store-scenes K  stores scenes 1..K: the groove as drawn, then a fresh GENERATE for each next one\n"
           "  --scenes LIST     one phrase per listed scene (\"1,1,2,3\"), each recalled by its MIDI note\n"
           "                    (C1..G1) on the phrase's first sample, as a host's arrangement would\n";
}

// A lane by its label, any case, with or without the space ("perc 1", "PERC1"); -1 for none.
int laneNamed (const juce::String& text)
{
    // The wanted text is upper-cased and stripped of spaces, and each label is stripped of spaces,
    // so "perc1" and "PERC 1" compare alike. The first label that matches wins.
    const auto wanted = text.removeCharacters (" ").toUpperCase();
    for (int lane = 0; lane < tg::numLanes; ++lane)
        if (juce::String (tg::laneLabel (lane)).removeCharacters (" ") == wanted)
            return lane;
    return -1;
}

// The pitch class of a note name as a key in a file name reads: "F#", "Gb", "Bb", "A".
bool rootOf (const juce::String& note, int& root)
{
    bool minor = false;
    // Only one or two characters pass. The first letter is upper-cased so "bb" reads as "Bb", and
    // the minor flag keyFromName fills is dropped because the scale is its own option.
    return note.length() <= 2 && tg::keyFromName (note.substring (0, 1).toUpperCase() + note.substring (1), root, minor);
}

// Walks args once, with each value option consuming its value, and stops at the first error.
// Cross-option checks then run in a fixed order, so only the first problem is reported.
bool parse (const juce::StringArray& args, Options& o, juce::String& error)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the next argument and moves i past it. At the end of args it sets error and
        // returns empty; callers test error, not the text, because an empty argument is a legal
        // value.
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
            {
                error = a + " needs a value";
                return {};
            }
            return args[++i];
        };
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        // A number option: the whole value must be the number.
        const auto numberOf = [&] (double& into) {
            const auto text = value();
            if (error.isNotEmpty())
                return;
            if (const auto v = tgcli::number (text))
                into = *v;
            else
                error = a + " takes a number, got '" + text + "'";
        };
        // A generic lambda, so one helper fills both the int fields and the int64 seed, converting
        // the parsed value to the field's type.
        const auto wholeOf = [&] (auto& into) {
            const auto text = value();
            if (error.isNotEmpty())
                return;
            if (const auto v = tgcli::wholeNumber (text))
                into = (std::remove_reference_t<decltype (into)>) *v;
            else
                error = a + " takes a whole number, got '" + text + "'";
        };

        if (a == "--out") o.out = cwd.getChildFile (value());
        else if (a == "--state") o.stateIn = cwd.getChildFile (value());
        else if (a == "--save-state") o.stateOut = cwd.getChildFile (value());
        else if (a == "--seed") { o.haveSeed = true; wholeOf (o.seed); }
        else if (a == "--tempo") numberOf (o.tempo);
        else if (a == "--bars") wholeOf (o.bars);
        else if (a == "--phrases") wholeOf (o.phrases);
        else if (a == "--sample-rate") numberOf (o.sampleRate);
        else if (a == "--root") o.root = value();
        else if (a == "--scale") o.scale = value().toLowerCase();
        else if (a == "--set")
        {
            const auto kv = value();
            // The value after the first '=' must be a number. The ID is checked against the
            // parameter table later in render(), once a processor exists.
            if (! kv.containsChar ('=') || ! tgcli::number (kv.fromFirstOccurrenceOf ("=", false, false)))
                error = "--set needs ID=NUMBER, got '" + kv + "'";
            o.sets.set (kv.upToFirstOccurrenceOf ("=", false, false), kv.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (a == "--pick")
        {
            const auto kv = value();
            // Split at the first '=', so a loop name may itself contain '='. Both sides are
            // trimmed.
            const int lane = laneNamed (kv.upToFirstOccurrenceOf ("=", false, false).trim());
            const auto loop = kv.fromFirstOccurrenceOf ("=", false, false).trim();
            if (error.isNotEmpty())
                return false;
            if (! kv.containsChar ('=') || loop.isEmpty())
                error = "--pick needs LANE=LOOP, got '" + kv + "'";
            else if (lane < 0)
                error = "--pick: no lane '" + kv.upToFirstOccurrenceOf ("=", false, false) + "' (KICK, BASS, HATS, CLAP, PERC 1, PERC 2, LEAD)";
            else
                o.picks.emplace_back (lane, loop);
        }
        else if (a == "--store-scenes")
        {
            wholeOf (o.storeScenes);
            if (error.isEmpty() && (o.storeScenes < 1 || o.storeScenes > 8))
                error = "--store-scenes must be 1..8";
        }
        else if (a == "--scenes")
        {
            const auto list = value();
            if (error.isNotEmpty())
                return false;
            // Each comma-separated item goes through wholeNumber, which trims it, so "1, 2" works.
            // Items are stored zero-based.
            for (const auto& item : juce::StringArray::fromTokens (list, ",", ""))
            {
                const auto slot = tgcli::wholeNumber (item);
                if (! slot || *slot < 1 || *slot > 8)
                    return (error = "--scenes takes scene numbers 1..8 separated by commas, got '" + list + "'"), false;
                o.sceneOrder.push_back ((int) *slot - 1);
            }
            // The limit of 64 entries matches the --phrases range, because each entry is one
            // phrase.
            if (o.sceneOrder.empty() || o.sceneOrder.size() > 64)
                error = "--scenes takes 1 to 64 scene numbers";
        }
        else if (a.startsWith ("--")) error = "unknown option " + a;
        else if (o.pack == juce::File()) o.pack = cwd.getChildFile (a);
        else error = "unexpected argument " + a;

        if (error.isNotEmpty())
            return false;
    }

    // Run after every option is read, in this order, and only the first failing check is reported.
    // bars must be 1, 2, 4 or 8 because render() turns it into a choice index with log2.
    if (o.out == juce::File()) error = "--out DIR is required";
    else if (o.pack == juce::File() && o.stateIn == juce::File()) error = "a PACK or --state FILE is required";
    else if (o.bars != 0 && o.bars != 1 && o.bars != 2 && o.bars != 4 && o.bars != 8) error = "--bars must be 1, 2, 4 or 8";
    else if (o.phrases < 1 || o.phrases > 64) error = "--phrases must be 1..64";
    else if (o.sampleRate < 8000.0 || o.sampleRate > 384000.0) error = "--sample-rate must be 8000..384000";
    else if (o.tempo != 0.0 && (o.tempo < 40.0 || o.tempo > 240.0)) error = "--tempo must be 40..240";
    else if (o.pack != juce::File() && o.stateIn != juce::File()) error = "give a PACK or --state FILE, not both";
    else if (o.scale.isNotEmpty() && o.scale != "major" && o.scale != "minor") error = "--scale must be major or minor";
    else if (int root = 0; o.root.isNotEmpty() && ! rootOf (o.root, root)) error = "--root takes a note name (C, F#, Bb...), got '" + o.root + "'";
    return error.isEmpty();
}

// Takes a plain value, converts it to 0..1 through the parameter's own range, and notifies the
// host as an edit would. Returns false for an unknown id.
bool setPlain (TapegrubProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameter (id);
    if (param == nullptr)
        return false;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    return true;
}

// Why a --set value cannot be used, or empty: the parameter exists and the value is in its range.
juce::String setProblem (TapegrubProcessor& p, const juce::String& id, double value)
{
    // Both ends of the range are allowed. For a 0..1 parameter, 1.5 gives "--set ID=1.5 is outside
    // 0..1".
    const auto* param = p.parameter (id);
    if (param == nullptr)
        return "unknown parameter " + id + " (tapegrub info lists them)";
    const auto& range = param->getNormalisableRange();
    if (value < range.start || value > range.end)
        return "--set " + id + "=" + juce::String (value) + " is outside " + juce::String (range.start) + ".."
               + juce::String (range.end);
    return {};
}

// Empty when no key was detected (a negative root), which the summary turns into JSON null.
// Otherwise it is the sharp spelling plus "m" for minor.
juce::String keyText (const LaneStatus& l)
{
    if (l.keyRoot < 0)
        return {};
    return tg::sharpKeyName (l.keyRoot) + (l.keyMinor ? "m" : "");
}
} // namespace

// Steps run in a fixed order: options, parameter-table checks, the state restore, parameter
// settings, the pack load, picks, scenes, prepare and play, then files and summary. After each
// step that starts work, pumpUntil waits on idle() so the next step sees the result.
int tgcli::render (const juce::StringArray& args)
{
    Options o;
    if (const auto exitCode = readOptions ("render", args, usageText(), o, parse))
        return *exitCode;

    TapegrubProcessor processor { LaneWorker::Mode::inline_ }; // every step lands before the next
    // The seed is set before any load or GENERATE, so every groove drawn below follows from it.
    if (o.haveSeed)
        processor.setRandomSeed (o.seed);

    // Values that need the parameter table are checked before anything runs, like the rest.
    for (const auto& id : o.sets.getAllKeys())
        if (const auto problem = setProblem (processor, id, o.sets[id].getDoubleValue()); problem.isNotEmpty())
        {
            std::cerr << "tapegrub render: " << problem << "\n";
            return 2;
        }

    // Run-time failures exit 1, while option problems, here and in the --pick and --scenes checks
    // below, exit 2.
    auto fail = [] (const juce::String& why)
    {
        std::cerr << "tapegrub render: " << why << "\n";
        return 1;
    };

    // A session restore brings its own parameters; a pack render starts from the defaults.
    if (o.stateIn != juce::File())
    {
        juce::MemoryBlock state;
        if (! o.stateIn.loadFileAsData (state))
            return fail ("cannot read " + o.stateIn.getFullPathName());
        // Parsed here only to validate the file and to list its packs if none loads;
        // setStateInformation reads the same bytes itself.
        const auto session = SessionState::parse (state.getData(), (int) state.getSize(), "PARAMS");
        if (! session)
            return fail (o.stateIn.getFullPathName() + " is not a Tapegrub state, or it is damaged");

        processor.setStateInformation (state.getData(), (int) state.getSize());
        // Restoring loads packs in the background. Waiting on both isRestoring() and idle() covers
        // the loads and the work they start; 600000 ms is the ten minutes the message names.
        if (! tgcli::pumpUntil ([&] { return ! processor.isRestoring() && processor.idle(); }, 600000))
            return fail ("the session's packs are still loading after 10 minutes");
        // A restore can finish with no pack loaded. The message lists every pack path the session
        // names, with "(none)" for an empty path.
        if (! processor.status().packLoaded)
        {
            juce::StringArray packs;
            for (const auto& [pack, isFolder] : SessionState::packsOf (session->tg))
                packs.add (pack.getFullPathName().isEmpty() ? juce::String ("(none)") : pack.getFullPathName());
            return fail ("none of the session's packs could be loaded (missing or holding no loops): "
                         + packs.joinIntoString (", "));
        }
    }

    // Zero leaves bars as the session or defaults set it. For example, --bars 4 sets choice index
    // log2 (4) = 2.
    if (o.bars != 0)
        setPlain (processor, "bars", (float) std::log2 (o.bars)); // choice index of 1, 2, 4, 8
    if (o.root.isNotEmpty())
    {
        int root = 0;
        rootOf (o.root, root); // parse() refused a name that is not a note
        setPlain (processor, "root", (float) root);
    }
    if (o.scale.isNotEmpty())
        setPlain (processor, "scale", o.scale == "minor" ? 1.0f : 0.0f);
    for (const auto& id : o.sets.getAllKeys())
        setPlain (processor, id, o.sets[id].getFloatValue());
    // Delivers any pending asynchronous update now, so the work these settings start begins before
    // the wait below.
    processor.handleUpdateNowIfNeeded();
    // What those settings start (a key re-pick, transpositions) lands before anything else.
    tgcli::pumpUntil ([&] { return processor.idle(); }, 600000);

    if (o.stateIn == juce::File())
    {
        // A pack is loaded only after the parameters are set, so the load and the groove it draws
        // use them.
        if (! o.pack.exists())
            return fail ("no such pack " + o.pack.getFullPathName());

        bool finished = false, ok = false;
        // The callback only records the result; pumpUntil keeps the message loop turning so the
        // callback can run.
        processor.loadPackAsync (o.pack, o.pack.isDirectory(), [&] (bool result) { finished = true; ok = result; });
        // Done once the load has landed and the groove it draws plays.
        if (! tgcli::pumpUntil ([&] { return finished && processor.idle(); }, 600000))
            return fail ("loading timed out");
        if (! ok)
            return fail ("no loops found in " + o.pack.getFullPathName());
    }

    // Loops chosen by name, as the lane's loop menu chooses them: the exact name, else the one
    // name that matches in any case.
    for (const auto& [lane, name] : o.picks)
    {
        const auto list = processor.laneLoops (lane);
        int index = -1;
        // Two passes: an exact match anywhere beats an earlier case-insensitive one, and the
        // second pass takes the first case-insensitive match.
        for (size_t i = 0; i < list.size() && index < 0; ++i)
            if (list[i].name == name)
                index = (int) i;
        for (size_t i = 0; i < list.size() && index < 0; ++i)
            if (list[i].name.equalsIgnoreCase (name))
                index = (int) i;
        const auto where = juce::String (tg::laneLabel (lane));
        if (index < 0)
        {
            std::cerr << "tapegrub render: --pick: " << where << " has no loop '" << name << "'\n";
            return 2;
        }
        // A loop marked elsewhere is playing on another lane and is refused with exit 2. A loop
        // already playing on this lane is left alone, not chosen again.
        if (list[(size_t) index].elsewhere)
        {
            std::cerr << "tapegrub render: --pick: '" << name << "' plays on another lane (one loop never sounds on two)\n";
            return 2;
        }
        if (! list[(size_t) index].playing)
            processor.chooseLoop (lane, index);
    }
    tgcli::pumpUntil ([&] { return processor.idle(); }, 600000);

    // Slot 0 stores the groove as it stands, and each later slot first draws a fresh groove. For
    // example, --store-scenes 3 fills slots 0..2 with two GENERATEs, waiting after each store.
    for (int slot = 0; slot < o.storeScenes; ++slot)
    {
        if (slot > 0)
            processor.generateGroove();
        processor.storeScene (slot);
        tgcli::pumpUntil ([&] { return processor.idle(); }, 600000);
    }
    {
        // Every listed scene must be stored, either by this run or by the restored session. This
        // is checked before any audio is rendered, so an empty scene costs no render time.
        const auto stored = processor.status().sceneStored;
        for (const int slot : o.sceneOrder)
            if (! stored[(size_t) slot])
            {
                std::cerr << "tapegrub render: --scenes: scene " << (slot + 1) << " is empty\n";
                return 2;
            }
    }

    // Play the groove as a host would: fixed tempo, transport running from the phrase start.
    SteadyPlayHead head;
    // Without --tempo, the pack's tempo drives the play head.
    head.bpm = o.tempo > 0.0 ? o.tempo : processor.status().packBpm;
    const int block = 512;
    // 512 is the block size declared to the processor; the last block of the render may be
    // shorter.
    processor.setRateAndBufferSizeDetails (o.sampleRate, block);
    processor.prepareToPlay (o.sampleRate, block);
    processor.setPlayHead (&head);
    processor.handleUpdateNowIfNeeded();
    tgcli::pumpUntil ([&] { return processor.idle(); }, 600000);

    // With --scenes, the phrase count is the length of the list and --phrases is ignored.
    const int phraseBars = processor.barsPerPhrase();
    const int phrases = o.sceneOrder.empty() ? o.phrases : (int) o.sceneOrder.size();
    // Assumes four beats per bar. For example, 2 phrases of 4 bars at 120 BPM and 48000 Hz is 32
    // beats × 0.5 s × 48000 = 768000 samples.
    const auto total = (int) std::llround (phrases * phraseBars * 4 * 60.0 / head.bpm * o.sampleRate);
    juce::AudioBuffer<float> mix (2, total), buffer (2, block);
    juce::MidiBuffer midi;
    // A listed scene's note on the first sample of its phrase: it switches on that bar line.
    const double phraseSamples = phraseBars * 4 * 60.0 / head.bpm * o.sampleRate;
    size_t nextScene = 0;
    juce::Array<juce::var> sceneStarts;
    for (int done = 0; done < total; done += block)
    {
        const int n = juce::jmin (block, total - done);
        // avoidReallocating is true, so a short last block reuses the same allocation.
        buffer.setSize (2, n, false, false, true);
        midi.clear();
        while (nextScene < o.sceneOrder.size())
        {
            // Scene k starts at ceil (k × phraseSamples). The 1e-6 keeps a product that should be
            // whole, such as 384000 for 4 bars at 120 BPM and 48 kHz, from rounding up a sample.
            // Only starts inside this block are added, at their offset from its first sample.
            const auto at = (juce::int64) std::ceil (nextScene * phraseSamples - 1e-6);
            if (at >= done + n)
                break;
            // Scene slot n is note kFirstNote + n on channel 1, velocity 100.
            midi.addEvent (juce::MidiMessage::noteOn (1, tgscene::kFirstNote + o.sceneOrder[nextScene], (juce::uint8) 100),
                           (int) (at - done));
            sceneStarts.add (at);
            ++nextScene;
        }
        processor.processBlock (buffer, midi);
        mix.copyFrom (0, done, buffer, 0, 0, n);
        mix.copyFrom (1, done, buffer, 1, 0, n);
        // Moves the play head on by the samples just rendered, so the next block's position
        // follows on.
        head.advance (n, o.sampleRate);
    }
    // The last scene that went on air becomes the session's groove (as the plug-in's message
    // thread makes it after a switch): the lane files and the summary describe it.
    processor.handleUpdateNowIfNeeded();
    tgcli::pumpUntil ([&] { return processor.idle(); }, 600000);

    if (! o.out.createDirectory())
        return fail ("cannot create " + o.out.getFullPathName());
    const auto mixFile = o.out.getChildFile ("mix.wav");
    // 32 is the bit depth passed for the mix file.
    if (! tgdsp::writeWavFile (mixFile, mix, o.sampleRate, 32))
        return fail ("cannot write " + mixFile.getFullPathName());

    // The lane files exactly as the drag-out writes them, moved next to the mix.
    juce::Array<juce::var> laneFiles;
    // The drag-out writes into a temporary folder. Each WAV moves into DIR, replacing any file of
    // the same name, only moved files are listed, and the temporary folder is removed afterwards.
    const auto dragFolder = processor.writeAllWavsTemp();
    if (dragFolder.isDirectory())
    {
        for (const auto& f : dragFolder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        {
            const auto target = o.out.getChildFile (f.getFileName());
            target.deleteFile();
            if (f.moveFileTo (target))
                laneFiles.add (target.getFileName());
        }
        dragFolder.deleteRecursively();
    }

    if (o.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        // Saved after playback, so the state holds the groove the last scene switch left.
        processor.getStateInformation (state);
        if (! o.stateOut.replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write " + o.stateOut.getFullPathName());
    }

    juce::Array<juce::var> lanes;
    for (int i = 0; i < TapegrubProcessor::numLanes; ++i)
    {
        const auto l = processor.laneStatus (i);
        auto* o2 = new juce::DynamicObject();
        o2->setProperty ("lane", tg::laneLabel (i));
        // An empty loop name and an undetected key both become JSON null.
        o2->setProperty ("loop", l.loopName.isEmpty() ? juce::var() : juce::var (l.loopName));
        o2->setProperty ("bpm", l.bpm);
        o2->setProperty ("bars", l.bars);
        const auto key = keyText (l);
        o2->setProperty ("key", key.isEmpty() ? juce::var() : juce::var (key));
        o2->setProperty ("semitones", l.semitones);
        // Rounded to four decimals through String formatting, so the JSON does not show the
        // float's binary tail.
        o2->setProperty ("volume", juce::String (tgparams::laneVolume (processor.paramCache(), i), 4).getDoubleValue());
        o2->setProperty ("polarity", (int) l.polarity);
        lanes.add (o2);
    }

    auto* summary = new juce::DynamicObject();
    const auto status = processor.status();
    summary->setProperty ("pack", status.packName);
    summary->setProperty ("packBpm", status.packBpm);
    summary->setProperty ("tempo", head.bpm);
    summary->setProperty ("sampleRate", o.sampleRate);
    summary->setProperty ("barsPerPhrase", phraseBars);
    summary->setProperty ("phrases", phrases);
    if (! o.sceneOrder.empty())
    {
        juce::Array<juce::var> order;
        for (const int slot : o.sceneOrder)
            order.add (slot + 1);
        summary->setProperty ("scenes", order);
        summary->setProperty ("sceneStarts", sceneStarts); // the samples each scene started on
    }
    summary->setProperty ("mix", mixFile.getFullPathName());
    // The peak is the largest magnitude across both channels; the RMS is the louder channel's.
    summary->setProperty ("mixPeak", mix.getMagnitude (0, total));
    summary->setProperty ("mixRms", juce::jmax (mix.getRMSLevel (0, 0, total), mix.getRMSLevel (1, 0, total)));
    summary->setProperty ("laneFiles", laneFiles);
    summary->setProperty ("lanes", lanes);
    // false selects the multi-line JSON layout.
    std::cout << juce::JSON::toString (juce::var (summary), false) << std::endl;
    return 0;
}
