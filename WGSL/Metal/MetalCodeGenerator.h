#pragma once

#include "WGSL/CompilationMessage.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/DeviceState.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"
#include "orrin/text/StringBuilder.h"

#include <atomic>
#include <optional>
#include <variant>

namespace WGSL {

class ShaderModule;
struct PrepareResult;

namespace Metal {

// The Metal text of a prepared module, or the message of a text that would pass the writer's size limit.
std::variant<Orrin::String, CompilationMessage> tryGenerateMetalCode(ShaderModule&, PrepareResult&, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState);

// The Metal text of a prepared module known to fit the size limit; stops the process otherwise.
Orrin::String generateMetalCode(ShaderModule&, PrepareResult&, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState);

// Writes everything behind the header into `output`; on a message, `output` is incomplete.
std::optional<CompilationMessage> emitMetalFunctions(Orrin::StringBuilder& output, ShaderModule&, PrepareResult&, Orrin::HashMap<Orrin::String, ConstantValue>& constantValues, DeviceState);

// Each posting of this notification switches the logging of every generated text on or off.
inline constexpr const char* togglePrintMetalCodeNotificationName = "org.kestrin.WGSL.TogglePrintMetalCode";

// Whether generated texts are logged; flipped by the notification's handler on the main run loop.
extern std::atomic<bool> dumpMetalCode;

// How a host registers a handler under a notification name. The compiler links no notification centre of
// its own: the host passes its registration in, and the next generation registers the switch's handler
// with it, once for each registration passed.
using NotificationRegistration = void (*)(const char* name, void (*handler)());
void setNotificationRegistration(NotificationRegistration);

// Registers the notification handler when a registration is waiting, then logs the text when asked to.
void dumpMetalCodeIfNeeded(Orrin::StringBuilder&);

} // namespace Metal
} // namespace WGSL
