#pragma once

#include "orrin/Assertions.h"
#include "orrin/FastMalloc.h"

#include <cstddef>
#include <cstdint>

namespace Orrin {

// The allocator policy of every container: the foundation's own allocator, which never returns null.
struct FastMalloc {
    static void* malloc(size_t bytes) { return fastMalloc(bytes); }
    static void* tryMalloc(size_t bytes) { return tryFastMalloc(bytes); }
    static void free(void* block) { fastFree(block); }
};

// The foundation's allocator, for a container that may also hold storage an arena lent it. Each block starts
// with a word saying who owns it: freeing a heap block frees it, freeing lent storage does nothing, since the
// arena that lent it releases its memory as a whole. Blocks are aligned for elements of up to 8 bytes' alignment.
struct LendingMalloc {
    static constexpr size_t tagSize = sizeof(uintptr_t);
    static constexpr size_t maximumAlignment = 8;

    static void* malloc(size_t bytes)
    {
        auto* tag = static_cast<uintptr_t*>(fastMalloc(tagSize + bytes));
        *tag = heapTag;
        return tag + 1;
    }
    static void* tryMalloc(size_t bytes)
    {
        auto* tag = static_cast<uintptr_t*>(tryFastMalloc(tagSize + bytes));
        if (!tag)
            return nullptr;
        *tag = heapTag;
        return tag + 1;
    }
    static void free(void* block)
    {
        auto* tag = static_cast<uintptr_t*>(block) - 1;
        if (*tag == heapTag) {
            fastFree(tag);
            return;
        }
        ORRIN_ASSERT(*tag == lentTag);
    }

    // Marks `memory`, tagSize + n bytes aligned to maximumAlignment that an arena owns, as lent, and returns
    // where its n bytes of storage begin.
    static void* lend(void* memory)
    {
        auto* tag = static_cast<uintptr_t*>(memory);
        *tag = lentTag;
        return tag + 1;
    }

private:
    static constexpr uintptr_t heapTag = 0x48656170u;
    static constexpr uintptr_t lentTag = 0x4c656e74u;
};

// What a growth operation does when it cannot succeed. Only crashing is used: a failed growth is a broken
// invariant, so every growth result that is returned is true.
enum class FailureAction : uint8_t { Crash };

} // namespace Orrin
