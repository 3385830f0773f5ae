#pragma once

// GV_UNDER_ASAN is defined in a build with AddressSanitizer (GV_SANITIZE=ON), by GCC or clang:
// code that the sanitizer's own workings forbid, and tests whose memory figures it inflates,
// ask for it.
#if defined(__SANITIZE_ADDRESS__)
#define GV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GV_UNDER_ASAN 1
#endif
#endif
