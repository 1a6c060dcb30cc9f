// The host torture suite's runner. Every check group runs in a child process of its own: a
// fresh exec of this binary, so that JUCE's message thread (and the plug-in's) are alive in it
// as in a real host, and so that a crash or a hang in one group is reported with its signal and
// the last check it reached, while the other groups still run.
//
//   tapegrub_torture                  every group, one after the other
//   tapegrub_torture --group NAME     one group (audio, parameters, state, editor, harness)
//   tapegrub_torture --child NAME --work DIR   (what the runner starts; by hand, under a
//                                               debugger, after --fixtures DIR)
//   tapegrub_torture --fixtures DIR   writes the packs and sessions the groups read into DIR
#include "Torture.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
struct Group
{
    const char* name;
    std::function<void()> run;
    int timeoutSeconds;   // the whole group
    int silenceSeconds;   // no line printed for this long: hung
};

// Proves the runner itself: a child that crashes and one that hangs must be reported as such,
// and the run must go on after them.
void crashProbe()
{
    torture::check (true, "about-to-crash");
    std::raise (SIGSEGV);
}

void hangProbe()
{
    torture::check (true, "about-to-hang");
    for (;;)
        pause();
}

const std::vector<Group>& groups()
{
    static const std::vector<Group> all {
        { "audio", torture::runAudioGroup, 300, 120 },
        { "parameters", torture::runParameterGroup, 240, 120 },
        { "state", torture::runStateGroup, 300, 120 },
        { "editor", torture::runEditorGroup, 300, 120 },
        { "crash-probe", crashProbe, 30, 30 },
        { "hang-probe", hangProbe, 4, 2 },
    };
    return all;
}

const Group* findGroup (const juce::String& name)
{
    for (const auto& g : groups())
        if (name == g.name)
            return &g;
    return nullptr;
}

// --- child ----------------------------------------------------------------------------------------
int runChild (const juce::String& name, const juce::File& work)
{
    const auto* group = findGroup (name);
    if (group == nullptr || ! torture::readFixtures (work))
    {
        std::fprintf (stderr, "tapegrub_torture: no group %s or no fixtures in %s\n", name.toRawUTF8(), work.getFullPathName().toRawUTF8());
        return 2;
    }
    torture::setGroup (name);
    group->run();
    return torture::failures() > 0 ? 1 : 0;
}

// --- runner ---------------------------------------------------------------------------------------
struct Outcome
{
    juce::String group;
    int passed = 0, failed = 0;
    double seconds = 0.0;
    long peakKiB = 0; // the child's peak resident set
    std::map<juce::String, juce::int64> counts;
    juce::String lastCheck, verdict;
};

juce::String signalName (int sig)
{
    const char* text = strsignal (sig);
    return "signal " + juce::String (sig) + " (" + (text != nullptr ? text : "?") + ")";
}

// Runs one group in a fresh child, echoing its lines; the child's fate decides the verdict.
Outcome runGroup (const Group& group, const juce::String& self, const juce::File& work, bool probe)
{
    Outcome out;
    out.group = group.name;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    int fds[2];
    if (pipe (fds) != 0)
    {
        out.verdict = "could not make a pipe";
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, fds[0]);
    posix_spawn_file_actions_addclose (&actions, fds[1]);
    const std::string exe = self.toStdString(), groupName = group.name, workPath = work.getFullPathName().toStdString();
    const char* argv[] = { exe.c_str(), "--child", groupName.c_str(), "--work", workPath.c_str(), nullptr };
    pid_t child = -1;
    const int spawned = posix_spawn (&child, exe.c_str(), &actions, nullptr, const_cast<char* const*> (argv), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);
    if (spawned != 0)
    {
        close (fds[0]);
        out.verdict = "could not start: " + juce::String (strerror (spawned));
        return out;
    }

    std::string pending;
    auto lastOutput = juce::Time::getMillisecondCounterHiRes();
    bool open = true;
    juce::String hung;
    auto takeLine = [&] (const std::string& raw)
    {
        const juce::String line (raw);
        std::printf ("%s\n", line.toRawUTF8());
        std::fflush (stdout);
        if (line.startsWith ("PASS "))
            ++out.passed, out.lastCheck = line.substring (5).upToFirstOccurrenceOf ("  ", false, false);
        else if (line.startsWith ("FAIL "))
            ++out.failed, out.lastCheck = line.substring (5).upToFirstOccurrenceOf ("  ", false, false);
        else if (line.startsWith ("COUNT "))
        {
            const auto rest = line.substring (6);
            out.counts[rest.upToFirstOccurrenceOf (" ", false, false)] += rest.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
        }
    };

    while (open)
    {
        pollfd p { fds[0], POLLIN, 0 };
        poll (&p, 1, 200);
        if (p.revents != 0)
        {
            char chunk[4096];
            const auto n = read (fds[0], chunk, sizeof (chunk));
            if (n <= 0)
                open = false;
            else
            {
                lastOutput = juce::Time::getMillisecondCounterHiRes();
                pending.append (chunk, (size_t) n);
                for (auto eol = pending.find ('\n'); eol != std::string::npos; eol = pending.find ('\n'))
                {
                    takeLine (pending.substr (0, eol));
                    pending.erase (0, eol + 1);
                }
            }
        }
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - started > group.timeoutSeconds * 1000.0)
            hung = "no end after " + juce::String (group.timeoutSeconds) + " s";
        else if (now - lastOutput > group.silenceSeconds * 1000.0)
            hung = "no progress for " + juce::String (group.silenceSeconds) + " s";
        if (hung.isNotEmpty())
        {
            kill (child, SIGKILL);
            break;
        }
    }
    if (! pending.empty())
        takeLine (pending);
    close (fds[0]);

    int status = 0;
    rusage usage {};
    wait4 (child, &status, 0, &usage);
    out.peakKiB = usage.ru_maxrss;
    out.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto after = out.lastCheck.isEmpty() ? juce::String ("before its first check") : "after " + out.lastCheck;
    if (hung.isNotEmpty())
        out.verdict = "hung (" + hung + "), killed " + after;
    else if (WIFSIGNALED (status))
        out.verdict = "crashed with " + signalName (WTERMSIG (status)) + " " + after;
    else if (WIFEXITED (status) && WEXITSTATUS (status) != 0 && out.failed == 0)
        out.verdict = "exited with code " + juce::String (WEXITSTATUS (status)) + " " + after;
    if (! probe && out.verdict.isNotEmpty())
    {
        std::printf ("FAIL %s  %s\n", group.name, out.verdict.toRawUTF8());
        ++out.failed;
    }
    return out;
}

int runAll (const juce::StringArray& names, const juce::String& self)
{
    juce::TemporaryFile workFile ("tapegrub-torture");
    const auto work = workFile.getFile();
    work.createDirectory();
    std::printf ("Tapegrub host torture: writing the demo pack and the sessions\n");
    std::fflush (stdout);
    if (! torture::writeFixtures (work))
    {
        std::printf ("FAIL fixtures  the demo pack or the small pack did not load in process\n");
        work.deleteRecursively();
        return 1;
    }

    std::vector<Outcome> outcomes;
    int passed = 0, failed = 0;
    for (const auto& name : names)
    {
        if (name == "harness")
            continue; // below
        const auto* group = findGroup (name);
        if (group == nullptr)
        {
            std::printf ("FAIL %s  no such group\n", name.toRawUTF8());
            ++failed;
            continue;
        }
        std::printf ("== %s\n", group->name);
        std::fflush (stdout);
        outcomes.push_back (runGroup (*group, self, work, false));
        passed += outcomes.back().passed;
        failed += outcomes.back().failed;
    }

    // The runner's own checks: a crashing and a hanging child are named as such, with the
    // last check they reached.
    if (names.contains ("harness"))
    {
        std::printf ("== harness\n");
        const auto crash = runGroup (*findGroup ("crash-probe"), self, work, true);
        const auto hang = runGroup (*findGroup ("hang-probe"), self, work, true);
        const bool crashSeen = crash.verdict.contains ("crashed with signal " + juce::String (SIGSEGV)) && crash.verdict.contains ("about-to-crash");
        const bool hangSeen = hang.verdict.startsWith ("hung") && hang.verdict.contains ("about-to-hang");
        std::printf ("%s harness/crash-reported  %s\n", crashSeen ? "PASS" : "FAIL", crash.verdict.toRawUTF8());
        std::printf ("%s harness/hang-reported  %s\n", hangSeen ? "PASS" : "FAIL", hang.verdict.toRawUTF8());
        Outcome harness;
        harness.group = "harness";
        harness.passed = (crashSeen ? 1 : 0) + (hangSeen ? 1 : 0);
        harness.failed = 2 - harness.passed;
        harness.seconds = crash.seconds + hang.seconds;
        outcomes.push_back (harness);
        passed += harness.passed;
        failed += harness.failed;
    }
    work.deleteRecursively();

    std::printf ("\nTapegrub host torture summary\n");
    for (const auto& o : outcomes)
    {
        juce::String counts;
        for (const auto& [key, value] : o.counts)
            counts << "  " << key << "=" << juce::String (value);
        const auto peak = o.peakKiB > 0 ? "  peak " + juce::String (o.peakKiB / 1024) + " MiB" : juce::String();
        std::printf ("  %-11s %4d passed %3d failed %7.1f s%s%s%s\n", o.group.toRawUTF8(), o.passed, o.failed, o.seconds,
                     peak.toRawUTF8(), counts.toRawUTF8(), o.verdict.isNotEmpty() ? ("  [" + o.verdict + "]").toRawUTF8() : "");
    }
    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed > 0 ? 1 : 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Without DISPLAY JUCE tries ":0.0", which may be another test's display that is gone
    // meanwhile: without a display of our own, none at all (the editor group then fails).
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":tapegrub-no-display", 1);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    juce::ScopedJuceInitialiser_GUI juce;
    if (args[0] == "--child" && args[2] == "--work")
        return runChild (args[1], juce::File (args[3]));
    if (args[0] == "--fixtures" && args[1].isNotEmpty())
        return juce::File (args[1]).createDirectory() && torture::writeFixtures (juce::File (args[1])) ? 0 : 1;

    juce::StringArray names;
    if (args[0] == "--group")
        names.add (args[1]);
    else
        names.addArray ({ "audio", "parameters", "state", "editor", "harness" });
    return runAll (names, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
}
