#pragma once
// Heap traffic seen on one thread while counting is on, told apart by who asked for it: the
// loaded plug-in bundle's own code, or anything else (the host's JUCE, libstdc++, glibc).
//
// The torture binary replaces the malloc family and every global operator new and delete, and
// exports exactly those symbols in its dynamic symbol table (torture/exported-allocators.list):
// the bundle, loaded later with dlopen, binds its allocator calls to them, so its allocations
// pass through here like the host's own.
#include <juce_core/juce_core.h>

namespace torture
{
struct AllocationCounts
{
    long allocations = 0;       // malloc, calloc, aligned allocations, operator new, growing realloc
    long frees = 0;             // free of a non-null pointer, operator delete, realloc that moves or frees
    long bundleAllocations = 0; // of those, the ones asked for by code inside the bundle
    long bundleFrees = 0;
    // Asked for by the dynamic loader: the block of a dlopen'ed object's thread-local storage,
    // made for a thread the first time it touches a thread_local of that object (the VST3
    // wrapper has one on its parameter path). Once per thread and object, never again.
    long loaderAllocations = 0;

    bool none() const noexcept { return allocations == 0 && frees == 0; }
    // None but the loader's first-touch blocks of thread-local storage.
    bool steady() const noexcept { return allocations == loaderAllocations && frees == 0; }
    AllocationCounts& operator+= (const AllocationCounts& o) noexcept;
    juce::String describe() const;
};

// Finds the loaded shared object whose path contains soName and remembers its address range
// (and the dynamic loader's); false when no such object is loaded. Call after the bundle is
// loaded, before counting.
bool locateBundle (const char* soName);

// Starts counting on this thread from zero; stops and returns what was seen. Counting costs one
// thread-local test per call while it is off.
void startCounting() noexcept;
AllocationCounts stopCounting() noexcept;

// Where the first allocations of the last counted stretch on this thread came from (shared
// object and symbol of each caller). Not while counting.
juce::StringArray lastCallers();
} // namespace torture
