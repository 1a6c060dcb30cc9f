// The torture binary's allocator: glibc's, with a count of the calling thread's heap traffic
// while counting is on, each call attributed by its return address (inside the bundle or not).
#include "AllocationHooks.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <new>

// glibc's own allocator entry points; the replacements below forward to these rather than to
// malloc or free, so they never call back into themselves.
extern "C"
{
void* __libc_malloc (size_t size);
void* __libc_calloc (size_t count, size_t size);
void* __libc_realloc (void* pointer, size_t size);
void* __libc_memalign (size_t alignment, size_t size);
void* __libc_valloc (size_t size);
void* __libc_pvalloc (size_t size);
void __libc_free (void* pointer);
}

namespace
{
// The bundle's mapped range, written once before any counting starts; any thread reads it.
std::atomic<std::uintptr_t> bundleLow { 0 }, bundleHigh { 0 }, loaderLow { 0 }, loaderHigh { 0 };

// Plain thread-locals with constant initialisation: reading them never allocates.
constexpr int kCallersKept = 8;
// Off until startCounting on this thread; other threads and stretches outside counting are ignored
// entirely.
thread_local bool counting = false;
thread_local torture::AllocationCounts seen;
// The first kCallersKept call sites of a counted stretch; later ones are counted but not kept.
thread_local void* callers[kCallersKept];
thread_local int callerCount = 0;

// Half-open range [low, high); before locateBundle both bounds are 0, so no address is within.
inline bool within (const void* caller, const std::atomic<std::uintptr_t>& low, const std::atomic<std::uintptr_t>& high) noexcept
{
    const auto at = reinterpret_cast<std::uintptr_t> (caller);
    return at >= low.load (std::memory_order_relaxed) && at < high.load (std::memory_order_relaxed);
}

inline bool inBundle (const void* caller) noexcept { return within (caller, bundleLow, bundleHigh); }

// A call inside the bundle is never also counted as the loader's, since the bundle test comes
// first.
inline void noteAllocation (void* caller) noexcept
{
    if (! counting)
        return;
    ++seen.allocations;
    if (inBundle (caller))
        ++seen.bundleAllocations;
    else if (within (caller, loaderLow, loaderHigh))
        ++seen.loaderAllocations;
    if (callerCount < kCallersKept)
        callers[callerCount++] = caller;
}

// A null pointer is not counted, so free(nullptr) and realloc(nullptr, n) add no free. Loader
// frees are not told apart.
inline void noteFree (const void* pointer, void* caller) noexcept
{
    if (! counting || pointer == nullptr)
        return;
    ++seen.frees;
    if (inBundle (caller))
        ++seen.bundleFrees;
}

// The allocation is noted before the call, so a request that fails still counts.
void* alignedOrNull (size_t alignment, size_t size, void* caller) noexcept
{
    noteAllocation (caller);
    return __libc_memalign (alignment, size);
}

// Size 0 is raised to 1 so that each new returns its own non-null block; a null result from glibc
// becomes std::bad_alloc.
inline void* newOrThrow (size_t size, void* caller)
{
    noteAllocation (caller);
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

inline void* alignedNewOrThrow (size_t size, std::align_val_t alignment, void* caller)
{
    if (void* p = alignedOrNull ((size_t) alignment, size == 0 ? 1 : size, caller))
        return p;
    throw std::bad_alloc();
}

// Frees the block without regard to the size or alignment the delete variant was given.
inline void deleteNow (void* p, void* caller) noexcept
{
    noteFree (p, caller);
    __libc_free (p);
}
} // namespace

namespace torture
{
AllocationCounts& AllocationCounts::operator+= (const AllocationCounts& o) noexcept
{
    allocations += o.allocations;
    frees += o.frees;
    bundleAllocations += o.bundleAllocations;
    bundleFrees += o.bundleFrees;
    loaderAllocations += o.loaderAllocations;
    return *this;
}

// The loader clause appears only when nonzero: counts of 3, 1, 2, 0, 0 read "3 allocations (2 by
// the bundle), 1 frees (0 by the bundle)".
juce::String AllocationCounts::describe() const
{
    return juce::String (allocations) + " allocations (" + juce::String (bundleAllocations) + " by the bundle"
           + (loaderAllocations > 0 ? ", " + juce::String (loaderAllocations) + " thread-local blocks by the loader" : juce::String())
           + "), " + juce::String (frees) + " frees (" + juce::String (bundleFrees) + " by the bundle)";
}

namespace
{
// low starts at the largest address and high at 0, so the first loadable segment sets both; high
// still 0 afterwards means no matching object.
struct Search
{
    const char* name;
    std::uintptr_t low = UINTPTR_MAX, high = 0;
};

Search rangeOf (const char* soName)
{
    Search search { soName };
    // Returning 1 stops the walk, so only the first object whose path contains the name is
    // measured. Its range runs from the lowest segment start to the highest segment end, gaps
    // between segments included.
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data) {
        auto& s = *static_cast<Search*> (data);
        if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, s.name) == nullptr)
            return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD)
            {
                const auto start = (std::uintptr_t) (info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                s.low = std::min (s.low, start);
                s.high = std::max (s.high, start + (std::uintptr_t) info->dlpi_phdr[i].p_memsz);
            }
        return 1;
    }, &search);
    return search;
}
} // namespace

// The loader's range is stored even when the bundle is not found; with no "ld-linux" object it
// stays at UINTPTR_MAX to 0, which contains nothing.
bool locateBundle (const char* soName)
{
    const auto loader = rangeOf ("ld-linux");
    loaderLow.store (loader.low);
    loaderHigh.store (loader.high);
    const auto bundle = rangeOf (soName);
    if (bundle.high == 0)
        return false;
    bundleLow.store (bundle.low);
    bundleHigh.store (bundle.high);
    return true;
}

// Counts and kept callers are cleared before counting switches on.
void startCounting() noexcept
{
    seen = {};
    callerCount = 0;
    counting = true;
}

AllocationCounts stopCounting() noexcept
{
    counting = false;
    return seen;
}

// Builds strings and calls dladdr, both of which may allocate, which is why it is not for use
// while counting. Each entry gives the offset from the enclosing symbol, or from the object's base
// when dladdr names no symbol.
juce::StringArray lastCallers()
{
    juce::StringArray out;
    for (int i = 0; i < callerCount; ++i)
    {
        Dl_info info {};
        if (dladdr (callers[i], &info) != 0)
            out.add (juce::File (info.dli_fname != nullptr ? info.dli_fname : "?").getFileName() + " "
                     + (info.dli_sname != nullptr ? info.dli_sname : "?") + " +0x"
                     + juce::String::toHexString ((juce::pointer_sized_int) ((const char*) callers[i]
                                                                             - (const char*) (info.dli_saddr != nullptr ? info.dli_saddr : info.dli_fbase))));
        else
            out.add ("unknown caller");
    }
    return out;
}
} // namespace torture

// --- C allocator --------------------------------------------------------------------------------
extern "C"
{
void* malloc (size_t size) noexcept
{
    // The return address is the call site in whoever called malloc, which is what inBundle and the
    // loader test classify.
    noteAllocation (__builtin_return_address (0));
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    noteAllocation (__builtin_return_address (0));
    return __libc_calloc (count, size);
}

// realloc(p, 0) counts one free only; realloc(nullptr, 64) counts one allocation only; realloc(p,
// 64) counts one of each, whether or not the block moves.
void* realloc (void* pointer, size_t size) noexcept
{
    // An allocation unless it only frees, and a free unless it only allocates.
    if (size != 0)
        noteAllocation (__builtin_return_address (0));
    noteFree (pointer, __builtin_return_address (0));
    return __libc_realloc (pointer, size);
}

void free (void* pointer) noexcept
{
    noteFree (pointer, __builtin_return_address (0));
    __libc_free (pointer);
}

// memalign and aligned_alloc both route through alignedOrNull, so both count as allocations and
// end in __libc_memalign.
void* memalign (size_t alignment, size_t size) noexcept
{
    return alignedOrNull (alignment, size, __builtin_return_address (0));
}

void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    return alignedOrNull (alignment, size, __builtin_return_address (0));
}

void* valloc (size_t size) noexcept
{
    noteAllocation (__builtin_return_address (0));
    return __libc_valloc (size);
}

void* pvalloc (size_t size) noexcept
{
    noteAllocation (__builtin_return_address (0));
    return __libc_pvalloc (size);
}

// Alignment must be a power of two no smaller than a pointer: 24 gives 24 & 23 = 16 and EINVAL,
// before anything is counted. On failure *result is left untouched.
int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = alignedOrNull (alignment, size, __builtin_return_address (0));
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}
}

// --- global operator new and delete, every variant ------------------------------------------------
#define TG_CALLER __builtin_return_address (0)
// TG_CALLER expands inside each operator, so the address recorded is that of the code calling new
// or delete, not of the helper.
void* operator new (size_t size) { return newOrThrow (size, TG_CALLER); }
void* operator new[] (size_t size) { return newOrThrow (size, TG_CALLER); }
// The nothrow forms count and raise size 0 to 1 like the throwing ones, but return null on
// failure.
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (TG_CALLER);
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (TG_CALLER);
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new (size_t size, std::align_val_t alignment) { return alignedNewOrThrow (size, alignment, TG_CALLER); }
void* operator new[] (size_t size, std::align_val_t alignment) { return alignedNewOrThrow (size, alignment, TG_CALLER); }
// Aligned nothrow new: the alignment is passed on as a plain size_t and a null result is returned
// as is.
void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedOrNull ((size_t) alignment, size == 0 ? 1 : size, TG_CALLER);
}
void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return alignedOrNull ((size_t) alignment, size == 0 ? 1 : size, TG_CALLER);
}

// Every delete variant ignores its size, alignment and nothrow arguments and frees through
// deleteNow, counting a free unless the pointer is null.
void operator delete (void* p) noexcept { deleteNow (p, TG_CALLER); }
void operator delete[] (void* p) noexcept { deleteNow (p, TG_CALLER); }
void operator delete (void* p, size_t) noexcept { deleteNow (p, TG_CALLER); }
void operator delete[] (void* p, size_t) noexcept { deleteNow (p, TG_CALLER); }
void operator delete (void* p, const std::nothrow_t&) noexcept { deleteNow (p, TG_CALLER); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { deleteNow (p, TG_CALLER); }
void operator delete (void* p, std::align_val_t) noexcept { deleteNow (p, TG_CALLER); }
void operator delete[] (void* p, std::align_val_t) noexcept { deleteNow (p, TG_CALLER); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { deleteNow (p, TG_CALLER); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { deleteNow (p, TG_CALLER); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteNow (p, TG_CALLER); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteNow (p, TG_CALLER); }
#undef TG_CALLER
