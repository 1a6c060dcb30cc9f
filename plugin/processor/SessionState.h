#pragma once
// The saved session: the parameter tree plus a "TG" element naming the packs (in load order)
// and what each lane played, in JUCE's binary XML ("VC2!"). This type holds the session's
// bookkeeping between a restore and the loads it starts, and the pure conversions between
// the engine and the "TG" element.
#include "Scenes.h"
#include "engine/LoopEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class SessionState
{
public:
    using PackList = std::vector<std::pair<juce::File, bool>>; // (pack, is folder), load order

    // A saved state split into the parameter tree and its "TG" element (invalid when absent).
    struct Parsed
    {
        juce::ValueTree parameters;
        juce::ValueTree tg;
    };

    // Any thread. Nothing when the blob is too short, not binary XML, nested deeper than
    // kMaxElementDepth, unparsable, or its root element is not rootType.
    static std::optional<Parsed> parse (const void* data, int sizeInBytes, const juce::Identifier& rootType);

    // Deepest element nesting of an XML text, scanning no further once it passes limit.
    static int elementDepth (const char* text, size_t length, int limit) noexcept;
    static constexpr int kMaxElementDepth = 32;

    // The packs a "TG" element names, in load order ("PACK" children, or the single
    // packPath of older sessions).
    static PackList packsOf (const juce::ValueTree& tg);

    // Puts the session's picks, crops, shifts and offsets on the engine's lanes. Held lanes
    // keep their own loop, offset and shift. Message thread.
    static void applySavedLanes (tg::LoopEngine& engine, const juce::ValueTree& tg);

    // The "TG" element for the engine as it plays now. Message thread.
    juce::ValueTree buildElement (const tg::LoopEngine& engine, const tgscene::Slots& scenes = {}) const;

    // --- bookkeeping ----------------------------------------------------------------------------
    // Written on the message thread only. getStateInformation reads them on whatever thread
    // the host calls it from; the atomics are safe there, the rest only while no restore runs
    // on the message thread at the same time.
    // The saved "TG" element of a restore that is still loading, or whose packs are missing:
    // saved back unchanged until the session's packs have landed.
    juce::ValueTree pendingState;
    // A restore chain is loading the session's packs. Read by any thread.
    std::atomic<bool> restoreInProgress { false };
    // The packs in the engine, in load order.
    PackList packChain;
    // The last pack a load or restore started from.
    juce::String lastPackPath;
    bool lastPackIsFolder = false;
    // The editor page the session was saved on; any thread.
    std::atomic<int> page { 0 };

    // Forgets every pack and any pending session (Clear pack).
    void forgetPacks();

    // The "TG" element a save writes, as the message thread last published it. A host may
    // ask for the state on its own thread while the message thread changes the engine or
    // runs a restore: that thread reads this copy, never the engine or pendingState.
    // settled: no lane work is in flight, so the parameters hold every level the element's
    // lanes were given. A save on another thread while a step's work is in flight waits for
    // it (waitSettled) rather than pair the step's lanes with the levels from before it.
    void publish (const juce::ValueTree& element, bool settled = true); // message thread
    juce::ValueTree published() const;               // any thread: a deep copy
    // Any thread but the message thread: waits until a settled session is published or the
    // time is up (a message thread blocked on the caller would never settle it). True when
    // settled.
    bool waitSettled (int milliseconds) const;

    // A readable state a host set on a thread of its own waits for the message thread to
    // restore it; until then a save hands it back as it came (a host saving straight after
    // it restored gets its own state, not the one before). defer() numbers the deferral (any
    // thread); restoredDeferral() ends it once the message thread has restored it, unless a
    // newer one waits; deferred() is the state waiting, if any (any thread).
    int defer (const juce::MemoryBlock& state);
    void restoredDeferral (int number);
    std::optional<juce::MemoryBlock> deferred() const;

private:
    mutable std::mutex publishedLock;
    mutable std::condition_variable settledChanged;
    juce::ValueTree publishedElement; // guarded by publishedLock
    bool publishedSettled = true;     // guarded by publishedLock

    juce::CriticalSection deferredLock;
    juce::MemoryBlock deferredState;  // guarded by deferredLock
    int deferrals = 0;                // guarded by deferredLock: the newest deferral's number
    bool deferredWaiting = false;     // guarded by deferredLock
};
