/*
 * The part of the standard WebGPU native C interface that Kestrin's GPU API cases use, as implemented by our
 * own CPU implementation (Platform/WebGPU). Types, names and numeric values follow the published standard;
 * only what the implementation provides is declared. Usable from C and C++.
 */
#ifndef KESTRIN_PLATFORM_WEBGPU_WEBGPU_H
#define KESTRIN_PLATFORM_WEBGPU_WEBGPU_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
/* In C++ NULL may be a plain integer constant, so the initializer macros below expand through this
   name to get a true null pointer in both languages. */
#define WGPU_NULLPTR nullptr
extern "C" {
#else
#define WGPU_NULLPTR NULL
#endif

/* A string view whose length is WGPU_STRLEN is read up to its terminating NUL. */
#define WGPU_STRLEN SIZE_MAX
#define WGPU_WHOLE_SIZE UINT64_MAX
/* A separate constant from WGPU_WHOLE_SIZE because mapping offsets and sizes are size_t: where
   size_t has 32 bits, UINT64_MAX would not fit the parameter. */
#define WGPU_WHOLE_MAP_SIZE SIZE_MAX
/* The undefined markers have all bits set because 0 is a meaningful limit. A WGPULimits cleared
   with memset therefore holds zeros, not undefined limits; start from WGPU_LIMITS_INIT instead. */
#define WGPU_LIMIT_U32_UNDEFINED UINT32_MAX
#define WGPU_LIMIT_U64_UNDEFINED UINT64_MAX
#define WGPU_MIP_LEVEL_COUNT_UNDEFINED UINT32_MAX
#define WGPU_ARRAY_LAYER_COUNT_UNDEFINED UINT32_MAX

/* A fixed 32-bit integer rather than bool, so that the records below have the same layout whatever
   the compiler's own bool is. */
typedef uint32_t WGPUBool;
/* Flag sets are integers, not enums, so that C++ callers can combine them with | without a cast. */
typedef uint64_t WGPUFlags;

/* Each handle points to its own incomplete struct: callers cannot look inside, and passing a
   buffer where a texture is expected does not compile. Lifetimes are counted through the AddRef
   and Release functions at the end. */
typedef struct WGPUAdapterImpl* WGPUAdapter;
typedef struct WGPUBufferImpl* WGPUBuffer;
typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

/* The text need not end in a NUL when length gives its size, so print it with an explicit length,
   not as a C string. */
typedef struct WGPUStringView {
    char const* data;
    size_t length;
} WGPUStringView;

/* Pairs a null pointer with WGPU_STRLEN, so a reader has to test data before it looks for a NUL. A
   zeroed view is a different value: its length is 0. */
#define WGPU_STRING_VIEW_INIT { WGPU_NULLPTR, WGPU_STRLEN }

/* No chained structure is declared here, so Force32 is the sole enumerator. In this and the later
   enums it widens the value range to 31 bits, which keeps the type 32 bits wide and the record
   layouts stable. */
typedef enum WGPUSType {
    WGPUSType_Force32 = 0x7FFFFFFF
} WGPUSType;

/* An extension record starts with this link, so code can walk next until null, check sType, and
   only then cast the link to the full record. */
typedef struct WGPUChainedStruct {
    struct WGPUChainedStruct const* next;
    WGPUSType sType;
} WGPUChainedStruct;

/* The variant for records that the callee fills in, hence the non-const next. */
typedef struct WGPUChainedStructOut {
    struct WGPUChainedStructOut* next;
    WGPUSType sType;
} WGPUChainedStructOut;

/* Values start at 1, so a zeroed status does not read as success. */
typedef enum WGPUStatus {
    WGPUStatus_Success = 0x00000001,
    WGPUStatus_Error = 0x00000002,
    WGPUStatus_Force32 = 0x7FFFFFFF
} WGPUStatus;

/* No mode has the value 0: a zeroed callback info carries no valid mode until one is set. */
typedef enum WGPUCallbackMode {
    /* The callback runs inside wgpuInstanceWaitAny, once its future is waited on and has completed. */
    WGPUCallbackMode_WaitAnyOnly = 0x00000001,
    /* As WaitAnyOnly, and also inside wgpuInstanceProcessEvents once the operation has completed. */
    WGPUCallbackMode_AllowProcessEvents = 0x00000002,
    /* The callback may run on any thread as soon as the operation completes. */
    WGPUCallbackMode_AllowSpontaneous = 0x00000003,
    WGPUCallbackMode_Force32 = 0x7FFFFFFF
} WGPUCallbackMode;
/* Whatever the mode, every callback runs exactly once. Once the instance is gone no wait can run one: the
   callbacks not yet run are called with the CallbackCancelled status inside wgpuInstanceRelease, and those
   of calls made afterwards inside the call itself. A callback may release any object, including the
   instance and the object of the call that runs it.
   Spontaneous callbacks may run on the implementation's callback threads (that of a released device's
   lost future always does). The release that ends an instance returns only once none of its callbacks is still
   running there, so their user data may be freed when it returns; a release made from inside such a
   callback waits for the others, never for that callback itself. */

typedef enum WGPUWaitStatus {
    /* At least one of the futures has completed, not necessarily all of them; the completed flag
       of each entry tells which. */
    WGPUWaitStatus_Success = 0x00000001,
    WGPUWaitStatus_TimedOut = 0x00000002,
    WGPUWaitStatus_Error = 0x00000003,
    WGPUWaitStatus_Force32 = 0x7FFFFFFF
} WGPUWaitStatus;

/* Ordinals, not flags: they go into an array, one entry per feature. MultipleDevicesPerAdapter is
   3, which does not mean 1 | 2. */
typedef enum WGPUInstanceFeatureName {
    WGPUInstanceFeatureName_TimedWaitAny = 0x00000001,
    WGPUInstanceFeatureName_ShaderSourceSPIRV = 0x00000002,
    WGPUInstanceFeatureName_MultipleDevicesPerAdapter = 0x00000003,
    WGPUInstanceFeatureName_Force32 = 0x7FFFFFFF
} WGPUInstanceFeatureName;

/* The status enums are not numbered alike, so do not share a switch or cast between them: 3 is
   Unavailable here but Error in WGPURequestDeviceStatus, and 4 is Error here but Aborted in
   WGPUMapAsyncStatus. */
typedef enum WGPURequestAdapterStatus {
    WGPURequestAdapterStatus_Success = 0x00000001,
    WGPURequestAdapterStatus_CallbackCancelled = 0x00000002,
    WGPURequestAdapterStatus_Unavailable = 0x00000003,
    WGPURequestAdapterStatus_Error = 0x00000004,
    WGPURequestAdapterStatus_Force32 = 0x7FFFFFFF
} WGPURequestAdapterStatus;

typedef enum WGPURequestDeviceStatus {
    WGPURequestDeviceStatus_Success = 0x00000001,
    WGPURequestDeviceStatus_CallbackCancelled = 0x00000002,
    WGPURequestDeviceStatus_Error = 0x00000003,
    WGPURequestDeviceStatus_Force32 = 0x7FFFFFFF
} WGPURequestDeviceStatus;

typedef enum WGPUQueueWorkDoneStatus {
    WGPUQueueWorkDoneStatus_Success = 0x00000001,
    WGPUQueueWorkDoneStatus_CallbackCancelled = 0x00000002,
    WGPUQueueWorkDoneStatus_Error = 0x00000003,
    WGPUQueueWorkDoneStatus_Force32 = 0x7FFFFFFF
} WGPUQueueWorkDoneStatus;

typedef enum WGPUMapAsyncStatus {
    WGPUMapAsyncStatus_Success = 0x00000001,
    WGPUMapAsyncStatus_CallbackCancelled = 0x00000002,
    WGPUMapAsyncStatus_Error = 0x00000003,
    /* The mapping was given up while still pending, as when the buffer is unmapped or destroyed
       first; Error means that the request itself failed. */
    WGPUMapAsyncStatus_Aborted = 0x00000004,
    WGPUMapAsyncStatus_Force32 = 0x7FFFFFFF
} WGPUMapAsyncStatus;

/* Tells whether the pop itself worked. What the scope caught comes in the callback's separate type
   argument, so Success with WGPUErrorType_NoError means that nothing was caught. */
typedef enum WGPUPopErrorScopeStatus {
    WGPUPopErrorScopeStatus_Success = 0x00000001,
    WGPUPopErrorScopeStatus_CallbackCancelled = 0x00000002,
    WGPUPopErrorScopeStatus_Error = 0x00000003,
    WGPUPopErrorScopeStatus_Force32 = 0x7FFFFFFF
} WGPUPopErrorScopeStatus;

/* Destroyed is the ordinary end of a device, so a handler that reports losses should tell it apart
   from Unknown. */
typedef enum WGPUDeviceLostReason {
    WGPUDeviceLostReason_Unknown = 0x00000001,
    WGPUDeviceLostReason_Destroyed = 0x00000002,
    WGPUDeviceLostReason_CallbackCancelled = 0x00000003,
    WGPUDeviceLostReason_FailedCreation = 0x00000004,
    WGPUDeviceLostReason_Force32 = 0x7FFFFFFF
} WGPUDeviceLostReason;

typedef enum WGPUErrorType {
    WGPUErrorType_NoError = 0x00000001,
    WGPUErrorType_Validation = 0x00000002,
    WGPUErrorType_OutOfMemory = 0x00000003,
    WGPUErrorType_Internal = 0x00000004,
    WGPUErrorType_Unknown = 0x00000005,
    WGPUErrorType_Force32 = 0x7FFFFFFF
} WGPUErrorType;

/* Numbered one below the matching WGPUErrorType, because that enum starts with NoError: Validation
   is 1 here and 2 there, Internal 3 here and 4 there. Map between them by name, not by cast. */
typedef enum WGPUErrorFilter {
    WGPUErrorFilter_Validation = 0x00000001,
    WGPUErrorFilter_OutOfMemory = 0x00000002,
    WGPUErrorFilter_Internal = 0x00000003,
    WGPUErrorFilter_Force32 = 0x7FFFFFFF
} WGPUErrorFilter;

/* A buffer created with mappedAtCreation starts out Mapped, without passing through Pending. */
typedef enum WGPUBufferMapState {
    WGPUBufferMapState_Unmapped = 0x00000001,
    WGPUBufferMapState_Pending = 0x00000002,
    WGPUBufferMapState_Mapped = 0x00000003,
    WGPUBufferMapState_Force32 = 0x7FFFFFFF
} WGPUBufferMapState;

typedef enum WGPUTextureDimension {
    /* Zero, so a zeroed descriptor leaves the dimension unspecified instead of naming a wrong one. */
    WGPUTextureDimension_Undefined = 0x00000000,
    WGPUTextureDimension_1D = 0x00000001,
    WGPUTextureDimension_2D = 0x00000002,
    WGPUTextureDimension_3D = 0x00000003,
    WGPUTextureDimension_Force32 = 0x7FFFFFFF
} WGPUTextureDimension;

/* Not interchangeable with WGPUTextureDimension: the value 3 is 3D there but 2DArray here, where
   3D is 6. */
typedef enum WGPUTextureViewDimension {
    WGPUTextureViewDimension_Undefined = 0x00000000,
    WGPUTextureViewDimension_1D = 0x00000001,
    WGPUTextureViewDimension_2D = 0x00000002,
    WGPUTextureViewDimension_2DArray = 0x00000003,
    WGPUTextureViewDimension_Cube = 0x00000004,
    WGPUTextureViewDimension_CubeArray = 0x00000005,
    WGPUTextureViewDimension_3D = 0x00000006,
    WGPUTextureViewDimension_Force32 = 0x7FFFFFFF
} WGPUTextureViewDimension;

typedef enum WGPUTextureAspect {
    WGPUTextureAspect_Undefined = 0x00000000,
    WGPUTextureAspect_All = 0x00000001,
    WGPUTextureAspect_StencilOnly = 0x00000002,
    WGPUTextureAspect_DepthOnly = 0x00000003,
    WGPUTextureAspect_Force32 = 0x7FFFFFFF
} WGPUTextureAspect;

/* The formats the CPU implementation keeps; the standard defines many more. */
typedef enum WGPUTextureFormat {
    /* The gaps in the numbering belong to the standard's longer list, so a format added here must
       take its standard value, not the next free one. */
    WGPUTextureFormat_Undefined = 0x00000000,
    WGPUTextureFormat_R8Unorm = 0x00000001,
    WGPUTextureFormat_R32Float = 0x0000000C,
    WGPUTextureFormat_R32Uint = 0x0000000D,
    WGPUTextureFormat_RGBA8Unorm = 0x00000012,
    /* Stores the same bytes as RGBA8Unorm; the difference is that red, green and blue are
       converted between sRGB and linear when read or written as colour, while alpha stays linear. */
    WGPUTextureFormat_RGBA8UnormSrgb = 0x00000013,
    /* Blue comes first in memory, so bytes copied over from an RGBA8 texture show red and blue
       swapped. */
    WGPUTextureFormat_BGRA8Unorm = 0x00000017,
    WGPUTextureFormat_BGRA8UnormSrgb = 0x00000018,
    /* Four 32-bit floats, 16 bytes a texel, against 4 bytes for the RGBA8 formats and 1 for
       R8Unorm. */
    WGPUTextureFormat_RGBA32Float = 0x00000023,
    WGPUTextureFormat_Force32 = 0x7FFFFFFF
} WGPUTextureFormat;

/* Distinct bits to be combined: a readback buffer takes MapRead | CopyDst, 0x1 | 0x8 = 0x9. In C
   these constants are objects, not constant expressions, so they cannot serve as case labels. */
typedef WGPUFlags WGPUBufferUsage;
static const WGPUBufferUsage WGPUBufferUsage_None = 0x0000000000000000;
/* The standard lets MapRead combine with CopyDst alone, and MapWrite with CopySrc alone; other
   buffers are filled or read through a staging buffer. */
static const WGPUBufferUsage WGPUBufferUsage_MapRead = 0x0000000000000001;
static const WGPUBufferUsage WGPUBufferUsage_MapWrite = 0x0000000000000002;
static const WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x0000000000000004;
static const WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x0000000000000008;
static const WGPUBufferUsage WGPUBufferUsage_Index = 0x0000000000000010;
static const WGPUBufferUsage WGPUBufferUsage_Vertex = 0x0000000000000020;
static const WGPUBufferUsage WGPUBufferUsage_Uniform = 0x0000000000000040;
static const WGPUBufferUsage WGPUBufferUsage_Storage = 0x0000000000000080;
static const WGPUBufferUsage WGPUBufferUsage_Indirect = 0x0000000000000100;
static const WGPUBufferUsage WGPUBufferUsage_QueryResolve = 0x0000000000000200;

typedef WGPUFlags WGPUMapMode;
static const WGPUMapMode WGPUMapMode_None = 0x0000000000000000;
static const WGPUMapMode WGPUMapMode_Read = 0x0000000000000001;
static const WGPUMapMode WGPUMapMode_Write = 0x0000000000000002;

/* Same integer type as the buffer usages but other bits, and the compiler cannot catch a mix-up:
   WGPUBufferUsage_CopySrc is 0x4, which means TextureBinding here. */
typedef WGPUFlags WGPUTextureUsage;
static const WGPUTextureUsage WGPUTextureUsage_None = 0x0000000000000000;
static const WGPUTextureUsage WGPUTextureUsage_CopySrc = 0x0000000000000001;
static const WGPUTextureUsage WGPUTextureUsage_CopyDst = 0x0000000000000002;
static const WGPUTextureUsage WGPUTextureUsage_TextureBinding = 0x0000000000000004;
static const WGPUTextureUsage WGPUTextureUsage_StorageBinding = 0x0000000000000008;
static const WGPUTextureUsage WGPUTextureUsage_RenderAttachment = 0x0000000000000010;

/* A plain value to copy freely; it has no reference count and nothing to release. */
typedef struct WGPUFuture {
    uint64_t id;
} WGPUFuture;

/* Read and written: the caller fills in future, and the wait reports through completed. */
typedef struct WGPUFutureWaitInfo {
    WGPUFuture future;
    WGPUBool completed;
} WGPUFutureWaitInfo;

/* Serves as output of wgpuGetInstanceLimits and as input through requiredLimits, which is why its
   chain has the output type. */
typedef struct WGPUInstanceLimits {
    WGPUChainedStructOut* nextInChain;
    size_t timedWaitAnyMaxCount;
} WGPUInstanceLimits;

typedef struct WGPUInstanceDescriptor {
    WGPUChainedStruct const* nextInChain;
    size_t requiredFeatureCount;
    WGPUInstanceFeatureName const* requiredFeatures;
    WGPUInstanceLimits const* requiredLimits;
} WGPUInstanceDescriptor;

/* The field order must match WGPU_LIMITS_INIT, which is positional: 14 values of 32 bits, 2 of 64,
   3 of 32, 1 of 64, then 11 of 32. A 64-bit field out of step would get UINT32_MAX, which is an
   ordinary limit there and not the undefined marker. */
typedef struct WGPULimits {
    WGPUChainedStructOut* nextInChain;
    uint32_t maxTextureDimension1D;
    uint32_t maxTextureDimension2D;
    uint32_t maxTextureDimension3D;
    uint32_t maxTextureArrayLayers;
    uint32_t maxBindGroups;
    /* Caps the sum of the two: at a limit of 24, a pipeline with 8 vertex buffers has 16 left for
       bind groups. */
    uint32_t maxBindGroupsPlusVertexBuffers;
    uint32_t maxBindingsPerBindGroup;
    uint32_t maxDynamicUniformBuffersPerPipelineLayout;
    uint32_t maxDynamicStorageBuffersPerPipelineLayout;
    uint32_t maxSampledTexturesPerShaderStage;
    uint32_t maxSamplersPerShaderStage;
    uint32_t maxStorageBuffersPerShaderStage;
    uint32_t maxStorageTexturesPerShaderStage;
    uint32_t maxUniformBuffersPerShaderStage;
    uint64_t maxUniformBufferBindingSize;
    uint64_t maxStorageBufferBindingSize;
    /* The two alignments run the other way from the maximums, as a smaller value is the better
       one: an adapter that reports 64 can meet a request for 256 but not one for 32. */
    uint32_t minUniformBufferOffsetAlignment;
    uint32_t minStorageBufferOffsetAlignment;
    uint32_t maxVertexBuffers;
    uint64_t maxBufferSize;
    uint32_t maxVertexAttributes;
    uint32_t maxVertexBufferArrayStride;
    uint32_t maxInterStageShaderVariables;
    uint32_t maxColorAttachments;
    /* A total over the colour attachments together, not a cap on one of them. */
    uint32_t maxColorAttachmentBytesPerSample;
    uint32_t maxComputeWorkgroupStorageSize;
    /* Caps the product of the three sizes, so the per-axis limits below are not enough on their
       own: 16 x 16 x 1 already makes 256 invocations. */
    uint32_t maxComputeInvocationsPerWorkgroup;
    uint32_t maxComputeWorkgroupSizeX;
    uint32_t maxComputeWorkgroupSizeY;
    uint32_t maxComputeWorkgroupSizeZ;
    /* Bounds the number of workgroups dispatched along an axis, not the size of a workgroup. */
    uint32_t maxComputeWorkgroupsPerDimension;
} WGPULimits;

/* Every limit undefined: the record's initial value. */
#define WGPU_LIMITS_INIT { WGPU_NULLPTR, \
    WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, \
    WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, \
    WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, \
    WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U64_UNDEFINED, WGPU_LIMIT_U64_UNDEFINED, \
    WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U64_UNDEFINED, \
    WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, \
    WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, \
    WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED, WGPU_LIMIT_U32_UNDEFINED }

typedef struct WGPURequestAdapterOptions {
    WGPUChainedStruct const* nextInChain;
    /* Plain numbers because this header declares no enums for them; their 32 bits match the width
       of the enums, so the layout holds. */
    uint32_t featureLevel;
    uint32_t powerPreference;
    WGPUBool forceFallbackAdapter;
} WGPURequestAdapterOptions;

/* On success the callback receives its own reference to the adapter and has to release it. The
   message is lent for the duration of the call, so copy it to keep it. */
typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView message, void* userdata1, void* userdata2);
/* On success the device reference likewise belongs to the callback. */
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message, void* userdata1, void* userdata2);
/* The device is null when its creation failed (FailedCreation, or a cancelled request) and when its last
   reference went (Destroyed: it is gone); a destroyed device is passed while it lives. */
typedef void (*WGPUDeviceLostCallback)(WGPUDevice const* device, WGPUDeviceLostReason reason, WGPUStringView message, void* userdata1, void* userdata2);
/* The device is lent through a pointer to the handle; code that keeps the handle must add its own
   reference. */
typedef void (*WGPUUncapturedErrorCallback)(WGPUDevice const* device, WGPUErrorType type, WGPUStringView message, void* userdata1, void* userdata2);
typedef void (*WGPUQueueWorkDoneCallback)(WGPUQueueWorkDoneStatus status, WGPUStringView message, void* userdata1, void* userdata2);
/* Passes no pointer to the data: after Success, fetch it with wgpuBufferGetConstMappedRange or
   wgpuBufferGetMappedRange. */
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void* userdata2);
/* The type has meaning only when the status is Success. */
typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message, void* userdata1, void* userdata2);

/* Passed by value, so the record may be a temporary. What the userdata pointers refer to must live
   until the callback has run, and that includes a cancelled one. */
typedef struct WGPURequestAdapterCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestAdapterCallback callback;
    void* userdata1;
    void* userdata2;
} WGPURequestAdapterCallbackInfo;

typedef struct WGPURequestDeviceCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestDeviceCallback callback;
    void* userdata1;
    void* userdata2;
} WGPURequestDeviceCallbackInfo;

/* Set when the device is requested but run when the device ends, so its user data must outlive the
   device. */
typedef struct WGPUDeviceLostCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUDeviceLostCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUDeviceLostCallbackInfo;

/* Runs inside the call that raised the error, on that call's thread; it has no mode. */
typedef struct WGPUUncapturedErrorCallbackInfo {
    /* With no mode field, this record is laid out differently from the other callback infos and
       cannot stand in for one. */
    WGPUChainedStruct* nextInChain;
    WGPUUncapturedErrorCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUUncapturedErrorCallbackInfo;

typedef struct WGPUQueueWorkDoneCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUQueueWorkDoneCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUQueueWorkDoneCallbackInfo;

typedef struct WGPUBufferMapCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUBufferMapCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUBufferMapCallbackInfo;

typedef struct WGPUPopErrorScopeCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUPopErrorScopeCallback callback;
    void* userdata1;
    void* userdata2;
} WGPUPopErrorScopeCallbackInfo;

typedef struct WGPUQueueDescriptor {
    WGPUChainedStruct const* nextInChain;
    WGPUStringView label;
} WGPUQueueDescriptor;

typedef struct WGPUDeviceDescriptor {
    WGPUChainedStruct const* nextInChain;
    WGPUStringView label;
    size_t requiredFeatureCount;
    /* Plain numbers, as this header declares no device feature names. */
    uint32_t const* requiredFeatures;
    /* Fields left at their undefined value ask for nothing, so set just the limits that matter on
       top of WGPU_LIMITS_INIT. */
    WGPULimits const* requiredLimits;
    WGPUQueueDescriptor defaultQueue;
    WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
    WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
} WGPUDeviceDescriptor;

typedef struct WGPUBufferDescriptor {
    WGPUChainedStruct const* nextInChain;
    WGPUStringView label;
    WGPUBufferUsage usage;
    uint64_t size;
    /* Allowed without MapWrite, for filling a buffer with its first contents; the standard then
       wants size to be a multiple of 4. The buffer must be unmapped before the queue uses it. */
    WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

typedef struct WGPUExtent3D {
    uint32_t width;
    uint32_t height;
    /* Depth for a 3D texture, layer count otherwise, and only depth shrinks with the mip level:
       level 1 of 64 x 64 x 16 is 32 x 32 x 8 in 3D, but 32 x 32 with 16 layers in 2D. */
    uint32_t depthOrArrayLayers;
} WGPUExtent3D;

typedef struct WGPUTextureDescriptor {
    WGPUChainedStruct const* nextInChain;
    WGPUStringView label;
    WGPUTextureUsage usage;
    WGPUTextureDimension dimension;
    WGPUExtent3D size;
    WGPUTextureFormat format;
    /* A full chain halves the largest side down to 1: 256 x 64 allows 9 levels, 256 being 2 to the
       8th. */
    uint32_t mipLevelCount;
    uint32_t sampleCount;
    size_t viewFormatCount;
    /* Formats besides format that views may use; the standard admits just the sRGB or non-sRGB
       counterpart, such as RGBA8UnormSrgb for an RGBA8Unorm texture. */
    WGPUTextureFormat const* viewFormats;
} WGPUTextureDescriptor;

typedef struct WGPUTextureViewDescriptor {
    WGPUChainedStruct const* nextInChain;
    WGPUStringView label;
    WGPUTextureFormat format;
    WGPUTextureViewDimension dimension;
    uint32_t baseMipLevel;
    /* Counted from baseMipLevel: with 5 levels and a base of 2, the undefined count selects the
       remaining 3. */
    uint32_t mipLevelCount;
    uint32_t baseArrayLayer;
    /* Depends on the view dimension: a Cube view spans 6 layers, a 2D view 1. */
    uint32_t arrayLayerCount;
    WGPUTextureAspect aspect;
    WGPUTextureUsage usage;
} WGPUTextureViewDescriptor;

typedef struct WGPUCommandEncoderDescriptor {
    WGPUChainedStruct const* nextInChain;
    WGPUStringView label;
} WGPUCommandEncoderDescriptor;

typedef struct WGPUCommandBufferDescriptor {
    WGPUChainedStruct const* nextInChain;
    WGPUStringView label;
} WGPUCommandBufferDescriptor;

/* Fails (null) when a required limit is beyond what wgpuGetInstanceLimits reports, or when the required
   limits carry a chained structure: none is known. A required timedWaitAnyMaxCount is a minimum: the
   instance takes timed waits on as many futures as wgpuGetInstanceLimits reports, whatever it asked for. */
WGPUInstance wgpuCreateInstance(WGPUInstanceDescriptor const* descriptor);
/* The most the implementation supports; Error, with the record untouched, for a null record or a chain. */
WGPUStatus wgpuGetInstanceLimits(WGPUInstanceLimits* limits);

/* A wait with a time-out on more futures than the instance's timedWaitAnyMaxCount gives Error. */
WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount, WGPUFutureWaitInfo* futures, uint64_t timeoutNS);
/* Has to be called repeatedly by programs that use AllowProcessEvents without waiting. WaitAnyOnly
   callbacks do not run here. */
void wgpuInstanceProcessEvents(WGPUInstance instance);
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance, WGPURequestAdapterOptions const* options, WGPURequestAdapterCallbackInfo callbackInfo);
/* Balances one later wgpuInstanceRelease; the reference from wgpuCreateInstance needs its own
   release. */
void wgpuInstanceAddRef(WGPUInstance instance);
void wgpuInstanceRelease(WGPUInstance instance);

WGPUInstance wgpuAdapterGetInstance(WGPUAdapter adapter);
/* The record must be initialized beforehand, nextInChain included, since the chain is input; check
   the status before using the limits. */
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits);
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor, WGPURequestDeviceCallbackInfo callbackInfo);
void wgpuAdapterAddRef(WGPUAdapter adapter);
void wgpuAdapterRelease(WGPUAdapter adapter);

/* Validation errors go to the device's error scopes or its uncaptured-error callback, so a
   non-null result does not prove that the descriptor was valid. */
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, WGPUBufferDescriptor const* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device, WGPUCommandEncoderDescriptor const* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, WGPUTextureDescriptor const* descriptor);
/* Ends the device's use at once but drops no reference: the caller still owes wgpuDeviceRelease. */
void wgpuDeviceDestroy(WGPUDevice device);
WGPUAdapter wgpuDeviceGetAdapter(WGPUDevice device);
WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPULimits* limits);
/* Takes no callback, because that one was fixed in the device descriptor. */
WGPUFuture wgpuDeviceGetLostFuture(WGPUDevice device);
/* Returns a reference that the caller must release. */
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
/* Scopes form a stack. An error goes to the innermost scope whose filter matches, so an
   out-of-memory error passes through a Validation scope to the one outside it, and with no match
   it reaches the uncaptured-error callback. */
void wgpuDevicePushErrorScope(WGPUDevice device, WGPUErrorFilter filter);
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice device, WGPUPopErrorScopeCallbackInfo callbackInfo);
void wgpuDeviceAddRef(WGPUDevice device);
void wgpuDeviceRelease(WGPUDevice device);

/* Covers the work submitted before this call; later submissions need a call of their own. */
WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo);
/* A command buffer can be submitted once. Submitting does not take over the caller's references,
   which must still be released. */
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, WGPUCommandBuffer const* commands);
void wgpuQueueAddRef(WGPUQueue queue);
void wgpuQueueRelease(WGPUQueue queue);

/* Closes the encoder to further recording, though its reference must still be released. */
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder commandEncoder, WGPUCommandBufferDescriptor const* descriptor);
void wgpuCommandEncoderAddRef(WGPUCommandEncoder commandEncoder);
void wgpuCommandEncoderRelease(WGPUCommandEncoder commandEncoder);
void wgpuCommandBufferAddRef(WGPUCommandBuffer commandBuffer);
void wgpuCommandBufferRelease(WGPUCommandBuffer commandBuffer);

/* The standard wants offset to be a multiple of 8 and size a multiple of 4, and exactly one of
   Read and Write as mode. */
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size, WGPUBufferMapCallbackInfo callbackInfo);
WGPUBufferMapState wgpuBufferGetMapState(WGPUBuffer buffer);
/* The accessor to use after mapping for reading; the standard's writable variant gives null for
   such a mapping. The pointer is valid until the buffer is unmapped or destroyed. */
void const* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
uint64_t wgpuBufferGetSize(WGPUBuffer buffer);
WGPUBufferUsage wgpuBufferGetUsage(WGPUBuffer buffer);
/* Invalidates the pointers from the mapped-range calls and hands the contents back to the queue; a
   mapping still pending is aborted. */
void wgpuBufferUnmap(WGPUBuffer buffer);
void wgpuBufferDestroy(WGPUBuffer buffer);
void wgpuBufferAddRef(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

/* The size of mip level 0, not of a smaller level. */
uint32_t wgpuTextureGetWidth(WGPUTexture texture);
uint32_t wgpuTextureGetHeight(WGPUTexture texture);
uint32_t wgpuTextureGetDepthOrArrayLayers(WGPUTexture texture);
uint32_t wgpuTextureGetMipLevelCount(WGPUTexture texture);
uint32_t wgpuTextureGetSampleCount(WGPUTexture texture);
WGPUTextureDimension wgpuTextureGetDimension(WGPUTexture texture);
WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture);
WGPUTextureUsage wgpuTextureGetUsage(WGPUTexture texture);
/* A null descriptor asks for the default view, which covers the whole texture. */
WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, WGPUTextureViewDescriptor const* descriptor);
void wgpuTextureAddRef(WGPUTexture texture);
void wgpuTextureRelease(WGPUTexture texture);
void wgpuTextureViewAddRef(WGPUTextureView textureView);
void wgpuTextureViewRelease(WGPUTextureView textureView);

#if defined(__cplusplus)
} /* extern "C" */
#endif

#endif /* KESTRIN_PLATFORM_WEBGPU_WEBGPU_H */
