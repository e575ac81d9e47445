#include "WGSL/BoundsCheck.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/CallGraph.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/Evaluate.h"
#include "WGSL/TypeStore.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/HashSet.h"
#include "orrin/NeverDestroyed.h"
#include "orrin/Ref.h"
#include "orrin/RefCounted.h"
#include "orrin/TypeCasts.h"
#include "orrin/Vector.h"
#include "orrin/text/StringConcatenate.h"

#include <optional>
#include <utility>

namespace WGSL {

namespace {

std::optional<int64_t> signedValue(const std::optional<ConstantValue>& value)
{
    if (!value)
        return std::nullopt;
    if (auto* i32 = value->getIf<int>())
        return *i32;
    if (auto* u32 = value->getIf<unsigned>())
        return static_cast<int64_t>(*u32);
    if (auto* abstract = value->getIf<long long>())
        return *abstract;
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Makes the u32 literals of the clamps, those inserted at once and those the deferred checks insert later,
// which keep the table alive. The few sizes of a module's containers recur at every clamp, so the literals of
// one value share a copy-on-write constant box instead of allocating one each.
class UnsignedLiterals : public Orrin::RefCounted<UnsignedLiterals> {
public:
    explicit UnsignedLiterals(ShaderModule& module)
        : m_module(module)
    {
    }

    AST::Unsigned32Literal& make(uint32_t value)
    {
        auto& literal = m_module.astBuilder().construct<AST::Unsigned32Literal>(SourceSpan::empty(), value);
        literal.setInferredType(m_module.types().u32Type());
        literal.setConstantValue(constant(value));
        return literal;
    }

private:
    OptionalConstantValue constant(uint32_t value)
    {
        for (auto& [known, constant] : m_constants) {
            if (known == value)
                return constant;
        }
        OptionalConstantValue constant { ConstantValue(value) };
        if (m_constants.size() < maximumShared)
            m_constants.append(std::make_pair(value, constant));
        return constant;
    }

    // A handful of values covers the containers of ordinary modules; a literal of any other value keeps a box
    // of its own.
    static constexpr size_t maximumShared = 16;

    ShaderModule& m_module;
    Orrin::Vector<std::pair<uint32_t, OptionalConstantValue>> m_constants;
};

class BoundsCheckVisitor final : public AST::Visitor {
public:
    explicit BoundsCheckVisitor(ShaderModule& module)
        : m_module(module)
        , m_literals(adoptRef(*new UnsignedLiterals(module)))
    {
    }

    void run(const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts);

    using AST::Visitor::visit;

    void visit(AST::Variable&) override;
    void visit(AST::Expression&) override;
    void visit(AST::IndexAccessExpression&) override;

private:
    AST::Expression& arrayLength(AST::Expression& base);
    void registerVectorCheck(AST::IndexAccessExpression&, uint32_t size);
    void registerArrayCheck(AST::IndexAccessExpression&, AST::Expression& index, const Types::Array&, bool indexMayHaveValue);

    ShaderModule& m_module;
    Ref<UnsignedLiterals> m_literals;
    Orrin::HashSet<AST::IndexAccessExpression*> m_visited;
    // The pointer type last made for an arrayLength argument, and the reference type it was made from.
    const Type* m_lastReferenceType { nullptr };
    const Type* m_lastPointerType { nullptr };
};

// Also used by the deferred array checks, which clamp only once the override values are known.
// The names the clamps call, made once for the process: every clamp would otherwise allocate its own copies.
// Their counts are atomic, so the trees of every thread may share them.
struct ClampNames {
    Orrin::String u32 { "u32"_s };
    Orrin::String max { "max"_s };
    Orrin::String min { "__wgslMin"_s };
    Orrin::String builtinMin { "min"_s };
    Orrin::String arrayLength { "arrayLength"_s };
};

const ClampNames& clampNames()
{
    return Orrin::buildOnce([] { return ClampNames { }; });
}

void insertClamp(ShaderModule& module, UnsignedLiterals& literals, AST::IndexAccessExpression& access, AST::Expression& size, bool saturate)
{
    auto& names = clampNames();
    auto& builder = module.astBuilder();
    auto* u32 = module.types().u32Type();
    auto identifier = [&](const Orrin::String& name) -> AST::IdentifierExpression& {
        auto& target = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(name));
        target.setInferredType(u32);
        return target;
    };

    AST::Expression* index = &access.index();
    // Only an index recorded as the u32 type itself goes in unconverted: a reference to a u32 variable is
    // converted too, and the Metal text reads the value through that conversion.
    if (index->inferredType() != u32) {
        auto arguments = builder.makeList<AST::Expression>(1);
        arguments.append(std::ref(*index));
        auto& conversion = builder.construct<AST::CallExpression>(SourceSpan::empty(), identifier(names.u32), std::move(arguments));
        conversion.setIsConstructor(true);
        conversion.setInferredType(u32);
        conversion.setResolvedTarget(names.u32);
        index = &conversion;
    }

    // A run-time length may be 0: saturate, so that the bound stays 0 instead of wrapping past every index.
    AST::Expression* count = &size;
    if (saturate) {
        auto arguments = builder.makeList<AST::Expression>(2);
        arguments.append(std::ref(size));
        arguments.append(std::ref(static_cast<AST::Expression&>(literals.make(1))));
        auto& atLeastOne = builder.construct<AST::CallExpression>(SourceSpan::empty(), identifier(names.max), std::move(arguments));
        atLeastOne.setInferredType(u32);
        atLeastOne.setResolvedTarget(names.max);
        count = &atLeastOne;
    }
    auto& last = builder.construct<AST::BinaryExpression>(SourceSpan::empty(), *count, literals.make(1), AST::BinaryOperation::Subtract);
    last.setInferredType(u32);

    auto arguments = builder.makeList<AST::Expression>(2);
    arguments.append(std::ref(*index));
    arguments.append(std::ref(static_cast<AST::Expression&>(last)));
    auto& clamp = builder.construct<AST::CallExpression>(SourceSpan::empty(), identifier(names.min), std::move(arguments));
    clamp.setInferredType(u32);
    // The helper computes the builtin's min: an override expression indexing a vector or matrix folds
    // through the clamp in generate.
    clamp.setResolvedTarget(names.builtinMin);

    auto& clamped = builder.construct<AST::IndexAccessExpression>(access.span(), access.base(), clamp);
    clamped.setInferredType(access.inferredType());
    // Still a constant or override expression: the override checks of generate evaluate it as one.
    if (auto evaluation = access.evaluation())
        clamped.setEvaluation(*evaluation);
    module.replace(access, clamped);
    module.setUsesMin();
}

// An index out of range is an error only in code that the prepared pipeline runs: a check registered for a
// function or variable that only another entry point reaches would refuse a pipeline the standard creates.
// What no prepared entry point reaches is never written either, so it needs no clamp.
void BoundsCheckVisitor::run(const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts)
{
    ORRIN_RELEASE_ASSERT(m_module.hasCallGraph());
    auto& callGraph = m_module.callGraph();
    Orrin::HashSet<AST::Function*> reachedFunctions;
    Orrin::HashSet<const AST::Variable*> usedVariables;
    for (auto& entryPoint : callGraph.entryPoints()) {
        if (!pipelineLayouts.contains(entryPoint.originalName))
            continue;
        walkCalleesFirst(callGraph, entryPoint.function, reachedFunctions, [](const CallGraph::Callee&) { }, [](AST::Function&) { });
        for (auto* global : entryPoint.usedGlobals)
            usedVariables.add(global->declaration);
    }

    for (auto& declaration : m_module.declarations()) {
        if (hasError())
            return;
        auto& node = declaration.get();
        if (auto* function = Orrin::dynamicDowncast<AST::Function>(node)) {
            if (!reachedFunctions.contains(function))
                continue;
        } else if (auto* variable = Orrin::dynamicDowncast<AST::Variable>(node)) {
            if (variable->flavor() == AST::VariableFlavor::Var && !usedVariables.contains(variable))
                continue;
        }
        visit(node);
    }
}

AST::Expression& BoundsCheckVisitor::arrayLength(AST::Expression& base)
{
    auto& builder = m_module.astBuilder();
    auto* type = base.inferredType();
    ORRIN_RELEASE_ASSERT(type);
    AST::Expression* pointer = &base;
    if (auto* reference = std::get_if<Types::Reference>(type)) {
        // Types are interned: the same reference type gives the same pointer type, so the last one is kept.
        if (type != m_lastReferenceType) {
            m_lastReferenceType = type;
            m_lastPointerType = m_module.types().pointerType(reference->addressSpace, reference->element, reference->accessMode);
        }
        auto& address = builder.construct<AST::UnaryExpression>(SourceSpan::empty(), base, AST::UnaryOperation::AddressOf);
        address.setInferredType(m_lastPointerType);
        pointer = &address;
    } else
        ORRIN_RELEASE_ASSERT(std::holds_alternative<Types::Pointer>(*type));
    auto& target = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(clampNames().arrayLength));
    target.setInferredType(m_module.types().u32Type());
    auto arguments = builder.makeList<AST::Expression>(1);
    arguments.append(std::ref(*pointer));
    auto& call = builder.construct<AST::CallExpression>(SourceSpan::empty(), target, std::move(arguments));
    call.setInferredType(m_module.types().u32Type());
    return call;
}

void BoundsCheckVisitor::visit(AST::Variable& variable)
{
    if (variable.flavor() == AST::VariableFlavor::Override)
        return;
    AST::Visitor::visit(variable);
}

// The family dispatch, taken for every expression: the kinds that make up function bodies are walked here
// from the one kind switch, leaves end at once, and only the rest (type expressions) go the default way,
// which would cost a virtual call per node and per name.
void BoundsCheckVisitor::visit(AST::Expression& expression)
{
    if (hasError() || !hasStackFor(expression))
        return;
    switch (expression.kind()) {
    case AST::NodeKind::IndexAccessExpression:
        visit(Orrin::downcast<AST::IndexAccessExpression>(expression));
        return;
    case AST::NodeKind::BinaryExpression: {
        auto& binary = Orrin::downcast<AST::BinaryExpression>(expression);
        visit(binary.leftExpression());
        visit(binary.rightExpression());
        return;
    }
    case AST::NodeKind::CallExpression: {
        auto& call = Orrin::downcast<AST::CallExpression>(expression);
        visit(call.target());
        for (auto& argument : call.arguments())
            visit(argument.get());
        return;
    }
    case AST::NodeKind::FieldAccessExpression:
        visit(Orrin::downcast<AST::FieldAccessExpression>(expression).base());
        return;
    case AST::NodeKind::IdentityExpression:
        visit(Orrin::downcast<AST::IdentityExpression>(expression).expression());
        return;
    case AST::NodeKind::UnaryExpression:
        visit(Orrin::downcast<AST::UnaryExpression>(expression).expression());
        return;
    case AST::NodeKind::IdentifierExpression:
        return;
    default:
        // Literals are leaves too.
        if (!AST::isLiteralKind(expression.kind()))
            AST::Visitor::visit(expression);
        return;
    }
}

void BoundsCheckVisitor::visit(AST::IndexAccessExpression& access)
{
    if (access.constantValue())
        return;
    if (!m_visited.add(&access).inserted)
        return;

    visit(access.base());
    visit(access.index());

    const Type* type = access.base().inferredType();
    ORRIN_RELEASE_ASSERT(type);
    if (auto* reference = std::get_if<Types::Reference>(type))
        type = reference->element;
    if (auto* pointer = std::get_if<Types::Pointer>(type))
        type = pointer->element;

    // A deferred check reports only an index that has a value once the override values are known, and a
    // run-time index never has one: such a check could not fail, so it is not registered. The array check
    // of a fixed or override-sized array is kept whatever its index, since it inserts the clamp.
    bool indexMayHaveValue = access.index().evaluation() != Evaluation::Runtime;
    if (auto* vector = std::get_if<Types::Vector>(type)) {
        if (indexMayHaveValue)
            registerVectorCheck(access, vector->size);
        insertClamp(m_module, m_literals, access, m_literals->make(vector->size), false);
        return;
    }
    if (auto* matrix = std::get_if<Types::Matrix>(type)) {
        if (indexMayHaveValue)
            registerVectorCheck(access, matrix->columns);
        insertClamp(m_module, m_literals, access, m_literals->make(matrix->columns), false);
        return;
    }
    auto* array = std::get_if<Types::Array>(type);
    ORRIN_RELEASE_ASSERT(array);
    // The check evaluates the index as written, not the clamp that replaces it.
    auto& index = access.index();
    if (array->isRuntimeSized()) {
        insertClamp(m_module, m_literals, access, arrayLength(access.base()), true);
        if (!indexMayHaveValue)
            return;
    }
    registerArrayCheck(access, index, *array, indexMayHaveValue);
}

void BoundsCheckVisitor::registerVectorCheck(AST::IndexAccessExpression& access, uint32_t size)
{
    m_module.overrideValidations().append([&module = m_module, &access, &index = access.index(), size](const OverrideValues& values) -> std::optional<CompilationMessage> {
        auto value = signedValue(evaluate(module, index, values));
        if (!value)
            return std::nullopt;
        if (*value < 0 || *value >= static_cast<int64_t>(size))
            return CompilationMessage { Orrin::makeString("index "_s, *value, " out of bounds[0.."_s, size - 1, "]"_s), access.span() };
        return std::nullopt;
    });
}

// The deferred clamp targets the registered node; packing may since have moved the access into a
// one-argument __pack or __unpack call, leaving identity expressions in its place.
static AST::IndexAccessExpression& accessToClamp(AST::Expression& registered)
{
    auto& current = AST::withoutIdentities(registered);
    if (auto* access = Orrin::dynamicDowncast<AST::IndexAccessExpression>(current))
        return *access;
    auto& call = Orrin::downcast<AST::CallExpression>(current);
    ORRIN_RELEASE_ASSERT(call.arguments().size() == 1);
    return Orrin::downcast<AST::IndexAccessExpression>(call.arguments()[0].get());
}

void BoundsCheckVisitor::registerArrayCheck(AST::IndexAccessExpression& access, AST::Expression& index, const Types::Array& array, bool indexMayHaveValue)
{
    std::optional<uint32_t> fixedCount;
    if (auto* count = std::get_if<unsigned>(&array.size))
        fixedCount = *count;
    AST::Expression* sizeExpression = nullptr;
    if (auto* expression = std::get_if<AST::Expression*>(&array.size))
        sizeExpression = *expression;

    m_module.overrideValidations().append([&module = m_module, &access, &index, fixedCount, sizeExpression, indexMayHaveValue, literals = m_literals](const OverrideValues& values) -> std::optional<CompilationMessage> {
        // A run-time index has no value whatever the overrides: only the clamp is left to insert.
        std::optional<int64_t> indexValue;
        if (indexMayHaveValue)
            indexValue = signedValue(evaluate(module, index, values));
        std::optional<int64_t> size;
        if (fixedCount)
            size = *fixedCount;
        else if (sizeExpression)
            size = signedValue(evaluate(module, *sizeExpression, values));

        if (size && *size < 1)
            return CompilationMessage { "array count must be greater than 0"_s, access.span() };
        if (indexValue && (*indexValue < 0 || (size && *indexValue >= *size))) {
            if (size)
                return CompilationMessage { Orrin::makeString("index "_s, *indexValue, " out of bounds"_s, " [0.."_s, *size - 1, "]"_s), access.span() };
            return CompilationMessage { Orrin::makeString("index "_s, *indexValue, " out of bounds"_s), access.span() };
        }
        if (indexValue && size)
            return std::nullopt;
        if (!fixedCount && !sizeExpression)
            return std::nullopt;

        AST::Expression* count = sizeExpression;
        if (!count)
            count = &literals->make(*fixedCount);
        insertClamp(module, literals.get(), accessToClamp(access), *count, false);
        return std::nullopt;
    });
}

} // namespace

void insertBoundsChecks(ShaderModule& module, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts)
{
    BoundsCheckVisitor visitor(module);
    visitor.run(pipelineLayouts);
}

} // namespace WGSL
