#pragma once

#include "orrin/FastMalloc.h"

#include <cstdint>

namespace Orrin {

// The allocator policy of every container: the foundation's own allocator, which never returns null.
struct FastMalloc {
    static void* malloc(size_t bytes) { return fastMalloc(bytes); }
    static void* tryMalloc(size_t bytes) { return tryFastMalloc(bytes); }
    static void free(void* block) { fastFree(block); }
};

// What a growth operation does when it cannot succeed. Only crashing is used: a failed growth is a broken
// invariant, so every growth result that is returned is true.
enum class FailureAction : uint8_t { Crash };

} // namespace Orrin
