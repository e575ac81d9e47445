#include "WGSL/WGSLShaderModule.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/AST/AST.h"
#include "WGSL/ConstantConversion.h"
#include "WGSL/Evaluate.h"
#include "WGSL/TypeChecker.h"
#include "WGSL/Types.h"
#include "orrin/SetForScope.h"
#include "orrin/text/String.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace WGSL {

UndoLog::UndoLog(UndoLog&& other)
    : m_actions(std::move(other.m_actions))
    , m_blocks(std::move(other.m_blocks))
    , m_currentBlock(std::exchange(other.m_currentBlock, 0))
    , m_offset(std::exchange(other.m_offset, 0))
{
    ORRIN_RELEASE_ASSERT(!other.m_running);
}

UndoLog::~UndoLog()
{
    ORRIN_RELEASE_ASSERT(!m_running);
    destroyFrom(0);
    release();
}

void* UndoLog::allocate(size_t size)
{
    // The first block holds a small preparation's edits; each further one doubles, up to a size whose
    // blocks the allocator maps and unmaps whole.
    constexpr size_t firstBlockSize = 16384;
    constexpr size_t largestBlockSize = 1 << 20;
    while (m_currentBlock < m_blocks.size()) {
        auto& block = m_blocks[m_currentBlock];
        if (size <= block.size - m_offset) {
            void* memory = block.memory + m_offset;
            m_offset += size;
            return memory;
        }
        ++m_currentBlock;
        m_offset = 0;
    }
    size_t blockSize = m_blocks.isEmpty() ? firstBlockSize : std::min(m_blocks.last().size * 2, largestBlockSize);
    blockSize = std::max(blockSize, size);
    auto* memory = static_cast<std::byte*>(Orrin::fastAlignedMalloc(alignof(std::max_align_t), blockSize));
    m_blocks.append(Block { memory, blockSize });
    m_currentBlock = m_blocks.size() - 1;
    m_offset = size;
    return memory;
}

void UndoLog::destroyFrom(size_t size)
{
    while (m_actions.size() > size) {
        Record* record = m_actions.last();
        m_actions.removeLast();
        record->finish(record->payload(), false);
    }
}

void UndoLog::undoTo(size_t size)
{
    ORRIN_RELEASE_ASSERT(size <= m_actions.size());
    ORRIN_RELEASE_ASSERT(!m_running);
    if (size == m_actions.size())
        return;
    // Where the first action to go was stored: the next edits reuse its space.
    auto* first = reinterpret_cast<std::byte*>(m_actions[size]);
    {
        // An action that tried to record an edit would stop the process.
        m_running = true;
        constexpr size_t prefetchDistance = 8;
        for (size_t i = m_actions.size(); i-- > size;) {
            if (i >= size + prefetchDistance)
                __builtin_prefetch(m_actions[i - prefetchDistance]->target, 1);
            Record* record = m_actions[i];
            record->finish(record->payload(), true);
        }
        m_running = false;
    }
    m_actions.shrink(size);
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        auto& block = m_blocks[i];
        if (first >= block.memory && first < block.memory + block.size) {
            m_currentBlock = i;
            m_offset = static_cast<size_t>(first - block.memory);
            return;
        }
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

void UndoLog::release()
{
    ORRIN_RELEASE_ASSERT(!m_running);
    ORRIN_RELEASE_ASSERT(m_actions.isEmpty());
    for (auto& block : m_blocks)
        Orrin::fastAlignedFree(block.memory);
    m_blocks.clear();
    m_actions.clear();
    m_currentBlock = 0;
    m_offset = 0;
}

ShaderModule::ShaderModule(const Orrin::String& source, const Configuration& configuration)
    : m_source(source)
    , m_configuration(configuration)
{
}

ShaderModule::ShaderModule(ShaderModule&& other)
    : m_diagnosticSeverities(other.m_diagnosticSeverities)
    , m_source(std::move(other.m_source))
    , m_usageFlags(other.m_usageFlags)
    , m_unscopedUsageFlags(other.m_unscopedUsageFlags)
    , m_enabledExtensions(other.m_enabledExtensions)
    , m_requiredFeatures(other.m_requiredFeatures)
    , m_configuration(other.m_configuration)
    , m_declarations(std::move(other.m_declarations))
    , m_directives(std::move(other.m_directives))
    , m_types(std::move(other.m_types))
    , m_astBuilder(std::move(other.m_astBuilder))
    , m_callGraph(std::move(other.m_callGraph))
    , m_callGraphFootprint(other.m_callGraphFootprint)
    , m_undoLog(std::move(other.m_undoLog))
    , m_compilationScopeDepth(other.m_compilationScopeDepth)
    , m_pipelineOverrideIds(std::move(other.m_pipelineOverrideIds))
    , m_overrideValidations(std::move(other.m_overrideValidations))
    , m_overrides(std::move(other.m_overrides))
    , m_bodyFacts(std::move(other.m_bodyFacts))
    , m_heldConstants(std::move(other.m_heldConstants))
{
}

void ShaderModule::setCheckedConstantScalars(uint64_t count)
{
    // The checker runs before anything is evaluated.
    ORRIN_RELEASE_ASSERT(m_heldConstants.nodes.isEmpty());
    m_heldConstants.scalars = count;
}

void ShaderModule::releaseHeldConstants(std::span<AST::Node* const> destroyedNodes)
{
    if (m_heldConstants.nodes.isEmpty())
        return;
    for (auto* node : destroyedNodes) {
        auto held = m_heldConstants.nodes.find(node);
        if (held == m_heldConstants.nodes.end())
            continue;
        ORRIN_RELEASE_ASSERT(m_heldConstants.scalars >= held->value);
        m_heldConstants.scalars -= held->value;
        m_heldConstants.nodes.remove(held);
    }
}

// Members go in reverse order of declaration: validations and undo actions (which may point into the tree)
// before the call graph, the arena and the types.
ShaderModule::~ShaderModule() = default;

size_t ShaderModule::memoryFootprint() const
{
    size_t total = m_astBuilder.memoryFootprint();
    total += m_types.memoryFootprint();
    total += sizeof(void*) * (m_declarations.capacity() + m_directives.capacity() + m_overrideValidations.capacity() + m_overrides.capacity());
    total += sizeof(ShaderModule);
    total += 4 * m_pipelineOverrideIds.capacity();
    if (m_callGraph && m_callGraphFootprint)
        total += m_callGraphFootprint(*m_callGraph);
    return total;
}

// A value the caller supplied, made into the representation of the override's type. The conversions that
// give a constant its type apply (an abstract integer, or a double for a float type); a value of any other
// kind is the caller's mistake.
static std::optional<CompilationMessage> settleSuppliedValue(const AST::Variable& variable, ConstantValue& value)
{
    const Type* type = variable.storeType();
    ORRIN_RELEASE_ASSERT(type);
    auto* primitive = std::get_if<Types::Primitive>(&type->variant());
    ORRIN_RELEASE_ASSERT(primitive);
    bool accepted = false;
    switch (primitive->kind) {
    case Types::Primitive::Bool:
        accepted = value.is<bool>();
        break;
    case Types::Primitive::I32:
        accepted = value.is<int>() || value.is<long long>();
        break;
    case Types::Primitive::U32:
        accepted = value.is<unsigned>() || value.is<long long>();
        break;
    case Types::Primitive::F32:
        accepted = value.is<float>() || value.is<double>() || value.is<long long>();
        break;
    case Types::Primitive::F16:
        accepted = value.is<half>() || value.is<double>() || value.is<long long>();
        break;
    default:
        break;
    }
    if (!accepted)
        return CompilationMessage { Orrin::makeString("value for override '"_s, variable.unmangledName().id(), "' must be of type "_s, *type), variable.span() };
    ConstantValue converted = value;
    if (!convertValueImpl(type, converted))
        return unrepresentableConstant(value, type, variable.span());
    value = std::move(converted);
    return std::nullopt;
}

// The key under which callers supply an override's value: its @id in decimal, else its name in the source.
static Orrin::String overrideKey(const AST::Variable& variable)
{
    if (auto id = variable.id())
        return Orrin::String::number(*id);
    return variable.unmangledName().id();
}

std::optional<CompilationMessage> ShaderModule::validateOverrides(const PrepareResult& prepareResult, OverrideValues& constantValues)
{
    OverrideValues settled;
    return validateOverrides(prepareResult, constantValues, settled);
}

std::optional<CompilationMessage> ShaderModule::validateOverrides(const PrepareResult& prepareResult, OverrideValues& constantValues, OverrideValues& settled)
{
    // The values by current name are gathered apart from the caller's keys: a source name may be spelled like
    // another override's generated name, and the two must never meet in one map.
    settled.clear();
    return settleOverrides(prepareResult, constantValues, settled);
}

std::optional<CompilationMessage> ShaderModule::settleOverrides(const PrepareResult& prepareResult, OverrideValues& constantValues, OverrideValues& settled)
{
    Orrin::Vector<Orrin::String> suppliedKeys;
    // Walking the non-const lists marks them borrowed: nothing may grow or free them meanwhile.
    for (auto* variable : m_overrides) {
        Orrin::String key = overrideKey(*variable);
        const Orrin::String& currentName = variable->name().id();

        auto supplied = constantValues.find(key);
        if (supplied != constantValues.end()) {
            ConstantValue value = supplied->value;
            if (auto message = settleSuppliedValue(*variable, value))
                return message;
            settled.set(currentName, std::move(value));
            suppliedKeys.append(std::move(key));
            continue;
        }

        bool used = false;
        for (auto& entry : prepareResult.entryPoints) {
            if (entry.value.specializationConstants.contains(key)) {
                used = true;
                break;
            }
        }
        if (!used)
            continue;

        if (auto* initializer = variable->maybeInitializer()) {
            auto value = evaluateOrExplain(*this, *initializer, settled);
            if (auto* message = std::get_if<CompilationMessage>(&value))
                return std::move(*message);
            settled.set(currentName, std::get<ConstantValue>(std::move(value)));
            continue;
        }

        return CompilationMessage { Orrin::makeString("override "_s, variable->unmangledName().id(), " is used in shader but not provided"_s), variable->span() };
    }

    // The caller reads the settled values back by current name; every supplied key goes first, so that no
    // caller key left over can stand for an override's value.
    for (auto& key : suppliedKeys)
        constantValues.remove(key);
    for (auto& entry : settled)
        constantValues.set(entry.key, ConstantValue(entry.value));

    // The checks evaluate nested expressions, each its own operands: they share one evaluation of each node.
    // Only inside a scope, where every edit a check makes is logged and so seen by the memo.
    std::optional<OverrideEvaluationMemo> memo;
    if (m_compilationScopeDepth)
        memo.emplace(settled, m_undoLog.size());
    SetForScope memoInUse(m_overrideEvaluationMemo, memo ? &*memo : nullptr);
    for (auto& validation : m_overrideValidations) {
        if (auto message = validation(settled))
            return message;
    }
    return std::nullopt;
}

std::variant<ConstantValue, CompilationMessage> ShaderModule::ensureOverrideValue(const AST::Expression& expression, const OverrideValues& constantValues) const
{
    return evaluateOrExplain(*this, expression, constantValues);
}

bool ShaderModule::containsOverride(const Orrin::String& key) const
{
    for (auto* variable : m_overrides) {
        if (overrideKey(*variable) == key)
            return true;
    }
    return false;
}

} // namespace WGSL
