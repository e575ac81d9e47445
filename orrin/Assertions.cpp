#include "orrin/Assertions.h"

#include <cstdio>
#include <unistd.h>

namespace Orrin {

void crashWithLocation(const char* file, int line, const char* function, const char* assertion)
{
    // stdio may be in any state when an invariant breaks: format into a local buffer and write(2) it.
    char buffer[1024];
    int length = std::snprintf(buffer, sizeof(buffer), "%s:%d: %s: %s\n", file, line, function, assertion);
    if (length > 0) {
        if (length > static_cast<int>(sizeof(buffer)))
            length = sizeof(buffer);
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, buffer, static_cast<size_t>(length));
    }
    crash();
}

void crash()
{
    __builtin_trap();
}

} // namespace Orrin
