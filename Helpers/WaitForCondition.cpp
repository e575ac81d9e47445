#include "Helpers/WaitForCondition.h"

#include "Platform/RunLoop.h"
#include "orrin/Assertions.h"
#include "orrin/MonotonicTime.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace TestTesselAPI::Util {

namespace {

// One line on standard error, written as the UTF-8 bytes the format produced.
void logLine(const char* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    std::string line(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, arguments);
    line.resize(static_cast<size_t>(length));
    // A message that already ends its line gets no second line feed.
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void waitForConditionWithLogging(Orrin::Function<bool()> condition, Orrin::Seconds loggingTimeout, const char* format, ...)
{
    ORRIN_RELEASE_ASSERT(condition);
    auto start = Orrin::MonotonicTime::now();
    bool logged = false;
    auto& loop = Platform::RunLoop::current();
    while (true) {
        // A pass that handles nothing is no reason to stop: this run loop can always be run, and any thread may
        // still queue the work that makes the condition true.
        loop.runOnce(Platform::RunLoop::distantPast());
        if (condition())
            return;
        if (!logged && Orrin::MonotonicTime::now() - start >= loggingTimeout) {
            va_list arguments;
            va_start(arguments, format);
            logLine(format, arguments);
            va_end(arguments);
            logged = true;
        }
    }
}

} // namespace TestTesselAPI::Util
