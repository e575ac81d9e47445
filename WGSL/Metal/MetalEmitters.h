#pragma once

// The free operations shared by the expression, statement, call and builtin writers of the Metal writer.

#include "WGSL/Metal/MetalFunctionWriter.h"
#include "orrin/text/ASCIILiteral.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace WGSL::Metal {

class HelperGenerator;

// No argument of the call is clamped.
inline constexpr unsigned noClampedArgument = std::numeric_limits<unsigned>::max();

using BuiltinEmitter = void (*)(FunctionDefinitionWriter*, AST::CallExpression&);
using MappedNameCallback = Orrin::ASCIILiteral (*)(HelperGenerator&, AST::CallExpression&);

struct BuiltinEntry {
    Orrin::ASCIILiteral name;
    BuiltinEmitter emitter;
};

struct MappedNameEntry {
    Orrin::ASCIILiteral name;
    MappedNameCallback callback;
};

// The two tables of the call writer, sorted by name in code-point order.
std::span<const BuiltinEntry> builtinTable();
std::span<const MappedNameEntry> mappedNameTable();
BuiltinEmitter findBuiltin(const Orrin::String& name);
MappedNameCallback findMappedName(const Orrin::String& name);

// The shortest text that reads back as the value, with a point when it has no fraction ("1.", "0.5").
void appendNumberWithTrailingPoint(Orrin::StringBuilder&, double);
// The Metal word of an address space; empty for handle.
Orrin::ASCIILiteral addressSpaceQualifier(AddressSpace);

// The vector beneath a chain of swizzles and the components the chain selects from it, or null when the
// expression is no swizzle.
AST::Expression* resolveVectorSwizzle(AST::Expression&, Orrin::Vector<unsigned, 4>& components, bool lookThroughUnpack);
Orrin::ASCIILiteral swizzleComponentName(unsigned);

// "(" the arguments from `start` ")"; the argument at `clamp` is kept from going below zero unless it is a u32.
void visitArguments(FunctionDefinitionWriter*, AST::CallExpression&, unsigned start, unsigned clamp);

// The structure and member names of a fragment entry point's result member that carries the builtin.
std::optional<std::pair<Orrin::String, Orrin::String>> returnIdentifierForFunction(Builtin, AST::Function*);

// One operand of a binary operation: an expression, or a text (a local of the generated code) of a type.
struct BinaryOperand {
    AST::Expression* expression;
    Orrin::ASCIILiteral text;
    const Type* type;
};

// Writes one binary operation through the integer division and wrapping helpers where they apply.
void writeBinaryOperation(FunctionDefinitionWriter&, const BinaryOperand& left, AST::BinaryOperation, const BinaryOperand& right);
Orrin::ASCIILiteral binaryOperatorText(AST::BinaryOperation);

// The helpers written on first use by expressions.
void ensureNegateIntHelper(HelperGenerator&);
void ensureAddIntHelper(HelperGenerator&);
void ensureSubIntHelper(HelperGenerator&);
void ensureMulIntHelper(HelperGenerator&);

void atomicFunction(Orrin::ASCIILiteral name, FunctionDefinitionWriter*, AST::CallExpression&);

void emitArrayLength(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicAdd(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicAnd(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicExchange(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicLoad(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicMax(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicMin(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicOr(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicStore(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicSub(FunctionDefinitionWriter*, AST::CallExpression&);
void emitAtomicXor(FunctionDefinitionWriter*, AST::CallExpression&);
void emitClamp(FunctionDefinitionWriter*, AST::CallExpression&);
void emitDegrees(FunctionDefinitionWriter*, AST::CallExpression&);
void emitDistance(FunctionDefinitionWriter*, AST::CallExpression&);
void emitDynamicOffset(FunctionDefinitionWriter*, AST::CallExpression&);
void emitLength(FunctionDefinitionWriter*, AST::CallExpression&);
void emitPack2x16Float(FunctionDefinitionWriter*, AST::CallExpression&);
void emitPack4xI8(FunctionDefinitionWriter*, AST::CallExpression&);
void emitPack4xI8Clamp(FunctionDefinitionWriter*, AST::CallExpression&);
void emitPack4xU8(FunctionDefinitionWriter*, AST::CallExpression&);
void emitPack4xU8Clamp(FunctionDefinitionWriter*, AST::CallExpression&);
void emitQuadSwapDiagonal(FunctionDefinitionWriter*, AST::CallExpression&);
void emitQuadSwapX(FunctionDefinitionWriter*, AST::CallExpression&);
void emitQuadSwapY(FunctionDefinitionWriter*, AST::CallExpression&);
void emitQuantizeToF16(FunctionDefinitionWriter*, AST::CallExpression&);
void emitRadians(FunctionDefinitionWriter*, AST::CallExpression&);
void emitStorageBarrier(FunctionDefinitionWriter*, AST::CallExpression&);
void emitSubgroupBallot(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureBarrier(FunctionDefinitionWriter*, AST::CallExpression&);
void emitUnpack2x16Float(FunctionDefinitionWriter*, AST::CallExpression&);
void emitUnpack4xI8(FunctionDefinitionWriter*, AST::CallExpression&);
void emitUnpack4xU8(FunctionDefinitionWriter*, AST::CallExpression&);
void emitWorkgroupBarrier(FunctionDefinitionWriter*, AST::CallExpression&);
void emitWorkgroupUniformLoad(FunctionDefinitionWriter*, AST::CallExpression&);

void emitTextureDimensions(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureGather(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureGatherCompare(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureLoad(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureNumLayers(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureNumLevels(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureNumSamples(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureSample(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureSampleBias(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureSampleCompare(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureSampleCompareLevel(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureSampleGrad(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureSampleLevel(FunctionDefinitionWriter*, AST::CallExpression&);
void emitTextureStore(FunctionDefinitionWriter*, AST::CallExpression&);

} // namespace WGSL::Metal
