/*
 * Keeps one process-wide copy of the arguments behind a mutex; each setter replaces it whole.
 */
#include "Platform/ProcessInfo.h"

#include <mutex>

namespace Platform {

namespace {
std::mutex argumentsMutex;
std::vector<std::string>& storedArguments()
{
    // Never deleted, so the list can still be read while static objects are being destroyed at
    // exit.
    static auto* arguments = new std::vector<std::string>;
    return *arguments;
}
}

void setProcessArguments(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    setProcessArguments(std::move(arguments));
}

void setProcessArguments(std::vector<std::string> arguments)
{
    std::lock_guard locker(argumentsMutex);
    storedArguments() = std::move(arguments);
}

const std::vector<std::string>& processArguments()
{
    std::lock_guard locker(argumentsMutex);
    return storedArguments();
}

} // namespace Platform
