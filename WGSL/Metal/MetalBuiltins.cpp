// The builtins with an emitter of their own that are not texture builtins: atomics, numeric, packing, quad and
// subgroup builtins, barriers and the internal dynamic-offset read.

#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/WGSLShaderModule.h"

namespace WGSL::Metal {

namespace {

// The index is checked in release builds as well, so a call holding fewer arguments than its
// emitter reads stops here and not beyond the end of the list. The reference points into the call,
// which keeps ownership.
AST::Expression& argument(AST::CallExpression& call, unsigned index)
{
    ORRIN_RELEASE_ASSERT(index < call.arguments().size());
    return call.arguments()[index].get();
}

// prefix A0 suffix.
void wrapFirstArgument(FunctionDefinitionWriter* writer, AST::CallExpression& call, Orrin::ASCIILiteral prefix, Orrin::ASCIILiteral suffix)
{
    auto& value = argument(call, 0);
    writer->body.append(prefix);
    writer->visit(value);
    writer->body.append(suffix);
}

// The cast brings the product back to the call's own type: a half operand times the unsuffixed
// literal is computed as float, and would otherwise leave the expression wider than WGSL declares
// it.
void writeScaled(FunctionDefinitionWriter* writer, AST::CallExpression& call, double factor)
{
    auto& value = argument(call, 0);
    writer->body.append("static_cast<"_s);
    writer->visit(call.inferredType(), false);
    writer->body.append(">("_s);
    writer->visit(value);
    // The shortest text that reads back as the same double, so no precision is lost in the Metal source.
    writer->body.append(" * "_s, Orrin::String::number(factor), ')');
}

} // namespace

// Writes name(A0, A1, ..., memory_order_relaxed). WGSL atomics are relaxed, and Metal's explicit
// functions take the order last. The order is written with a leading comma, so the call must have
// at least one argument.
void atomicFunction(Orrin::ASCIILiteral name, FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    writer->body.append(name, '(');
    bool first = true;
    for (auto& value : call.arguments()) {
        if (!first)
            writer->body.append(", "_s);
        first = false;
        writer->visit(value.get());
    }
    writer->body.append(", memory_order_relaxed)"_s);
}

// Metal's fetch functions return the value held before the operation, which is also what the WGSL
// builtins return, so the result needs no adjusting.
void emitAtomicAdd(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_fetch_add_explicit"_s, writer, call); }
void emitAtomicSub(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_fetch_sub_explicit"_s, writer, call); }
void emitAtomicMax(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_fetch_max_explicit"_s, writer, call); }
void emitAtomicMin(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_fetch_min_explicit"_s, writer, call); }
void emitAtomicAnd(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_fetch_and_explicit"_s, writer, call); }
void emitAtomicOr(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_fetch_or_explicit"_s, writer, call); }
void emitAtomicXor(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_fetch_xor_explicit"_s, writer, call); }
void emitAtomicExchange(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_exchange_explicit"_s, writer, call); }
void emitAtomicStore(FunctionDefinitionWriter* writer, AST::CallExpression& call) { atomicFunction("atomic_store_explicit"_s, writer, call); }

void emitAtomicLoad(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    // Family 9 devices may otherwise fold repeated relaxed loads of the same atomic into one.
    bool isVolatile = writer->deviceState.gpuFamily >= 9;
    // A statement expression has the value of its last statement, so the load can still stand
    // inside a larger expression. The braces give each load its own scope, so several in one
    // expression can use the same variable name.
    if (isVolatile)
        writer->body.append("({ volatile auto __wgslAtomicLoadResult = "_s);
    atomicFunction("atomic_load_explicit"_s, writer, call);
    // Closes what the first test opened, so both must use the same flag. Reading the volatile
    // variable as the last statement supplies the value.
    if (isVolatile)
        writer->body.append("; __wgslAtomicLoadResult; })"_s);
}

void emitDegrees(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    // 180 / pi: an operand of pi gives 180.
    writeScaled(writer, call, 57.29577951308232);
}

void emitRadians(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    // pi / 180: an operand of 180 gives about 3.14159.
    writeScaled(writer, call, 0.017453292519943295);
}

// Metal's distance takes vectors only, so scalars become an absolute difference: 2.0 and 5.0 give
// abs(2.0 - 5.0) = 3.0. The reference is stripped first, since an operand naming a variable would
// otherwise not be recognised as a scalar.
void emitDistance(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    auto& first = argument(call, 0);
    const Type* type = withoutReference(first.inferredType());
    if (type && std::holds_alternative<Types::Primitive>(*type)) {
        auto& second = argument(call, 1);
        writer->body.append("abs("_s);
        writer->visit(first);
        writer->body.append(" - "_s);
        writer->visit(second);
        writer->body.append(')');
        return;
    }
    writer->body.append("distance"_s);
    visitArguments(writer, call, 0, noClampedArgument);
}

// Metal's length has no scalar form, and the length of a scalar is its magnitude. Whatever is not
// known to be a vector takes abs, including an operand without a type.
void emitLength(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    const Type* type = withoutReference(argument(call, 0).inferredType());
    writer->body.append(type && std::holds_alternative<Types::Vector>(*type) ? "length"_s : "abs"_s);
    visitArguments(writer, call, 0, noClampedArgument);
}

// Narrowing to half drops the bits that f16 cannot hold, and widening restores the result type:
// 0.1 comes back as 0.0999755859375. A three-component vector is written as float3(half3(A0)).
void emitQuantizeToF16(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    auto& value = argument(call, 0);
    const Type* type = withoutReference(value.inferredType());
    auto* vector = type ? std::get_if<Types::Vector>(type) : nullptr;
    if (vector)
        writer->body.append("float"_s, static_cast<unsigned>(vector->size), "(half"_s, static_cast<unsigned>(vector->size), '(');
    else
        writer->body.append("float(half("_s);
    writer->visit(value);
    writer->body.append("))"_s);
}

// Component 0 lands in the low bits: (1.0, 0.0) packs to 0x00003C00.
void emitPack2x16Float(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "as_type<uint>(half2("_s, "))"_s); }
// Narrowing to char keeps the low 8 bits of each component, so 257 packs as 1.
void emitPack4xI8(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "as_type<uint>(char4("_s, "))"_s); }
// The clamp must come before the narrowing: 200 becomes 127, where its low 8 bits alone would read
// back as -56.
void emitPack4xI8Clamp(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "as_type<uint>(char4(clamp("_s, ", -128, 127)))"_s); }
void emitPack4xU8(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "as_type<uint>(uchar4("_s, "))"_s); }
// An unsigned operand has no lower bound to clamp.
void emitPack4xU8Clamp(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "as_type<uint>(uchar4(min("_s, ", 255)))"_s); }
void emitUnpack2x16Float(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "float2(as_type<half2>("_s, "))"_s); }
// The signedness of the intermediate vector decides how a byte widens: 0xFF becomes -1 through
// char4 here, and 255 through uchar4 in the unsigned variant.
void emitUnpack4xI8(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "int4(as_type<char4>("_s, "))"_s); }
void emitUnpack4xU8(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "uint4(as_type<uchar4>("_s, "))"_s); }

// Quad invocations are numbered 0 and 1 in the upper row, 2 and 3 in the lower. XOR with 1 pairs 0
// with 1 and 2 with 3; the mask 2 pairs 0 with 2 and 1 with 3; the mask 3 pairs 0 with 3 and 1
// with 2.
void emitQuadSwapX(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "quad_shuffle_xor("_s, ", 1)"_s); }
void emitQuadSwapY(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "quad_shuffle_xor("_s, ", 2)"_s); }
void emitQuadSwapDiagonal(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "quad_shuffle_xor("_s, ", 3)"_s); }

// The 64-bit ballot as the low two words of a vec4<u32>.
void emitSubgroupBallot(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    // as_type needs equal sizes, hence the step through a 64-bit integer. Invocation 33 shows up
    // as bit 1 of the second word.
    wrapFirstArgument(writer, call, "uint4(as_type<uint2>((uint64_t)(simd_vote::vote_t)simd_ballot("_s, ")), 0u, 0u)"_s);
}

// The three barriers all make the whole threadgroup wait, and differ only in the memory whose
// accesses become ordered.
void emitStorageBarrier(FunctionDefinitionWriter* writer, AST::CallExpression&) { writer->body.append("threadgroup_barrier(mem_flags::mem_device)"_s); }
void emitTextureBarrier(FunctionDefinitionWriter* writer, AST::CallExpression&) { writer->body.append("threadgroup_barrier(mem_flags::mem_texture)"_s); }
void emitWorkgroupBarrier(FunctionDefinitionWriter* writer, AST::CallExpression&) { writer->body.append("threadgroup_barrier(mem_flags::mem_threadgroup)"_s); }

// Metal leaves clamp undefined when the low bound is above the high one, where WGSL gives min(max(e, low),
// high): Metal's clamp is kept only for bounds that are constant or override expressions, which the checker
// or the deferred check of the override values has refused out of order.
void emitClamp(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    // A bound with neither a constant value nor a recorded evaluation counts as a runtime one,
    // which selects the form that is defined for any order of bounds.
    auto known = [](AST::Expression& bound) {
        return bound.constantValue() || (bound.evaluation() && *bound.evaluation() != Evaluation::Runtime);
    };
    auto& low = argument(call, 1);
    auto& high = argument(call, 2);
    if (known(low) && known(high)) {
        writer->body.append("clamp"_s);
        visitArguments(writer, call, 0, noClampedArgument);
        return;
    }
    // With e = 3, low = 5 and high = 1, max gives 5 and min then gives 1. Swapping the two calls
    // would give 5.
    writer->body.append("min(max("_s);
    writer->visit(argument(call, 0));
    writer->body.append(", "_s);
    writer->visit(low);
    writer->body.append("), "_s);
    writer->visit(high);
    writer->body.append(')');
}

// This is no Metal library function: the generated source has to define it.
void emitWorkgroupUniformLoad(FunctionDefinitionWriter* writer, AST::CallExpression& call) { wrapFirstArgument(writer, call, "__workgroup_uniform_load("_s, ")"_s); }

// The resource's address as bytes, advanced by its slot of the dynamic-offsets buffer.
void emitDynamicOffset(FunctionDefinitionWriter* writer, AST::CallExpression& call)
{
    // The rewrite that makes the call may leave its pointer type on the call's target instead.
    const Type* type = call.inferredType();
    if (!type || !std::holds_alternative<Types::Pointer>(*type))
        type = call.target().inferredType();
    // Both the cast and the address space below are taken from this pointer type.
    ORRIN_RELEASE_ASSERT(type && std::holds_alternative<Types::Pointer>(*type));
    auto& resource = argument(call, 0);
    auto& slot = argument(call, 1);
    // Builds (*(T)(((space uint8_t*)&(resource)) + __DynamicOffsets[slot])). Through the byte
    // pointer, an offset of 256 moves 256 bytes and not 256 elements. The address space is
    // repeated because Metal refuses casts between address spaces, and the final dereference lets
    // the result stand where the resource itself would.
    writer->body.append("(*("_s);
    writer->visit(type, false);
    writer->body.append(")((("_s, addressSpaceQualifier(std::get<Types::Pointer>(*type).addressSpace), " uint8_t*)&("_s);
    writer->visit(resource);
    writer->body.append(")) + __DynamicOffsets["_s);
    writer->visit(slot);
    writer->body.append("]))"_s);
}

// The global-variable rewrite replaces every arrayLength call by the binding's companion length.
void emitArrayLength(FunctionDefinitionWriter*, AST::CallExpression&)
{
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

} // namespace WGSL::Metal
