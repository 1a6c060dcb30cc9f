#pragma once
// The executor of the processor's lane jobs (building lane audio, transpositions, Phase Guard
// and Auto Mix's measurements) and the place where large buffers the message thread let go of
// are freed. It runs a job on a thread of its own (the plug-in) or inline on the caller's
// thread (the command-line tool, and tests that want every step to land at once); the job and
// its landing are the same either way.
//
// Ownership. The message thread posts at most one live job at a time and owns it until it
// lands or is cancelled and joined: a cancelled job may still be running (it returns at its
// next step), and busy() stays true until it has, so whoever frees what jobs read first calls
// join(). A job's landing runs on the message thread, queued through MessageManager::callAsync
// and guarded by the owner's lifetime flag, or at once when the message thread asks (finish()).
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LaneWorker
{
public:
    enum class Mode
    {
        thread, // a worker thread; results land later on the message thread
        inline_ // post() runs the job and its landing before it returns
    };

    // Worker thread. stale() turns true once the job is cancelled or the owner shuts down:
    // the job should return at its next step, leaving its results unused. It is also where a
    // held worker (hold()) waits.
    using Task = std::function<void (const std::function<bool()>& stale)>;
    // Message thread, once, only while the owner exists and the job was not cancelled.
    // completed is false when the job threw (memory ran out): its results are unusable.
    using Landing = std::function<void (bool completed)>;

    explicit LaneWorker (Mode mode = Mode::thread) : runMode (mode) {}
    ~LaneWorker();

    Mode mode() const noexcept { return runMode; }

    // Message thread. Queues a job; the job before it must have landed or been cancelled.
    void post (Task task, Landing landing);

    // Message thread: the posted job has neither landed nor been cancelled.
    bool hasJob() const noexcept { return current != nullptr && ! current->landed; }
    // Message thread: a job is queued or running, a cancelled one included.
    bool busy() const;

    // Message thread: the posted job turns stale; its landing never runs. Does not wait.
    void cancel();
    // Message thread: waits until no job runs (a cancelled one returns at its next step).
    void join();
    // Message thread: waits for the posted job and runs its landing now, unless it already ran.
    void finish();

    // Message thread: garbage is released on the worker (large buffers the message thread
    // should not spend its time freeing). Nobody else may hold it.
    void dispose (std::shared_ptr<void> garbage);

    // Owner's destructor, message thread: no landing runs after this; the running job is made
    // stale and the thread joined.
    void shutdown();

    // For tests: while held, a job that reaches one of its steps waits there (in flight,
    // reading what it reads) until released or cancelled. Message thread.
    void hold (bool held);

private:
    struct Job
    {
        int number = 0;
        Task task;
        Landing landing;
        bool landed = false;      // message thread: landed, or cancelled
        bool finished = false;    // guarded by mutex: the task returned without being stale
        bool completed = false;   // guarded by mutex: ... and without throwing
    };

    void run();
    void start();
    void land (const std::shared_ptr<Job>& job);
    bool isStale (int number);

    const Mode runMode;

    mutable std::mutex mutex;
    std::condition_variable wake;       // the worker: a job or garbage arrived, shutdown, release
    std::condition_variable finished;   // finish() and join(): a job returned
    std::shared_ptr<Job> queued;        // guarded by mutex
    bool running = false;               // guarded by mutex: a task is executing
    std::vector<std::shared_ptr<void>> garbage; // guarded by mutex
    bool quitting = false;              // guarded by mutex
    bool held = false;                  // guarded by mutex
    std::atomic<bool> stopping { false }; // quitting, for stale() without the mutex

    std::atomic<int> live { 0 };        // the live job's number (0: none); message thread writes
    int numbers = 0;                    // message thread
    std::shared_ptr<Job> current;       // message thread: the newest job posted
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::thread thread;                 // started on the first post or dispose (message thread)

    JUCE_DECLARE_NON_COPYABLE (LaneWorker)
};
