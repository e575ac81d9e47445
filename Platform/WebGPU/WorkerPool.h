#pragma once

#include "orrin/Function.h"

namespace WebGPU {

// The process's worker threads, shared by every instance. Work runs in no particular order on one of them;
// the threads live until the process ends.
void runOnWorker(Orrin::Function<void()>&&);

} // namespace WebGPU
