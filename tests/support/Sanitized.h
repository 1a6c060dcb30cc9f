#pragma once
// Whether this test binary is built with a sanitizer (-DTG_SANITIZE=...). Such a build keeps
// shadow memory beside every byte the program touches, reserves terabytes of address space
// and runs several times slower: peak-memory bounds and address-space limits say nothing
// there, and hang guards need longer. The same holds for a run under Valgrind (Memcheck),
// told at run time.
#if __has_include(<valgrind/valgrind.h>)
 #include <valgrind/valgrind.h>
#endif

namespace tgtest
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
 #else
constexpr bool kSanitized = false;
 #endif
#else
constexpr bool kSanitized = false;
#endif

inline bool underValgrind()
{
#ifdef RUNNING_ON_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}
} // namespace tgtest
