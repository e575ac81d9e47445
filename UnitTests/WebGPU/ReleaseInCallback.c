/* Compiled as C, as a C caller of the native interface writes it. */
#include "Platform/WebGPU/webgpu.h"

#include "UnitTests/WebGPU/ReleaseInCallback.h"

#include <stddef.h>

static int calls;

static void releaseEverything(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* instance, void* unused)
{
    (void)status;
    (void)message;
    (void)unused;
    ++calls;
    wgpuAdapterRelease(adapter);
    wgpuInstanceRelease((WGPUInstance)instance);
}

int releaseTheInstanceInItsAdapterCallback(int processEvents)
{
    WGPUInstance instance = wgpuCreateInstance(NULL);
    WGPURequestAdapterCallbackInfo info = { NULL, processEvents ? WGPUCallbackMode_AllowProcessEvents : WGPUCallbackMode_WaitAnyOnly, releaseEverything, NULL, NULL };
    WGPUFutureWaitInfo wait;
    calls = 0;
    info.userdata1 = instance;
    wait.future = wgpuInstanceRequestAdapter(instance, NULL, info);
    wait.completed = 0;
    /* The instance is gone once either call returns. */
    if (processEvents)
        wgpuInstanceProcessEvents(instance);
    else
        wgpuInstanceWaitAny(instance, 1, &wait, 0);
    return calls;
}
