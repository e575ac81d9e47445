#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace Platform {

// A process-wide notification centre: handlers registered under a name run on the main run loop, once per
// posting of that name. Posting is thread-safe; delivery needs the main loop to be served.
using NotificationToken = uint64_t;

// Returns the token of the registration (never 0).
NotificationToken registerNotificationHandler(std::string_view name, std::function<void()> handler);
void cancelNotificationHandler(NotificationToken);

// Queues every handler registered under the name, at the time of the call, on the main run loop.
void postNotification(std::string_view name);

} // namespace Platform
