/*
 * Passes results from C code to C++ callers as plain integers, so that neither side needs a native
 * interface type here. The C linkage lets both languages name the same function.
 */
#ifndef KESTRIN_UNITTESTS_WEBGPU_CINTERFACE_H
#define KESTRIN_UNITTESTS_WEBGPU_CINTERFACE_H

#if defined(__cplusplus)
extern "C" {
#endif

/* What a C translation unit sees of the native interface. */
struct CInterfaceFacts {
    int strlenIsSizeMax;
    int wholeMapSizeIsSizeMax;
    int limitsStartUndefined;
    unsigned futureIDBits;
    unsigned waitAnyOnly;
    unsigned allowProcessEvents;
    unsigned waitSuccess;
    unsigned waitTimedOut;
    unsigned timedWaitAny;
    unsigned errorFilterValidation;
    unsigned errorFilterOutOfMemory;
    unsigned bufferUsage;
    unsigned textureUsage;
    unsigned mapRead;
    unsigned flagsBits;
    /* Counts the function pointers that were not null, unlike the 0 or 1 of the other int fields. */
    int functionsDeclared;
};

struct CInterfaceFacts cInterfaceFacts(void);

#if defined(__cplusplus)
}
#endif

#endif
