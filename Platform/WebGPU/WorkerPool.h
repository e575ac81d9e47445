#pragma once

#include "orrin/Function.h"

namespace WebGPU {

// The process's worker threads, shared by every instance. Work runs in no particular order on one of them;
// the threads live until the process ends.
void runOnWorker(Orrin::Function<void()>&&);

// Runs the work at once on a thread of a second set, apart from the workers: an idle one, else a new one.
// For work that must not wait behind compiles and completions, nor behind each other (a queue's work, a
// callback that may wait for it). A thread of the set ends after a while without work.
void runOnOwnThread(Orrin::Function<void()>&&);

// Brackets a wait of the calling worker for other work of the pool (an instance destroyed from a
// completion): while any worker waits so, the pool keeps as many others free to run the queued work, so
// that no set of waiting workers can stall the pool. Does nothing off the pool's threads.
class WorkerWaitScope {
public:
    WorkerWaitScope();
    ~WorkerWaitScope();
    WorkerWaitScope(const WorkerWaitScope&) = delete;
    WorkerWaitScope& operator=(const WorkerWaitScope&) = delete;

private:
    bool m_isWorker;
};

} // namespace WebGPU
