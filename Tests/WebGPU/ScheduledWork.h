#pragma once

#include "orrin/Condition.h"
#include "orrin/Deque.h"
#include "orrin/Function.h"
#include "orrin/Lock.h"
#include "orrin/Ref.h"
#include "orrin/ThreadSafeRefCounted.h"

#include <cstddef>

namespace TestTesselAPI {

// The work an instance hands to its schedule-work hook, kept for the test thread to run when it chooses.
// Destroying it destroys the work still queued without running it.
class ScheduledWork : public Orrin::ThreadSafeRefCounted<ScheduledWork> {
public:
    static Orrin::Ref<ScheduledWork> create() { return Orrin::adoptRef(*new ScheduledWork); }

    // From any thread.
    void append(Orrin::Function<void()>&&);
    // On the test thread: runs the work queued at the call, oldest first, and returns how much it ran. Work
    // appended meanwhile waits for the next call.
    size_t runScheduledWork();
    // On the test thread: runs work until the predicate holds; a pass that sees no work within 10 seconds
    // records a failure and gives up.
    void runWorkUntil(const Orrin::Function<bool()>& predicate);

private:
    ScheduledWork() = default;

    Orrin::Lock m_lock;
    Orrin::Condition m_condition;
    Orrin::Deque<Orrin::Function<void()>> m_work;
};

} // namespace TestTesselAPI
