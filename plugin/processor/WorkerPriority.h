#pragma once
// The processor's own worker threads (the pack loader's, the lane worker) yield to the message
// thread and the host's threads: their jobs run for hundreds of milliseconds to seconds, and the
// editor must keep its frames meanwhile. Called by the worker thread on itself, once.
#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#elif JUCE_MAC
 #include <pthread.h>
#endif

inline void yieldToInteractiveThreads() noexcept
{
   #if JUCE_LINUX || JUCE_BSD
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 10); // nice 10: runs whenever they wait
   #elif JUCE_MAC
    pthread_set_qos_class_self_np (QOS_CLASS_UTILITY, 0);
   #endif
}
