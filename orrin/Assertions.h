#pragma once

// The one way the foundation and everything built on it stops the process on a broken invariant.
// User errors never come here: they are reported as results.

namespace Orrin {

// Writes "file:line: function: assertion" to standard error, then traps.
[[noreturn]] void crashWithLocation(const char* file, int line, const char* function, const char* assertion);

// Traps without a message.
[[noreturn]] void crash();

} // namespace Orrin

#define ORRIN_CRASH() ::Orrin::crashWithLocation(__FILE__, __LINE__, __PRETTY_FUNCTION__, "CRASH")

#define ORRIN_RELEASE_ASSERT(condition)                                                              \
    do {                                                                                             \
        if (__builtin_expect(!(condition), 0))                                                       \
            ::Orrin::crashWithLocation(__FILE__, __LINE__, __PRETTY_FUNCTION__, #condition);         \
    } while (0)

#define ORRIN_RELEASE_ASSERT_NOT_REACHED() \
    ::Orrin::crashWithLocation(__FILE__, __LINE__, __PRETTY_FUNCTION__, "NOT REACHED")

#if defined(ORRIN_ASSERT_ENABLED) && ORRIN_ASSERT_ENABLED
#define ORRIN_ASSERT(condition) ORRIN_RELEASE_ASSERT(condition)
#define ORRIN_ASSERT_NOT_REACHED() ORRIN_RELEASE_ASSERT_NOT_REACHED()
#else
#define ORRIN_ASSERT(condition) ((void)0)
#define ORRIN_ASSERT_NOT_REACHED() __builtin_unreachable()
#endif
