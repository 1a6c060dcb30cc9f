// The tapegrub tool as a user runs it: a pack named like real-world packs sorts as its names
// say, and a rendered groove and its saved session play back the same.
#include "support/HostileFiles.h"
#include "support/PackFixtures.h"
#include "support/SessionFixtures.h"
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// One finished run of the tool; exitCode stays -1 when the process could not be started, so a test
// that expects 0, 1 or 2 fails instead of passing on an unset value.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Runs the tool; output is what it printed (with its error stream when withErrors).
Run runTool (const juce::StringArray& args, bool withErrors = false)
{
    // TG_CLI names the program; each argument is a separate entry, so a path containing spaces
    // reaches the tool as one argument without quoting.
    juce::StringArray command { TG_CLI };
    command.addArray (args);
    juce::ChildProcess process;
    Run r;
    // Only standard output is captured unless withErrors is set; tests that check the wording of a
    // refusal set it so the message is read whichever stream carries it.
    if (! process.start (command, juce::ChildProcess::wantStdOut | (withErrors ? juce::ChildProcess::wantStdErr : 0)))
        return r;
    // Reading runs until the tool closes its output, so the wait that follows usually returns at
    // once; its 60 s limit only bounds a process that lingers after that.
    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    r.exitCode = (int) process.getExitCode();
    return r;
}

// One JSON object per output line.
std::vector<juce::var> jsonLines (const juce::String& text)
{
    // Blank lines are skipped, but a non-blank line that is not JSON still adds an entry (an empty
    // var), so size checks count it too.
    std::vector<juce::var> lines;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.trim().isNotEmpty())
            lines.push_back (juce::JSON::parse (line));
    return lines;
}
} // namespace

TEST (Cli, AnalyseSortsNamesAsPacksMeanThem)
{
    using tg::demo::Drum;
    // Each field is checked against the key of the same name in the record the tool prints for
    // path; laneByName is -1 for the one-shot and the texture.
    struct Case
    {
        const char* path;
        const char* verdict;
        int laneByName;
        bool primary, fullKit;
    };
    const Case cases[] {
        { "Kick Free Drum Loop 01.wav", "loop", 2, true, true },
        { "Loops/Bass Drum 02.wav", "loop", 0, true, false },
        { "Hat_808_Loop.wav", "loop", 2, true, false },
        { "Drums/Fill 03.wav", "loop", 5, false, true },
        { "Music Loop 120.wav", "loop", 6, false, false },
        { "Top Loop 95.wav", "loop", 2, false, true },
        { "KickDrum 1.wav", "loop", 5, false, true },
        { "Techno Kick Loop.wav", "loop", 0, true, false },
        { "Snare One Shot.wav", "one-shot", -1, false, false },
        { "Vinyl Crackle Loop.wav", "texture", -1, false, false },
    };

    tgtest::TempFolder temp ("tapegrub-cli");
    tgtest::PackEntries entries;
    // Every file gets identical audio, one conga pattern, so the differing verdicts, lanes and
    // flags can only come from the names and folders.
    for (const auto& c : cases)
        entries.push_back ({ c.path, tgtest::drumLoopWav (Drum::congaHigh, "X..xX.x.X..xX.x.") });
    // The text file gets no record: the count checked below is the ten cases plus the broken WAV,
    // the broken link and the summary.
    entries.push_back ({ "notes.txt", juce::MemoryBlock ("not audio", 9) });
    entries.push_back ({ "Broken Loop.wav", juce::MemoryBlock ("RIFF\x04\0\0\0WAVE", 12) }); // a header, no audio
    const auto pack = tgtest::writePackFolder (temp.folder.getChildFile ("Names"), entries);
    // A link to a path that does not exist, which the walk reports as left out rather than
    // scanning.
    ASSERT_TRUE (tgtest::makeSymlink (pack.getChildFile ("Gone Loop.wav"), "/nowhere/gone.wav"));

    // Run without withErrors, so only standard output reaches jsonLines and every counted line is
    // a record the tool printed there.
    const auto run = runTool ({ "analyse", pack.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto lines = jsonLines (run.output);
    ASSERT_EQ (lines.size(), std::size (cases) + 3) << run.output; // every audio file, the broken link, then the summary

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Scanned records are looked up by path, so nothing here depends on their order; only the
        // left-out record and the summary are taken by position further down.
        const auto it = std::find_if (lines.begin(), lines.end(), [&] (const juce::var& v) { return v["path"] == juce::var (c.path); });
        ASSERT_NE (it, lines.end());
        EXPECT_EQ ((*it)["verdict"].toString(), c.verdict);
        EXPECT_EQ ((int) (*it)["laneByName"], c.laneByName);
        EXPECT_EQ ((bool) (*it)["primary"], c.primary);
        EXPECT_EQ ((bool) (*it)["fullKit"], c.fullKit);
    }

    // This file has a loop's name and a header, yet must be reported unreadable rather than sorted
    // as a loop.
    const auto broken = std::find_if (lines.begin(), lines.end(), [] (const juce::var& v) { return v["path"] == juce::var ("Broken Loop.wav"); });
    ASSERT_NE (broken, lines.end());
    EXPECT_EQ ((*broken)["verdict"].toString(), "unreadable");

    // The left-out record follows every scanned one, so it sits just before the summary.
    const auto& gone = lines[lines.size() - 2];
    EXPECT_EQ (gone["path"].toString(), "Gone Loop.wav");
    EXPECT_EQ (gone["verdict"].toString(), "left out");
    EXPECT_EQ (gone["why"].toString(), "broken link");

    const auto& summary = lines.back();
    EXPECT_EQ (summary["pack"].toString(), "Names");
    // The one one-shot is "Snare One Shot.wav" and the one left out is the broken link;
    // walkStopped must be absent from the summary altogether.
    EXPECT_EQ ((int) summary["oneShots"], 1);
    EXPECT_EQ ((int) summary["skipped"], 1);
    EXPECT_EQ ((int) summary["leftOut"], 1);
    EXPECT_TRUE (summary["walkStopped"].isVoid());
}

TEST (Cli, RenderedSessionRendersTheSameFromItsSavedState)
{
    tgtest::TempFolder temp ("tapegrub-cli");
    const auto pack = temp.folder.getChildFile ("demo");
    // The demo pack is rebuilt in each test's own temporary folder, so the tests share no files.
    ASSERT_EQ (runTool ({ "make-demo-pack", pack.getFullPathName() }).exitCode, 0);

    const auto first = temp.folder.getChildFile ("first"), second = temp.folder.getChildFile ("second");
    const auto state = temp.folder.getChildFile ("session.tgstate");
    // The first run draws its groove from seed 11 and saves the session to state.
    const auto a = runTool ({ "render", pack.getFullPathName(), "--out", first.getFullPathName(), "--seed", "11",
                              "--bars", "2", "--phrases", "1", "--sample-rate", "44100", "--save-state", state.getFullPathName() });
    ASSERT_EQ (a.exitCode, 0) << a.output;
    // The second run is given no pack, seed or bars: whatever it plays has to come from the saved
    // state.
    const auto b = runTool ({ "render", "--state", state.getFullPathName(), "--out", second.getFullPathName(),
                              "--phrases", "1", "--sample-rate", "44100" });
    ASSERT_EQ (b.exitCode, 0) << b.output;

    // Each render prints a single JSON object on standard output; parsing the whole output as one
    // value relies on that.
    const auto sa = juce::JSON::parse (a.output), sb = juce::JSON::parse (b.output);
    // The loop and semitone of each of the seven lanes must survive the save and reload.
    ASSERT_EQ (sa["lanes"].size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (sa["lanes"][i]["loop"], sb["lanes"][i]["loop"]) << i;
        EXPECT_EQ (sa["lanes"][i]["semitones"], sb["lanes"][i]["semitones"]) << i;
    }

    // 2 bars at the pack tempo, 32-bit float stereo; the recalled session sounds the same.
    juce::WavAudioFormat wav;
    // A file the reader cannot open leaves the buffer empty, so the length checks below fail on
    // it.
    auto read = [&] (const juce::File& f)
    {
        std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (f.createInputStream().release(), true));
        juce::AudioBuffer<float> buffer;
        if (r != nullptr)
        {
            buffer.setSize ((int) r->numChannels, (int) r->lengthInSamples);
            r->read (&buffer, 0, (int) r->lengthInSamples, 0, true, true);
        }
        return buffer;
    };
    const auto mixA = read (first.getChildFile ("mix.wav")), mixB = read (second.getChildFile ("mix.wav"));
    const double bpm = (double) sa["packBpm"];
    // Two bars of four beats at 60 / bpm seconds each; at 120 BPM that is 2 x 4 x 0.5 x 44100 =
    // 176400 samples.
    EXPECT_EQ (mixA.getNumSamples(), (int) std::llround (2 * 4 * 60.0 / bpm * 44100.0));
    ASSERT_EQ (mixA.getNumSamples(), mixB.getNumSamples());
    // A silent mix would match any other silent mix, so the comparison only means something once
    // the mix is shown to carry sound.
    ASSERT_GT (mixA.getMagnitude (0, mixA.getNumSamples()), 0.05f);
    float worst = 0.0f;
    // Only channels 0 and 1 are compared, the stereo layout named above; mixB's length was
    // asserted equal first, so every index stays within it.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < mixA.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (mixA.getSample (c, i) - mixB.getSample (c, i)));
    EXPECT_LT (worst, 1e-4f);

    // The lane files as the drag-out names them.
    EXPECT_GE (first.findChildFiles (juce::File::findFiles, false, "KICK - *.wav").size(), 1);
}

TEST (Cli, PickPutsNamedLoopsOnLanesAfterTheGrooveIsDrawn)
{
    tgtest::TempFolder temp ("tapegrub-cli");
    const auto pack = temp.folder.getChildFile ("demo");
    ASSERT_EQ (runTool ({ "make-demo-pack", pack.getFullPathName() }).exitCode, 0);
    // Every render shares seed 6, one bar and 22050 Hz and writes into the same folder; only the
    // extra arguments differ between calls.
    const auto render = [&] (const juce::StringArray& extra)
    {
        juce::StringArray args { "render", pack.getFullPathName(), "--out", temp.folder.getChildFile ("r").getFullPathName(),
                                 "--seed", "6", "--bars", "1", "--phrases", "1", "--sample-rate", "22050" };
        args.addArray (extra);
        return runTool (args, true);
    };

    // The seed's groove plays "Bass Loop Am 120bpm" on BASS and "Shaker Loop 120bpm" on CLAP.
    const auto plain = render ({});
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    const auto before = juce::JSON::parse (plain.output);

    // Lane and loop names are matched regardless of case: "bass" finds BASS and "deep bass groove
    // am" finds "Deep Bass Groove Am".
    const auto picked = render ({ "--pick", "bass=deep bass groove am", "--pick", "LEAD=Piano Stabs" });
    ASSERT_EQ (picked.exitCode, 0) << picked.output;
    const auto after = juce::JSON::parse (picked.output);
    // lanes[1] is BASS and lanes[6] is LEAD in the printed order.
    EXPECT_EQ (after["lanes"][1]["loop"].toString(), "Deep Bass Groove Am");
    // The lane reports 4 bars although the render was asked for --bars 1.
    EXPECT_EQ ((int) after["lanes"][1]["bars"], 4);
    EXPECT_EQ (after["lanes"][6]["loop"].toString(), "Piano Stabs");
    // The other lanes are the seed's: a pick spends no random draw.
    for (int lane : { 0, 2, 3, 4, 5 })
        EXPECT_EQ (after["lanes"][lane]["loop"], before["lanes"][lane]["loop"]) << lane;

    // Refused with one line and exit 2: a lane or loop that is not there, a loop another lane plays.
    struct Case { juce::StringArray args; const char* says; };
    // The last case asks for CLAP's loop on PERC2; one loop may sit on only one lane at a time.
    const Case cases[] {
        { { "--pick", "NOSE=Kick Loop 120bpm" }, "--pick: no lane 'NOSE'" },
        { { "--pick", "BASS" }, "--pick needs LANE=LOOP" },
        { { "--pick", "BASS=No Such Loop" }, "--pick: BASS has no loop 'No Such Loop'" },
        { { "--pick", "PERC2=Shaker Loop 120bpm" }, "'Shaker Loop 120bpm' plays on another lane" },
    };
    for (const auto& c : cases)
    {
        const auto run = render (c.args);
        EXPECT_EQ (run.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        // No lanes in the output shows the refusal came before any render.
        EXPECT_FALSE (run.output.contains ("\"lanes\"")) << run.output;
    }
}

TEST (Cli, ScenesRenderAnArrangementThatSwitchesOnItsBarLines)
{
    tgtest::TempFolder temp ("tapegrub-cli");
    const auto pack = temp.folder.getChildFile ("demo");
    ASSERT_EQ (runTool ({ "make-demo-pack", pack.getFullPathName() }).exitCode, 0);
    const auto state = temp.folder.getChildFile ("four.tgstate");
    // Stores four scenes in the state, so scenes 1 to 4 exist and scene 5 is empty for the refusal
    // cases below.
    const auto made = runTool ({ "render", pack.getFullPathName(), "--out", temp.folder.getChildFile ("made").getFullPathName(),
                                 "--seed", "6", "--bars", "1", "--tempo", "120", "--phrases", "1", "--sample-rate", "16000",
                                 "--store-scenes", "4", "--save-state", state.getFullPathName() }, true);
    ASSERT_EQ (made.exitCode, 0) << made.output;

    juce::WavAudioFormat wav;
    // Renders the stored session as the given scene list, one phrase per scene, and returns the
    // printed JSON with the mix as read back from disk.
    const auto arrangement = [&] (const juce::String& list)
    {
        const auto out = temp.folder.getChildFile ("scenes " + list);
        const auto run = runTool ({ "render", "--state", state.getFullPathName(), "--out", out.getFullPathName(),
                                    "--scenes", list, "--tempo", "120", "--sample-rate", "16000" }, true);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (out.getChildFile ("mix.wav").createInputStream().release(), true));
        juce::AudioBuffer<float> mix;
        if (r != nullptr)
        {
            mix.setSize ((int) r->numChannels, (int) r->lengthInSamples);
            r->read (&mix, 0, (int) r->lengthInSamples, 0, true, true);
        }
        // The error stream is captured too, so parsing starts at the first brace and skips any
        // text printed before the object.
        return std::make_pair (juce::JSON::parse (run.output.fromFirstOccurrenceOf ("{", true, false)), mix);
    };
    // Returns the first sample index where either channel differs exactly, or -1 when the shared
    // length matches throughout; buffers of different lengths are compared only over the shorter.
    const auto firstDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            if (a.getSample (0, i) != b.getSample (0, i) || a.getSample (1, i) != b.getSample (1, i))
                return i;
        return -1;
    };

    // One bar a phrase, 2 s at 120 BPM: 32000 samples. The first phrase is scene 1 in both; the
    // second scene comes in on the bar line, not a sample before.
    constexpr int bar = 32000;
    // "1,1,1,1" keeps scene 1 throughout and serves as the reference the moving arrangement is
    // compared with.
    const auto [same, steady] = arrangement ("1,1,1,1");
    const auto [json, moving] = arrangement ("1,2,3,4");
    ASSERT_EQ (moving.getNumSamples(), 4 * bar);
    EXPECT_EQ (juce::JSON::toString (json["sceneStarts"], true), "[0, 32000, 64000, 96000]");
    const int first = firstDifference (steady, moving);
    EXPECT_GE (first, bar);
    EXPECT_LT (first, bar + 16); // within a millisecond: the loops' 2 ms edge fade starts at zero
    EXPECT_EQ ((int) json["phrases"], 4);
    // The same arrangement renders the same every time.
    EXPECT_EQ (firstDifference (moving, arrangement ("1,2,3,4").second), -1);

    struct Case { const char* list; const char* says; };
    // 0 and a non-number fall outside the allowed scene numbers, and 5 is a scene the state never
    // stored.
    const Case cases[] {
        { "0", "--scenes takes scene numbers 1..8" },
        { "1,x", "--scenes takes scene numbers 1..8" },
        { "1,5", "--scenes: scene 5 is empty" },
    };
    for (const auto& c : cases)
    {
        const auto run = runTool ({ "render", "--state", state.getFullPathName(), "--out", temp.folder.getChildFile ("bad").getFullPathName(),
                                    "--scenes", c.list }, true);
        EXPECT_EQ (run.exitCode, 2) << c.list;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
    }
    (void) same;
}

TEST (Cli, SessionThatCannotComeBackIsReportedAtOnce)
{
    tgtest::TempFolder temp ("tapegrub-cli");
    const auto emptyPack = temp.folder.getChildFile ("empty pack");
    ASSERT_TRUE (emptyPack.createDirectory() && emptyPack.getChildFile ("notes.txt").replaceWithText ("no loops here"));

    TapegrubProcessor params;
    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        const char* says;
    };
    // The first pack path names a folder that was never created, standing for a pack that was
    // moved.
    const Case cases[] {
        { "its pack was moved", tgtest::sessionBlob (params, { { temp.folder.getChildFile ("gone"), true } }, {}, "Gone"),
          "none of the session's packs could be loaded" },
        { "its pack holds no loops", tgtest::sessionBlob (params, { { emptyPack, true } }, {}, "Empty"),
          "none of the session's packs could be loaded" },
        { "random bytes", juce::MemoryBlock ("VC2!\x10\0\0\0<PARAMS><TG", 20), "not a Tapegrub state, or it is damaged" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One file is overwritten for each case, so no case reads another's state.
        const auto file = temp.folder.getChildFile ("session.tgstate");
        ASSERT_TRUE (file.replaceWithData (c.state.getData(), c.state.getSize()));
        const auto run = runTool ({ "render", "--state", file.getFullPathName(), "--out", temp.folder.getChildFile ("out").getFullPathName() },
                                  true);
        // Exit 1, not the 2 of a refused argument: the arguments are well formed and it is the
        // state that cannot be restored.
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
    }
}

TEST (Cli, ScreenshotIsTheWindowAtItsZoom)
{
    tgtest::TempFolder temp ("tapegrub-cli");
    const auto pack = temp.folder.getChildFile ("demo");
    ASSERT_EQ (runTool ({ "make-demo-pack", pack.getFullPathName() }).exitCode, 0);

    const auto read = [] (const juce::File& file) { return juce::ImageFileFormat::loadFrom (file); };
    // Colours match when red, green and blue each differ by less than 8; alpha is not compared.
    const auto near = [] (juce::Colour a, juce::uint32 b) {
        const juce::Colour c (b);
        return std::abs (a.getRed() - c.getRed()) < 8 && std::abs (a.getGreen() - c.getGreen()) < 8
               && std::abs (a.getBlue() - c.getBlue()) < 8;
    };

    // The groove view at zoom 2: twice the design canvas, the body pink and the frame where the
    // design puts them, and a loop drawn in the KICK row's waveform.
    const auto groove = temp.folder.getChildFile ("groove.png");
    const auto run = runTool ({ "screenshot", "--out", groove.getFullPathName(), "--pack", pack.getFullPathName(), "--seed", "6",
                                "--scale", "2" },
                              true);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto image = read (groove);
    // At --scale 2 the window doubles, so the design canvas is 1010 by 812.
    ASSERT_EQ (image.getWidth(), 2020);
    ASSERT_EQ (image.getHeight(), 1624);
    EXPECT_TRUE (near (image.getPixelAt (62, 800), 0xFFFF5FA2));  // body
    EXPECT_TRUE (near (image.getPixelAt (10, 800), 0xFFD63A80));  // outside the frame
    // Counts pink pixels in a 1000 by 64 region of the KICK row, 64000 pixels in all; more than
    // 500 must pass the red-high, green-low, blue-high test.
    int kickPixels = 0; // the KICK row's pink waveform on the dark screen
    for (int x = 500; x < 1500; ++x)
        for (int y = 430; y < 494; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            kickPixels += c.getRed() > 200 && c.getGreen() < 130 && c.getBlue() > 120 ? 1 : 0;
        }
    EXPECT_GT (kickPixels, 500);

    // A toast and the FX page; the loading overlay over the lanes panel.
    const auto fx = temp.folder.getChildFile ("fx.png");
    ASSERT_EQ (runTool ({ "screenshot", "--out", fx.getFullPathName(), "--page", "fx", "--toast",
                          "a toast wide enough to sample its face beside the text" })
                   .exitCode,
               0);
    EXPECT_TRUE (near (read (fx).getPixelAt (380, 770), 0xFFFFF4E0)); // the toast's cream face
    const auto loading = temp.folder.getChildFile ("loading.png");
    ASSERT_EQ (runTool ({ "screenshot", "--out", loading.getFullPathName(), "--loading" }).exitCode, 0);
    EXPECT_FALSE (near (read (loading).getPixelAt (300, 240), 0xFF0E0720)); // no lane row shows

    // Bad options are refused before anything runs.
    for (const auto& args : { juce::StringArray { "screenshot" }, juce::StringArray { "screenshot", "--out", "x.png", "--scale", "3" },
                              juce::StringArray { "screenshot", "--out", "x.png", "--page", "mixer" },
                              juce::StringArray { "screenshot", "--out", "x.png", "--hover", "7" } })
        EXPECT_EQ (runTool (args).exitCode, 2) << args.joinIntoString (" ");
}

TEST (Cli, HelpVersionAndBadArguments)
{
    // Asking for help is not an error.
    for (const auto& args : { juce::StringArray { "--help" }, juce::StringArray { "-h" }, juce::StringArray { "help" },
                              juce::StringArray { "help", "render" }, juce::StringArray { "render", "--help" },
                              juce::StringArray { "analyse", "-h" }, juce::StringArray { "help", "make-demo-pack" } })
    {
        // Help goes to standard output: without withErrors only that stream is read, so the usage
        // line must come from it.
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, 0) << args.joinIntoString (" ");
        EXPECT_TRUE (run.output.startsWith ("usage: tapegrub")) << run.output;
    }
    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_TRUE (version.output.startsWith ("tapegrub 1.")) << version.output;

    // Every bad value is refused with one line saying which, before anything runs.
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    // The paths "p" and "o" exist nowhere; each refusal has to come from reading the arguments,
    // before any pack or folder is opened.
    const Case cases[] {
        { { "render", "p", "--out", "o", "--tempo", "abc" }, "--tempo takes a number" },
        { { "render", "p", "--out", "o", "--seed", "x" }, "--seed takes a whole number" },
        { { "render", "p", "--out", "o", "--seed", "12x" }, "--seed takes a whole number" },
        { { "render", "p", "--out", "o", "--phrases", "2.5" }, "--phrases takes a whole number" },
        { { "render", "p", "--out", "o", "--set", "vol_0=7" }, "outside 0..4" },
        { { "render", "p", "--out", "o", "--set", "vol_0=loud" }, "--set needs ID=NUMBER" },
        { { "render", "p", "--out", "o", "--set", "nosuch=1" }, "unknown parameter nosuch" },
        { { "render", "p", "--out", "o", "--root", "H" }, "--root takes a note name" },
        { { "render", "p", "--out", "o", "--bars", "3" }, "--bars must be 1, 2, 4 or 8" },
        { { "render", "p", "--out", "o", "--tempo" }, "--tempo needs a value" },
        { { "render", "p" }, "--out DIR is required" },
        { { "analyse", "p", "--seed", "many" }, "--seed takes a whole number" },
        { { "analyse", "p", "--deep" }, "unknown option --deep" },
        { { "info", "extra" }, "unexpected argument 'extra'" },
        { { "make-demo-pack" }, "a DIR is required" },
        { { "screenshot", "--out", "x.png", "--scale", "big" }, "--scale is a number from 0.5 to 2" },
        { { "frobnicate" }, "unknown command 'frobnicate'" },
    };
    for (const auto& c : cases)
    {
        const auto run = runTool (c.args, true);
        EXPECT_EQ (run.exitCode, 2) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.says)) << c.args.joinIntoString (" ") << ": " << run.output;
    }
}
