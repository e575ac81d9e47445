#include "WGSL/WGSLShaderModule.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/AST/AST.h"
#include "WGSL/Evaluate.h"
#include "orrin/text/String.h"
#include "orrin/text/StringConcatenate.h"

namespace WGSL {

ShaderModule::ShaderModule(const Orrin::String& source, const Configuration& configuration)
    : m_source(source)
    , m_configuration(configuration)
{
}

ShaderModule::ShaderModule(ShaderModule&& other)
    : m_diagnosticSeverities(other.m_diagnosticSeverities)
    , m_source(std::move(other.m_source))
    , m_usageFlags(other.m_usageFlags)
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
{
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

// The key under which callers supply an override's value: its @id in decimal, else its name in the source.
static Orrin::String overrideKey(const AST::Variable& variable)
{
    if (auto id = variable.id())
        return Orrin::String::number(*id);
    return variable.unmangledName().id();
}

std::optional<CompilationMessage> ShaderModule::validateOverrides(const PrepareResult& prepareResult, OverrideValues& constantValues)
{
    // Walking the non-const lists marks them borrowed: nothing may grow or free them meanwhile.
    for (auto* variable : m_overrides) {
        Orrin::String key = overrideKey(*variable);
        const Orrin::String& currentName = variable->name().id();

        auto supplied = constantValues.find(key);
        if (supplied != constantValues.end()) {
            ConstantValue value = supplied->value;
            constantValues.remove(key);
            // Never overwrites a value already given under the current name.
            constantValues.add(currentName, std::move(value));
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
            auto value = evaluate(*this, *initializer, constantValues);
            if (!value)
                return CompilationMessage { "Failed to evaluate override value"_s, initializer->span() };
            constantValues.add(currentName, std::move(*value));
            continue;
        }

        return CompilationMessage { Orrin::makeString("override "_s, variable->unmangledName().id(), " is used in shader but not provided"_s), variable->span() };
    }

    for (auto& validation : m_overrideValidations) {
        if (auto message = validation(constantValues))
            return message;
    }
    return std::nullopt;
}

std::variant<ConstantValue, CompilationMessage> ShaderModule::ensureOverrideValue(const AST::Expression& expression, const OverrideValues& constantValues) const
{
    auto value = evaluate(*this, expression, constantValues);
    if (!value)
        return CompilationMessage { "Failed to evaluate override value"_s, expression.span() };
    return std::move(*value);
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
