/*
 * Keeps a process-wide list of handlers by name and delivers a posting by queuing the matching
 * ones on the main run loop. Registering, cancelling and posting share one registry, whose mutex
 * guards both the list and the token counter. The mutex is held only while the list is read or
 * changed, not while handlers are queued.
 */
#include "Platform/Notifications.h"

#include "Platform/RunLoop.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

namespace {

struct Registration {
    NotificationToken token;
    std::string name;
    // Shared so that a posting already queued still holds the handler after a cancellation.
    std::shared_ptr<std::function<void()>> handler;
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> registrations;
    NotificationToken nextToken { 1 };
};

// Never destroyed: handlers may be posted from threads that outlive static destruction.
Registry& registry()
{
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

// The handler must not be empty, since it is later called without a check. Registering a name
// twice gives two tokens and two calls for each posting.
NotificationToken registerNotificationHandler(std::string_view name, std::function<void()> handler)
{
    auto& registry = Platform::registry();
    std::lock_guard locker(registry.mutex);
    NotificationToken token = registry.nextToken++;
    registry.registrations.push_back({ token, std::string(name), std::make_shared<std::function<void()>>(std::move(handler)) });
    return token;
}

void cancelNotificationHandler(NotificationToken token)
{
    auto& registry = Platform::registry();
    std::lock_guard locker(registry.mutex);
    // An unknown or already cancelled token removes nothing.
    std::erase_if(registry.registrations, [token](const Registration& registration) { return registration.token == token; });
}

void postNotification(std::string_view name)
{
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
    {
        auto& registry = Platform::registry();
        std::lock_guard locker(registry.mutex);
        for (auto& registration : registry.registrations) {
            if (registration.name == name)
                handlers.push_back(registration.handler);
        }
    }
    // Runs after the lock is released, in order of registration. Each closure owns a share of its
    // handler, so it does not depend on the registry's entry still being there.
    for (auto& handler : handlers)
        RunLoop::main().dispatch([handler = std::move(handler)] { (*handler)(); });
}

} // namespace Platform
