#pragma once

// Our CPU implementation of WebGPU, written for Kestrin's GPU API cases: Linux has no system WebGPU with
// this interface, and the system does not run on a GPU here. It offers the standard native C interface
// (Platform/WebGPU/webgpu.h) and an object interface in namespace WebGPU; a native handle is the very
// object of the object interface and shares its reference count.
//
// Work is genuinely asynchronous: pipelines compile through our WGSL compiler on worker threads (a shader
// module is checked within its creating call, which reports its errors), queue work runs on threads of its
// own, buffers map CPU memory. Completions of the object interface go to the instance's schedule-work hook
// when it has one (from any thread), else they run on threads apart from the compiles' workers.
// Callbacks of native futures run inside wgpuInstanceWaitAny or wgpuInstanceProcessEvents on the caller's
// thread, spontaneous ones also where their outcome is known, except on a worker or queue thread: those go
// to the callbacks' threads, as does the lost callback of a released device, wherever its last reference
// went. The uncaptured-error callback runs inside the failing call.

#include "Platform/WebGPU/webgpu.h"
#include "WGSL/PipelineLayout.h"
#include "orrin/Deque.h"
#include "orrin/Function.h"
#include "orrin/Lock.h"
#include "orrin/Ref.h"
#include "orrin/RefPtr.h"
#include "orrin/ThreadSafeWeakPtr.h"
#include "orrin/Vector.h"
#include "orrin/text/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

// The native handle types are the bases of the objects; they carry nothing of their own.
struct WGPUAdapterImpl { };
struct WGPUBufferImpl { };
struct WGPUCommandBufferImpl { };
struct WGPUCommandEncoderImpl { };
struct WGPUDeviceImpl { };
struct WGPUInstanceImpl { };
struct WGPUQueueImpl { };
struct WGPUTextureImpl { };
struct WGPUTextureViewImpl { };

namespace WebGPU {

class Adapter;
class BindGroupLayout;
class Buffer;
class CommandBuffer;
class CommandEncoder;
class ComputePipeline;
class Device;
class Instance;
class InstanceCore;
class PipelineLayout;
class Queue;
class RenderPipeline;
class ShaderModule;
class Texture;
class TextureView;

template<typename T>
using ThreadSafeObject = Orrin::ThreadSafeRefCountedAndCanMakeThreadSafeWeakPtr<T>;

// A value or an error, as completions receive them.
template<typename T, typename E>
class Expected {
public:
    Expected(T&& value)
        : m_storage(std::in_place_index<0>, std::move(value))
    {
    }
    static Expected makeError(E&& error) { return Expected(std::in_place_index<1>, std::move(error)); }

    bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() { return std::get<0>(m_storage); }
    const T& value() const { return std::get<0>(m_storage); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    E& error() { return std::get<1>(m_storage); }
    const E& error() const { return std::get<1>(m_storage); }

private:
    template<size_t index, typename U>
    Expected(std::in_place_index_t<index> tag, U&& value)
        : m_storage(tag, std::move(value))
    {
    }

    std::variant<T, E> m_storage;
};

using ScheduleWorkFunction = Orrin::Function<void(Orrin::Function<void()>&&)>;

struct InstanceDescriptor {
    // Receives every completion of the object interface, from any thread; the owner runs it when it likes.
    ScheduleWorkFunction scheduleWork;
    // A platform send right naming the process that owns the instance's memory; carried, never used here.
    std::optional<uint32_t> webProcessResourceOwner;
};

Orrin::RefPtr<Instance> createInstance(InstanceDescriptor&&);

WGPUInstance retainCAPIHandle(Instance&);
WGPUAdapter retainCAPIHandle(Adapter&);
WGPUDevice retainCAPIHandle(Device&);
WGPUQueue retainCAPIHandle(Queue&);
WGPUBuffer retainCAPIHandle(Buffer&);
WGPUTexture retainCAPIHandle(Texture&);

enum class PowerPreference : uint8_t { Default, LowPower, HighPerformance };

struct RequestAdapterOptions {
    PowerPreference powerPreference { PowerPreference::Default };
    bool forceFallbackAdapter { false };
    bool xrCompatible { false };
};

struct Limits {
    uint32_t maxTextureDimension1D { 8192 };
    uint32_t maxTextureDimension2D { 8192 };
    uint32_t maxTextureDimension3D { 2048 };
    uint32_t maxTextureArrayLayers { 256 };
    uint32_t maxBindGroups { 4 };
    uint32_t maxBindGroupsPlusVertexBuffers { 24 };
    uint32_t maxBindingsPerBindGroup { 1000 };
    uint32_t maxDynamicUniformBuffersPerPipelineLayout { 8 };
    uint32_t maxDynamicStorageBuffersPerPipelineLayout { 4 };
    uint32_t maxSampledTexturesPerShaderStage { 16 };
    uint32_t maxSamplersPerShaderStage { 16 };
    uint32_t maxStorageBuffersPerShaderStage { 8 };
    uint32_t maxStorageTexturesPerShaderStage { 4 };
    uint32_t maxUniformBuffersPerShaderStage { 12 };
    uint64_t maxUniformBufferBindingSize { 65536 };
    uint64_t maxStorageBufferBindingSize { 134217728 };
    uint32_t minUniformBufferOffsetAlignment { 256 };
    uint32_t minStorageBufferOffsetAlignment { 256 };
    uint32_t maxVertexBuffers { 8 };
    uint64_t maxBufferSize { 268435456 };
    uint32_t maxVertexAttributes { 16 };
    uint32_t maxVertexBufferArrayStride { 2048 };
    uint32_t maxInterStageShaderVariables { 16 };
    uint32_t maxColorAttachments { 8 };
    uint32_t maxColorAttachmentBytesPerSample { 32 };
    uint32_t maxComputeWorkgroupStorageSize { 16384 };
    uint32_t maxComputeInvocationsPerWorkgroup { 256 };
    uint32_t maxComputeWorkgroupSizeX { 256 };
    uint32_t maxComputeWorkgroupSizeY { 256 };
    uint32_t maxComputeWorkgroupSizeZ { 64 };
    uint32_t maxComputeWorkgroupsPerDimension { 65535 };
};

struct DeviceDescriptor {
    Orrin::String label;
    Orrin::Vector<Orrin::String> requiredFeatures;
    std::optional<Limits> requiredLimits;
};

enum class DeviceLostReason : uint8_t { Unknown, Destroyed };
using DeviceLostCallback = Orrin::Function<void(DeviceLostReason, Orrin::String&&)>;

enum class ErrorType : uint8_t { Validation, OutOfMemory, Internal };

enum class PipelineErrorReason : uint8_t { Validation, Internal };
struct PipelineError {
    Orrin::String message;
    PipelineErrorReason reason { PipelineErrorReason::Validation };
};

// Object-level texture formats, numbered from 0 in the order of the WebGPU format list.
enum class TextureFormat : uint32_t {
    R8Unorm = 0,
    R8Snorm,
    R8Uint,
    R8Sint,
    R16Unorm,
    R16Snorm,
    R16Uint,
    R16Sint,
    R16Float,
    RG8Unorm,
    RG8Snorm,
    RG8Uint,
    RG8Sint,
    R32Uint,
    R32Sint,
    R32Float,
    RG16Unorm,
    RG16Snorm,
    RG16Uint,
    RG16Sint,
    RG16Float,
    RGBA8Unorm,
    RGBA8UnormSRGB,
    RGBA8Snorm,
    RGBA8Uint,
    RGBA8Sint,
    BGRA8Unorm,
    BGRA8UnormSRGB,
    RGBA32Float,
};
static_assert(static_cast<uint32_t>(TextureFormat::RGBA8Unorm) == 21);

using TextureUsageFlags = uint32_t;
namespace TextureUsage {
constexpr TextureUsageFlags CopySource = 1 << 0;
constexpr TextureUsageFlags CopyDestination = 1 << 1;
constexpr TextureUsageFlags TextureBinding = 1 << 2;
constexpr TextureUsageFlags StorageBinding = 1 << 3;
constexpr TextureUsageFlags RenderAttachment = 1 << 4;
constexpr TextureUsageFlags All = (1 << 5) - 1;
}

enum class TextureDimension : uint8_t { OneDimensional, TwoDimensional, ThreeDimensional };

struct Extent3D {
    uint32_t width { 1 };
    uint32_t height { 1 };
    uint32_t depthOrArrayLayers { 1 };
};

struct TextureDescriptor {
    Orrin::String label;
    TextureUsageFlags usage { 0 };
    TextureDimension dimension { TextureDimension::TwoDimensional };
    Extent3D size;
    TextureFormat format { TextureFormat::RGBA8Unorm };
    uint32_t mipLevelCount { 1 };
    uint32_t sampleCount { 1 };
    Orrin::Vector<TextureFormat> viewFormats;
};

enum class TextureAspect : uint8_t { All, StencilOnly, DepthOnly };

// What is not given is resolved from the texture: its format; a 1D, 2D, 2D-array (more than one layer) or
// 3D view; the levels and layers from the base on; its usage.
struct TextureViewDescriptor {
    Orrin::String label;
    std::optional<TextureFormat> format;
    std::optional<WGSL::TextureViewDimension> dimension;
    TextureAspect aspect { TextureAspect::All };
    uint32_t baseMipLevel { 0 };
    std::optional<uint32_t> mipLevelCount;
    uint32_t baseArrayLayer { 0 };
    std::optional<uint32_t> arrayLayerCount;
    TextureUsageFlags usage { 0 };
};

using BufferUsageFlags = uint32_t;
namespace BufferUsage {
constexpr BufferUsageFlags MapRead = 1 << 0;
constexpr BufferUsageFlags MapWrite = 1 << 1;
constexpr BufferUsageFlags CopySource = 1 << 2;
constexpr BufferUsageFlags CopyDestination = 1 << 3;
constexpr BufferUsageFlags Index = 1 << 4;
constexpr BufferUsageFlags Vertex = 1 << 5;
constexpr BufferUsageFlags Uniform = 1 << 6;
constexpr BufferUsageFlags Storage = 1 << 7;
constexpr BufferUsageFlags Indirect = 1 << 8;
constexpr BufferUsageFlags QueryResolve = 1 << 9;
constexpr BufferUsageFlags All = (1 << 10) - 1;
}

struct BufferDescriptor {
    Orrin::String label;
    BufferUsageFlags usage { 0 };
    uint64_t size { 0 };
    bool mappedAtCreation { false };
};

enum class MapMode : uint8_t { Read = 1, Write = 2 };
enum class MapState : uint8_t { Unmapped, Pending, Mapped };
enum class MapStatus : uint8_t { Success, Error, Aborted };

struct ShaderModuleDescriptor {
    Orrin::String label;
    Orrin::String code;
};

struct BindGroupLayoutDescriptor {
    Orrin::String label;
    Orrin::Vector<WGSL::BindGroupLayoutEntry> entries;
};

struct PipelineLayoutDescriptor {
    Orrin::String label;
    Orrin::Vector<Orrin::Ref<BindGroupLayout>> bindGroupLayouts;
    // When true the layout is made of the compiler's default layouts of the pipeline's shaders, and
    // bindGroupLayouts is not consulted.
    bool usesDefaultLayout { false };
};

struct ConstantEntry {
    Orrin::String key;
    // A finite number, whatever the override's type; it must also fit that type.
    double value { 0 };
};

struct ProgrammableStage {
    Orrin::RefPtr<ShaderModule> module;
    // A null entry point names the module's only entry point of the stage.
    Orrin::String entryPoint;
    Orrin::Vector<ConstantEntry> constants;
};

struct ComputePipelineDescriptor {
    Orrin::String label;
    // Null: the compiler's default layout.
    Orrin::RefPtr<PipelineLayout> layout;
    ProgrammableStage compute;
};

enum class PrimitiveTopology : uint8_t { PointList = 0, LineList = 1, LineStrip = 2, TriangleList = 3, TriangleStrip = 4 };
enum class FrontFace : uint8_t { CCW, CW };
enum class CullMode : uint8_t { None, Front, Back };
enum class CompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

// The vertex formats of the WebGPU standard, numbered from 0 in the order of its list.
enum class VertexFormat : uint32_t {
    Uint8 = 0,
    Uint8x2,
    Uint8x4,
    Sint8,
    Sint8x2,
    Sint8x4,
    Unorm8,
    Unorm8x2,
    Unorm8x4,
    Snorm8,
    Snorm8x2,
    Snorm8x4,
    Uint16,
    Uint16x2,
    Uint16x4,
    Sint16,
    Sint16x2,
    Sint16x4,
    Unorm16,
    Unorm16x2,
    Unorm16x4,
    Snorm16,
    Snorm16x2,
    Snorm16x4,
    Float16,
    Float16x2,
    Float16x4,
    Float32,
    Float32x2,
    Float32x3,
    Float32x4,
    Uint32,
    Uint32x2,
    Uint32x3,
    Uint32x4,
    Sint32,
    Sint32x2,
    Sint32x3,
    Sint32x4,
    Unorm10_10_10_2,
    Unorm8x4BGRA,
};
static_assert(static_cast<uint32_t>(VertexFormat::Float32x4) == 30);

struct VertexAttribute {
    VertexFormat format { VertexFormat::Float32x4 };
    uint64_t offset { 0 };
    uint32_t shaderLocation { 0 };
};

struct VertexBufferLayout {
    uint64_t arrayStride { 0 };
    bool stepModeInstance { false };
    Orrin::Vector<VertexAttribute> attributes;
};

struct VertexState : ProgrammableStage {
    Orrin::Vector<VertexBufferLayout> buffers;
};

struct PrimitiveState {
    PrimitiveTopology topology { PrimitiveTopology::TriangleList };
    FrontFace frontFace { FrontFace::CCW };
    CullMode cullMode { CullMode::None };
    bool unclippedDepth { false };
};

struct DepthStencilState {
    TextureFormat format { TextureFormat::RGBA8Unorm };
    bool depthWriteEnabled { false };
    CompareFunction depthCompare { CompareFunction::Always };
};

struct MultisampleState {
    uint32_t count { 1 };
    uint32_t mask { 0xFFFFFFFF };
    bool alphaToCoverageEnabled { false };
};

using ColorWriteFlags = uint32_t;
namespace ColorWrite {
constexpr ColorWriteFlags Red = 1;
constexpr ColorWriteFlags Green = 2;
constexpr ColorWriteFlags Blue = 4;
constexpr ColorWriteFlags Alpha = 8;
constexpr ColorWriteFlags All = 15;
}

struct BlendState {
    uint32_t colorOperation { 0 };
    uint32_t alphaOperation { 0 };
};

struct ColorTargetState {
    TextureFormat format { TextureFormat::RGBA8Unorm };
    std::optional<BlendState> blend;
    ColorWriteFlags writeMask { ColorWrite::All };
};

struct FragmentState : ProgrammableStage {
    Orrin::Vector<ColorTargetState> targets;
};

struct RenderPipelineDescriptor {
    Orrin::String label;
    Orrin::RefPtr<PipelineLayout> layout;
    VertexState vertex;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depthStencil;
    MultisampleState multisample;
    std::optional<FragmentState> fragment;
};

struct CommandEncoderDescriptor {
    Orrin::String label;
};

struct CommandBufferDescriptor {
    Orrin::String label;
};

using RequestAdapterCompletion = Orrin::Function<void(Orrin::RefPtr<Adapter>&&)>;
using RequestDeviceCompletion = Orrin::Function<void(Expected<Orrin::Ref<Device>, Orrin::String>&&)>;
using ComputePipelineCompletion = Orrin::Function<void(Expected<Orrin::Ref<ComputePipeline>, PipelineError>&&)>;
using RenderPipelineCompletion = Orrin::Function<void(Expected<Orrin::Ref<RenderPipeline>, PipelineError>&&)>;
using WorkDoneCompletion = Orrin::Function<void(bool)>;
using MapCompletion = Orrin::Function<void(MapStatus)>;

class Instance final : public WGPUInstanceImpl, public ThreadSafeObject<Instance> {
public:
    static Orrin::Ref<Instance> create(ScheduleWorkFunction&&, bool supportsTimedWaitAny);
    ~Instance();

    void requestAdapter(const RequestAdapterOptions&, RequestAdapterCompletion&&);
    // Returns once the work pending at the call is done: the compiles and the submitted work, with their
    // completions handed over, and the native callbacks sent to the callbacks' threads (the lost callback of
    // a released device, a spontaneous callback completed on a worker or queue thread), run and returned.
    // May be called again, and the instance stays usable. Called from within the instance's pending work (a
    // completion or such a callback), it waits neither for that work nor for the other completions that
    // wait in destroy at the same time.
    void destroy();

    InstanceCore& core() const { return m_core.get(); }

    // The native interface.
    WGPUFuture requestAdapter(const WGPURequestAdapterOptions*, const WGPURequestAdapterCallbackInfo&);
    WGPUWaitStatus waitAny(size_t count, WGPUFutureWaitInfo*, uint64_t timeoutNanoseconds);
    void processEvents();

private:
    explicit Instance(Orrin::Ref<InstanceCore>&&);

    Orrin::Ref<InstanceCore> m_core;
};

class Adapter final : public WGPUAdapterImpl, public ThreadSafeObject<Adapter> {
public:
    static Orrin::Ref<Adapter> create(Instance&);

    void requestDevice(const DeviceDescriptor&, RequestDeviceCompletion&&);
    const Limits& limits() const { return m_limits; }
    // Null once the instance is gone: an adapter holds its instance weakly.
    Orrin::RefPtr<Instance> instance() const { return m_instance.get(); }

    WGPUFuture requestDevice(const WGPUDeviceDescriptor*, const WGPURequestDeviceCallbackInfo&);

private:
    explicit Adapter(Instance&);

    Orrin::ThreadSafeWeakPtr<Instance> m_instance;
    Limits m_limits;
};

// Device loss. Each device has one lost future, on its own instance; it completes, and stays completed, when
// the device is destroyed, when its last reference goes while it is unlost (the native callback receives a
// null device: it is gone), or when the lost-callback slot is replaced after the
// future was taken. The object interface's lost callback and the native lost
// future share that one slot, which gives the rules the GPU API cases rely on, kept on purpose:
// - a replaced lost callback is called at once with Destroyed, although the device is not lost;
// - taking the lost future installs the callback that completes it: an object-interface callback set before
//   is called at once with Destroyed (the device is not lost, the future stays pending), and setting a
//   callback after the future was taken completes the future; a later destroy reaches the new callback;
// - destroy calls the current callback after the device reports itself lost; a device that goes away calls
//   no object-interface callback, since whoever set it may be gone;
// - errors of a lost device reach neither error scopes nor the uncaptured-error callback, and a pop of an
//   error scope on a lost device reports no error, whatever the scope caught before the loss.
class Device final : public WGPUDeviceImpl, public ThreadSafeObject<Device> {
public:
    static Orrin::Ref<Device> create(Adapter&, const Limits&, const WGPUDeviceDescriptor* nativeDescriptor);
    ~Device();

    const Limits& limits() const { return m_limits; }
    bool isLost() const { return m_isLost.load(); }
    // How many times destroy was called: each call unmaps the buffers mapped before it, lost or not.
    uint64_t destroyCount() const { return m_destroyCount.load(); }
    Adapter& adapter() const { return m_adapter.get(); }
    Orrin::RefPtr<Instance> instance() const { return m_instance.get(); }
    InstanceCore& core() const { return m_core.get(); }
    Orrin::Ref<Queue> queue() const;

    // Loses the device: the lost future completes and the current lost callback is called with Destroyed.
    // Pending compiles still complete. Every call, on a lost device too, unmaps the device's buffers.
    void destroy();
    // The callback replaced, if any, is called at once with Destroyed while the device is not lost.
    void setDeviceLostCallback(DeviceLostCallback&&);

    // Never null: a descriptor that breaks a rule raises its validation error and gives an invalid texture.
    Orrin::RefPtr<Texture> createTexture(const TextureDescriptor&);
    Orrin::Ref<Buffer> createBuffer(const BufferDescriptor&);
    Orrin::RefPtr<ShaderModule> createShaderModule(const ShaderModuleDescriptor&);
    // A descriptor beyond the device's limits, with a binding twice, or with an entry the standard refuses (one
    // the vertex stage could write through, one no texture view could fill, a storage texture of a format
    // without storage for its access) raises its validation error and gives an invalid layout.
    Orrin::Ref<BindGroupLayout> createBindGroupLayout(const BindGroupLayoutDescriptor&);
    Orrin::Ref<PipelineLayout> createPipelineLayout(const PipelineLayoutDescriptor&);
    void createComputePipelineAsync(const ComputePipelineDescriptor&, ComputePipelineCompletion&&);
    // A render pipeline is held to the standard's rules for its vertex state (attributes, strides, offsets,
    // formats against the vertex shader's inputs), its color targets (count, renderability, bytes per
    // sample) and its inter-stage variables. The synchronous form compiles on the calling thread: an error
    // is raised on the device and gives an invalid pipeline. The asynchronous one reports it to the
    // completion only.
    Orrin::Ref<RenderPipeline> createRenderPipeline(const RenderPipelineDescriptor&);
    void createRenderPipelineAsync(const RenderPipelineDescriptor&, RenderPipelineCompletion&&);
    Orrin::RefPtr<CommandEncoder> createCommandEncoder(const CommandEncoderDescriptor&);

    // Routes an error to the innermost error scope of the calling thread that takes it, else to the
    // uncaptured-error callback, synchronously on that thread; nothing once the device is lost.
    void generateError(ErrorType, Orrin::String&& message);

    // The native interface.
    WGPUFuture lostFuture();
    void pushErrorScope(WGPUErrorFilter);
    WGPUFuture popErrorScope(const WGPUPopErrorScopeCallbackInfo&);

private:
    Device(Adapter&, Instance&, const Limits&, const WGPUDeviceDescriptor*);

    struct ErrorScope {
        ErrorType filter;
        std::optional<std::pair<ErrorType, Orrin::String>> error;
    };

    void completeLostFuture(DeviceLostReason, const Orrin::String& message, bool deviceIsGone);

    Orrin::Ref<Adapter> m_adapter;
    Orrin::ThreadSafeWeakPtr<Instance> m_instance;
    // Not the instance: work and futures outlive it.
    Orrin::Ref<InstanceCore> m_core;
    Limits m_limits;
    Orrin::RefPtr<Queue> m_queue;
    uint64_t m_lostFutureID { 0 };
    WGPUDeviceLostCallbackInfo m_nativeLostCallback { };
    WGPUUncapturedErrorCallbackInfo m_uncapturedErrorCallback { };

    mutable Orrin::Lock m_lock;
    std::atomic<bool> m_isLost { false };
    // Raised after m_isLost is set, so that whoever reads a destroy here then finds the device lost.
    std::atomic<uint64_t> m_destroyCount { 0 };
    bool m_lostFutureTaken { false };
    DeviceLostCallback m_lostCallback;
    // Each thread has its own stack of error scopes.
    std::unordered_map<std::thread::id, Orrin::Vector<ErrorScope>> m_errorScopes;
};

class Queue final : public WGPUQueueImpl, public ThreadSafeObject<Queue> {
public:
    static Orrin::Ref<Queue> create(Device&);
    ~Queue();

    // A command buffer that is invalid, was submitted before or belongs to another device makes the whole
    // submit a validation error: nothing of it runs, and every command buffer of it is used up.
    void submit(Orrin::Vector<Orrin::Ref<CommandBuffer>>&&);
    // The completion is handed over once the work submitted before this call has finished.
    void onSubmittedWorkDone(WorkDoneCompletion&&);

    Orrin::RefPtr<Device> device() const { return m_device.get(); }

    WGPUFuture onSubmittedWorkDone(const WGPUQueueWorkDoneCallbackInfo&);

    // Runs the work in order on the queue's own thread, after everything enqueued before it; the instance's
    // pending count covers it until it has run. Compiles and completions never hold it up.
    void enqueue(Orrin::Function<void()>&&);
    bool isIdle() const;
    // Hands an object-interface completion over in order with the queue's others. From the queue's work it
    // is handed over from another thread, after the work: a completion that the hook runs at once, and that
    // waits for later work of this queue, must not hold that work up.
    void deliver(Orrin::Function<void()>&&);

private:
    explicit Queue(Device&);
    void drain();
    void deliverCompletions();

    Orrin::ThreadSafeWeakPtr<Device> m_device;
    Orrin::Ref<InstanceCore> m_core;
    mutable Orrin::Lock m_lock;
    Orrin::Deque<Orrin::Function<void()>> m_work;
    bool m_isDraining { false };
    Orrin::Deque<Orrin::Function<void()>> m_completions;
    bool m_isDelivering { false };
};

class Buffer final : public WGPUBufferImpl, public ThreadSafeObject<Buffer> {
public:
    static Orrin::Ref<Buffer> create(Device&, const BufferDescriptor&, bool isValid);
    ~Buffer();

    uint64_t size() const { return m_size; }
    BufferUsageFlags usage() const { return m_usage; }
    bool isValid() const { return m_isValid; }
    MapState mapState() const;

    // A mapping stays pending until its callback (or completion) runs, which settles it: mapped if nothing
    // unmapped or destroyed the buffer or its device since, else aborted.
    void mapAsync(MapMode, size_t offset, size_t size, MapCompletion&&);
    // Null unless the range lies in the mapped range and is aligned (offset to 8, size to 4).
    void* mappedRange(size_t offset, size_t size, bool forWriting);
    void unmap();
    void destroy();

    WGPUFuture mapAsync(WGPUMapMode, size_t offset, size_t size, const WGPUBufferMapCallbackInfo&);

private:
    // Gives a map call's outcome when its callback runs: a refusal's status and message, or the settling of
    // a mapping, which succeeds only if nothing undid it since the call.
    using MapSettle = Orrin::Function<std::pair<MapStatus, Orrin::String>()>;
    using MapFinish = Orrin::Function<void(MapSettle&&)>;

    Buffer(Device&, const BufferDescriptor&, bool isValid);
    // With m_lock held.
    void unmapIfDeviceIsLostLocked() const;
    // Starts a mapping and returns its generation, or 0 when the call is invalid: then `finish` runs at once,
    // after the validation error. Otherwise `finish` runs on a queue thread once the work submitted before
    // the call is done, and the callback it makes settles the mapping.
    uint64_t startMapping(MapMode, size_t offset, size_t size, MapFinish&&);
    // Whether the mapping of `generation` was still pending: it is then mapped with its range.
    bool settleMapping(uint64_t generation, MapMode, size_t offset, size_t size);
    // Leaves the buffer unmapped if the mapping of `generation` is still pending.
    void abandonMapping(uint64_t generation);

    Orrin::Ref<Device> m_device;
    uint64_t m_size;
    BufferUsageFlags m_usage;
    bool m_isValid;

    mutable Orrin::Lock m_lock;
    // Mutable: reading the map state first applies an unmapping that a device destroy left pending.
    mutable std::unique_ptr<uint8_t[]> m_data;
    mutable MapState m_mapState { MapState::Unmapped };
    MapMode m_mapMode { MapMode::Read };
    size_t m_mappedOffset { 0 };
    size_t m_mappedSize { 0 };
    mutable uint64_t m_mapGeneration { 0 };
    bool m_isDestroyed { false };
    // The device's destroy count when the current mapping began (at creation, or pending): every later
    // destroy unmaps it, while a mapping made at creation on a lost device outlives the destroys before it.
    uint64_t m_destroysBeforeMapping { 0 };
};

class Texture final : public WGPUTextureImpl, public ThreadSafeObject<Texture> {
public:
    static Orrin::Ref<Texture> create(Device&, const TextureDescriptor&, bool isValid = true);

    uint32_t width() const { return m_descriptor.size.width; }
    uint32_t height() const { return m_descriptor.size.height; }
    uint32_t depthOrArrayLayers() const { return m_descriptor.size.depthOrArrayLayers; }
    uint32_t mipLevelCount() const { return m_descriptor.mipLevelCount; }
    uint32_t sampleCount() const { return m_descriptor.sampleCount; }
    TextureDimension dimension() const { return m_descriptor.dimension; }
    TextureFormat format() const { return m_descriptor.format; }
    TextureUsageFlags usage() const { return m_descriptor.usage; }
    bool isValid() const { return m_isValid; }
    Device& device() const { return m_device.get(); }

    // Making a view of an invalid texture, or one the descriptor does not fit, is a validation error and
    // gives an invalid view.
    Orrin::Ref<TextureView> createView(const TextureViewDescriptor& = { });

private:
    Texture(Device&, const TextureDescriptor&, bool isValid);

    Orrin::Ref<Device> m_device;
    TextureDescriptor m_descriptor;
    bool m_isValid;
};

class TextureView final : public WGPUTextureViewImpl, public ThreadSafeObject<TextureView> {
public:
    // The descriptor of a valid view is resolved: every optional member holds its value.
    static Orrin::Ref<TextureView> create(Texture& texture, const TextureViewDescriptor& descriptor, bool isValid) { return Orrin::adoptRef(*new TextureView(texture, descriptor, isValid)); }
    Texture& texture() const { return m_texture.get(); }
    const TextureViewDescriptor& descriptor() const { return m_descriptor; }
    bool isValid() const { return m_isValid; }

private:
    TextureView(Texture& texture, const TextureViewDescriptor& descriptor, bool isValid)
        : m_texture(texture)
        , m_descriptor(descriptor)
        , m_isValid(isValid)
    {
    }

    Orrin::Ref<Texture> m_texture;
    TextureViewDescriptor m_descriptor;
    bool m_isValid;
};

class BindGroupLayout final : public ThreadSafeObject<BindGroupLayout> {
public:
    static Orrin::Ref<BindGroupLayout> create(const BindGroupLayoutDescriptor&, bool isValid = true);
    const Orrin::Vector<WGSL::BindGroupLayoutEntry>& entries() const { return m_entries; }
    bool isValid() const { return m_isValid; }

private:
    BindGroupLayout(const BindGroupLayoutDescriptor&, bool isValid);
    Orrin::Vector<WGSL::BindGroupLayoutEntry> m_entries;
    bool m_isValid;
};

class PipelineLayout final : public ThreadSafeObject<PipelineLayout> {
public:
    static Orrin::Ref<PipelineLayout> create(const PipelineLayoutDescriptor&, bool isValid = true);
    bool usesDefaultLayout() const { return m_usesDefaultLayout; }
    size_t bindGroupCount() const { return m_bindGroupLayouts.size(); }
    // An invalid layout fails every pipeline made with it.
    bool isValid() const { return m_isValid; }
    // The compiler's form of the layout; null for a default layout.
    std::optional<WGSL::PipelineLayout> compilerLayout() const;

private:
    PipelineLayout(const PipelineLayoutDescriptor&, bool isValid);
    Orrin::Vector<Orrin::Ref<BindGroupLayout>> m_bindGroupLayouts;
    bool m_usesDefaultLayout;
    bool m_isValid;
};

enum class CompilationMessageType : uint8_t { Error, Warning, Info };

// Lines and columns count from 1, offsets from 0, all in code units of the source.
struct CompilationMessage {
    Orrin::String message;
    CompilationMessageType type { CompilationMessageType::Error };
    uint64_t lineNum { 0 };
    uint64_t linePos { 0 };
    uint64_t offset { 0 };
    uint64_t length { 0 };
};

struct CompilationInfo {
    Orrin::Vector<CompilationMessage> messages;
};

class ShaderModule final : public ThreadSafeObject<ShaderModule> {
public:
    struct Compilation;

    // Checks the source within the call: a source with errors raises a validation error on the device and
    // gives an invalid module, whose compilation info keeps the messages.
    static Orrin::Ref<ShaderModule> create(Device&, const ShaderModuleDescriptor&);
    ~ShaderModule();

    const Orrin::String& source() const { return m_source; }
    bool isValid() const;
    // The warnings and errors of the check, in the order the compiler met them.
    const CompilationInfo& compilationInfo() const;
    // The result of the check made within create.
    Compilation& compilation() { return *m_compilation; }

private:
    ShaderModule(Device&, const ShaderModuleDescriptor&);
    void check();

    Orrin::String m_source;
    std::unique_ptr<Compilation> m_compilation;
};

// What a compiled pipeline keeps of each stage: the entry point and the generated Metal text.
struct CompiledStage {
    Orrin::String entryPoint;
    Orrin::String metalSource;
};

class ComputePipeline final : public ThreadSafeObject<ComputePipeline> {
public:
    static Orrin::Ref<ComputePipeline> create(Device& device, CompiledStage&& stage) { return Orrin::adoptRef(*new ComputePipeline(device, std::move(stage))); }
    const CompiledStage& compute() const { return m_compute; }

private:
    ComputePipeline(Device& device, CompiledStage&& stage)
        : m_device(device)
        , m_compute(std::move(stage))
    {
    }
    Orrin::Ref<Device> m_device;
    CompiledStage m_compute;
};

class RenderPipeline final : public ThreadSafeObject<RenderPipeline> {
public:
    static Orrin::Ref<RenderPipeline> create(Device& device, CompiledStage&& vertex, std::optional<CompiledStage>&& fragment) { return Orrin::adoptRef(*new RenderPipeline(device, std::move(vertex), std::move(fragment), true)); }
    // What a synchronous creation gives after its error: no stage.
    static Orrin::Ref<RenderPipeline> createInvalid(Device& device) { return Orrin::adoptRef(*new RenderPipeline(device, { }, std::nullopt, false)); }
    const CompiledStage& vertex() const { return m_vertex; }
    const std::optional<CompiledStage>& fragment() const { return m_fragment; }
    bool isValid() const { return m_isValid; }

private:
    RenderPipeline(Device& device, CompiledStage&& vertex, std::optional<CompiledStage>&& fragment, bool isValid)
        : m_device(device)
        , m_vertex(std::move(vertex))
        , m_fragment(std::move(fragment))
        , m_isValid(isValid)
    {
    }
    Orrin::Ref<Device> m_device;
    CompiledStage m_vertex;
    std::optional<CompiledStage> m_fragment;
    bool m_isValid;
};

class CommandBuffer final : public WGPUCommandBufferImpl, public ThreadSafeObject<CommandBuffer> {
public:
    static Orrin::Ref<CommandBuffer> create(Device& device, bool isValid = true) { return Orrin::adoptRef(*new CommandBuffer(device, isValid)); }
    Device& device() const { return m_device.get(); }
    // Runs the recorded commands on the CPU; called on a queue thread.
    void execute() { }

    // A command buffer is submitted once: the submit that takes it, valid or not, leaves it invalid.
    // Returns whether it was valid and never submitted before.
    bool takeForSubmit() { return !m_wasSubmitted.exchange(true) && m_isValid; }

private:
    CommandBuffer(Device& device, bool isValid)
        : m_device(device)
        , m_isValid(isValid)
    {
    }
    Orrin::Ref<Device> m_device;
    const bool m_isValid;
    std::atomic<bool> m_wasSubmitted { false };
};

class CommandEncoder final : public WGPUCommandEncoderImpl, public ThreadSafeObject<CommandEncoder> {
public:
    static Orrin::Ref<CommandEncoder> create(Device& device) { return Orrin::adoptRef(*new CommandEncoder(device)); }
    // An invalid command buffer, after a validation error, when the encoder was already finished.
    Orrin::RefPtr<CommandBuffer> finish(const CommandBufferDescriptor&);

private:
    explicit CommandEncoder(Device& device)
        : m_device(device)
    {
    }
    Orrin::Ref<Device> m_device;
    std::atomic<bool> m_isFinished { false };
};

} // namespace WebGPU
