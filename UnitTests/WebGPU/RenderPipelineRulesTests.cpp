/*
 * Checks the rules a render pipeline descriptor must meet by building two pipelines per rule, one
 * exactly at the limit and one just past it. A table supplies the shader source, a function that
 * shapes the descriptor and the full expected message. The fixture starts from a valid default
 * descriptor, lets the row change it, then sends the same descriptor through the asynchronous and
 * the synchronous creation. Both paths must agree: a usable pipeline at the limit, the same
 * validation message past it. A last test does the same for an error that comes from the shader
 * module instead of the descriptor's numbers.
 */
#include "UnitTests/WebGPU/PipelineFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace WebGPUTests;
using WebGPU::TextureFormat;
using WebGPU::VertexFormat;

// The vertex stage takes no inputs and passes on nothing but the position, so a row that uses this
// source can vary buffers, attributes and targets without the shader asking for a particular
// location or format.
constexpr auto plainSource = "@vertex fn vs() -> @builtin(position) vec4f { return vec4f(0, 0, 0, 1); }\n@fragment fn fs() -> @location(0) vec4f { return vec4f(1, 0, 0, 1); }\n";

// A vertex stage that takes `input` (a parameter list) and a fragment stage writing location 0.
std::string sourceWithVertexInputs(const std::string& declarations, const std::string& input)
{
    // `declarations` land at module scope, where a struct named in `input` has to be declared.
    // Both stages otherwise match plainSource, so the vertex inputs are the sole difference.
    return declarations + "@vertex fn vs(" + input + ") -> @builtin(position) vec4f { return vec4f(0, 0, 0, 1); }\n@fragment fn fs() -> @location(0) vec4f { return vec4f(1, 0, 0, 1); }\n";
}

// A vertex stage with `vertexOutputs` f32 outputs at the locations from 0 on (or at the one location
// `lastLocation`, if given), and a fragment stage that reads `fragmentInputs` of them, beside `fragmentBuiltin`.
std::string interStageSource(unsigned vertexOutputs, unsigned fragmentInputs, const std::string& fragmentBuiltin = { }, std::optional<unsigned> onlyLocation = std::nullopt)
{
    // The position comes first because a vertex stage must return it; as a builtin it does not
    // count among the user-defined variables.
    std::string source = "struct VertexOutput {\n  @builtin(position) position: vec4f,\n";
    for (unsigned i = 0; i < vertexOutputs; ++i) {
        // The member is named after its location, so `onlyLocation` suits a single output: with
        // two or more, the struct would repeat both the name and the location. With `onlyLocation`
        // 15 and one output, the member is `@location(15) v15: f32`.
        auto location = std::to_string(onlyLocation ? *onlyLocation : i);
        source += "  @location(" + location + ") v" + location + ": f32,\n";
    }
    // The `var` starts zeroed, so the f32 outputs need no assignment. Declaring them is enough to
    // make them count against the limit.
    source += "}\n@vertex fn vs() -> VertexOutput { var output: VertexOutput; output.position = vec4f(0, 0, 0, 1); return output; }\n";
    source += "struct FragmentInput {\n";
    // Inputs are numbered from 0 even when `onlyLocation` moves the output elsewhere, so callers
    // that pass it ask for 0 fragment inputs; otherwise the fragment stage would read a location
    // that no output writes.
    for (unsigned i = 0; i < fragmentInputs; ++i)
        source += "  @location(" + std::to_string(i) + ") v" + std::to_string(i) + ": f32,\n";
    // Some builtin is needed because WGSL allows no empty struct, and `fragmentInputs` may be 0.
    // The position is a neutral default: 16 inputs beside it are accepted, while front_facing or
    // sample_mask leaves room for 15.
    source += fragmentBuiltin.empty() ? "  @builtin(position) position: vec4f,\n" : "  " + fragmentBuiltin + ",\n";
    source += "}\n@fragment fn fs(input: FragmentInput) -> @location(0) vec4f { return vec4f(1, 0, 0, 1); }\n";
    return source;
}

WebGPU::VertexAttribute attribute(VertexFormat format, uint64_t offset, uint32_t location)
{
    return WebGPU::VertexAttribute { format, offset, location };
}

// The stride is taken as given and not derived from the attributes, which lets a row set a stride
// that is too small, misaligned or 0.
WebGPU::VertexBufferLayout buffer(uint64_t stride, std::initializer_list<WebGPU::VertexAttribute> attributes)
{
    WebGPU::VertexBufferLayout layout;
    layout.arrayStride = stride;
    for (auto& each : attributes)
        layout.attributes.append(each);
    return layout;
}

// `count` float32 attributes at the locations from `firstLocation` on, packed in one buffer.
WebGPU::VertexBufferLayout floatAttributes(uint32_t count, uint32_t firstLocation = 0)
{
    WebGPU::VertexBufferLayout layout;
    // A float32 takes 4 bytes, so the last attribute ends exactly at the stride: 8 attributes give
    // a stride of 32 with the last at offset 28. Alignment and size rules therefore hold for the
    // small counts used here.
    layout.arrayStride = 4 * count;
    for (uint32_t i = 0; i < count; ++i)
        layout.attributes.append(attribute(VertexFormat::Float32, 4 * i, firstLocation + i));
    return layout;
}

// The first target is written; the others are kept unwritten, which a fragment stage that writes location 0
// alone allows.
Orrin::Vector<WebGPU::ColorTargetState> targets(std::initializer_list<TextureFormat> formats)
{
    Orrin::Vector<WebGPU::ColorTargetState> states;
    for (auto format : formats) {
        WebGPU::ColorTargetState state;
        state.format = format;
        // `states` is still empty only for the first format, so that target alone gets a full
        // mask. A zero mask lets the later targets have formats the shader has no output for.
        state.writeMask = states.isEmpty() ? WebGPU::ColorWrite::All : 0;
        states.append(state);
    }
    return states;
}

Orrin::Vector<WebGPU::ColorTargetState> sameTargets(size_t count, TextureFormat format)
{
    Orrin::Vector<WebGPU::ColorTargetState> states = targets({ format });
    // The first target comes from `targets` with its full mask, and the loop adds unwritten ones
    // up to `count`. A `count` of 0 would still give one target.
    while (states.size() < count)
        states.append(WebGPU::ColorTargetState { format, std::nullopt, 0 });
    return states;
}

// One rule: the pipeline at its limit is made, the one past it is refused with `message`.
struct RuleRow {
    // Appears in failure texts to identify the row; it plays no part in the checks.
    const char* rule;
    // The two sources are equal when the rule concerns the descriptor alone, and differ when the
    // shader's own interface crosses the limit.
    std::string sourceAtLimit;
    std::string sourcePastLimit;
    // Shapes the descriptor at the limit (false) or past it (true).
    std::function<void(WebGPU::RenderPipelineDescriptor&, bool pastLimit)> shape;
    // Compared in full with the error of both creation paths, so a change of wording in the
    // implementation has to be made here too.
    const char* message;
};

// The shapes and messages hold the device's limits as plain numbers (16, 2048, 8, 32), so a device
// with other default limits needs both changed together. The past-limit case should break the
// named rule first, since one message is compared.
std::vector<RuleRow> ruleRows()
{
    using Descriptor = WebGPU::RenderPipelineDescriptor;
    auto inputVec4f = sourceWithVertexInputs({ }, "@location(0) p: vec4f");
    // The input sits inside a struct behind a builtin, so the row also covers finding a location
    // among struct members and asking no attribute for vertex_index.
    auto inputStruct = sourceWithVertexInputs("struct In { @builtin(vertex_index) index: u32, @location(0) p: vec2u }\n", "input: In");
    auto inputI32 = sourceWithVertexInputs({ }, "@builtin(instance_index) instance: u32, @location(0) p: i32");
    return {
        { "maxVertexAttributes", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            descriptor.vertex.buffers.append(floatAttributes(8));
            // At the limit the locations run 0 to 7 and 8 to 15. Past it the second buffer reaches
            // location 16, which breaks the shaderLocation rule as well, so the expected message
            // depends on the count being checked before the locations.
            descriptor.vertex.buffers.append(floatAttributes(past ? 9 : 8, 8));
        }, "The vertex state has 17 attributes, more than the device's maxVertexAttributes limit of 16" },
        { "shaderLocation below maxVertexAttributes", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // One attribute keeps the count far below its limit, leaving the location itself as
            // what is tested: 15 is the last one allowed.
            descriptor.vertex.buffers.append(floatAttributes(1, past ? 16 : 15));
        }, "The shaderLocation 16 of an attribute of vertex buffer 0 is not less than the device's maxVertexAttributes limit of 16" },
        { "each shaderLocation once across the buffers", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            descriptor.vertex.buffers.append(floatAttributes(1, 3));
            descriptor.vertex.buffers.append(floatAttributes(1, past ? 3 : 4));
        }, "The shaderLocation 3 is given by more than one vertex attribute" },
        { "every vertex input given by a buffer", sourceWithVertexInputs({ }, "@location(3) p: vec4f"), sourceWithVertexInputs({ }, "@location(3) p: vec4f"), [](Descriptor& descriptor, bool past) {
            // The buffer still holds one valid attribute past the limit, but at location 2, so the
            // shader's input at 3 is left without data.
            descriptor.vertex.buffers.append(floatAttributes(1, past ? 2 : 3));
        }, "The vertex shader's input at location 3 is given by no vertex attribute" },
        { "maxVertexBufferArrayStride", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // The attribute ends at 2032 + 16 = 2048, inside both strides, and 2052 is a multiple
            // of 4, so the stride's size is the one thing wrong.
            descriptor.vertex.buffers.append(buffer(past ? 2052 : 2048, { attribute(VertexFormat::Float32x4, 2032, 0) }));
        }, "The arrayStride 2052 of vertex buffer 0 exceeds the device's maxVertexBufferArrayStride limit of 2048" },
        { "arrayStride a multiple of 4", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            descriptor.vertex.buffers.append(buffer(past ? 6 : 8, { attribute(VertexFormat::Uint8x2, 0, 0) }));
        }, "The arrayStride 6 of vertex buffer 0 is not a multiple of 4" },
        // A two-byte format may sit at any even offset; a larger one at a multiple of 4.
        { "offset a multiple of the smaller of 4 and the format's size", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // Offset 18 is a multiple of 2, which is enough for the two-byte uint8x2, but leaves 2
            // when divided by the 4 that float32 needs. Both end well inside the stride of 32.
            descriptor.vertex.buffers.append(buffer(32, { attribute(past ? VertexFormat::Float32 : VertexFormat::Uint8x2, 18, 0) }));
        }, "The offset 18 of the attribute at shaderLocation 0 is not a multiple of 4, the smaller of 4 and the size of its format 'float32'" },
        { "offset plus size within a non-zero stride", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // Ending exactly at the stride is allowed: 16 + 16 = 32 fits, 24 + 16 = 40 does not.
            descriptor.vertex.buffers.append(buffer(32, { attribute(VertexFormat::Float32x4, past ? 24 : 16, 0) }));
        }, "The attribute at shaderLocation 0 ends at byte 40, beyond the arrayStride 32 of vertex buffer 0" },
        { "offset plus size within maxVertexBufferArrayStride at stride 0", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // A stride of 0 gives no element size to compare with, so the device limit takes its
            // place: 2032 + 16 = 2048 fits, 2036 + 16 = 2052 does not.
            descriptor.vertex.buffers.append(buffer(0, { attribute(VertexFormat::Float32x4, past ? 2036 : 2032, 0) }));
        }, "The attribute at shaderLocation 0 of vertex buffer 0, whose arrayStride is 0, ends at byte 2052, beyond the device's maxVertexBufferArrayStride limit of 2048" },
        { "a known vertex format", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // The unknown format is the number after Unorm8x4BGRA, and the message's 41 needs that
            // enumerator to be 40. An enumerator added behind it would make this value a known
            // one, so the row must then move on too.
            auto format = past ? static_cast<VertexFormat>(static_cast<uint32_t>(VertexFormat::Unorm8x4BGRA) + 1) : VertexFormat::Unorm8x4BGRA;
            descriptor.vertex.buffers.append(buffer(4, { attribute(format, 0, 0) }));
        }, "The vertex format 41 is not one the CPU implementation supports" },
        // The component counts may differ; the kind of number may not.
        { "float formats give f32 inputs", inputVec4f, inputVec4f, [](Descriptor& descriptor, bool past) {
            // At the limit a two-component format feeds a vec4f. Past it the component count
            // matches, and the unsigned kind alone causes the refusal.
            descriptor.vertex.buffers.append(buffer(16, { attribute(past ? VertexFormat::Uint32x4 : VertexFormat::Unorm8x2, 0, 0) }));
        }, "The vertex format 'uint32x4' of the attribute at shaderLocation 0 gives unsigned integers, but the vertex shader's input at that location holds f32 values" },
        { "uint formats give u32 inputs", inputStruct, inputStruct, [](Descriptor& descriptor, bool past) {
            descriptor.vertex.buffers.append(buffer(8, { attribute(past ? VertexFormat::Sint32x2 : VertexFormat::Uint8x4, 0, 0) }));
        }, "The vertex format 'sint32x2' of the attribute at shaderLocation 0 gives signed integers, but the vertex shader's input at that location holds u32 values" },
        { "sint formats give i32 inputs", inputI32, inputI32, [](Descriptor& descriptor, bool past) {
            // Both formats take 4 bytes, so the stride fits either way. They differ in how the
            // bits are read: snorm16x2 reaches the shader as floats, not as signed integers.
            descriptor.vertex.buffers.append(buffer(4, { attribute(past ? VertexFormat::Snorm16x2 : VertexFormat::Sint16x2, 0, 0) }));
        }, "The vertex format 'snorm16x2' of the attribute at shaderLocation 0 gives floats, but the vertex shader's input at that location holds i32 values" },
        { "maxColorAttachments", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // r8unorm takes one byte per sample, so even 9 targets stay far below the limit of 32
            // bytes and the count is what gets refused.
            descriptor.fragment->targets = sameTargets(past ? 9 : 8, TextureFormat::R8Unorm);
        }, "The fragment state has 9 color targets, more than the device's maxColorAttachments limit of 8" },
        { "maxColorAttachmentBytesPerSample", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // An rgba32float target takes 16 bytes per sample: two reach 32 exactly, three take
            // 48. The count stays below the 8 attachments allowed.
            descriptor.fragment->targets = sameTargets(past ? 3 : 2, TextureFormat::RGBA32Float);
        }, "The color targets take 48 bytes per sample, more than the device's maxColorAttachmentBytesPerSample limit of 32" },
        // The same five formats take 31 bytes in one order (16, 20, 28, 30, 31) and 36 in the other, where
        // r8unorm pushes the 4-aligned formats after it to the next multiple of 4 (1, 4 + 16, 28, 30, 32 + 4).
        { "each target at its format's component alignment", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // rgba8unorm counts as 8 bytes here, though its texel has 4, and needs no padding
            // since its components are single bytes; hence the step from 20 to 28 in both orders.
            if (past)
                descriptor.fragment->targets = targets({ TextureFormat::R8Unorm, TextureFormat::RGBA32Float, TextureFormat::RGBA8Unorm, TextureFormat::R16Uint, TextureFormat::R32Float });
            else
                descriptor.fragment->targets = targets({ TextureFormat::RGBA32Float, TextureFormat::R32Float, TextureFormat::RGBA8Unorm, TextureFormat::R16Uint, TextureFormat::R8Unorm });
        }, "The color targets take 36 bytes per sample, more than the device's maxColorAttachmentBytesPerSample limit of 32" },
        { "renderable target formats", plainSource, plainSource, [](Descriptor& descriptor, bool past) {
            // The tested format is second, so the message names target 1, counted from 0.
            // rgba8uint passes although the shader writes floats, because this target is
            // unwritten.
            descriptor.fragment->targets = targets({ TextureFormat::RGBA8Unorm, past ? TextureFormat::RGBA8Snorm : TextureFormat::RGBA8Uint });
        }, "The color target 1 has the format 'rgba8snorm', which is not renderable" },
        { "maxInterStageShaderVariables, vertex outputs", interStageSource(16, 16), interStageSource(17, 16), [](Descriptor&, bool) { },
            "The vertex shader has 17 user-defined inter-stage variables, more than the 16 that the device's maxInterStageShaderVariables limit of 16 allows" },
        { "one inter-stage variable fewer for points", interStageSource(15, 15), interStageSource(16, 16), [](Descriptor& descriptor, bool) {
            // Both cases use points; the source carries the difference. The 16 outputs refused
            // here are accepted with the default topology in the row before.
            descriptor.primitive.topology = WebGPU::PrimitiveTopology::PointList;
        }, "The vertex shader has 16 user-defined inter-stage variables, more than the 15 that the device's maxInterStageShaderVariables limit of 16 allows with a point-list topology" },
        { "vertex output locations below maxInterStageShaderVariables", interStageSource(1, 0, { }, 15), interStageSource(1, 0, { }, 16), [](Descriptor&, bool) { },
            "The vertex shader has an inter-stage variable at location 16, not less than the device's maxInterStageShaderVariables limit of 16" },
        { "one fragment input fewer beside front_facing", interStageSource(16, 15, "@builtin(front_facing) facing: bool"), interStageSource(16, 16, "@builtin(front_facing) facing: bool"), [](Descriptor&, bool) { },
            "The fragment shader has 16 user-defined inter-stage variables, more than the 15 that the device's maxInterStageShaderVariables limit of 16 allows beside front_facing, sample_index or sample_mask" },
        { "one fragment input fewer beside sample_mask", interStageSource(16, 15, "@builtin(sample_mask) mask: u32"), interStageSource(16, 16, "@builtin(sample_mask) mask: u32"), [](Descriptor&, bool) { },
            "The fragment shader has 16 user-defined inter-stage variables, more than the 15 that the device's maxInterStageShaderVariables limit of 16 allows beside front_facing, sample_index or sample_mask" },
    };
}

// Adds to the shared pipeline fixture a way to create one descriptor along both paths and a
// default descriptor to start from.
class WebGPURenderPipelineRules : public WebGPUPipelines {
protected:
    struct Outcomes {
        // The error the completion got, null when it got a pipeline.
        std::optional<std::string> asynchronousError;
        // The error the synchronous creation raised, and whether its pipeline is valid.
        std::optional<std::string> synchronousError;
        // Kept apart from the error because the synchronous creation hands back an object even
        // when it fails; validity tells the two cases apart.
        bool synchronousPipelineIsValid { false };
    };

    // Reports unexpected behaviour with EXPECT, as GoogleTest's ASSERT macros return without a
    // value and cannot be used in a function that returns one. `where` names the case in those
    // reports.
    Outcomes create(const WebGPU::RenderPipelineDescriptor& descriptor, const std::string& where)
    {
        Outcomes outcomes;
        std::optional<RenderResult> result;
        // The completion writes to a local by reference, so it has to run before this function
        // returns.
        m_device->createRenderPipelineAsync(descriptor, [&result](RenderResult&& outcome) {
            result.emplace(std::move(outcome));
        });
        // Lets the pending completion run; `result` is read right after this and would otherwise
        // still be empty.
        drain();
        EXPECT_TRUE(result) << where;
        // A completion that did not run has already failed the check above, and testing `result`
        // again avoids reading an empty optional.
        if (result && !result->has_value()) {
            EXPECT_EQ(result->error().reason, WebGPU::PipelineErrorReason::Validation) << where;
            // The UTF-8 buffer is a temporary that lasts to the end of this statement, long enough
            // for the std::string to copy it.
            outcomes.asynchronousError = result->error().message.utf8().data();
        }
        Orrin::RefPtr<WebGPU::RenderPipeline> pipeline;
        // The pipeline is declared outside the lambda so that it outlives the error capture and
        // can be examined afterwards.
        outcomes.synchronousError = validationErrorOf([&] {
            pipeline = m_device->createRenderPipeline(descriptor).ptr();
        });
        EXPECT_TRUE(pipeline) << where;
        outcomes.synchronousPipelineIsValid = pipeline && pipeline->isValid();
        // The entry point is compared just for a valid pipeline, to confirm that it took over the
        // descriptor's vertex state.
        if (outcomes.synchronousPipelineIsValid) {
            EXPECT_EQ(pipeline->vertex().entryPoint, "vs"_s) << where;
        }
        return outcomes;
    }

    // The entry points vs and fs of `shader`, with one rgba8unorm target.
    static WebGPU::RenderPipelineDescriptor descriptorOf(Orrin::RefPtr<WebGPU::ShaderModule> shader)
    {
        WebGPU::RenderPipelineDescriptor descriptor;
        descriptor.vertex.module = shader;
        descriptor.vertex.entryPoint = "vs"_s;
        WebGPU::FragmentState fragment;
        fragment.module = shader;
        fragment.entryPoint = "fs"_s;
        fragment.targets = targets({ TextureFormat::RGBA8Unorm });
        // The fragment state must be present before a row's shape runs, as several of them write
        // through `descriptor.fragment->targets` without a check.
        descriptor.fragment = std::move(fragment);
        return descriptor;
    }
};

TEST_F(WebGPURenderPipelineRules, EachRuleMakesThePipelineAtItsLimitAndRefusesItPast)
{
    for (auto& row : ruleRows()) {
        for (bool past : { false, true }) {
            std::string where = std::string(row.rule) + (past ? ", past the limit" : ", at the limit");
            auto& source = past ? row.sourcePastLimit : row.sourceAtLimit;
            auto shader = module(Orrin::String::fromUTF8(source.c_str()));
            // The module must be valid even past the limit, so that the refusal comes from
            // creating the pipeline and not from compiling the shader. A failure here ends the
            // whole test, leaving the later rows unchecked.
            ASSERT_TRUE(shader && shader->isValid()) << where << "\n" << source;
            auto descriptor = descriptorOf(shader);
            // Runs after the defaults are set, so a row states just what it changes; vertex
            // buffers are appended to an empty list, while targets replace the default one.
            row.shape(descriptor, past);
            auto outcomes = create(descriptor, where);
            if (!past) {
                // The streamed text is evaluated only when the check fails, which is when the
                // optional holds a message, so the dereference never meets an empty one.
                EXPECT_FALSE(outcomes.asynchronousError) << where << ": " << *outcomes.asynchronousError;
                EXPECT_FALSE(outcomes.synchronousError) << where << ": " << *outcomes.synchronousError;
                EXPECT_TRUE(outcomes.synchronousPipelineIsValid) << where;
                continue;
            }
            // Comparing optionals makes a missing error an ordinary mismatch instead of a
            // dereference of nothing.
            EXPECT_EQ(outcomes.asynchronousError, std::optional<std::string>(row.message)) << where;
            EXPECT_EQ(outcomes.synchronousError, std::optional<std::string>(row.message)) << where;
            EXPECT_FALSE(outcomes.synchronousPipelineIsValid) << where;
        }
    }
}

// What the synchronous creation reports beyond the descriptor's rules: the shader's own errors, through the
// same error scope, with the message the completion gets.
TEST_F(WebGPURenderPipelineRules, TheSynchronousCreationRaisesTheErrorsTheCompletionGets)
{
    auto descriptor = descriptorOf(module(Orrin::String::fromUTF8(plainSource)));
    // The source compiles and the descriptor's numbers are all valid; the name of the vertex stage
    // is the one thing that cannot be resolved.
    descriptor.vertex.entryPoint = "missing"_s;
    auto outcomes = create(descriptor, "a missing entry point");
    // ASSERT stops the test here if there is no error, since the message is dereferenced below. It
    // also keeps the next comparison from passing with two empty optionals.
    ASSERT_TRUE(outcomes.asynchronousError);
    EXPECT_EQ(outcomes.synchronousError, outcomes.asynchronousError);
    EXPECT_EQ(*outcomes.asynchronousError, "The shader module has no vertex entry point named 'missing'");
    EXPECT_FALSE(outcomes.synchronousPipelineIsValid);
}

} // namespace
