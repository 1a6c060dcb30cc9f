#pragma once
// Whether this test binary is built with a sanitizer (-DTG_SANITIZE=...). Such a build keeps
// shadow memory beside every byte the program touches, reserves terabytes of address space
// and runs several times slower: peak-memory bounds and address-space limits say nothing
// there, and hang guards need longer.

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
} // namespace tgtest
