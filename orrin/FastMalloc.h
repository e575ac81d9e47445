#pragma once

#include <cstddef>

namespace Orrin {

// The foundation's allocator. Blocks are aligned for any element; requests above 2^31 - 1 bytes stop the process.
void* fastMalloc(size_t bytes);
void* fastZeroedMalloc(size_t bytes);
void* fastRealloc(void* block, size_t bytes);
// Null when the block cannot be had; never stops the process for a large request.
void* tryFastMalloc(size_t bytes);
void* tryFastCompactMalloc(size_t bytes);
void* tryFastZeroedMalloc(size_t bytes);
void* tryFastRealloc(void* block, size_t bytes);
void fastFree(void* block);

void* fastAlignedMalloc(size_t alignment, size_t bytes);
void* tryFastAlignedMalloc(size_t alignment, size_t bytes);
void fastAlignedFree(void* block);

size_t fastMallocGoodSize(size_t bytes);

} // namespace Orrin

// Gives a class operator new/delete that go through fastMalloc.
#define ORRIN_MAKE_FAST_ALLOCATED                                                              \
public:                                                                                      \
    void* operator new(size_t, void* placement) { return placement; }                        \
    void* operator new(size_t size) { return ::Orrin::fastMalloc(size); }                    \
    void operator delete(void* p) { ::Orrin::fastFree(p); }                                  \
    void* operator new[](size_t size) { return ::Orrin::fastMalloc(size); }                  \
    void operator delete[](void* p) { ::Orrin::fastFree(p); }                                \
    using OrrinIsFastAllocated = int;                                                        \
private:                                                                                     \
    using __thisIsHereToForceASemicolonAfterThisMacro [[maybe_unused]] = int
