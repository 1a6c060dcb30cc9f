// Saved states through the VST3, while an audio thread plays: byte-identical round trips, a
// state set before the host prepares, and 10,000 damaged states (bit flips, truncations,
// extensions, stated lengths of any size, bogus "JUCEPrivateData" trailers). A state the plug-in
// cannot read changes nothing: the groove plays on and the next save is the same as before. A
// state it can read may change anything but must never crash, hang or make the output unsafe.
//
// The plug-in restores on its own message thread: without a window that is the thread the
// wrapper starts inside the bundle, with the window open it is the host's (this process's main
// thread). Both are run here. A restore posted to the plug-in's thread is known to have run once
// a later marker state (the same parameters, "Transients Trim" set to a number of our own, no
// session element) shows in a save: the thread runs its posts in order.
#include "Torture.h"

#include <cstring>
#include <map>

namespace torture
{
namespace
{
constexpr int kBlobs = 10000;
const juce::String kMarkerId ("lentrim");

// --- the states -----------------------------------------------------------------------------------
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& componentBytes)
{
    return juce::parseXML (sessionXmlOf (componentBytes));
}

juce::String parameterIn (const juce::MemoryBlock& componentBytes, const juce::String& id)
{
    if (const auto xml = xmlOf (componentBytes))
        for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
            if (p->getStringAttribute ("id") == id)
                return p->getStringAttribute ("value");
    return {};
}

// The plug-in's XML with the marker's value blanked: what must not change.
juce::String withoutMarker (const juce::MemoryBlock& componentBytes)
{
    auto xml = sessionXmlOf (componentBytes);
    const auto key = "id=\"" + kMarkerId + "\" value=\"";
    const int at = xml.indexOf (key);
    if (at < 0)
        return xml;
    const int start = at + key.length();
    return xml.replaceSection (start, xml.indexOf (start, "\"") - start, "*");
}

juce::String sessionElementOf (const juce::MemoryBlock& pluginOrComponentBytes)
{
    const auto xml = sessionXmlOf (pluginOrComponentBytes);
    const int start = xml.indexOf ("<TG ");
    return start < 0 ? juce::String() : xml.substring (start, xml.lastIndexOf ("</PARAMS>"));
}

// The parameters of base with the marker set, and no session element: a restore that changes
// one number and leaves the lanes to play on.
juce::MemoryBlock markerState (const juce::MemoryBlock& baseComponent, int marker)
{
    auto xml = xmlOf (baseComponent);
    if (xml == nullptr)
        return {};
    if (auto* tg = xml->getChildByName ("TG"))
        xml->removeChildElement (tg, true);
    for (auto* p : xml->getChildWithTagNameIterator ("PARAM"))
        if (p->getStringAttribute ("id") == kMarkerId)
            p->setAttribute ("value", juce::String (marker / 1000.0, 3));
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
    return bytes;
}

// Waits until the plug-in has run everything posted before the marker. Until it has restored
// the marker a save hands the marker back as it came, without a session element; once restored,
// a save describes the plug-in: the marker's value, and a session element.
bool barrier (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& baseComponent, int& marker)
{
    ++marker;
    setHostState (plugin, hostStateFor (markerState (baseComponent, marker)));
    return pumpUntil ([&] {
        const auto saved = componentBytesOf (hostStateOf (plugin));
        const auto value = parameterIn (saved, kMarkerId);
        return value.isNotEmpty() && std::abs (value.getDoubleValue() - marker / 1000.0) < 1.0e-4
               && sessionElementOf (saved).isNotEmpty();
    }, 20000);
}

// --- damage ---------------------------------------------------------------------------------------
// The wrapper's component state: the plug-in's bytes, a zero word, its private section, the
// section's size and "JUCEPrivateData". Damage never rewrites the private section's own bytes (a
// bit flip there may switch the wrapper's bypass, which is the wrapper's business, not ours).
struct Layout
{
    size_t body = 0, privateStart = 0, privateEnd = 0, total = 0;
};

Layout layoutOf (const juce::MemoryBlock& component)
{
    Layout l;
    l.total = component.getSize();
    l.body = pluginBytesWithin (component).getSize();
    l.privateStart = l.body + 8;
    l.privateEnd = l.total - 15 - 8;
    return l;
}

juce::MemoryBlock randomBytes (juce::Random& random, int n)
{
    juce::MemoryBlock bytes ((size_t) n);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

juce::uint64 oddSize (juce::Random& random, juce::uint64 around)
{
    const juce::uint64 edges[] { 0, 1, around - 1, around, around + 1, 0x7fffffffu, 0x80000000u, 0xffffffffu, 1ull << 32,
                                 1ull << 63, ~0ull, around * 2, 12345 };
    return random.nextBool() ? edges[random.nextInt (juce::numElementsInArray (edges))]
                             : (juce::uint64) random.nextInt64() >> random.nextInt (64);
}

juce::MemoryBlock damaged (const juce::MemoryBlock& component, const Layout& l, juce::Random& random, juce::String& kind)
{
    const auto* data = static_cast<const char*> (component.getData());
    const juce::MemoryBlock body (data, l.body), trailer (data + l.body, l.total - l.body);
    auto join = [] (juce::MemoryBlock a, const juce::MemoryBlock& b) { a.append (b.getData(), b.getSize()); return a; };

    switch (random.nextInt (11))
    {
        case 0:
        {
            kind = "bit flips";
            auto out = component;
            for (int i = 1 + random.nextInt (8); i > 0; --i)
            {
                auto at = (size_t) random.nextInt ((int) l.total);
                if (at >= l.privateStart && at < l.privateEnd)
                    at = (size_t) random.nextInt ((int) l.body);
                static_cast<char*> (out.getData())[at] ^= (char) (1 << random.nextInt (8));
            }
            return out;
        }
        case 1:
        {
            kind = "header bit flips";
            auto out = component;
            for (int i = 1 + random.nextInt (3); i > 0; --i)
                static_cast<char*> (out.getData())[random.nextInt (12)] ^= (char) (1 << random.nextInt (8));
            return out;
        }
        case 2: kind = "truncated"; return { data, (size_t) random.nextInt ((int) l.total) };
        case 3: kind = "body truncated"; return join ({ data, (size_t) random.nextInt ((int) l.body) }, trailer);
        case 4: kind = "extended"; return join (component, randomBytes (random, 1 + random.nextInt (4096)));
        case 5: kind = "body extended"; return join (join (body, randomBytes (random, 1 + random.nextInt (4096))), trailer);
        case 6:
        {
            kind = "stated length";
            auto out = component;
            const auto length = (juce::uint32) oddSize (random, l.body - 9);
            const auto le = juce::ByteOrder::swapIfBigEndian (length);
            std::memcpy (static_cast<char*> (out.getData()) + 4, &le, 4);
            return out;
        }
        case 7:
        {
            kind = "private size";
            auto out = component;
            const auto le = juce::ByteOrder::swapIfBigEndian (oddSize (random, l.privateEnd - l.privateStart));
            std::memcpy (static_cast<char*> (out.getData()) + l.privateEnd, &le, 8);
            return out;
        }
        case 8:
        {
            kind = "bogus trailer";
            auto head = randomBytes (random, random.nextInt (2000));
            if (head.getSize() >= 8 && random.nextBool())
                std::memcpy (head.getData(), "VC2!", 4);
            return tghost::withPrivateTrailer (head, oddSize (random, head.getSize()));
        }
        case 9:
        {
            kind = "text spliced";
            const int from = 8 + random.nextInt ((int) l.body - 9), length = 1 + random.nextInt (200);
            juce::MemoryBlock out (data, (size_t) from);
            if (random.nextBool())
                out.append (data + from, (size_t) std::min<int> (length, (int) l.body - from)); // repeated
            const auto rest = (size_t) std::min<int> (from + length, (int) l.body);
            out.append (data + rest, l.body - rest);
            return join (out, trailer);
        }
        default:
        {
            kind = "random bytes";
            auto out = randomBytes (random, random.nextInt (8192));
            if (out.getSize() >= 8 && random.nextBool())
                std::memcpy (out.getData(), "VC2!", 4);
            return out;
        }
    }
}

// --- checks ---------------------------------------------------------------------------------------
struct Instance
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    Transport transport;
    std::unique_ptr<AudioThread> audio;

    bool open (double rate, int block, bool prepared)
    {
        plugin = loadPlugin (rate, block);
        if (plugin == nullptr)
            return false;
        plugin->setPlayHead (&transport);
        if (prepared)
            play (rate, block);
        return true;
    }

    void play (double rate, int block)
    {
        prepare (*plugin, rate, block);
        audio = std::make_unique<AudioThread> (*plugin, rate, block, &transport);
        audio->start();
    }

    // The restore landed (the groove sounds) and its last message-thread steps ran.
    bool settleSounding()
    {
        const bool sounded = audio->waitForSound (4, 60000);
        pump (1000);
        return sounded;
    }

    void close()
    {
        if (audio != nullptr)
            audio->stop();
        if (plugin != nullptr)
            plugin->setPlayHead (nullptr);
        plugin.reset();
    }
};

void checkTheAudioThread (Instance& in, const juce::String& what)
{
    in.audio->stop();
    const auto& heap = in.audio->allocations();
    check (in.audio->scan().clean() && heap.steady(), "audio-safe-while " + what,
           in.audio->scan().describe() + "; " + heap.describe()
               + (heap.steady() ? juce::String() : " from " + in.audio->firstAllocationCallers().joinIntoString (" | ")));
}

void roundTrips()
{
    const auto session = fixtures().smallSession;
    Instance a;
    if (! check (a.open (48000.0, 512, true), "bundle-loads"))
        return;
    setHostState (*a.plugin, hostStateFor (session));
    check (a.settleSounding(), "a-session-set-while-playing-sounds");
    const auto first = hostStateOf (*a.plugin);
    check (sessionElementOf (componentBytesOf (first)) == sessionElementOf (session), "the-restored-session-saves-as-it-came",
           sessionElementOf (componentBytesOf (first)).substring (0, 200));

    setHostState (*a.plugin, first);
    const auto during = hostStateOf (*a.plugin);
    pump (1500);
    a.audio->waitForSound (4, 20000);
    const auto after = hostStateOf (*a.plugin);
    check (during == first && after == first, "byte-identical-round-trip-same-instance",
           juce::String ((int) first.getSize()) + " bytes; while restoring " + (during == first ? "equal" : "different")
               + ", after " + (after == first ? "equal" : "different"));

    Instance b;
    b.open (48000.0, 512, true);
    setHostState (*b.plugin, first);
    const auto bDuring = hostStateOf (*b.plugin);
    check (b.settleSounding(), "the-saved-state-sounds-in-another-instance");
    const auto bAfter = hostStateOf (*b.plugin);
    check (bDuring == first && bAfter == first, "byte-identical-round-trip-another-instance",
           juce::String ("while restoring ") + (bDuring == first ? "equal" : "different") + ", after " + (bAfter == first ? "equal" : "different"));
    checkTheAudioThread (a, "restoring");
    checkTheAudioThread (b, "restoring-in-another-instance");
    a.close();
    b.close();

    // Before the host prepares: the restore waits for nothing, and the groove plays once it does.
    Instance c;
    c.open (44100.0, 256, false);
    setHostState (*c.plugin, hostStateFor (session));
    pump (500);
    c.play (44100.0, 256);
    const bool sounded = c.settleSounding();
    check (sounded && sessionElementOf (componentBytesOf (hostStateOf (*c.plugin))) == sessionElementOf (session),
           "set-before-prepare", sounded ? "sounds, saves the same session" : "never sounded");
    c.close();
}

struct Damaged
{
    juce::String kind;
    juce::MemoryBlock bytes;
};

struct Campaign
{
    std::vector<Damaged> unreadable, readable;
    std::map<juce::String, int> kinds;
};

Campaign makeBlobs (const juce::MemoryBlock& component)
{
    Campaign c;
    const auto layout = layoutOf (component);
    juce::Random random (0x7a9e6b);
    for (int i = 0; i < kBlobs; ++i)
    {
        juce::String kind;
        auto blob = damaged (component, layout, random, kind);
        const bool reads = pluginReads (blob);
        ++c.kinds[kind + (reads ? " (read)" : " (unreadable)")];
        (reads ? c.readable : c.unreadable).push_back ({ kind, std::move (blob) });
    }
    return c;
}

juce::String firstDifference (const juce::String& a, const juce::String& b)
{
    int at = 0;
    while (at < a.length() && at < b.length() && a[at] == b[at])
        ++at;
    return "at " + juce::String (at) + ": \"" + a.substring (at - 40, at + 60) + "\" became \"" + b.substring (at - 40, at + 60) + "\"";
}

// With TG_TORTURE_KEEP naming a folder, the damaged states set since the last good barrier are
// written there, to be replayed by hand.
void keepForTheReport (const juce::String& name, const std::vector<Damaged>& blobs, size_t from, size_t to)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TG_TORTURE_KEEP", {});
    if (folder.isEmpty())
        return;
    for (size_t i = from; i < to; ++i)
    {
        const auto file = juce::File (folder).getChildFile (name + "-" + juce::String ((int) i) + ".bin");
        file.getParentDirectory().createDirectory();
        file.replaceWithData (blobs[i].bytes.getData(), blobs[i].bytes.getSize());
    }
    note ("kept " + juce::String ((int) (to - from)) + " states in " + folder);
}

// Sets the blobs, a barrier every `every`; with a base, every barrier must find the state as
// the base left it and the groove sounding.
int feed (Instance& in, const std::vector<Damaged>& blobs, size_t count, int every, const juce::MemoryBlock* base,
          int& marker, const juce::String& name)
{
    int bad = 0, sets = 0;
    juce::String firstBad;
    const auto expected = base != nullptr ? withoutMarker (*base) : juce::String();
    for (size_t i = 0; i < count; ++i)
    {
        const auto& blob = blobs[i % blobs.size()];
        setHostState (*in.plugin, hostStateFor (blob.bytes));
        ++sets;
        if ((i + 1) % (size_t) every != 0 && i + 1 != count)
            continue;
        if (! barrier (*in.plugin, base != nullptr ? *base : componentBytesOf (hostStateOf (*in.plugin)), marker))
        {
            keepForTheReport (name, blobs, i + 1 - std::min<size_t> (i + 1, (size_t) every), i + 1);
            check (false, name, "the plug-in's message thread did not come back within 20 s after blob " + juce::String ((int) i)
                                    + " (" + blob.kind + ")");
            return sets;
        }
        if (base == nullptr)
            continue;
        in.plugin->getBypassParameter()->setValue (0.0f);
        const auto now = componentBytesOf (hostStateOf (*in.plugin));
        const bool same = withoutMarker (now) == expected;
        const bool sounds = in.audio->waitForSound (4, 5000);
        if (! same || ! sounds)
        {
            if (bad++ == 0)
                firstBad = "by blob " + juce::String ((int) i) + " (" + blob.kind + "): "
                           + (same ? "the groove went silent" : "the saved state changed, " + firstDifference (expected, withoutMarker (now)));
        }
    }
    check (bad == 0, name, juce::String (sets) + " states set" + (bad > 0 ? ", " + juce::String (bad) + " barriers wrong, first " + firstBad : juce::String()));
    return sets;
}

void damagedStates()
{
    Instance m;
    if (! check (m.open (48000.0, 512, true), "bundle-loads"))
        return;
    setHostState (*m.plugin, hostStateFor (fixtures().smallSession));
    if (! check (m.settleSounding(), "the-session-under-damage-sounds"))
        return;
    int marker = 0;
    barrier (*m.plugin, componentBytesOf (hostStateOf (*m.plugin)), marker);
    const auto base = componentBytesOf (hostStateOf (*m.plugin));

    const auto campaign = makeBlobs (base);
    for (const auto& [kind, n] : campaign.kinds)
        note (kind + ": " + juce::String (n));
    count ("blobs-tried", kBlobs);
    count ("blobs-unreadable", (juce::int64) campaign.unreadable.size());
    count ("blobs-read", (juce::int64) campaign.readable.size());
    check (campaign.unreadable.size() > 1000 && campaign.readable.size() > 500, "the-damage-reaches-both-outcomes",
           juce::String ((int) campaign.unreadable.size()) + " unreadable, " + juce::String ((int) campaign.readable.size()) + " read");

    int sets = feed (m, campaign.unreadable, campaign.unreadable.size(), 100, &base, marker,
                     "unreadable-states-change-nothing-while-playing");
    checkTheAudioThread (m, "unreadable-states-arrive");

    // A restore in flight, then unreadable states: the restore still lands whole.
    Instance n;
    n.open (48000.0, 512, true);
    setHostState (*n.plugin, hostStateFor (fixtures().smallSession));
    for (size_t i = 0; i < 300 && i < campaign.unreadable.size(); ++i)
        setHostState (*n.plugin, hostStateFor (campaign.unreadable[i].bytes));
    sets += 300;
    const bool sounded = n.settleSounding();
    check (sounded && sessionElementOf (componentBytesOf (hostStateOf (*n.plugin))) == sessionElementOf (fixtures().smallSession),
           "unreadable-states-do-not-stop-a-restore", sounded ? "restored" : "never sounded");
    n.close();

    // With the window open the plug-in's message thread is this one: restores run inside the
    // host's setState call.
    m.audio = std::make_unique<AudioThread> (*m.plugin, 48000.0, 512, &m.transport);
    m.audio->start();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (m.plugin->createEditorIfNeeded());
        if (check (editor != nullptr, "window-opens-for-the-state-checks"))
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            pump (300);
            sets += feed (m, campaign.unreadable, 1000, 100, &base, marker, "unreadable-states-change-nothing-with-the-window-open");
            editor.reset();
            pump (100);
        }
    }

    // Everything the plug-in reads: anything may change, nothing may break.
    sets += feed (m, campaign.readable, campaign.readable.size(), juce::SystemStats::getEnvironmentVariable ("TG_TORTURE_EVERY", "50").getIntValue(), nullptr, marker, "readable-damaged-states-are-survived");
    checkTheAudioThread (m, "damaged-states-are-read");
    check (pluginReads (componentBytesOf (hostStateOf (*m.plugin))), "the-state-still-saves-after-the-damage");
    count ("state-sets", sets);
    m.close();
}
} // namespace

void runStateGroup()
{
    roundTrips();
    damagedStates();
}
} // namespace torture
