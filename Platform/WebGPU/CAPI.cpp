// The native C interface: each handle is the object of the object interface itself.

#include "Platform/WebGPU/InstanceCore.h"

#include <utility>

namespace WebGPU {

namespace {

// Turns a C handle into the object behind it. The cast is not checked at run time, so the handle
// must really be a T; a null one fails the assertion before it is dereferenced. No reference is
// taken, so the caller's own must last through the call.
template<typename T, typename Handle>
T& fromAPI(Handle handle)
{
    ORRIN_RELEASE_ASSERT(handle);
    return static_cast<T&>(*handle);
}

// For the calls that may run a callback before they return (a spontaneous one, one cancelled because the
// instance is gone, or the uncaptured-error callback of a validation error): the callback may release the
// very handle the call was made with.
template<typename T, typename Handle>
Orrin::Ref<T> protectedFromAPI(Handle handle)
{
    // The conversion to Ref takes a reference. Used as a temporary, it lasts to the end of the
    // caller's full expression, which covers the call and any callback run inside it.
    return fromAPI<T>(handle);
}

// Hands the reference held by the Ref to the C caller without lowering the count. The caller then
// owns it and must end it with the matching Release function.
template<typename T>
T* leak(Orrin::Ref<T>&& object)
{
    return &object.leakRef();
}

// The same for a pointer that may hold no object, so the handle returned can be null.
template<typename T>
T* leak(Orrin::RefPtr<T>&& object)
{
    return object.leakRef();
}

// One row of the table that ties a native format to the object interface's format.
struct FormatPair {
    WGPUTextureFormat native;
    TextureFormat format;
};

// Read in both directions, so each format may appear only once on either side. A native format
// without a row here is refused when a texture or view is created with it.
constexpr FormatPair formatPairs[] = {
    { WGPUTextureFormat_R8Unorm, TextureFormat::R8Unorm },
    { WGPUTextureFormat_R32Float, TextureFormat::R32Float },
    { WGPUTextureFormat_R32Uint, TextureFormat::R32Uint },
    { WGPUTextureFormat_RGBA8Unorm, TextureFormat::RGBA8Unorm },
    { WGPUTextureFormat_RGBA8UnormSrgb, TextureFormat::RGBA8UnormSRGB },
    { WGPUTextureFormat_BGRA8Unorm, TextureFormat::BGRA8Unorm },
    { WGPUTextureFormat_BGRA8UnormSrgb, TextureFormat::BGRA8UnormSRGB },
    { WGPUTextureFormat_RGBA32Float, TextureFormat::RGBA32Float },
};

// WGPUTextureFormat_Undefined has no row, so it gives nullopt too. A caller for which an undefined
// format is allowed has to test for it first, as wgpuTextureCreateView does.
std::optional<TextureFormat> formatFromNative(WGPUTextureFormat native)
{
    for (auto& pair : formatPairs) {
        if (pair.native == native)
            return pair.format;
    }
    return std::nullopt;
}

// The way back for wgpuTextureGetFormat. A format added to the object interface but not to the
// table would be reported as undefined.
WGPUTextureFormat nativeFormat(TextureFormat format)
{
    for (auto& pair : formatPairs) {
        if (pair.format == format)
            return pair.native;
    }
    return WGPUTextureFormat_Undefined;
}

// Writes only the members listed, so anything else in the caller's structure, such as its chain
// pointer, stays as it was. A new limit has to be added here by hand, or callers would read
// whatever their structure held before.
void copyLimits(const Limits& from, WGPULimits& to)
{
    to.maxTextureDimension1D = from.maxTextureDimension1D;
    to.maxTextureDimension2D = from.maxTextureDimension2D;
    to.maxTextureDimension3D = from.maxTextureDimension3D;
    to.maxTextureArrayLayers = from.maxTextureArrayLayers;
    to.maxBindGroups = from.maxBindGroups;
    to.maxBindGroupsPlusVertexBuffers = from.maxBindGroupsPlusVertexBuffers;
    to.maxBindingsPerBindGroup = from.maxBindingsPerBindGroup;
    to.maxDynamicUniformBuffersPerPipelineLayout = from.maxDynamicUniformBuffersPerPipelineLayout;
    to.maxDynamicStorageBuffersPerPipelineLayout = from.maxDynamicStorageBuffersPerPipelineLayout;
    to.maxSampledTexturesPerShaderStage = from.maxSampledTexturesPerShaderStage;
    to.maxSamplersPerShaderStage = from.maxSamplersPerShaderStage;
    to.maxStorageBuffersPerShaderStage = from.maxStorageBuffersPerShaderStage;
    to.maxStorageTexturesPerShaderStage = from.maxStorageTexturesPerShaderStage;
    to.maxUniformBuffersPerShaderStage = from.maxUniformBuffersPerShaderStage;
    to.maxUniformBufferBindingSize = from.maxUniformBufferBindingSize;
    to.maxStorageBufferBindingSize = from.maxStorageBufferBindingSize;
    to.minUniformBufferOffsetAlignment = from.minUniformBufferOffsetAlignment;
    to.minStorageBufferOffsetAlignment = from.minStorageBufferOffsetAlignment;
    to.maxVertexBuffers = from.maxVertexBuffers;
    to.maxBufferSize = from.maxBufferSize;
    to.maxVertexAttributes = from.maxVertexAttributes;
    to.maxVertexBufferArrayStride = from.maxVertexBufferArrayStride;
    to.maxInterStageShaderVariables = from.maxInterStageShaderVariables;
    to.maxColorAttachments = from.maxColorAttachments;
    to.maxColorAttachmentBytesPerSample = from.maxColorAttachmentBytesPerSample;
    to.maxComputeWorkgroupStorageSize = from.maxComputeWorkgroupStorageSize;
    to.maxComputeInvocationsPerWorkgroup = from.maxComputeInvocationsPerWorkgroup;
    to.maxComputeWorkgroupSizeX = from.maxComputeWorkgroupSizeX;
    to.maxComputeWorkgroupSizeY = from.maxComputeWorkgroupSizeY;
    to.maxComputeWorkgroupSizeZ = from.maxComputeWorkgroupSizeZ;
    to.maxComputeWorkgroupsPerDimension = from.maxComputeWorkgroupsPerDimension;
}

// Usage bits the object interface does not know are kept as one unknown bit, which validation refuses.
template<typename Flags>
Flags narrowUsage(WGPUFlags usage, WGPUFlags known)
{
    // A plain cast could drop a high bit and make a bad usage look valid. If the known bits were
    // 0x3FF, a usage of 0x405 would have 0x400 unknown and become 0x80000005: the known bits 0x5
    // plus bit 31. Bit 31 must therefore never be given a meaning as a usage.
    if (usage & ~known)
        return static_cast<Flags>(usage & known) | (Flags(1) << 31);
    return static_cast<Flags>(usage);
}

} // namespace

} // namespace WebGPU

using namespace WebGPU;

extern "C" {

// Returns null when the descriptor asks for a limit or feature that cannot be met, rather than an
// instance that lacks it. A null descriptor asks for nothing and gives an instance without timed
// waits.
WGPUInstance wgpuCreateInstance(WGPUInstanceDescriptor const* descriptor)
{
    bool supportsTimedWaitAny = false;
    if (descriptor) {
        // No chained limits are known, here as in wgpuGetInstanceLimits: ignoring one would drop what it asks.
        if (descriptor->requiredLimits && (descriptor->requiredLimits->nextInChain || descriptor->requiredLimits->timedWaitAnyMaxCount > timedWaitAnyMaxCount))
            return nullptr;
        for (size_t i = 0; i < descriptor->requiredFeatureCount; ++i) {
            switch (descriptor->requiredFeatures[i]) {
            case WGPUInstanceFeatureName_TimedWaitAny:
                supportsTimedWaitAny = true;
                break;
            // Accepted without setting anything: asking for it does not change how the instance is
            // created.
            case WGPUInstanceFeatureName_MultipleDevicesPerAdapter:
                break;
            // One unknown feature refuses the whole request, whatever came before it in the list.
            default:
                return nullptr;
            }
        }
    }
    // The caller owns the one reference returned and ends it with wgpuInstanceRelease.
    return leak(Instance::create(nullptr, supportsTimedWaitAny));
}

// On an error the structure is left untouched, so the caller must check the status before reading
// the count.
WGPUStatus wgpuGetInstanceLimits(WGPUInstanceLimits* limits)
{
    // No chained limits are known.
    if (!limits || limits->nextInChain)
        return WGPUStatus_Error;
    limits->timedWaitAnyMaxCount = timedWaitAnyMaxCount;
    return WGPUStatus_Success;
}

WGPUWaitStatus wgpuInstanceWaitAny(WGPUInstance instance, size_t futureCount, WGPUFutureWaitInfo* futures, uint64_t timeoutNS)
{
    return fromAPI<Instance>(instance).waitAny(futureCount, futures, timeoutNS);
}

void wgpuInstanceProcessEvents(WGPUInstance instance)
{
    fromAPI<Instance>(instance).processEvents();
}

// The options go on unconverted, and the result comes through the callback; the future returned
// only identifies the operation.
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance, WGPURequestAdapterOptions const* options, WGPURequestAdapterCallbackInfo callbackInfo)
{
    return protectedFromAPI<Instance>(instance)->requestAdapter(options, callbackInfo);
}

// Handles share the count that the C++ references use, so an object stays alive while either side
// holds one. The AddRef and Release functions of the other handle types work the same way.
void wgpuInstanceAddRef(WGPUInstance instance)
{
    fromAPI<Instance>(instance).ref();
}

// Gives up one reference the caller owns, whether it came from a create call, a getter that
// returns a handle, or AddRef. The caller must not use the handle after giving up its last one.
void wgpuInstanceRelease(WGPUInstance instance)
{
    fromAPI<Instance>(instance).deref();
}

// The returned handle carries a reference of its own, so the caller has to release it separately
// from the adapter.
WGPUInstance wgpuAdapterGetInstance(WGPUAdapter adapter)
{
    return leak(fromAPI<Adapter>(adapter).instance());
}

// A null structure is reported as an error before the adapter handle is looked at.
WGPUStatus wgpuAdapterGetLimits(WGPUAdapter adapter, WGPULimits* limits)
{
    if (!limits)
        return WGPUStatus_Error;
    copyLimits(fromAPI<Adapter>(adapter).limits(), *limits);
    return WGPUStatus_Success;
}

WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, WGPUDeviceDescriptor const* descriptor, WGPURequestDeviceCallbackInfo callbackInfo)
{
    return protectedFromAPI<Adapter>(adapter)->requestDevice(descriptor, callbackInfo);
}

void wgpuAdapterAddRef(WGPUAdapter adapter)
{
    fromAPI<Adapter>(adapter).ref();
}

void wgpuAdapterRelease(WGPUAdapter adapter)
{
    fromAPI<Adapter>(adapter).deref();
}

// Copies the C descriptor into the object interface's own type, so the caller's structure is
// needed only during the call. With a null descriptor the defaults go to createBuffer, which
// decides about them as about any others.
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, WGPUBufferDescriptor const* descriptor)
{
    BufferDescriptor bufferDescriptor;
    if (descriptor) {
        bufferDescriptor.label = stringFromView(descriptor->label);
        bufferDescriptor.usage = narrowUsage<BufferUsageFlags>(descriptor->usage, BufferUsage::All);
        bufferDescriptor.size = descriptor->size;
        bufferDescriptor.mappedAtCreation = descriptor->mappedAtCreation;
    }
    return leak(protectedFromAPI<Device>(device)->createBuffer(bufferDescriptor));
}

// The descriptor is optional and supplies only the label.
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device, WGPUCommandEncoderDescriptor const* descriptor)
{
    CommandEncoderDescriptor encoderDescriptor;
    if (descriptor)
        encoderDescriptor.label = stringFromView(descriptor->label);
    return leak(protectedFromAPI<Device>(device)->createCommandEncoder(encoderDescriptor));
}

// Works in two stages. What the object interface cannot express, an unlisted format or an unknown
// dimension, is caught here and gives an error and an invalid texture. The rest is converted and
// left to createTexture.
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, WGPUTextureDescriptor const* descriptor)
{
    // Held in a local for the whole function, because the device is used again after
    // generateError, whose callback may release the caller's handle.
    auto protectedDevice = protectedFromAPI<Device>(device);
    auto& object = protectedDevice.get();
    // A null descriptor leaves the format empty and so takes the error path below. Past that path
    // the descriptor is known to be non-null.
    auto format = descriptor ? formatFromNative(descriptor->format) : std::nullopt;
    // The range test relies on the native values from undefined to 3D being consecutive, so
    // undefined, 1D, 2D and 3D pass.
    bool knownDimension = descriptor && descriptor->dimension >= WGPUTextureDimension_Undefined && descriptor->dimension <= WGPUTextureDimension_3D;
    // A view format it does not know is as unusable as such a texture format: no view could have it.
    bool knownViewFormats = true;
    // The descriptor test in the condition keeps a null one from being read. An empty list leaves
    // the flag true, and one unknown entry makes it false for good.
    for (size_t i = 0; descriptor && i < descriptor->viewFormatCount; ++i)
        knownViewFormats = knownViewFormats && formatFromNative(descriptor->viewFormats[i]);
    if (!format || !knownDimension || !knownViewFormats) {
        object.generateError(ErrorType::Validation, "The texture descriptor names a format or dimension the CPU implementation does not support"_s);
        // Still an object, as every failed creation gives: the caller may release it.
        TextureDescriptor invalidDescriptor;
        // Copies what can be expressed, so the invalid texture keeps the size, usage and counts
        // asked for. Format, dimension and view formats stay at their defaults, even when only one
        // of them was the cause.
        if (descriptor) {
            invalidDescriptor.label = stringFromView(descriptor->label);
            invalidDescriptor.usage = narrowUsage<TextureUsageFlags>(descriptor->usage, TextureUsage::All);
            invalidDescriptor.size = { descriptor->size.width, descriptor->size.height, descriptor->size.depthOrArrayLayers };
            invalidDescriptor.mipLevelCount = descriptor->mipLevelCount;
            invalidDescriptor.sampleCount = descriptor->sampleCount;
        }
        // Made directly and marked as not valid by the last argument. Going through createTexture
        // would present the default format and dimension as if the caller had chosen them.
        return leak(Texture::create(object, invalidDescriptor, false));
    }
    TextureDescriptor textureDescriptor;
    textureDescriptor.label = stringFromView(descriptor->label);
    textureDescriptor.usage = narrowUsage<TextureUsageFlags>(descriptor->usage, TextureUsage::All);
    // An undefined dimension falls through both tests and becomes two-dimensional, the default in
    // WebGPU.
    textureDescriptor.dimension = descriptor->dimension == WGPUTextureDimension_1D ? TextureDimension::OneDimensional
        : descriptor->dimension == WGPUTextureDimension_3D ? TextureDimension::ThreeDimensional : TextureDimension::TwoDimensional;
    textureDescriptor.size = { descriptor->size.width, descriptor->size.height, descriptor->size.depthOrArrayLayers };
    textureDescriptor.format = *format;
    textureDescriptor.mipLevelCount = descriptor->mipLevelCount;
    textureDescriptor.sampleCount = descriptor->sampleCount;
    // Each lookup can be dereferenced because the loop above found every entry in the table.
    // Loosening that check would make this read an empty optional.
    for (size_t i = 0; i < descriptor->viewFormatCount; ++i)
        textureDescriptor.viewFormats.append(*formatFromNative(descriptor->viewFormats[i]));
    return leak(object.createTexture(textureDescriptor));
}

// Destroying does not use up the caller's reference: the handle still has to be released with
// wgpuDeviceRelease.
void wgpuDeviceDestroy(WGPUDevice device)
{
    protectedFromAPI<Device>(device)->destroy();
}

// adapter() is wrapped in a new Ref so that the caller gets a counted reference; leaking then
// passes on that one and not the device's own.
WGPUAdapter wgpuDeviceGetAdapter(WGPUDevice device)
{
    return leak(Orrin::Ref<Adapter>(fromAPI<Device>(device).adapter()));
}

WGPUStatus wgpuDeviceGetLimits(WGPUDevice device, WGPULimits* limits)
{
    if (!limits)
        return WGPUStatus_Error;
    copyLimits(fromAPI<Device>(device).limits(), *limits);
    return WGPUStatus_Success;
}

WGPUFuture wgpuDeviceGetLostFuture(WGPUDevice device)
{
    return fromAPI<Device>(device).lostFuture();
}

// Every call hands out another reference to the queue, so each result needs its own
// wgpuQueueRelease.
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device)
{
    return leak(fromAPI<Device>(device).queue());
}

void wgpuDevicePushErrorScope(WGPUDevice device, WGPUErrorFilter filter)
{
    protectedFromAPI<Device>(device)->pushErrorScope(filter);
}

// Scopes nest as a stack: this ends the one pushed last and reports its error through the
// callback.
WGPUFuture wgpuDevicePopErrorScope(WGPUDevice device, WGPUPopErrorScopeCallbackInfo callbackInfo)
{
    return protectedFromAPI<Device>(device)->popErrorScope(callbackInfo);
}

void wgpuDeviceAddRef(WGPUDevice device)
{
    fromAPI<Device>(device).ref();
}

void wgpuDeviceRelease(WGPUDevice device)
{
    fromAPI<Device>(device).deref();
}

WGPUFuture wgpuQueueOnSubmittedWorkDone(WGPUQueue queue, WGPUQueueWorkDoneCallbackInfo callbackInfo)
{
    return protectedFromAPI<Queue>(queue)->onSubmittedWorkDone(callbackInfo);
}

// Builds the full list before the queue is touched, so a null entry fails its assertion with
// nothing submitted. A count of zero submits an empty list and never reads the array.
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, WGPUCommandBuffer const* commands)
{
    Orrin::Vector<Orrin::Ref<CommandBuffer>> commandBuffers;
    // Each entry is held by a reference of its own, so the buffers outlive a callback that
    // releases the caller's handles during submit. The caller's references are not used up.
    for (size_t i = 0; i < commandCount; ++i)
        commandBuffers.append(Orrin::Ref<CommandBuffer>(fromAPI<CommandBuffer>(commands[i])));
    protectedFromAPI<Queue>(queue)->submit(std::move(commandBuffers));
}

void wgpuQueueAddRef(WGPUQueue queue)
{
    fromAPI<Queue>(queue).ref();
}

void wgpuQueueRelease(WGPUQueue queue)
{
    fromAPI<Queue>(queue).deref();
}

// The result is a new object with its own reference. The encoder keeps its own too, and still
// needs wgpuCommandEncoderRelease.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder commandEncoder, WGPUCommandBufferDescriptor const* descriptor)
{
    CommandBufferDescriptor bufferDescriptor;
    if (descriptor)
        bufferDescriptor.label = stringFromView(descriptor->label);
    return leak(protectedFromAPI<CommandEncoder>(commandEncoder)->finish(bufferDescriptor));
}

void wgpuCommandEncoderAddRef(WGPUCommandEncoder commandEncoder)
{
    fromAPI<CommandEncoder>(commandEncoder).ref();
}

void wgpuCommandEncoderRelease(WGPUCommandEncoder commandEncoder)
{
    fromAPI<CommandEncoder>(commandEncoder).deref();
}

void wgpuCommandBufferAddRef(WGPUCommandBuffer commandBuffer)
{
    fromAPI<CommandBuffer>(commandBuffer).ref();
}

void wgpuCommandBufferRelease(WGPUCommandBuffer commandBuffer)
{
    fromAPI<CommandBuffer>(commandBuffer).deref();
}

// Mode, offset and size are passed on as given, so their checks belong to mapAsync and the outcome
// arrives through the callback.
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size, WGPUBufferMapCallbackInfo callbackInfo)
{
    return protectedFromAPI<Buffer>(buffer)->mapAsync(mode, offset, size, callbackInfo);
}

WGPUBufferMapState wgpuBufferGetMapState(WGPUBuffer buffer)
{
    // Without a default case, a compiler can warn when a new state is not handled. The return
    // after the switch serves only a value outside the enumeration.
    switch (fromAPI<Buffer>(buffer).mapState()) {
    case MapState::Unmapped:
        return WGPUBufferMapState_Unmapped;
    case MapState::Pending:
        return WGPUBufferMapState_Pending;
    case MapState::Mapped:
        return WGPUBufferMapState_Mapped;
    }
    return WGPUBufferMapState_Unmapped;
}

// The last argument says whether the caller wants to write: false here, true in
// wgpuBufferGetMappedRange. The pointer is into the buffer's mapping, so it ends with the mapping
// and is not for the caller to free.
void const* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size)
{
    return fromAPI<Buffer>(buffer).mappedRange(offset, size, false);
}

void* wgpuBufferGetMappedRange(WGPUBuffer buffer, size_t offset, size_t size)
{
    return fromAPI<Buffer>(buffer).mappedRange(offset, size, true);
}

uint64_t wgpuBufferGetSize(WGPUBuffer buffer)
{
    return fromAPI<Buffer>(buffer).size();
}

// Returned without a mapping table, as narrowUsage also relies on: usage bits must have the same
// values in both interfaces.
WGPUBufferUsage wgpuBufferGetUsage(WGPUBuffer buffer)
{
    return fromAPI<Buffer>(buffer).usage();
}

void wgpuBufferUnmap(WGPUBuffer buffer)
{
    fromAPI<Buffer>(buffer).unmap();
}

// As with a device, the object itself stays until its references are released; only then does the
// handle become unusable.
void wgpuBufferDestroy(WGPUBuffer buffer)
{
    fromAPI<Buffer>(buffer).destroy();
}

void wgpuBufferAddRef(WGPUBuffer buffer)
{
    fromAPI<Buffer>(buffer).ref();
}

void wgpuBufferRelease(WGPUBuffer buffer)
{
    fromAPI<Buffer>(buffer).deref();
}

uint32_t wgpuTextureGetWidth(WGPUTexture texture)
{
    return fromAPI<Texture>(texture).width();
}

uint32_t wgpuTextureGetHeight(WGPUTexture texture)
{
    return fromAPI<Texture>(texture).height();
}

uint32_t wgpuTextureGetDepthOrArrayLayers(WGPUTexture texture)
{
    return fromAPI<Texture>(texture).depthOrArrayLayers();
}

uint32_t wgpuTextureGetMipLevelCount(WGPUTexture texture)
{
    return fromAPI<Texture>(texture).mipLevelCount();
}

uint32_t wgpuTextureGetSampleCount(WGPUTexture texture)
{
    return fromAPI<Texture>(texture).sampleCount();
}

// Never reports an undefined dimension: a texture created with one was made two-dimensional.
WGPUTextureDimension wgpuTextureGetDimension(WGPUTexture texture)
{
    switch (fromAPI<Texture>(texture).dimension()) {
    case TextureDimension::OneDimensional:
        return WGPUTextureDimension_1D;
    case TextureDimension::TwoDimensional:
        return WGPUTextureDimension_2D;
    case TextureDimension::ThreeDimensional:
        return WGPUTextureDimension_3D;
    }
    return WGPUTextureDimension_2D;
}

WGPUTextureFormat wgpuTextureGetFormat(WGPUTexture texture)
{
    return nativeFormat(fromAPI<Texture>(texture).format());
}

WGPUTextureUsage wgpuTextureGetUsage(WGPUTexture texture)
{
    return fromAPI<Texture>(texture).usage();
}

// Converts the descriptor field by field and notes anything it cannot express, then creates either
// a normal view or an invalid one. A field the caller left undefined keeps its default, so that
// createView can choose the value.
WGPUTextureView wgpuTextureCreateView(WGPUTexture texture, WGPUTextureViewDescriptor const* descriptor)
{
    // Kept in a local because the texture is needed after generateError, as the parent of the
    // invalid view.
    auto protectedTexture = protectedFromAPI<Texture>(texture);
    TextureViewDescriptor viewDescriptor;
    if (!descriptor)
        return leak(protectedTexture->createView(viewDescriptor));
    bool supported = true;
    viewDescriptor.label = stringFromView(descriptor->label);
    if (descriptor->format != WGPUTextureFormat_Undefined) {
        auto format = formatFromNative(descriptor->format);
        // This is the only assignment that can write true, so it has to come before the two
        // switches. They only ever clear the flag, and a bad format followed by a good dimension
        // stays refused.
        supported = !!format;
        if (format)
            viewDescriptor.format = *format;
    }
    // Conversion goes on even after a bad format, so an invalid view still carries the other
    // fields asked for.
    switch (descriptor->dimension) {
    case WGPUTextureViewDimension_Undefined:
        break;
    case WGPUTextureViewDimension_1D:
        viewDescriptor.dimension = WGSL::TextureViewDimension::OneDimensional;
        break;
    case WGPUTextureViewDimension_2D:
        viewDescriptor.dimension = WGSL::TextureViewDimension::TwoDimensional;
        break;
    case WGPUTextureViewDimension_2DArray:
        viewDescriptor.dimension = WGSL::TextureViewDimension::TwoDimensionalArray;
        break;
    case WGPUTextureViewDimension_Cube:
        viewDescriptor.dimension = WGSL::TextureViewDimension::Cube;
        break;
    case WGPUTextureViewDimension_CubeArray:
        viewDescriptor.dimension = WGSL::TextureViewDimension::CubeArray;
        break;
    case WGPUTextureViewDimension_3D:
        viewDescriptor.dimension = WGSL::TextureViewDimension::ThreeDimensional;
        break;
    default:
        supported = false;
        break;
    }
    switch (descriptor->aspect) {
    // Unlike the dimension, an undefined aspect is settled here: it means all aspects.
    case WGPUTextureAspect_Undefined:
    case WGPUTextureAspect_All:
        viewDescriptor.aspect = TextureAspect::All;
        break;
    case WGPUTextureAspect_StencilOnly:
        viewDescriptor.aspect = TextureAspect::StencilOnly;
        break;
    case WGPUTextureAspect_DepthOnly:
        viewDescriptor.aspect = TextureAspect::DepthOnly;
        break;
    default:
        supported = false;
        break;
    }
    viewDescriptor.baseMipLevel = descriptor->baseMipLevel;
    // The undefined count is a marker for the remaining levels, not a number. It is the largest
    // 32-bit value, so copying it would ask for 4294967295 levels.
    if (descriptor->mipLevelCount != WGPU_MIP_LEVEL_COUNT_UNDEFINED)
        viewDescriptor.mipLevelCount = descriptor->mipLevelCount;
    viewDescriptor.baseArrayLayer = descriptor->baseArrayLayer;
    // The same kind of marker, so the count stays unset and is not taken as a number of layers.
    if (descriptor->arrayLayerCount != WGPU_ARRAY_LAYER_COUNT_UNDEFINED)
        viewDescriptor.arrayLayerCount = descriptor->arrayLayerCount;
    // A usage of zero has no unknown bits and stays zero.
    viewDescriptor.usage = narrowUsage<TextureUsageFlags>(descriptor->usage, TextureUsage::All);
    if (!supported) {
        // A view has no device argument, so the error is raised on the device of its texture.
        protectedTexture->device().generateError(ErrorType::Validation, "The texture view descriptor names a format, dimension or aspect the CPU implementation does not support"_s);
        // The caller gets a releasable handle here too, with the last argument marking the view as
        // not valid.
        return leak(TextureView::create(protectedTexture.get(), viewDescriptor, false));
    }
    return leak(protectedTexture->createView(viewDescriptor));
}

void wgpuTextureAddRef(WGPUTexture texture)
{
    fromAPI<Texture>(texture).ref();
}

void wgpuTextureRelease(WGPUTexture texture)
{
    fromAPI<Texture>(texture).deref();
}

void wgpuTextureViewAddRef(WGPUTextureView textureView)
{
    fromAPI<TextureView>(textureView).ref();
}

void wgpuTextureViewRelease(WGPUTextureView textureView)
{
    fromAPI<TextureView>(textureView).deref();
}

} // extern "C"
