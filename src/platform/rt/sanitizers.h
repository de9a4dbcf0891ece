// Whether this build runs under a sanitizer, as both compilers say it: gcc
// defines a macro, clang answers __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KELVORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVORA_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KELVORA_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVORA_UNDER_TSAN 1
#endif
#endif
