#pragma once
// How the audio thread asks the message thread for work without posting a message. Posting one
// (AsyncUpdater::triggerAsyncUpdate, MessageManager::callAsync) takes the message queue's lock,
// and on Linux the queue gives its storage back whenever it drains, so the next post allocates:
// a lock and a heap allocation on the audio thread each time a host automates a parameter or
// stops its transport. Off the message thread, wake() only raises a flag; a 10 ms timer on the
// message thread turns it into the target's asynchronous update.
#include <juce_events/juce_events.h>
#include <atomic>

class AudioThreadWake : private juce::Timer
{
public:
    explicit AudioThreadWake (juce::AsyncUpdater& targetToWake) : target (targetToWake)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            messageThread.store (juce::Thread::getCurrentThreadId());
        startTimer (10);
    }

    ~AudioThreadWake() override { stopTimer(); }

    // Any thread; never allocates, never locks. On the message thread the target's update is
    // triggered at once, on any other thread within about 10 ms.
    void wake() noexcept
    {
        if (juce::Thread::getCurrentThreadId() == messageThread.load (std::memory_order_relaxed))
            target.triggerAsyncUpdate();
        else
            raised.store (true, std::memory_order_release);
    }

private:
    // Message thread. A plug-in's message thread may change (a Linux host's own thread takes over
    // while the window is open): the timer notes whichever thread runs it.
    void timerCallback() override
    {
        messageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
        if (raised.exchange (false, std::memory_order_acquire))
            target.triggerAsyncUpdate();
    }

    juce::AsyncUpdater& target;
    std::atomic<bool> raised { false };                           // any thread raises, the message thread lowers
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr }; // written on the message thread, read by any
};
