/*
 * Exercises the move-only callable wrapper Function and the small scope helpers ScopedLambda,
 * SetForScope and ScopeExit. Ownership is observed through LifeCounter, which a lambda captures
 * and which adds one to an outside counter when a live copy dies. WorkQueue combines the wrapper
 * with a lock, a deque and reference counting, so that one test can follow queued functions from
 * scheduling to destruction with their queue. The counters are locals of the tests and must
 * outlive the functions that point at them.
 */
#include "orrin/Deque.h"
#include "orrin/Function.h"
#include "orrin/Lock.h"
#include "orrin/RefPtr.h"
#include "orrin/ScopeExit.h"
#include "orrin/ScopedLambda.h"
#include "orrin/SetForScope.h"
#include "orrin/ThreadSafeRefCounted.h"
#include "orrin/Vector.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using Orrin::Function;

struct LifeCounter {
    // Not owned. The counter has to outlive the objects that share it, including those captured in
    // a stored function.
    int* destructions;
    bool live { true };
    explicit LifeCounter(int* counter)
        : destructions(counter)
    {
    }
    // A copy starts live and counts its own destruction, so an unwanted copy inside Function would
    // push the expected totals too high.
    LifeCounter(const LifeCounter& other)
        : destructions(other.destructions)
    {
    }
    LifeCounter(LifeCounter&& other)
        : destructions(other.destructions)
    {
        // The emptied source no longer counts, so however often a capture is moved it adds one in
        // the end.
        other.live = false;
    }
    ~LifeCounter()
    {
        if (live)
            ++*destructions;
    }
};

TEST(Function, CallsForwardArgumentsAndResults)
{
    Function<std::string(const std::string&, unsigned)> check = [](const std::string& text, unsigned offset) {
        return text.substr(offset);
    };
    EXPECT_EQ(check("abcdef", 2), "cdef");

    Function<unsigned(const std::string&, unsigned)> advance = [](const std::string& text, unsigned offset) {
        return offset + static_cast<unsigned>(text.size());
    };
    EXPECT_EQ(advance("xyz", 4), 7u);
}

TEST(Function, MoveLeavesTheSourceEmptyAndTheWrapperIsFreedOnce)
{
    int destructions = 0;
    {
        Function<int()> first = [counter = LifeCounter(&destructions)] { return 7; };
        EXPECT_TRUE(first);
        Function<int()> second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(first.isNull());
        EXPECT_EQ(second(), 7);
        Function<int()> third;
        third = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_EQ(third(), 7);
        // Three wrappers have held the callable by now, and the count of 0 shows that moving
        // between them destroyed no live capture.
        EXPECT_EQ(destructions, 0);
    }
    EXPECT_EQ(destructions, 1);
}

TEST(Function, AssigningNullOrANewCallableDestroysTheOldOne)
{
    int destructions = 0;
    Function<int()> function = [counter = LifeCounter(&destructions)] { return 1; };
    // The new callable has no counter, so the count of 1 below comes from the replaced one. The
    // later assignment of nullptr destroys the third callable and brings it to 2.
    function = [] { return 2; };
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(function(), 2);
    function = [counter = LifeCounter(&destructions)] { return 3; };
    function = nullptr;
    EXPECT_EQ(destructions, 2);
    EXPECT_FALSE(function);
}

TEST(Function, CapturesOnlyReferencesNeedNothingButTheWrapper)
{
    int value = 0;
    {
        // The lambda holds only a reference, so value must outlive the function, which the inner
        // block ensures.
        Function<void()> function = [&value] { ++value; };
        function();
        function();
    }
    EXPECT_EQ(value, 2);
}

// The work queue of the GPU API tests: a thread-safe counted object holding a locked deque of functions.
class WorkQueue : public Orrin::ThreadSafeRefCounted<WorkQueue> {
public:
    static Orrin::Ref<WorkQueue> create(int* destroyed) { return Orrin::adoptRef(*new WorkQueue(destroyed)); }
    // Members are destroyed after this body, so the queue is counted first and its queued
    // functions die afterwards, along with m_work.
    ~WorkQueue() { ++*m_destroyed; }

    void schedule(Function<void()>&& work)
    {
        // The lock is held until the end of the method, so calls from several threads append one
        // after another.
        Orrin::Locker locker { m_lock };
        m_work.append(std::move(work));
    }

    size_t pending()
    {
        Orrin::Locker locker { m_lock };
        return m_work.size();
    }

private:
    explicit WorkQueue(int* destroyed)
        : m_destroyed(destroyed)
    {
    }
    int* m_destroyed;
    Orrin::Lock m_lock;
    Orrin::Deque<Function<void()>> m_work;
};

TEST(Function, DroppingTheLastReferenceToTheQueueDestroysItsQueuedFunctions)
{
    int queueDestroyed = 0;
    int workDestroyed = 0;
    {
        // Declared outside the inner block so that it outlives the local queue reference.
        Function<void(Function<void()>&&)> scheduleWork;
        {
            auto queue = WorkQueue::create(&queueDestroyed);
            queue->schedule([counter = LifeCounter(&workDestroyed)] { });
            queue->schedule([counter = LifeCounter(&workDestroyed)] { });
            // The captured RefPtr is a second reference. It keeps the queue alive when the local
            // one goes at the end of this block.
            scheduleWork = [queue = RefPtr<WorkQueue>(queue.ptr())](Function<void()>&& work) { queue->schedule(std::move(work)); };
        }
        scheduleWork([counter = LifeCounter(&workDestroyed)] { });
        EXPECT_EQ(queueDestroyed, 0);
        EXPECT_EQ(workDestroyed, 0);
    }
    // Destroying scheduleWork dropped the last reference. The three work items were never called,
    // so their count of 3 comes purely from the queue destroying them.
    EXPECT_EQ(queueDestroyed, 1);
    EXPECT_EQ(workDestroyed, 3);
}

TEST(FunctionDeathTest, CallingAnEmptyFunctionStops)
{
    // The death message must name the wrapper pointer. An empty function and a moved-from one are
    // expected to fail the same check.
    EXPECT_DEATH({ Function<void()> empty; empty(); }, "m_callableWrapper");
    EXPECT_DEATH({
        Function<int(int)> function = [](int x) { return x; };
        Function<int(int)> taken = std::move(function);
        function(1);
    }, "m_callableWrapper");
}

TEST(ScopedLambda, CallsThroughTheFunctorOnTheCallersStack)
{
    int calls = 0;
    auto functor = [&](int x) {
        ++calls;
        return x * 3;
    };
    // The functor is a named local declared first, so it outlives the lambda that calls through
    // it.
    Orrin::ScopedLambda<int(int)> lambda(functor);
    EXPECT_EQ(lambda(4), 12);
    auto carried = Orrin::scopedLambda<int(int)>([&](int x) { return x + calls; });
    // The functor above has raised calls to 1, so 1 + 1 gives 2. The carried lambda reads calls
    // without changing it.
    EXPECT_EQ(carried(1), 2);
    EXPECT_EQ(calls, 1);
}

TEST(SetForScope, RestoresACopyOfTheOldVector)
{
    Orrin::Vector<unsigned> variable { 1, 2, 3 };
    {
        Orrin::SetForScope scope(variable, Orrin::Vector<unsigned> { });
        EXPECT_TRUE(variable.isEmpty());
        variable.append(9);
        // The value is replaced by a longer one inside the scope, so restoring can't rely on the
        // storage or size the variable has at the end. Size and capacity must both be back to 3.
        variable = Orrin::Vector<unsigned> { 7, 7, 7, 7, 7 };
    }
    ASSERT_EQ(variable.size(), 3u);
    EXPECT_EQ(variable.capacity(), 3u);
    EXPECT_EQ(variable[0], 1u);
    EXPECT_EQ(variable[2], 3u);
}

TEST(SetForScope, RestoresAScalar)
{
    int depth = 4;
    {
        Orrin::SetForScope scope(depth, 9);
        EXPECT_EQ(depth, 9);
        // The scope puts back the saved 4 whatever the variable holds at the end, so this later
        // write is lost too.
        depth = 11;
    }
    EXPECT_EQ(depth, 4);
}

TEST(ScopeExit, RunsUnlessReleased)
{
    int runs = 0;
    {
        auto exit = Orrin::makeScopeExit([&] { ++runs; });
    }
    {
        auto exit = Orrin::makeScopeExit([&] { ++runs; });
        exit.release();
    }
    // The first block runs its action on leaving and the released one doesn't, which leaves a
    // total of 1.
    EXPECT_EQ(runs, 1);
}

} // namespace
