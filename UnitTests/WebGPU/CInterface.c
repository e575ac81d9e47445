/* Compiled as C: the native interface header must be valid C on its own. */
#include "Platform/WebGPU/webgpu.h"

#include "UnitTests/WebGPU/CInterface.h"

#include <stdint.h>

/* Returns by value what the header's macros, enumerators and declarations amount to when compiled
   as C, and leaves the comparison with expected numbers to the caller. The local struct has no
   initializer, so a field added to it needs its own assignment here before the return. */
struct CInterfaceFacts cInterfaceFacts(void)
{
    struct CInterfaceFacts facts;
    WGPULimits limits = WGPU_LIMITS_INIT;
    WGPUStringView label = WGPU_STRING_VIEW_INIT;
    WGPUFutureWaitInfo info = { { 0 }, 0 };
    WGPUBufferDescriptor buffer = { NULL, { NULL, WGPU_STRLEN }, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, 16, 0 };
    WGPUTextureUsage textureUsage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    WGPUMapMode mapMode = WGPUMapMode_Read;

    /* One flag covers three checks: the marker macro itself, and a default string view that has
       both that length and null data. */
    facts.strlenIsSizeMax = WGPU_STRLEN == SIZE_MAX && label.length == SIZE_MAX && !label.data;
    facts.wholeMapSizeIsSizeMax = WGPU_WHOLE_MAP_SIZE == SIZE_MAX;
    /* An undefined limit is the largest value of its own width, so the check samples 32-bit fields
       as well as a 64-bit one. */
    facts.limitsStartUndefined = !limits.nextInChain && limits.maxTextureDimension2D == UINT32_MAX && limits.maxBufferSize == UINT64_MAX
        && limits.maxComputeWorkgroupsPerDimension == UINT32_MAX;
    /* An id of 8 bytes gives 8 * 8 = 64. */
    facts.futureIDBits = (unsigned)(sizeof(info.future.id) * 8);
    facts.waitAnyOnly = WGPUCallbackMode_WaitAnyOnly;
    facts.allowProcessEvents = WGPUCallbackMode_AllowProcessEvents;
    facts.waitSuccess = WGPUWaitStatus_Success;
    facts.waitTimedOut = WGPUWaitStatus_TimedOut;
    facts.timedWaitAny = WGPUInstanceFeatureName_TimedWaitAny;
    facts.errorFilterValidation = WGPUErrorFilter_Validation;
    facts.errorFilterOutOfMemory = WGPUErrorFilter_OutOfMemory;
    /* MapRead is 1 and CopyDst is 8, so the mask is 9. The cast narrows the 64-bit flags to the
       field's type. */
    facts.bufferUsage = (unsigned)buffer.usage;
    facts.textureUsage = (unsigned)textureUsage;
    facts.mapRead = (unsigned)mapMode;
    facts.flagsBits = (unsigned)(sizeof(WGPUFlags) * 8);
    /* Each assignment checks a declaration against the standard's prototype. */
    {
        WGPUInstance (*createInstance)(WGPUInstanceDescriptor const*) = wgpuCreateInstance;
        WGPUWaitStatus (*waitAny)(WGPUInstance, size_t, WGPUFutureWaitInfo*, uint64_t) = wgpuInstanceWaitAny;
        WGPUFuture (*lostFuture)(WGPUDevice) = wgpuDeviceGetLostFuture;
        WGPUFuture (*mapAsync)(WGPUBuffer, WGPUMapMode, size_t, size_t, WGPUBufferMapCallbackInfo) = wgpuBufferMapAsync;
        WGPUFuture (*popErrorScope)(WGPUDevice, WGPUPopErrorScopeCallbackInfo) = wgpuDevicePopErrorScope;
        WGPUTextureView (*createView)(WGPUTexture, WGPUTextureViewDescriptor const*) = wgpuTextureCreateView;
        void const* (*constMappedRange)(WGPUBuffer, size_t, size_t) = wgpuBufferGetConstMappedRange;
        WGPUStatus (*instanceLimits)(WGPUInstanceLimits*) = wgpuGetInstanceLimits;
        /* Each !! turns a pointer into 0 or 1, so the eight functions add up to 8. Taking their
           addresses also makes the linker find a definition for each. */
        facts.functionsDeclared = !!createInstance + !!waitAny + !!lostFuture + !!mapAsync + !!popErrorScope + !!createView + !!constMappedRange
            + !!instanceLimits;
    }
    return facts;
}
