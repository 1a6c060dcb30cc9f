/*
 * Runs one posted job at a time and delivers its landing on the message thread: inline inside
 * post(), or on a thread started on first use. post() numbers each job and stores that number in
 * live; run() takes queued jobs and garbage under the mutex and gives the task a stale() check
 * that compares live with the job's number. A job that returns without going stale gets finished
 * and completed set under the mutex, then lands through callAsync or finish(). cancel(), land()
 * and shutdown() zero live, so a job still running sees itself as stale.
 */
#include "LaneWorker.h"
#include "WorkerPriority.h"

LaneWorker::~LaneWorker()
{
    shutdown();
}

void LaneWorker::start()
{
    // Once stopping is set, no thread is started again, so work posted after shutdown() never
    // runs.
    if (! thread.joinable() && ! stopping.load())
        thread = std::thread ([this] { run(); });
}

bool LaneWorker::isStale (int number)
{
    {
        std::unique_lock<std::mutex> lock (mutex);
        // While held, the task waits here until release, quit or cancel. For example, if job 3 is
        // held and cancel() stores 0 in live, the predicate turns true and this returns true.
        wake.wait (lock, [&] { return ! held || quitting || live.load() != number; });
    }
    return live.load() != number || stopping.load();
}

void LaneWorker::post (Task task, Landing landing)
{
    jassert (! hasJob());
    auto job = std::make_shared<Job>();
    // The count starts at 1, so a live value of 0 can mean "no job".
    job->number = ++numbers;
    job->task = std::move (task);
    job->landing = std::move (landing);
    current = job;
    live.store (job->number);

    if (runMode == Mode::inline_)
    {
        bool completed = true;
        try
        {
            // Inline, stale() is always false, so the task runs to its end and hold() has no
            // effect.
            job->task ([] { return false; });
        }
        catch (const std::bad_alloc&)
        {
            completed = false;
        }
        job->task = nullptr;
        job->finished = true;
        job->completed = completed;
        land (job);
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (quitting)
            return;
        queued = job; // a cancelled job queued before it never starts
    }

    start();
    wake.notify_all();
}

bool LaneWorker::busy() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return queued != nullptr || running;
}

void LaneWorker::cancel()
{
    if (current == nullptr)
        return;
    current->landed = true;
    live.store (0);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // This removes the job only if the worker has not taken it yet. A running job instead
        // returns at its next stale() check.
        if (queued == current)
            queued.reset();
    }
    wake.notify_all(); // a held job wakes up stale
}

void LaneWorker::join()
{
    std::unique_lock<std::mutex> lock (mutex);
    finished.wait (lock, [this] { return (queued == nullptr && ! running) || quitting; });
}

void LaneWorker::finish()
{
    const auto job = current;
    if (job == nullptr || job->landed)
        return;

    {
        std::unique_lock<std::mutex> lock (mutex);
        // quitting ends the wait with finished still false, so after shutdown() no landing runs.
        finished.wait (lock, [&] { return job->finished || quitting; });
        if (! job->finished)
            return;
    }
    land (job);
}

void LaneWorker::land (const std::shared_ptr<Job>& job)
{
    if (job->landed)
        return;
    job->landed = true;
    // Once landed, the job's number is no longer live, so its stale() check reads true.
    live.store (0);
    bool completed = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        completed = job->completed;
    }
    // The landing is moved into a local, so its captures are released when land() returns rather
    // than kept by the job.
    auto landing = std::move (job->landing);
    landing (completed);
}

void LaneWorker::dispose (std::shared_ptr<void> unused)
{
    if (unused == nullptr)
        return;
    if (runMode == Mode::inline_)
        return; // released here, at once

    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (quitting)
            return; // released here instead
        garbage.push_back (std::move (unused));
    }

    start();
    wake.notify_all();
}

void LaneWorker::hold (bool shouldHold)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        held = shouldHold;
    }
    wake.notify_all();
}

void LaneWorker::run()
{
    yieldToInteractiveThreads();
    for (;;)
    {
        std::shared_ptr<Job> job;
        std::vector<std::shared_ptr<void>> unused;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [this] { return quitting || queued != nullptr || ! garbage.empty(); });
            if (quitting)
                return;
            // All garbage is taken at once and freed at the clear() below, outside the mutex.
            unused.swap (garbage);
            job = std::move (queued);
            queued.reset();
            running = job != nullptr;
        }

        unused.clear();
        if (job == nullptr)
            continue;

        const int number = job->number;
        const auto stale = [this, number] { return isStale (number); };
        bool completed = true;
        try
        {
            job->task (stale);
        }
        catch (const std::bad_alloc&)
        {
            completed = false; // the landing learns it; a host must never see the exception
        }
        job->task = nullptr; // its captures go here, not on the message thread
        // A job cancelled during its run keeps finished false and queues no landing.
        const bool wasStale = live.load() != number || stopping.load();

        {
            const std::lock_guard<std::mutex> lock (mutex);
            running = false;
            if (! wasStale)
            {
                job->finished = true;
                job->completed = completed;
            }
        }
        finished.notify_all();
        if (wasStale)
            continue;

        try
        {
            // The lambda copies the alive pointer, so it can still read the flag after the worker
            // is destroyed. The job != current check drops the landing of a job that a newer
            // post() replaced.
            juce::MessageManager::callAsync ([this, alive = alive, job]
            {
                // Only a live job lands, once, and never on an owner that is gone.
                if (! alive->load() || job != current)
                    return;
                land (job);
            });
        }
        catch (const std::bad_alloc&)
        {
            // No message queued: the job lands when the message thread next waits for it.
        }
    }
}

void LaneWorker::shutdown()
{
    // This is cleared first, so callAsync landings that are already queued do nothing.
    alive->store (false);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
    }
    stopping.store (true);
    live.store (0);
    wake.notify_all();
    finished.notify_all();
    if (thread.joinable())
        thread.join();
    // These are reset only after the join, when no worker thread can still touch them.
    queued.reset();
    garbage.clear();
    current.reset();
}
