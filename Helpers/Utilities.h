#pragma once

#include "orrin/Seconds.h"

#include <cstdint>

namespace TestTesselAPI::Util {

// The run-loop utilities that Kestrin carries; a web-process test bundle exports the same operations by linking
// this library, never a copy of it. A spin is one pass of the current thread's run loop that handles what is ready and never waits.

// Returns at once when *flag is already true; otherwise spins until it reads true. No time-out.
void run(bool* flag);

// The deadline is now plus the time-out, taken first. True at once when *flag is already true; otherwise the
// clock is compared before each spin (false once the deadline is no longer ahead) and the flag after it.
bool runFor(bool* flag, Orrin::Seconds timeout);

// Spins `count` times (none for 0) without looking at any flag or clock.
void spinRunLoop(uint64_t count = 1);

// Runs the current thread's run loop until now plus the duration, whatever it handles meanwhile (a stop() of
// the loop included); passes may wait for work.
void runFor(Orrin::Seconds duration);

} // namespace TestTesselAPI::Util
