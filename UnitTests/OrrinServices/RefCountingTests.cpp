/*
 * Follows references through the owning and weak handles by reading counts and by letting test
 * objects report their own destruction. The objects write to counters, flags or logs that live
 * outside them, so the tests can still read the outcome after the object is gone. Inner scopes
 * make handles die at a known point, and the checks after the scope show what that death did. Two
 * tests also pin the order inside an assignment: the new object is in place or retained before the
 * old one is released.
 */
#include "orrin/Ref.h"
#include "orrin/RefCounted.h"
#include "orrin/RefPtr.h"
#include "orrin/ThreadSafeRefCounted.h"
#include "orrin/RetainPtr.h"
#include "orrin/UniqueRef.h"
#include "orrin/WeakPtr.h"
#include "orrin/Vector.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Orrin::adoptRef;
using Orrin::Ref;
using Orrin::RefPtr;

// The private constructor makes create() the way in, and adoptRef takes over the reference a new
// object starts with, so the count begins at 1 and not 2.
class Counted : public Orrin::RefCounted<Counted> {
public:
    static Ref<Counted> create(int* destroyed, int value = 0) { return adoptRef(*new Counted(destroyed, value)); }
    ~Counted() { ++*m_destroyed; }
    int value() const { return m_value; }

private:
    Counted(int* destroyed, int value)
        : m_destroyed(destroyed)
        , m_value(value)
    {
    }
    int* m_destroyed;
    int m_value;
};

TEST(RefPtr, CopiesAddAndDestructionsDropReferences)
{
    int destroyed = 0;
    {
        Ref<Counted> object = Counted::create(&destroyed, 5);
        EXPECT_EQ(object->refCount(), 1u);
        RefPtr<Counted> copy = object.copyRef();
        EXPECT_EQ(object->refCount(), 2u);
        // A move hands over the reference: the count stays at 2 and the source becomes null.
        RefPtr<Counted> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(object->refCount(), 2u);
        {
            // The protector holds a reference of its own until the inner scope ends, hence 3 and
            // then 2 again.
            auto protector = Orrin::protect(moved);
            EXPECT_EQ(object->refCount(), 3u);
        }
        EXPECT_EQ(object->refCount(), 2u);
        moved = nullptr;
        EXPECT_EQ(object->refCount(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(RefPtr, CopyRefOfNullIsNull)
{
    RefPtr<Counted> null;
    EXPECT_FALSE(null.copyRef());
    EXPECT_TRUE(null == nullptr);
}

// The object being released checks that the holder already points at the new object.
class Observer : public Orrin::RefCounted<Observer> {
public:
    static Ref<Observer> create(RefPtr<Observer>* holder) { return adoptRef(*new Observer(holder)); }
    ~Observer()
    {
        // An Observer created with nullptr has no holder to look at and leaves the flag alone.
        // That matters for the replacement, whose own destruction must not change the result.
        if (m_holder)
            sawNewValueWhenReleased = m_holder->get() != this;
    }
    RefPtr<Observer>* m_holder;
    static bool sawNewValueWhenReleased;

private:
    explicit Observer(RefPtr<Observer>* holder)
        : m_holder(holder)
    {
    }
};
bool Observer::sawNewValueWhenReleased = false;

TEST(RefPtr, AssigningAMovedPointerStoresTheNewObjectBeforeReleasingTheOld)
{
    RefPtr<Observer> holder;
    // The object keeps a plain pointer back to its holder, which adds no reference, so the two do
    // not keep each other alive.
    holder = Observer::create(&holder);
    RefPtr<Observer> replacement = Observer::create(nullptr);
    Observer::sawNewValueWhenReleased = false;
    // The old object's destructor runs inside this assignment. If the release came before the
    // store, holder.get() would still be the dying object and the flag would stay false.
    holder = std::move(replacement);
    EXPECT_TRUE(Observer::sawNewValueWhenReleased);
}

TEST(Ref, VectorsRelocateHandlesWithoutTouchingCounts)
{
    static_assert(Orrin::canMoveWithMemcpy<Ref<Counted>>);
    static_assert(Orrin::canMoveWithMemcpy<RefPtr<Counted>>);
    static_assert(Orrin::canMoveWithMemcpy<Orrin::UniqueRef<int>>);
    int destroyed = 0;
    auto object = Counted::create(&destroyed);
    {
        Orrin::Vector<Ref<Counted>> handles;
        // No capacity is reserved, so handles may be relocated as the vector grows. With the
        // original handle the total must be exactly 1 + 100 = 101; a relocation that added or lost
        // a reference would show here.
        for (int i = 0; i < 100; ++i)
            handles.append(object.copyRef());
        EXPECT_EQ(object->refCount(), 101u);
    }
    EXPECT_EQ(object->refCount(), 1u);
    EXPECT_EQ(destroyed, 0);
}

class SharedCounter : public Orrin::ThreadSafeRefCounted<SharedCounter> {
public:
    explicit SharedCounter(int* destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~SharedCounter()
    {
        ++*m_destroyed;
        // A handle made and dropped during destruction must not start a second destruction.
        RefPtr<SharedCounter> resurrected = this;
    }
    int* m_destroyed;
};

TEST(ThreadSafeRefCounted, TheLastDerefDestroysOnce)
{
    int destroyed = 0;
    // The raw pointer stands for the initial reference, so one ref() needs two deref() calls.
    // After the second the object is gone and just the local counter may be read.
    auto* object = new SharedCounter(&destroyed);
    EXPECT_EQ(object->refCount(), 1u);
    object->ref();
    EXPECT_EQ(object->refCount(), 2u);
    object->deref();
    EXPECT_EQ(destroyed, 0);
    object->deref();
    EXPECT_EQ(destroyed, 1);
}

struct Owned {
    ORRIN_MAKE_FAST_ALLOCATED;

public:
    explicit Owned(int* destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~Owned() { ++*m_destroyed; }
    int* m_destroyed;
};

TEST(UniqueRef, OwnsAndMoves)
{
    int destroyed = 0;
    {
        auto owner = Orrin::makeUniqueRef<Owned>(&destroyed);
        // Ownership leaves the first handle here. If both still owned the object, the counter
        // would end at 2.
        auto other = std::move(owner);
        EXPECT_EQ(other->m_destroyed, &destroyed);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

class Widget : public Orrin::CanMakeWeakPtr<Widget> {
public:
    int value { 5 };
};

TEST(WeakPtr, GoesNullWhenTheObjectDies)
{
    Orrin::WeakPtr<Widget> weak;
    {
        Widget widget;
        weak = widget;
        Orrin::WeakPtr<Widget> copy = weak;
        ASSERT_TRUE(weak);
        EXPECT_EQ(copy->value, 5);
        // The weak pointer and its copy are counted, while the widget itself lives on the stack
        // and is owned by neither.
        EXPECT_EQ(widget.weakCount(), 2u);
    }
    EXPECT_FALSE(weak);
    EXPECT_EQ(weak.get(), nullptr);
}

// Logs retains and releases in order, standing in for a platform object.
struct PlatformObject {
    // Both objects write to the same log, so the order of calls between them can be compared, not
    // just the calls on each.
    std::vector<std::string>* log;
    const char* name;
    void retain() { log->push_back(std::string("retain ") + name); }
    void release() { log->push_back(std::string("release ") + name); }
};

TEST(RetainPtr, AssignmentRetainsTheNewObjectBeforeReleasingTheOld)
{
    std::vector<std::string> log;
    PlatformObject first { &log, "first" };
    PlatformObject second { &log, "second" };
    {
        // Holder and copy each retain first. Assigning second retains it and then releases first
        // once, clearing the copy releases first again, and the end of the scope releases second.
        Orrin::RetainPtr<PlatformObject> holder = &first;
        Orrin::RetainPtr<PlatformObject> copy = holder;
        holder = &second;
        copy = nullptr;
    }
    EXPECT_EQ(log, (std::vector<std::string> { "retain first", "retain first", "retain second", "release first",
        "release first", "release second" }));
    log.clear();
    {
        // Adopting takes over a reference the caller already has, so no retain is logged and the
        // scope's end logs a single release.
        auto adopted = Orrin::adopt(&first);
    }
    EXPECT_EQ(log, (std::vector<std::string> { "release first" }));
}

} // namespace
