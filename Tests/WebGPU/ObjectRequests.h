#pragma once

#include "Platform/WebGPU/WebGPU.h"
#include "orrin/BinarySemaphore.h"
#include "orrin/ThreadSafeRefCounted.h"

namespace TestTesselAPI {

// What the object-interface requests of a SetUp deliver, shared with their completions: a completion that
// arrives after SetUp gave up waiting writes and signals here, never into the finished SetUp.
struct ObjectRequests : Orrin::ThreadSafeRefCounted<ObjectRequests> {
    static Orrin::Ref<ObjectRequests> create() { return Orrin::adoptRef(*new ObjectRequests); }

    Orrin::BinarySemaphore done;
    // Read only after `done` was seen signalled; written only before signalling.
    Orrin::RefPtr<WebGPU::Adapter> adapter;
    Orrin::RefPtr<WebGPU::Device> device;
};

} // namespace TestTesselAPI
