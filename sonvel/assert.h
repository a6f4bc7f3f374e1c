// SONVEL_ASSERT: checks of the engine's invariants, on when SONVEL_DEBUG_CHECKS is
// defined (the sanitizer builds) and compiled out otherwise. A failed check prints
// file:line and the condition, then aborts.
#pragma once

#ifdef SONVEL_DEBUG_CHECKS

#include <cstdio>
#include <cstdlib>

namespace sonvel::detail {
[[noreturn]] inline void AssertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: SONVEL_ASSERT failed: %s\n", file, line, condition);
    std::abort();
}
}  // namespace sonvel::detail

#define SONVEL_ASSERT(condition)        \
    ((condition) ? static_cast<void>(0) \
                 : ::sonvel::detail::AssertionFailed(#condition, __FILE__, __LINE__))

#else

// Still type-checked, never evaluated.
#define SONVEL_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))

#endif
