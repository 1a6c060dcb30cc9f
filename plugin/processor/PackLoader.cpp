#include "PackLoader.h"
#include "WorkerPriority.h"
#include "engine/PackLoad.h"

void LoadProgressSink::set (float newFraction, const juce::String& newMessage)
{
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

int PackLoader::start (const juce::File& pack, bool isFolder, Completion onFinished, Preparation prepare)
{
    const int epoch = ++epochs;
    sink = std::make_shared<LoadProgressSink>();
    sink->set (0.0f, "READING LOOPS");
    reapFinished();

    auto finished = std::make_shared<std::atomic<bool>> (false);
    outstanding->fetch_add (1);
    std::thread worker ([pack, isFolder, epoch, finished, cancelFlag = cancel, progressSink = sink, count = outstanding,
                         onFinished = std::move (onFinished), prepare = std::move (prepare)]() mutable
    {
        yieldToInteractiveThreads();
        auto result = std::make_shared<Result>();
        result->epoch = epoch;

        auto engine = std::make_unique<tg::LoopEngine>();
        engine->cancel = cancelFlag;
        engine->progress = [progressSink] (float fraction, const juce::String& message) { progressSink->set (fraction, message); };

        // Decoded and sorted one file at a time, within the bounds of engine/LoadLimits.h.
        engine->deferAudio = prepare != nullptr;
        bool ok = tg::loadPack (*engine, pack, isFolder) && ! cancelFlag->load();
        if (ok && prepare)
            prepare (*engine);
        engine->deferAudio = false;
        ok = ok && ! cancelFlag->load();

        result->fresh = std::move (engine);
        result->ok = ok;

        juce::MessageManager::callAsync ([result, count, onFinished = std::move (onFinished)]() mutable
        {
            onFinished (*result);
            result->fresh.reset();
            count->fetch_sub (1);
        });
        finished->store (true);
    });

    workers.emplace_back (std::move (worker), std::move (finished));
    return epoch;
}

void PackLoader::reapFinished()
{
    for (auto it = workers.begin(); it != workers.end();)
    {
        if (it->second->load())
        {
            if (it->first.joinable())
                it->first.join();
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
    alive->store (false);
    cancel->store (true);
    for (auto& [thread, finished] : workers)
        if (thread.joinable())
            thread.join();
    workers.clear();
}
