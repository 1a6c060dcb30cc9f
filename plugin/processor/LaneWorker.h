#pragma once
// One worker thread for the processor's lane jobs (building lane audio, transpositions and
// Auto Mix's measurements off the message thread) and for freeing what the message thread let
// go of. Jobs are numbered like PackLoader's loads: posting one makes every earlier one stale;
// a stale job stops at its next step and its landing never runs. A job's landing runs on the
// message thread, queued through MessageManager::callAsync and guarded by the owner's
// lifetime flag, or at once when the message thread asks for it (finishNewest).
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
    // Worker thread. stale() turns true once a newer job is posted or the owner shuts down:
    // the job should return at its next step, leaving its results unused.
    using Task = std::function<void (const std::function<bool()>& stale)>;
    // Message thread, only for the newest job, once, and only while the owner exists.
    using Landing = std::function<void()>;

    LaneWorker() = default;
    ~LaneWorker();

    // Message thread. Queues a job in place of any that has not started yet, makes every
    // earlier job stale, and returns its number.
    int post (Task task, Landing landing);

    // Message thread: the newest job has landed (or none was posted).
    bool idle() const;

    // Message thread: every job posted so far turns stale without a new one; none lands.
    void supersede();

    // Message thread: waits for the newest job to finish on the worker, then runs its landing
    // now unless it already ran. For the rare steps that must see every change in place.
    void finishNewest();

    // Message thread: garbage is released on the worker (large buffers the message thread
    // should not spend its time freeing). Nobody else may hold it.
    void dispose (std::shared_ptr<void> garbage);

    // Owner's destructor, message thread: no landing runs after this; the running job is made
    // stale and the thread joined.
    void shutdown();

private:
    // A posted job's landing, shared by the queued call and finishNewest: whichever comes
    // first runs it.
    struct Landed
    {
        Landing landing;
        bool ran = false;          // message thread
        bool finished = false;     // guarded by the worker's mutex: the task returned unstale
    };

    struct Job
    {
        int number = 0;
        Task task;
        std::shared_ptr<Landed> landed;
    };

    void run();
    void start();

    mutable std::mutex mutex;
    std::condition_variable wake;      // the worker: a job or garbage arrived, or shutdown
    std::condition_variable finished;  // finishNewest: a job finished
    std::vector<Job> queued;           // guarded by mutex; at most one
    std::vector<std::shared_ptr<void>> garbage; // guarded by mutex
    bool quitting = false;             // guarded by mutex
    std::atomic<bool> stopping { false }; // quitting, for stale() without the mutex

    std::atomic<int> newest { 0 };     // written on the message thread, read by the worker
    std::shared_ptr<Landed> newestLanded; // message thread
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::thread thread;                // started on the first post or dispose (message thread)

    JUCE_DECLARE_NON_COPYABLE (LaneWorker)
};
