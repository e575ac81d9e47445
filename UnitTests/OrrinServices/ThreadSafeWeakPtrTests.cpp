/*
 * Follows a strong count from a word inside the object to a separate control block. Until a weak
 * pointer is made, the word holds twice the count plus one; the first weak pointer replaces it
 * with the address of a block that keeps strong and weak counts. The block outlives the object
 * while a weak pointer remains, so a later promotion can answer null. Single-threaded tests read
 * the word and the block step by step. Threaded tests then race block creation, promotion and the
 * last release, and check that destruction happens exactly once.
 */
#include "orrin/RefPtr.h"
#include "orrin/ThreadSafeRefCounted.h"
#include "orrin/ThreadSafeWeakPtr.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using Orrin::adoptRef;
using Orrin::Ref;
using Orrin::RefPtr;
using Orrin::ThreadSafeWeakPtr;

// The destruction counter is atomic because the last reference may be dropped on any of the test
// threads. The destructor is virtual so that RecordingDevice can take its own reading on the way
// down.
class Device : public Orrin::ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr<Device> {
public:
    static Ref<Device> create(std::atomic<int>* destroyed = nullptr) { return adoptRef(*new Device(destroyed)); }
    virtual ~Device()
    {
        wordSeenByDestructor = countWordForTesting();
        // Tests that do not count destructions call create() without a counter.
        if (m_destroyed)
            m_destroyed->fetch_add(1);
    }
    uint64_t wordSeenByDestructor { 0 };
    int payload { 42 };

protected:
    explicit Device(std::atomic<int>* destroyed)
        : m_destroyed(destroyed)
    {
    }

private:
    std::atomic<int>* m_destroyed;
};

// Records the count word its base showed while it was being destroyed.
class RecordingDevice : public Device {
public:
    static Ref<RecordingDevice> create() { return adoptRef(*new RecordingDevice()); }
    ~RecordingDevice() override { lastWordSeen = countWordForTesting(); }
    // Static, because the object's own fields can no longer be read once the test gets to look.
    static uint64_t lastWordSeen;

private:
    RecordingDevice()
        : Device(nullptr)
    {
    }
};
uint64_t RecordingDevice::lastWordSeen = 0;

// Two bases, so the weak pointer's target lies at an offset within the object.
struct Padding {
    virtual ~Padding() = default;
    char bytes[48] { };
};
class Interface {
public:
    virtual ~Interface() = default;
    virtual int answer() const = 0;
    // Declared here but defined below Adapter, since the bodies cast to Adapter and need its
    // complete type.
    void ref() const;
    void deref() const;
};
// Both the counting base and Interface declare ref and deref, so an unqualified call would be
// ambiguous. The using declarations select the counting base's functions.
class Adapter : public Padding, public Orrin::ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr<Adapter>, public Interface {
public:
    static Ref<Adapter> create() { return adoptRef(*new Adapter); }
    int answer() const override { return 7; }
    using Orrin::ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr<Adapter>::ref;
    using Orrin::ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr<Adapter>::deref;
};
// The cast moves the pointer from the Interface part back to the whole Adapter. It is valid
// because Adapter is the class that implements Interface here; another implementer would make this
// cast wrong.
void Interface::ref() const { static_cast<const Adapter*>(this)->ref(); }
void Interface::deref() const { static_cast<const Adapter*>(this)->deref(); }

TEST(ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr, InlineCountWord)
{
    auto device = Device::create();
    // One reference gives 2 * 1 + 1 = 3. Each further reference adds 2, so three references give 7
    // below.
    EXPECT_EQ(device->countWordForTesting(), 3u);
    EXPECT_EQ(device->refCount(), 1u);
    {
        RefPtr<Device> a = device.copyRef();
        RefPtr<Device> b = a.copyRef();
        EXPECT_EQ(device->countWordForTesting(), 7u);
        EXPECT_EQ(device->refCount(), 3u);
    }
    EXPECT_EQ(device->countWordForTesting(), 3u);

    device->ref();
    EXPECT_EQ(device->countWordForTesting(), 5u);
    device->deref();
    EXPECT_EQ(device->countWordForTesting(), 3u);
}

TEST(ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr, TheLastInlineDerefMarksTheWordAndDestroys)
{
    // The value is static and would otherwise carry over from an earlier run of this test.
    RecordingDevice::lastWordSeen = 0;
    {
        auto device = RecordingDevice::create();
    }
    // The top bit marks the start of destruction. The rest is still 3, the word for one reference,
    // so the last release sets the mark and does not subtract 2.
    EXPECT_EQ(RecordingDevice::lastWordSeen, 0x8000000000000003ULL);
}

TEST(ThreadSafeWeakPtr, TheFirstWeakPointerMakesTheControlBlock)
{
    auto device = Device::create();
    // A second reference is taken before the block exists, so the test can see a count other than
    // 1 carried over: the word 5 becomes a strong count of 2.
    RefPtr<Device> second = device.copyRef();
    ASSERT_EQ(device->countWordForTesting(), 5u);
    ThreadSafeWeakPtr<Device> weak { device.get() };
    auto* block = weak.controlBlockForTesting();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(device->countWordForTesting(), reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(block->strongReferenceCount(), 2u);
    EXPECT_EQ(block->weakReferenceCount(), 1u);

    // From here on strong references are counted in the block, and the word keeps holding its
    // address.
    RefPtr<Device> third = device.copyRef();
    EXPECT_EQ(block->strongReferenceCount(), 3u);
    EXPECT_EQ(device->countWordForTesting(), reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(device->refCount(), 3u);

    // A later weak pointer finds the block through the word and shares it, raising just the weak
    // count.
    ThreadSafeWeakPtr<Device> another { device.get() };
    EXPECT_EQ(another.controlBlockForTesting(), block);
    EXPECT_EQ(block->weakReferenceCount(), 2u);
}

TEST(ThreadSafeWeakPtr, PromotionAfterTheObjectDiedIsNull)
{
    std::atomic<int> destroyed = 0;
    // Declared outside the scope so that it outlives the device and can be asked for it
    // afterwards.
    ThreadSafeWeakPtr<Device> weak;
    {
        auto device = Device::create(&destroyed);
        weak = device.get();
        // Promotion yields a strong reference of its own, which is why the count reads 2 until the
        // scope ends.
        RefPtr<Device> promoted = weak.get();
        ASSERT_TRUE(promoted);
        EXPECT_EQ(promoted->payload, 42);
        EXPECT_EQ(device->refCount(), 2u);
    }
    EXPECT_EQ(destroyed.load(), 1);
    auto* block = weak.controlBlockForTesting();
    ASSERT_NE(block, nullptr);
    // The remaining weak pointer keeps the block alive with no strong references, which makes
    // these reads valid after the device's death.
    EXPECT_EQ(block->weakReferenceCount(), 1u);
    EXPECT_EQ(block->strongReferenceCount(), 0u);
    EXPECT_TRUE(block->objectHasStartedDeletion());
    EXPECT_FALSE(weak.get());
    EXPECT_TRUE(weak.objectHasStartedDeletion());
}

TEST(ThreadSafeWeakPtr, DroppingTheLastWeakPointerKeepsTheBlockForTheObject)
{
    std::atomic<int> destroyed = 0;
    auto device = Device::create(&destroyed);
    Orrin::ThreadSafeWeakPtrControlBlock* block;
    {
        ThreadSafeWeakPtr<Device> weak { device.get() };
        // This raw pointer stays usable after the weak pointer is gone because the living device
        // still uses the block.
        block = weak.controlBlockForTesting();
    }
    EXPECT_EQ(block->weakReferenceCount(), 0u);
    EXPECT_EQ(block->strongReferenceCount(), 1u);
    // The word does not go back to the inline form when the weak count reaches 0, and new strong
    // references are still counted in the block.
    EXPECT_EQ(device->countWordForTesting(), reinterpret_cast<uintptr_t>(block));
    RefPtr<Device> copy = device.copyRef();
    EXPECT_EQ(block->strongReferenceCount(), 2u);
}

TEST(ThreadSafeWeakPtr, CopyAndMove)
{
    auto device = Device::create();
    ThreadSafeWeakPtr<Device> weak { device.get() };
    auto* block = weak.controlBlockForTesting();
    ThreadSafeWeakPtr<Device> copy = weak;
    EXPECT_EQ(block->weakReferenceCount(), 2u);
    // Moving transfers the weak reference, so the count stays at 2 and the source becomes null.
    ThreadSafeWeakPtr<Device> moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(block->weakReferenceCount(), 2u);
    moved = nullptr;
    EXPECT_EQ(block->weakReferenceCount(), 1u);
    EXPECT_EQ(weak.get().get(), device.ptr());
}

TEST(ThreadSafeWeakPtr, TargetsAtAnOffsetWithinTheObject)
{
    auto adapter = Adapter::create();
    // The compiler's own conversion supplies the address that the promotion has to reproduce.
    const Interface& interface = adapter.get();
    ThreadSafeWeakPtr<Interface> weak { adapter.get() };
    RefPtr<Interface> promoted = weak.get();
    ASSERT_TRUE(promoted);
    // Interface is not the first base, so its address differs from the start of the Adapter. A
    // promotion that ignored the offset would fail here, and the virtual call below would go
    // through the wrong address.
    EXPECT_EQ(promoted.get(), &interface);
    EXPECT_EQ(promoted->answer(), 7);
    EXPECT_EQ(adapter->refCount(), 2u);
    // Copying goes through Interface::ref(), yet it must change the same count as references taken
    // on the Adapter.
    RefPtr<Interface> copy = promoted;
    EXPECT_EQ(adapter->refCount(), 3u);
    copy = nullptr;
    promoted = nullptr;
    EXPECT_EQ(adapter->refCount(), 1u);
}

TEST(ThreadSafeWeakPtrControlBlock, OffsetsFitSixteenSignedBits)
{
    static char object[70000];
    // The base sits at 35000 so that both extremes stay inside the array: 35000 - 32768 = 2232 and
    // 35000 + 32767 = 67767.
    Orrin::ThreadSafeWeakPtrControlBlock block(1, object + 35000);
    EXPECT_EQ(block.objectOffset(object + 35000 + 32767), 32767);
    EXPECT_EQ(block.objectOffset(object + 35000 - 32768), -32768);
    EXPECT_EQ(block.objectOffset(object + 35000), 0);
}

TEST(ThreadSafeWeakPtrControlBlockDeathTest, OffsetsBeyondSixteenSignedBitsStop)
{
    static char object[70000];
    // One past the upper limit of 32767. The pattern names the header, the function and the
    // asserted condition, so rewording that assertion means changing it here too.
    EXPECT_DEATH({
        Orrin::ThreadSafeWeakPtrControlBlock block(1, object + 35000);
        block.objectOffset(object + 35000 + 32768);
    }, "orrin/ThreadSafeWeakPtr\\.h:[0-9]+: .*::objectOffsetLocked\\(.*: offset >= std::numeric_limits<ObjectOffset>::min\\(\\) && offset <= std::numeric_limits<ObjectOffset>::max\\(\\)");
    // One past the lower limit of -32768.
    EXPECT_DEATH({
        Orrin::ThreadSafeWeakPtrControlBlock block(1, object + 35000);
        block.objectOffset(object + 35000 - 32769);
    }, "orrin/ThreadSafeWeakPtr\\.h:[0-9]+: .*::objectOffsetLocked\\(.*: offset >= std::numeric_limits<ObjectOffset>::min\\(\\) && offset <= std::numeric_limits<ObjectOffset>::max\\(\\)");
}

// Starts every thread at the same moment so that the first-use paths really race.
class StartLine {
public:
    // The number must equal the count of threads that will arrive. With fewer arrivals the counter
    // never reaches 0 and the waiting threads never leave.
    explicit StartLine(int threads)
        : m_remaining(threads)
    {
    }
    void arriveAndWait()
    {
        // Each arrival takes one off and then spins until the counter is 0. It is not reset, so a
        // StartLine serves a single start.
        m_remaining.fetch_sub(1);
        while (m_remaining.load())
            std::this_thread::yield();
    }

private:
    std::atomic<int> m_remaining;
};

constexpr int threadCount = 8;

TEST(ThreadSafeWeakPtr, ConcurrentFirstWeakPointersShareOneBlock)
{
    // A single round may miss the overlap, so the race is repeated with a fresh device.
    for (int round = 0; round < 50; ++round) {
        auto device = Device::create();
        StartLine start(threadCount);
        // All slots exist before the threads start and each thread writes its own, so the vector
        // needs no lock.
        std::vector<ThreadSafeWeakPtr<Device>> weaks(threadCount);
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            // The index is captured by value because the loop changes it while earlier threads are
            // running.
            threads.emplace_back([&, i] {
                RefPtr<Device> mine = device.copyRef();
                start.arriveAndWait();
                weaks[i] = *mine;
            });
        }
        for (auto& thread : threads)
            thread.join();
        auto* block = weaks[0].controlBlockForTesting();
        // If two threads had each installed a block, some of these pointers would differ and the
        // weak count would be split between the blocks.
        for (auto& weak : weaks)
            EXPECT_EQ(weak.controlBlockForTesting(), block);
        EXPECT_EQ(block->weakReferenceCount(), static_cast<uint32_t>(threadCount));
        EXPECT_EQ(device->refCount(), 1u);
    }
}

TEST(ThreadSafeWeakPtr, StressOfReferencesWeakPointersAndPromotion)
{
    constexpr int rounds = 200;
    constexpr int iterations = 200;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> destroyed = 0;
        std::atomic<int> promotionsAfterDeath = 0;
        RefPtr<Device> device = Device::create(&destroyed);
        ThreadSafeWeakPtr<Device> sharedWeak;
        // Half the rounds publish the control block early, half let the threads race to make it.
        if (round % 2)
            sharedWeak = *device;
        StartLine start(threadCount);
        std::vector<RefPtr<Device>> holds(threadCount);
        for (int i = 0; i < threadCount; ++i)
            holds[i] = device;
        // After this the threads' slots hold all the strong references, so the device dies on a
        // worker thread and not here.
        device = nullptr;

        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([&, i] {
                // Moving empties the slot. A copy would leave a reference in the vector and keep
                // the device alive past the join.
                RefPtr<Device> mine = std::move(holds[i]);
                start.arriveAndWait();
                // In even rounds no block exists yet, so the threads race here to create it.
                ThreadSafeWeakPtr<Device> weak { *mine };
                for (int j = 0; j < iterations; ++j) {
                    RefPtr<Device> copy = mine.copyRef();
                    ThreadSafeWeakPtr<Device> weakCopy = weak;
                    // This thread still holds its own reference, so the device is alive during the
                    // whole first loop.
                    if (RefPtr<Device> promoted = weakCopy.get()) {
                        EXPECT_EQ(promoted->payload, 42);
                    }
                    copy = nullptr;
                }
                // The last strong reference goes away while the other threads still promote.
                mine = nullptr;
                // Other threads may or may not still hold references, so both null and a live
                // pointer are acceptable results here.
                for (int j = 0; j < iterations; ++j) {
                    if (RefPtr<Device> promoted = weak.get()) {
                        EXPECT_EQ(promoted->payload, 42);
                        // A successful promotion keeps the device alive while it is held, so a
                        // destruction seen at this point would mean a dead object was handed out.
                        if (destroyed.load())
                            promotionsAfterDeath.fetch_add(1);
                    }
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(destroyed.load(), 1);
        EXPECT_EQ(promotionsAfterDeath.load(), 0);
        // In even rounds the shared pointer was never assigned, so its being null would prove
        // nothing.
        if (round % 2) {
            EXPECT_FALSE(sharedWeak.get());
        }
    }
}

class Box : public Orrin::ThreadSafeRefCounted<Box> {
public:
    explicit Box(std::atomic<int>* destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~Box() { m_destroyed->fetch_add(1); }
    int payload { 9 };

private:
    std::atomic<int>* m_destroyed;
};

TEST(ThreadSafeRefCounted, StressFromEightThreads)
{
    for (int round = 0; round < 100; ++round) {
        std::atomic<int> destroyed = 0;
        RefPtr<Box> box = adoptRef(new Box(&destroyed));
        // The vector copies the pointer into eight slots. Once the original is cleared, the
        // threads own all the references.
        std::vector<RefPtr<Box>> holds(threadCount, box);
        box = nullptr;
        StartLine start(threadCount);
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([&, i] {
                RefPtr<Box> mine = std::move(holds[i]);
                start.arriveAndWait();
                for (int j = 0; j < 500; ++j) {
                    // Each pass adds and drops one reference, 8 * 500 = 4000 pairs per round. A
                    // lost update would show as an early, missing or repeated destruction.
                    RefPtr<Box> copy = mine;
                    EXPECT_EQ(copy->payload, 9);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(destroyed.load(), 1);
    }
}

} // namespace
