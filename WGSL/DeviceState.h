#pragma once

#include <cstdint>

namespace WGSL {

// What the Metal writer needs to know of the target device; generate passes it through unchanged.
struct DeviceState {
    uint32_t gpuFamily { 0 };
    bool conservativeCodeGeneration { false };
    // Carried for the host; the writer does not read it.
    bool reservedFlag { false };
};

} // namespace WGSL
