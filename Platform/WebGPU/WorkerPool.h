#pragma once

#include "orrin/Function.h"

#include <cstddef>

namespace WebGPU {

// The process's worker threads, shared by every instance. Work runs in no particular order on one of them;
// the threads live until the process ends.
void runOnWorker(Orrin::Function<void()>&&);

// Runs a queue's work on a set of threads apart from the workers and from callbacks, so that it never
// waits behind compiles nor behind callbacks that wait for it. The set is bounded: work given to it must
// wait for nothing but other queue work, and give its thread back after a while (a queue drains in turns).
void runOnQueueThread(Orrin::Function<void()>&&);
// Whether the calling thread is one of the queue threads, where no user callback may run: it would hold up
// the queue work that the callback may wait for.
bool isQueueThread();
// Whether the calling thread is a worker or a queue thread: neither may run a user callback, which could
// hold up the compiles or the queue work it waits for.
bool isWorkerOrQueueThread();

// Runs a callback that may wait for queue work or for other callbacks on a third set: an idle thread, else
// a new one up to a bound. Past it the callback waits for a thread to come free; when every thread stays
// taken and none comes free for a moment, the set adds one, so callbacks that wait for later callbacks
// still see them run. A thread of either set ends after a while without work.
void runOnOwnThread(Orrin::Function<void()>&&);

// The bounds of the two sets and the most threads each has had at once.
struct OwnThreadStatistics {
    size_t queueThreadLimit { 0 };
    size_t peakQueueThreads { 0 };
    size_t callbackThreadLimit { 0 };
    size_t peakCallbackThreads { 0 };
};
OwnThreadStatistics ownThreadStatistics();

// For tests that act between a piece of work and its callback: while any hold lives, the callbacks' set
// starts none of the items handed to it (nor adds threads for them); they start once the last hold goes.
class CallbackThreadsHold {
public:
    CallbackThreadsHold();
    ~CallbackThreadsHold();
    CallbackThreadsHold(const CallbackThreadsHold&) = delete;
    CallbackThreadsHold& operator=(const CallbackThreadsHold&) = delete;
};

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
