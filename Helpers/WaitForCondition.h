#pragma once

#include "orrin/Function.h"
#include "orrin/Seconds.h"

namespace TestTesselAPI::Util {

// Spins the current thread's run loop, then asks the condition, until the condition gives true. It never gives
// up: once `loggingTimeout` has passed since the start it logs the formatted message, one time only, and waits
// on. The condition is taken over and must not be empty.
void waitForConditionWithLogging(Orrin::Function<bool()> condition, Orrin::Seconds loggingTimeout, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace TestTesselAPI::Util
