#pragma once
// Pack loads on worker threads. Each load reads and sorts a pack into a fresh engine that only
// its worker sees, then hands it to the message thread. Loads are numbered (epochs): only the
// newest may change the processor, and none once the processor is gone.
#include "engine/LoopEngine.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// The loader's progress, polled by the editor: the fraction lock-free, the message under its
// lock. Written by one worker, read by the message thread; a new load gets a new sink.
struct LoadProgressSink
{
    std::atomic<float> fraction { 0.0f };
    juce::CriticalSection lock;
    juce::String message; // guarded by lock

    void set (float newFraction, const juce::String& newMessage);
    juce::String getMessage() const;
};

class PackLoader
{
public:
    // What a worker hands back. fresh is null when the load was cancelled before it began.
    struct Result
    {
        std::unique_ptr<tg::LoopEngine> fresh;
        bool ok = false; // the pack read and at least one loop was accepted
        int epoch = 0;   // the load's number; compare with isNewest
        juce::String leftOut; // what the folder walk left out, as one line ("" when nothing)
    };

    // Runs on the message thread once the worker is done, whether or not the owner still
    // exists: it must check ownerAlive() (captured beforehand) before touching the owner.
    using Completion = std::function<void (Result&)>;

    PackLoader() = default;
    ~PackLoader();

    // Message thread. Starts a worker for the pack and returns the load's epoch, which also
    // makes every earlier load stale and stops its worker. The fresh engine's picks only
    // choose: the owner's lane work builds the audio of what it keeps.
    int start (const juce::File& pack, bool isFolder, Completion onFinished);

    // Message thread. Makes every running load stale without starting one, and stops their
    // workers: a stale load can never land, so its worker stops at its next check (between
    // files, inside decoding and analysis) instead of reading the pack to its end.
    int supersede() noexcept;

    // Any thread: whether a load (or a superseding step) with this number is the newest.
    bool isNewest (int epoch) const noexcept { return epochs.load() == epoch; }

    // Message thread: no load is running or waiting for its completion to run.
    bool idle() const noexcept { return outstanding->load() == 0; }

    // The current load's progress (a fresh sink per load). Message thread.
    std::shared_ptr<LoadProgressSink> progress() const { return sink; }

    // The owner's lifetime, shared with every worker and every queued message-thread call.
    std::shared_ptr<const std::atomic<bool>> ownerAlive() const { return alive; }

    // Owner's destructor, message thread: marks the owner gone, stops every worker (they
    // check their flag between files) and joins them all.
    void shutdown();

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished; // set by the worker as its very last action
        std::shared_ptr<std::atomic<bool>> stop;     // the worker's engine's cancel flag; set here
    };

    void reapFinished();
    void stopAll() noexcept;

    std::atomic<int> epochs { 0 };                                   // written on the message thread, read anywhere
    std::shared_ptr<LoadProgressSink> sink = std::make_shared<LoadProgressSink>(); // message thread
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    // Loads started whose completion has not run yet: +1 on the message thread at the start,
    // -1 there when the completion has run.
    std::shared_ptr<std::atomic<int>> outstanding = std::make_shared<std::atomic<int>> (0);

    // Message thread: the workers not reaped yet.
    std::vector<Worker> workers;

    JUCE_DECLARE_NON_COPYABLE (PackLoader)
};
