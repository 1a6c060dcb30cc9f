#include "LaneWorker.h"
#include "WorkerPriority.h"

LaneWorker::~LaneWorker()
{
    shutdown();
}

void LaneWorker::start()
{
    if (! thread.joinable() && ! stopping.load())
        thread = std::thread ([this] { run(); });
}

int LaneWorker::post (Task task, Landing landing)
{
    const int number = ++newest;
    auto landed = std::make_shared<Landed>();
    landed->landing = std::move (landing);
    newestLanded = landed;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (quitting)
            return number;
        queued.clear(); // never started, and stale now
        queued.push_back ({ number, std::move (task), std::move (landed) });
    }

    start();
    wake.notify_one();
    return number;
}

void LaneWorker::supersede()
{
    ++newest;
    newestLanded.reset();
    const std::lock_guard<std::mutex> lock (mutex);
    queued.clear();
}

bool LaneWorker::idle() const
{
    return newestLanded == nullptr || newestLanded->ran;
}

void LaneWorker::finishNewest()
{
    const auto landed = newestLanded;
    if (landed == nullptr || landed->ran)
        return;

    {
        std::unique_lock<std::mutex> lock (mutex);
        finished.wait (lock, [&] { return landed->finished || quitting; });
        if (! landed->finished)
            return;
    }

    landed->ran = true;
    landed->landing();
}

void LaneWorker::dispose (std::shared_ptr<void> unused)
{
    if (unused == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (quitting)
            return; // released here instead
        garbage.push_back (std::move (unused));
    }

    start();
    wake.notify_one();
}

void LaneWorker::run()
{
    yieldToInteractiveThreads();
    for (;;)
    {
        Job job;
        std::vector<std::shared_ptr<void>> unused;
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [this] { return quitting || ! queued.empty() || ! garbage.empty(); });
            if (quitting)
                return;
            unused.swap (garbage);
            if (! queued.empty())
            {
                job = std::move (queued.front());
                queued.clear();
            }
        }

        unused.clear();
        if (! job.task)
            continue;

        const int number = job.number;
        const auto stale = [this, number] { return newest.load() != number || stopping.load(); };
        job.task (stale);
        job.task = nullptr; // its captures go here, not on the message thread
        if (stale())
            continue;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            job.landed->finished = true;
        }
        finished.notify_all();

        juce::MessageManager::callAsync ([this, alive = alive, landed = std::move (job.landed)]
        {
            // Only the newest job lands, once, and never on an owner that is gone.
            if (! alive->load() || landed != newestLanded || landed->ran)
                return;
            landed->ran = true;
            landed->landing();
        });
    }
}

void LaneWorker::shutdown()
{
    alive->store (false);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
    }
    stopping.store (true);
    wake.notify_all();
    finished.notify_all();
    if (thread.joinable())
        thread.join();
    queued.clear();
    garbage.clear();
    newestLanded.reset();
}
