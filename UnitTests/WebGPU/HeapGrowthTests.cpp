#include "UnitTests/WebGPU/WebGPUTestSupport.h"

#include <cstddef>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WEBGPU_TESTS_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WEBGPU_TESTS_SANITIZED_HEAP 1
#endif
#if defined(WEBGPU_TESTS_SANITIZED_HEAP)
#include <sanitizer/allocator_interface.h>
#endif

namespace WebGPUTests {

namespace {

// The bytes the process has allocated and not freed; a sanitizer's allocator keeps its own count.
size_t heapInUse()
{
#if defined(WEBGPU_TESTS_SANITIZED_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

constexpr size_t cycles = 100'000;
constexpr size_t allowedGrowth = 512 * 1024;

// Runs `cycle` a few thousand times to reach a steady state (pools, hash buckets, caches), then measures
// how much the heap grows over the full count: a record left per cycle shows as megabytes.
template<typename Cycle>
size_t heapGrowthOver(size_t count, Cycle&& cycle)
{
    for (size_t i = 0; i < 2'000; ++i)
        cycle();
    size_t before = heapInUse();
    for (size_t i = 0; i < count; ++i)
        cycle();
    size_t after = heapInUse();
    return after > before ? after - before : 0;
}

TEST(WebGPUHeapGrowth, FuturesOfTwoInstancesMadeInTurnLeaveNothingBehind)
{
    WGPUInstance first = createTimedInstance();
    WGPUInstance second = createTimedInstance();
    auto requestAndWait = [](WGPUInstance instance) {
        WGPURequestAdapterCallbackInfo info { nullptr, WGPUCallbackMode_WaitAnyOnly, [](WGPURequestAdapterStatus, WGPUAdapter adapter, WGPUStringView, void*, void*) {
            wgpuAdapterRelease(adapter);
        }, nullptr, nullptr };
        WGPUFuture future = wgpuInstanceRequestAdapter(instance, nullptr, info);
        EXPECT_TRUE(waitFor(instance, future, 0));
    };
    WGPUFuture lastOfFirst { 0 };
    size_t growth = heapGrowthOver(cycles, [&] {
        requestAndWait(first);
        requestAndWait(second);
        lastOfFirst = wgpuInstanceRequestAdapter(first, nullptr, { nullptr, WGPUCallbackMode_WaitAnyOnly, nullptr, nullptr, nullptr });
    });
    EXPECT_LT(growth, allowedGrowth);
    // The instances still tell their own completed futures from the other's.
    EXPECT_TRUE(waitFor(first, lastOfFirst, 0));
    EXPECT_FALSE(waitFor(second, lastOfFirst, 0));
    wgpuInstanceRelease(second);
    wgpuInstanceRelease(first);
}

TEST(WebGPUHeapGrowth, DevicesWithoutALostCallbackLeaveNothingBehind)
{
    WGPUInstance instance = createTimedInstance();
    WGPUAdapter adapter = requestAdapter(instance);
    WGPUFuture lastLostFuture { 0 };
    size_t growth = heapGrowthOver(cycles, [&] {
        WGPUDevice device = requestDevice(instance, adapter);
        ASSERT_TRUE(device);
        lastLostFuture = wgpuDeviceGetLostFuture(device);
        wgpuDeviceRelease(device);
    });
    EXPECT_LT(growth, allowedGrowth);
    // The released device's lost future stays completed.
    EXPECT_TRUE(waitFor(instance, lastLostFuture, 0));
    wgpuAdapterRelease(adapter);
    wgpuInstanceRelease(instance);
}

} // namespace

} // namespace WebGPUTests
