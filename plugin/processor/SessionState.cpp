/*
 * Converts between the host's state blob, the parameter tree and the "TG" element, and between
 * that element and the engine's lanes. parse checks the header, bounds the length and measures
 * nesting with elementDepth before any XML parser runs, then splits off the "TG" child.
 * buildElement writes packs, lanes and scenes; packsOf and applySavedLanes read them back. The
 * published element and its settled flag are shared under publishedLock with a condition variable
 * for waitSettled, and deferred states are numbered under deferredLock so only the newest one's
 * restore clears it.
 */
#include "SessionState.h"

#include <algorithm>
#include <cstring>

namespace
{
const juce::Identifier kTg ("TG"), kPack ("PACK"), kLane ("LANE");
} // namespace

int SessionState::elementDepth (const char* text, size_t length, int limit) noexcept
{
    // A flat scan (no recursion, so no stack that grows with the input): every start tag
    // opens a level unless it ends in "/>", every end tag closes one; quoted attribute
    // values, comments, CDATA, processing instructions and declarations are skipped.
    auto startsWith = [&] (size_t i, const char* s) {
        for (size_t k = 0; s[k] != 0; ++k)
            if (i + k >= length || text[i + k] != s[k])
                return false;
        return true;
    };
    // Returns the index just past end, or length when end never appears, so an unterminated
    // comment or CDATA ends the scan.
    auto skipPast = [&] (size_t i, const char* end) {
        for (; i < length; ++i)
            if (startsWith (i, end))
                return i + std::strlen (end);
        return length;
    };

    int depth = 0, deepest = 0;
    for (size_t i = 0; i < length;)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        // Comments and CDATA are tested before the general "<!" case, which would stop them at
        // their first '>'.
        if (startsWith (i, "<!--"))      { i = skipPast (i + 4, "-->"); continue; }
        if (startsWith (i, "<![CDATA[")) { i = skipPast (i + 9, "]]>"); continue; }
        if (startsWith (i, "<?") || startsWith (i, "<!")) { i = skipPast (i + 2, ">"); continue; }

        const bool closing = startsWith (i, "</");
        char quote = 0;
        bool selfClosing = false;
        // Scans to the tag's closing '>', ignoring any '>' inside quoted attribute values; a '/'
        // just before it marks a tag that opens no level.
        for (++i; i < length; ++i)
        {
            const char c = text[i];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                selfClosing = text[i - 1] == '/';
                ++i;
                break;
            }
        }

        // A stray end tag at depth 0 keeps depth at 0. Example: "<a><b></b><c/></a>" reaches depth
        // 2 and returns 2; once a start tag passes limit the result is limit + 1 and the rest is
        // unread.
        if (closing)
            depth = std::max (0, depth - 1);
        else if (! selfClosing && (deepest = std::max (deepest, ++depth)) > limit)
            return deepest;
    }
    return deepest;
}

std::optional<SessionState::Parsed> SessionState::parse (const void* data, int sizeInBytes, const juce::Identifier& rootType)
{
    // "VC2!", a little-endian unsigned length L of the XML text, the text: L is read as the
    // unsigned number it is, and a length past the end of the data reads to the end.
    constexpr juce::uint32 kMagic = 0x21324356;
    // At least 9 bytes are required: the four-byte magic, the four-byte length and some text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kMagic)
        return {};

    const auto stated = (juce::uint32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stated == 0)
        return {};
    // Example: 108 bytes stating 1000 read the 100 bytes of text there are; sizeInBytes is above 8
    // here, so the subtraction cannot wrap.
    const auto length = (size_t) std::min<juce::uint64> (stated, (juce::uint64) sizeInBytes - 8);
    const auto* text = static_cast<const char*> (data) + 8;

    // JUCE's XML parser recurses once per nested element: a hostile state nested deeply enough
    // would overflow the stack. Ours nests three deep.
    if (elementDepth (text, length, kMaxElementDepth) > kMaxElementDepth)
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) length));
    if (xml == nullptr || ! xml->hasTagName (rootType.toString()))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return {};

    // Removing the "TG" child leaves the parameters tree holding only parameter data.
    Parsed parsed;
    parsed.tg = tree.getChildWithName (kTg);
    if (parsed.tg.isValid())
        tree.removeChild (parsed.tg, nullptr);
    parsed.parameters = tree;
    return parsed;
}

SessionState::PackList SessionState::packsOf (const juce::ValueTree& tg)
{
    PackList list;
    for (const auto& child : tg)
        if (child.hasType (kPack))
            list.emplace_back (juce::File (child.getProperty ("path", juce::String()).toString()),
                               (bool) child.getProperty ("folder", false));
    // The list is never empty: with no PACK children it holds the single packPath, an empty File
    // when even that is absent, so callers can take front().
    if (list.empty())
        list.emplace_back (juce::File (tg.getProperty ("packPath", juce::String()).toString()),
                           (bool) tg.getProperty ("packIsFolder", false));
    return list;
}

juce::ValueTree SessionState::buildElement (const tg::LoopEngine& engine, const tgscene::Slots& scenes) const
{
    juce::ValueTree tg (kTg);
    const bool haveChain = ! packChain.empty();
    // packPath is the chain's first pack, or lastPackPath with no chain, so packsOf reads the same
    // first pack from either form.
    tg.setProperty ("packPath", haveChain ? packChain.front().first.getFullPathName() : lastPackPath, nullptr);
    tg.setProperty ("packIsFolder", haveChain ? packChain.front().second : lastPackIsFolder, nullptr);
    tg.setProperty ("packName", engine.packName, nullptr);
    tg.setProperty ("page", page.load(), nullptr);

    for (const auto& [file, isFolder] : packChain)
    {
        juce::ValueTree pack (kPack);
        pack.setProperty ("path", file.getFullPathName(), nullptr);
        pack.setProperty ("folder", isFolder, nullptr);
        tg.appendChild (pack, nullptr);
    }

    // applySavedLanes reads children by "i"; PACK and SCENE children carry none, and the scenes'
    // own LANE elements are grandchildren it never visits.
    for (int i = 0; i < tg::numLanes; ++i)
    {
        const auto& l = engine.lanes[(size_t) i];
        juce::ValueTree lane (kLane);
        lane.setProperty ("i", i, nullptr);
        lane.setProperty ("loop", l.loopName, nullptr);
        lane.setProperty ("cropLen", l.cropLen, nullptr);
        lane.setProperty ("cropStart", l.cropStart, nullptr);
        lane.setProperty ("autoSemi", l.autoSemi, nullptr);
        lane.setProperty ("beatShift", l.beatShift, nullptr);
        tg.appendChild (lane, nullptr);
    }
    tgscene::writeSlots (tg, scenes);
    return tg;
}

void SessionState::applySavedLanes (tg::LoopEngine& engine, const juce::ValueTree& tg)
{
    tg::LoopEngine::LoopSet set;
    std::array<int, tg::numLanes> shifts {};

    // Lanes the element omits keep LoopSet's defaults; a lane index named twice takes the later
    // child.
    for (const auto& child : tg)
    {
        const int i = child.hasProperty ("i") ? (int) child.getProperty ("i") : -1;
        if (i < 0 || i >= tg::numLanes)
            continue;
        const auto l = (size_t) i;
        set.loop[l] = child.getProperty ("loop", juce::String()).toString();
        set.cropLen[l] = (int) child.getProperty ("cropLen", 0);
        set.cropStart[l] = (int) child.getProperty ("cropStart", 0);
        if (! engine.lanes[l].hold)
            engine.lanes[l].autoSemi = (int) child.getProperty ("autoSemi", 0);
        shifts[l] = (int) child.getProperty ("beatShift", 0);
    }

    engine.applySet (set);

    // Shifts gathered above go on only after applySet, and each non-held lane is recut when
    // needsRecut() reports it.
    for (int i = 0; i < tg::numLanes; ++i)
    {
        auto& lane = engine.lanes[(size_t) i];
        // A held lane keeps its own loop (applySet skips it), so the session's offset and
        // shift, saved for another loop, are not its to take.
        if (lane.hold)
            continue;
        lane.beatShift = shifts[(size_t) i];
        if (lane.needsRecut())
            engine.recut (i);
    }

    // Without "packName" the engine's current name stays.
    if (tg.hasProperty ("packName"))
        engine.packName = tg.getProperty ("packName").toString();
}

void SessionState::forgetPacks()
{
    lastPackPath = {};
    lastPackIsFolder = false;
    packChain.clear();
    pendingState = {};
    restoreInProgress.store (false);
}

void SessionState::publish (const juce::ValueTree& element, bool settled)
{
    // The deep copy is made before the lock, and the swapped-out element is released after it is
    // dropped, keeping the lock held only for the swap.
    auto copy = element.createCopy();
    {
        const std::lock_guard<std::mutex> sl (publishedLock);
        std::swap (publishedElement, copy);
        publishedSettled = settled;
    }
    settledChanged.notify_all();
}

juce::ValueTree SessionState::published() const
{
    const std::lock_guard<std::mutex> sl (publishedLock);
    // A deep copy, so the caller shares no nodes with the element a later publish swaps out.
    return publishedElement.createCopy();
}

bool SessionState::waitSettled (int milliseconds) const
{
    std::unique_lock<std::mutex> sl (publishedLock);
    // True at once when already settled, false when the time runs out first; the predicate absorbs
    // spurious wakeups.
    return settledChanged.wait_for (sl, std::chrono::milliseconds (milliseconds), [this] { return publishedSettled; });
}

int SessionState::defer (const juce::MemoryBlock& state)
{
    const juce::ScopedLock sl (deferredLock);
    deferredState = state;
    deferredWaiting = true;
    return ++deferrals;
}

void SessionState::restoredDeferral (int number)
{
    const juce::ScopedLock sl (deferredLock);
    // Only the newest deferral ends the wait: with A numbered 1 and B numbered 2, restoredDeferral
    // (1) leaves B waiting, and a save still hands back B.
    if (number == deferrals)
    {
        deferredWaiting = false;
        deferredState.reset();
    }
}

std::optional<juce::MemoryBlock> SessionState::deferred() const
{
    const juce::ScopedLock sl (deferredLock);
    if (! deferredWaiting)
        return std::nullopt;
    return deferredState;
}
