/*
 * Layers the foundation's allocation calls over the C heap. Each try function refuses a request
 * above maximumBlockSize with null and otherwise passes on the heap's own answer, while its fast
 * counterpart asserts the limit, calls the try function and asserts that a block came back.
 */
#include "orrin/FastMalloc.h"

#include "orrin/Assertions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace Orrin {

static constexpr size_t maximumBlockSize = 0x7fffffff;

void* tryFastMalloc(size_t bytes)
{
    if (bytes > maximumBlockSize)
        return nullptr;
    // malloc(0) may return null, which fastMalloc would take for failure, so an empty request asks
    // for one byte.
    return std::malloc(bytes ? bytes : 1);
}

void* tryFastCompactMalloc(size_t bytes)
{
    return tryFastMalloc(bytes);
}

void* tryFastZeroedMalloc(size_t bytes)
{
    if (bytes > maximumBlockSize)
        return nullptr;
    return std::calloc(1, bytes ? bytes : 1);
}

void* tryFastRealloc(void* block, size_t bytes)
{
    if (bytes > maximumBlockSize)
        return nullptr;
    // A zero size could make realloc free the block and return null. On a null result here the old
    // block is untouched and still the caller's.
    return std::realloc(block, bytes ? bytes : 1);
}

void* fastMalloc(size_t bytes)
{
    ORRIN_RELEASE_ASSERT(bytes <= maximumBlockSize);
    void* block = tryFastMalloc(bytes);
    ORRIN_RELEASE_ASSERT(block);
    return block;
}

void* fastZeroedMalloc(size_t bytes)
{
    ORRIN_RELEASE_ASSERT(bytes <= maximumBlockSize);
    void* block = tryFastZeroedMalloc(bytes);
    ORRIN_RELEASE_ASSERT(block);
    return block;
}

void* fastRealloc(void* block, size_t bytes)
{
    ORRIN_RELEASE_ASSERT(bytes <= maximumBlockSize);
    void* result = tryFastRealloc(block, bytes);
    ORRIN_RELEASE_ASSERT(result);
    return result;
}

void fastFree(void* block)
{
    std::free(block);
}

void* tryFastAlignedMalloc(size_t alignment, size_t bytes)
{
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, but 24 & 23 is 16 and is
    // refused.
    if (bytes > maximumBlockSize || !alignment || (alignment & (alignment - 1)))
        return nullptr;
    // posix_memalign rejects alignments smaller than a pointer, so a request for 4 is raised to 8
    // on a 64-bit target.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, bytes ? bytes : 1))
        return nullptr;
    return block;
}

void* fastAlignedMalloc(size_t alignment, size_t bytes)
{
    ORRIN_RELEASE_ASSERT(bytes <= maximumBlockSize);
    void* block = tryFastAlignedMalloc(alignment, bytes);
    ORRIN_RELEASE_ASSERT(block);
    return block;
}

void fastAlignedFree(void* block)
{
    std::free(block);
}

size_t fastMallocGoodSize(size_t bytes)
{
    return bytes;
}

} // namespace Orrin
