/*
 * Creates the process's one application object on demand and forwards its run and stop to the main
 * run loop.
 */
#include "Platform/Application.h"

#include "Platform/RunLoop.h"
#include "orrin/Assertions.h"

#include <atomic>
#include <mutex>

namespace Platform {

namespace {
std::once_flag applicationOnce;
std::atomic<Application*> application;
}

Application& Application::shared()
{
    std::call_once(applicationOnce, [] {
        application.store(new Application, std::memory_order_release);
    });
    return *application.load(std::memory_order_acquire);
}

bool Application::exists()
{
    // Only reads the pointer, so asking never creates the object; false until shared() has stored
    // it.
    return application.load(std::memory_order_acquire);
}

void Application::run()
{
    ORRIN_RELEASE_ASSERT(RunLoop::isMainThread());
    RunLoop::main().run();
}

void Application::stop()
{
    RunLoop::main().stop();
}

} // namespace Platform
