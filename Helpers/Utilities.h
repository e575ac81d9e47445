#pragma once

#include "orrin/Seconds.h"

#include <cstdint>

namespace TestTesselAPI::Util {

// Spins the current thread's run loop (one pass that never waits) until *flag is true. No time-out.
void run(bool* flag);

// Spins until *flag is true or the time-out passes; true when the flag was seen true.
bool runFor(bool* flag, Orrin::Seconds timeout);

// Spins `count` times without looking at any flag or clock.
void spinRunLoop(uint64_t count = 1);

// Runs the current thread's run loop for the duration, whatever it handles meanwhile.
void runFor(Orrin::Seconds duration);

} // namespace TestTesselAPI::Util
