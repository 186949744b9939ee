// Test support: the sanitizer this build runs under, for the few tests whose measure the sanitizer itself
// changes (its shadow memory, its own thread, its own allocator). Such a test says so when it adapts.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VELOQ_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VELOQ_TEST_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELOQ_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define VELOQ_TEST_TSAN 1
#endif
#endif

namespace sanitizers {

#if defined(VELOQ_TEST_ASAN)
inline constexpr const char* kName = "AddressSanitizer";
#elif defined(VELOQ_TEST_TSAN)
inline constexpr const char* kName = "ThreadSanitizer";
#else
inline constexpr const char* kName = nullptr;
#endif

} // namespace sanitizers
