#ifndef KESTRIN_UNITTESTS_WEBGPU_RELEASEINCALLBACK_H
#define KESTRIN_UNITTESTS_WEBGPU_RELEASEINCALLBACK_H

#if defined(__cplusplus)
extern "C" {
#endif

/* Requests an adapter of a new instance whose callback releases the adapter and the instance's last
   reference, then runs the callback in a wait (or, with `processEvents`, in wgpuInstanceProcessEvents).
   Returns how often the callback ran. */
int releaseTheInstanceInItsAdapterCallback(int processEvents);

#if defined(__cplusplus)
}
#endif

#endif
