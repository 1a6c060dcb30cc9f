/*
 * Runs each pack load on its own thread, which fills a private LoopEngine and posts the result to
 * the message thread with callAsync. Starting a load first raises the epoch and sets every earlier
 * worker's cancel flag. It then gives the load a new progress sink and joins any workers already
 * marked finished. The outstanding count rises before the thread starts and falls only after the
 * completion has run. Workers still running are joined at the next start once they have finished,
 * or at shutdown.
 */
#include "PackLoader.h"
#include "WorkerPriority.h"
#include "engine/PackLoad.h"

void LoadProgressSink::set (float newFraction, const juce::String& newMessage)
{
    // The fraction is stored before the lock is taken, so a reader may briefly see the new
    // fraction alongside the old message.
    fraction.store (juce::jlimit (0.0f, 1.0f, newFraction));
    const juce::ScopedLock sl (lock);
    message = newMessage;
}

juce::String LoadProgressSink::getMessage() const
{
    const juce::ScopedLock sl (lock);
    return message;
}

PackLoader::~PackLoader()
{
    shutdown();
}

int PackLoader::supersede() noexcept
{
    stopAll();
    // The pre-increment returns the new newest epoch; any Result carrying an earlier one fails
    // isNewest.
    return ++epochs;
}

void PackLoader::stopAll() noexcept
{
    for (auto& worker : workers)
        worker.stop->store (true);
}

int PackLoader::start (const juce::File& pack, bool isFolder, Completion onFinished)
{
    const int epoch = supersede();
    sink = std::make_shared<LoadProgressSink>();
    sink->set (0.0f, "READING LOOPS");
    // Only workers that have set finished are joined, so this join waits at most for a thread's
    // final return.
    reapFinished();

    auto finished = std::make_shared<std::atomic<bool>> (false);
    auto stop = std::make_shared<std::atomic<bool>> (false);
    outstanding->fetch_add (1);
    std::thread worker ([pack, isFolder, epoch, finished, cancelFlag = stop, progressSink = sink, count = outstanding,
                         onFinished = std::move (onFinished)]() mutable
    {
        yieldToInteractiveThreads();
        auto result = std::make_shared<Result>();
        result->epoch = epoch;

        auto engine = std::make_unique<tg::LoopEngine>();
        engine->cancel = cancelFlag;
        engine->progress = [progressSink] (float fraction, const juce::String& message) { progressSink->set (fraction, message); };

        // Decoded and sorted one file at a time, within the bounds of engine/LoadLimits.h.
        tg::PackContents scan;
        // A cancel during the load turns the result into a failure even when loadPack itself
        // succeeded.
        const bool ok = tg::loadPack (*engine, pack, isFolder, &scan) && ! cancelFlag->load();
        result->leftOut = scan.leftOut.summary();

        result->fresh = std::move (engine);
        result->ok = ok;

        juce::MessageManager::callAsync ([result, count, onFinished = std::move (onFinished)]() mutable
        {
            onFinished (*result);
            result->fresh.reset();
            // The count falls only after the completion has run and the engine has been freed, so
            // idle() stays false until then.
            count->fetch_sub (1);
        });
        finished->store (true);
    });

    workers.push_back ({ std::move (worker), std::move (finished), std::move (stop) });
    return epoch;
}

void PackLoader::reapFinished()
{
    for (auto it = workers.begin(); it != workers.end();)
    {
        if (it->finished->load())
        {
            if (it->thread.joinable())
                it->thread.join();
            it = workers.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void PackLoader::shutdown()
{
    // Cleared before the workers are stopped, so completions still queued see the owner as gone.
    // The joins below block until every worker has returned.
    alive->store (false);
    stopAll();
    for (auto& worker : workers)
        if (worker.thread.joinable())
            worker.thread.join();
    workers.clear();
}
