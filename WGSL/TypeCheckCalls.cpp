/*
 * Works out what a call expression names and checks it as a user function, a type constructor, an
 * array constructor or a builtin. The name is looked up first; an unbound one goes to the
 * builtins, a bound one is dispatched on the kind of its binding. The paths for functions,
 * structures and arrays infer the arguments, test them against the expected types, then record the
 * type and evaluation stage of the call, while builtins leave most of that to the overload choice.
 * Constructors with constant arguments also produce a constant value, whose size is counted from
 * its type before the value is built.
 */
#include "WGSL/TypeChecker.h"

#include "WGSL/ConstantConversion.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/WGSLShaderModule.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace WGSL {

namespace {

Orrin::ASCIILiteral fewOrMany(bool few)
{
    return few ? "few"_s : "many"_s;
}

CompilationMessage unresolvedCallTarget(const Orrin::String& name, const SourceSpan& span)
{
    return CompilationMessage(makeString("unresolved call target '"_s, name, '\''), span);
}

// Accepts the same type or one the language converts implicitly, such as an abstract number to
// f32.
bool convertsTo(const Type* from, const Type* to)
{
    return from == to || conversionRank(from, to).exists();
}

// Constructor constants are held element by element, so a zero value of nested arrays such as
// array<array<f32, 65535>, 65535> would need billions of them. Past this many scalars the
// constructor is refused instead of folded.
constexpr uint64_t maximumConstantScalars = 1 << 20;

// The types whose count depends on the counts of other types; countOf answers for everything else
// directly.
bool isComposite(const Type* type)
{
    return std::holds_alternative<Types::Array>(*type) || std::holds_alternative<Types::Struct>(*type);
}

} // namespace

// Arrays and structures nest hundreds of levels deep and a structure may use one type in many members: the
// count is made in a loop, each distinct array or structure type counted once, rather than a frame per level
// and a walk per path.
uint64_t constantScalarCount(const Type* root)
{
    // Counts stop at 1048577, one past the limit, which is enough to tell that a type is too
    // large. The cap also keeps the arithmetic in range: a capped count times a 32-bit array size
    // stays below 2^53.
    auto saturate = [](uint64_t count) { return std::min<uint64_t>(count, maximumConstantScalars + 1); };
    Orrin::HashMap<const Type*, uint64_t> counts;
    // For an array or structure this only reads the table, so its count must have been added
    // before.
    auto countOf = [&](const Type* type) -> uint64_t {
        if (auto* vector = std::get_if<Types::Vector>(type))
            return vector->size;
        if (auto* matrix = std::get_if<Types::Matrix>(type))
            return static_cast<uint64_t>(matrix->columns) * matrix->rows;
        if (isComposite(type))
            return counts.get(type);
        return 1;
    };
    // The loop below treats whatever is not an array as a structure, so other types must be
    // answered before it.
    if (!isComposite(root))
        return countOf(root);
    Orrin::Vector<const Type*, 8> pending;
    pending.append(root);
    // A type stays on the stack until all its parts are counted. The first look pushes the
    // uncounted parts, and a later look, when they have been popped, adds them up.
    while (!pending.isEmpty()) {
        const Type* type = pending.last();
        // A type can be pushed more than once before it is counted, for instance by two members of
        // one structure. The later copies are dropped here.
        if (counts.contains(type)) {
            pending.removeLast();
            continue;
        }
        bool partsCounted = true;
        auto require = [&](const Type* part) {
            if (isComposite(part) && !counts.contains(part)) {
                pending.append(part);
                partsCounted = false;
            }
        };
        auto* array = std::get_if<Types::Array>(type);
        if (array)
            require(array->element);
        else {
            for (auto& field : std::get<Types::Struct>(*type).fields)
                require(field.value);
        }
        if (!partsCounted)
            continue;
        uint64_t total = 0;
        if (array) {
            // An array whose size is not a plain number, being runtime-sized or set by an
            // override, counts as a single element. For array<array<f32, 65535>, 65535> the inner
            // count is 65535 and the outer product 4294836225, which is cut to 1048577 and so
            // refused.
            auto* count = std::get_if<unsigned>(&array->size);
            total = saturate((count ? *count : 1) * countOf(array->element));
        } else {
            for (auto& field : std::get<Types::Struct>(*type).fields)
                total = saturate(total + countOf(field.value));
        }
        counts.add(type, total);
        pending.removeLast();
    }
    return counts.get(root);
}

// The limit itself is allowed: 1048576 scalars pass and one more gives the message. Callers ask
// before they build or copy the value, since the point is to avoid that memory.
std::optional<CompilationMessage> constantTooLarge(const Type* type, const SourceSpan& span)
{
    if (constantScalarCount(type) <= maximumConstantScalars)
        return std::nullopt;
    return CompilationMessage(makeString("constant value cannot have more than "_s, maximumConstantScalars, " elements"_s), span);
}

CompilationMessage foldedConstantsTooLarge(uint64_t bound, const SourceSpan& span)
{
    return CompilationMessage(makeString("constant values cannot have more than "_s, bound, " elements in total"_s), span);
}

// Keeps a running total over the constants charged to this checker, so that many constants, each
// within its own limit, are still bounded together. One charge adds at most 1048577, because the
// count is capped there. The bound comes from the module's configuration, and reaching it exactly
// is allowed.
Result<void> TypeChecker::chargeFoldedConstant(const Type* type, const SourceSpan& span)
{
    if (auto* reference = std::get_if<Types::Reference>(&type->variant()))
        type = reference->element;
    // Vectors and matrices are a few scalars each, no more than the text that makes them.
    if (!std::holds_alternative<Types::Array>(type->variant()) && !std::holds_alternative<Types::Struct>(type->variant()))
        return { };
    uint64_t bound = m_shaderModule.configuration().maximumFoldedConstantScalars;
    m_foldedConstantScalars += constantScalarCount(type);
    if (m_foldedConstantScalars <= bound)
        return { };
    return foldedConstantsTooLarge(bound, span);
}

// The target is an identifier, an `array` type expression or a name with a template list; another
// kind of node asserts. `name` points at a string held by the node or by a name record, so nothing
// is copied.
Result<void> TypeChecker::visit(AST::CallExpression& call)
{
    auto& target = call.target();
    const Orrin::String* name = nullptr;
    TypeArguments typeArguments;
    bool isArrayTarget = false;

    switch (target.kind()) {
    case AST::NodeKind::IdentifierExpression:
        name = &Orrin::uncheckedDowncast<AST::IdentifierExpression>(target).identifier().id();
        break;
    case AST::NodeKind::ArrayTypeExpression:
        // The record for `array` is looked up on first use and kept for later calls.
        if (!m_arrayRecord)
            m_arrayRecord = &nameRecord("array"_s);
        name = &m_arrayRecord->callee.name;
        isArrayTarget = true;
        break;
    case AST::NodeKind::ElaboratedTypeExpression: {
        auto& elaborated = Orrin::uncheckedDowncast<AST::ElaboratedTypeExpression>(target);
        // Template arguments are resolved before the name is looked up, so an error in one of them
        // is reported even where the name could not be called with a list at all.
        for (auto& argument : elaborated.arguments()) {
            TYPE_CHECK_TRY_ASSIGN(type, resolve(argument));
            typeArguments.append(type);
        }
        name = &elaborated.base().id();
        break;
    }
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }

    NameRecord* record;
    // The lookup also hands back the record of the name, which may be null; the builtin paths then
    // fetch one with nameRecord.
    auto* binding = lookUpName(*name, record);
    if (!binding) {
        // An unbound `array` has no type to pass on, so the element type and count come from the
        // template list or from the arguments.
        if (isArrayTarget)
            return arrayConstructor(call, nullptr);
        return builtinCall(call, callee(record ? *record : nameRecord(*name)), typeArguments);
    }

    // A written template list keeps `array` the generator, as it is in type position, even where a structure,
    // alias or function of that name is declared; a value of that name still cannot be called.
    if (isArrayTarget && binding->kind != Binding::Kind::Value && Orrin::uncheckedDowncast<AST::ArrayTypeExpression>(target).maybeElementType())
        return arrayConstructor(call, nullptr);

    // Set before the dispatch, so the target keeps the type of its binding. arrayConstructor fills
    // in the target's type only when it is still empty.
    target.setInferredType(binding->type);
    switch (binding->kind) {
    case Binding::Kind::Value:
        return CompilationMessage(makeString("cannot call value of type '"_s, *binding->type, '\''), target.span());
    case Binding::Kind::Function:
        // A user function has no template parameters; `bitcast<u32>(x)` naming a function called bitcast would
        // otherwise call it with the list dropped.
        if (target.kind() == AST::NodeKind::ElaboratedTypeExpression)
            return CompilationMessage(makeString("function '"_s, *name, "' does not take template arguments"_s), target.span());
        return userFunctionCall(call, *name, std::get<Types::Function>(*binding->type));
    case Binding::Kind::Type:
        return typeConstructorCall(call, *name, record, binding->type, typeArguments, isArrayTarget);
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

Result<void> TypeChecker::userFunctionCall(AST::CallExpression& call, const Orrin::String& name, const Types::Function& function)
{
    // Noted before any check, so the fact is recorded for a call that is then refused as well.
    noteBodyFact(BodyFact::CallsUserFunction);
    // A call to a user function is a runtime expression whatever its arguments are, so any context
    // that needs an earlier stage refuses it.
    if (m_evaluationLimit != Evaluation::Runtime)
        return CompilationMessage(makeString("cannot call function from "_s, m_evaluationLimit == Evaluation::Override ? "override"_s : "constant"_s, " context"_s), call.span());

    if (function.isEntryPoint)
        return CompilationMessage(makeString("cannot call entry point '"_s, name, '\''), call.span());

    auto& arguments = call.arguments();
    size_t parameterCount = function.parameters.size();
    if (arguments.size() != parameterCount) {
        // The misspelling is the message users and tests know.
        return CompilationMessage(makeString("funtion call has too "_s, fewOrMany(arguments.size() < parameterCount), " arguments: expected "_s, parameterCount, ", found "_s, arguments.size()), call.span());
    }

    // The two errors belong to opposite uses. A call made as a statement may drop its result
    // unless the function is marked @must_use, while a call whose value is used needs a function
    // that returns one.
    if (m_discardResult == DiscardResult::Yes) {
        if (function.mustUse)
            return CompilationMessage(makeString("ignoring return value of function '"_s, name, "' annotated with @must_use"_s), call.span());
    } else if (isPrimitive(function.result, Types::Primitive::Void))
        return CompilationMessage(makeString("function '"_s, name, "' does not return a value"_s), call.span());

    for (size_t i = 0; i < parameterCount; ++i) {
        auto& argument = arguments[i].get();
        auto* parameterType = function.parameters[i];
        TYPE_CHECK_TRY_ASSIGN(argumentType, infer(argument, m_evaluationLimit, DiscardResult::No));
        if (!convertsTo(argumentType, parameterType))
            return CompilationMessage(makeString("type in function call does not match parameter type: expected '"_s, *parameterType, "', found '"_s, *argumentType, '\''), argument.span());
        // The argument takes the type of the parameter, so a literal 1 passed for an f32 is an f32
        // from here on. Its constant value is converted as well, so that value and type agree; a
        // value that does not fit stops the check.
        argument.setInferredType(parameterType);
        if (argument.constantValue())
            TYPE_CHECK_TRY(convertValue(argument.span(), parameterType, argument.constantValue()));
    }

    ORRIN_RELEASE_ASSERT(function.declaration);
    // Ties the call to the declaration it runs, which must already be attached to the function
    // type.
    call.setCalledFunction(*function.declaration);
    inferred(function.result);
    evaluated(Evaluation::Runtime);
    return { };
}

// Concrete types are tried first and the bare generators last. A vector or matrix type, typically
// reached through an alias, is passed on as its generator with the element type as a template
// argument, so a call through an alias of vec3<f32> is resolved like vec3<f32>(...). The list is
// empty before that append, because a written list on a concrete type is refused first.
Result<void> TypeChecker::typeConstructorCall(AST::CallExpression& call, const Orrin::String& name, NameRecord* record, const Type* type, TypeArguments& typeArguments, bool isArrayTarget)
{
    // Only type generators take template arguments; `f32<i32>(1)` would otherwise pass its argument to
    // the overload choice as an element type.
    if (call.target().kind() == AST::NodeKind::ElaboratedTypeExpression && !std::holds_alternative<Types::TypeConstructor>(*type))
        return CompilationMessage(makeString("type '"_s, *type, "' does not take template arguments"_s), call.target().span());
    TYPE_CHECK_TRY(validateF16Usage(call.span(), type));

    if (auto* vector = std::get_if<Types::Vector>(type)) {
        typeArguments.append(vector->element);
        return builtinCall(call, constructorCallee(type), typeArguments);
    }
    if (auto* matrix = std::get_if<Types::Matrix>(type)) {
        typeArguments.append(matrix->element);
        return builtinCall(call, constructorCallee(type), typeArguments);
    }
    if (std::holds_alternative<Types::Primitive>(*type))
        return builtinCall(call, constructorCallee(type), typeArguments);
    // The bound type is passed along so that its element type and size are used, not ones inferred
    // from the arguments.
    if (std::holds_alternative<Types::Array>(*type))
        return arrayConstructor(call, type);
    if (std::holds_alternative<Types::Struct>(*type))
        return structureConstructor(call, type);
    // A written element type was already handled in visit, so this is the bare `array(...)` and
    // everything is inferred from the arguments. It must come before the generator case below,
    // which would send it to the overload choice.
    if (isArrayTarget)
        return arrayConstructor(call, nullptr);
    // Only a type generator (`vec3(...)`, `mat2x2(...)`) is resolved as the builtin of its own name. Any other
    // type here has no constructor, and its name may be an alias's spelt like a builtin
    // (`alias workgroupBarrier = texture_2d<f32>;`), which must not call that builtin.
    if (!std::holds_alternative<Types::TypeConstructor>(*type))
        return unresolvedCallTarget(name, call.target().span());
    return builtinCall(call, callee(record ? *record : nameRecord(name)), typeArguments);
}

// Takes either no arguments, which gives the zero value, or one for each member in the order of
// declaration. The size limit applies only where a constant is built, so a large structure made
// from runtime values is not refused for it.
Result<void> TypeChecker::structureConstructor(AST::CallExpression& call, const Type* type)
{
    auto& structType = std::get<Types::Struct>(*type);
    if (!type->isConstructible())
        return CompilationMessage("struct is not constructible"_s, call.span());
    if (m_discardResult == DiscardResult::Yes)
        return CompilationMessage("value constructor evaluated but not used"_s, call.span());

    auto& members = structType.structure.members();
    auto& arguments = call.arguments();
    if (!arguments.isEmpty() && arguments.size() != members.size())
        return CompilationMessage(makeString("struct initializer has too "_s, fewOrMany(arguments.size() < members.size()), " inputs: expected "_s, members.size(), ", found "_s, arguments.size()), call.span());

    call.setStructureConstructor(*type);
    if (arguments.isEmpty()) {
        // The check stands before zeroValue because that call builds the whole value in memory.
        if (auto error = constantTooLarge(type, call.span()))
            return std::move(*error);
        TYPE_CHECK_TRY(setConstantValue(call, type, zeroValue(type)));
        inferred(type);
        evaluated(Evaluation::Constant);
        return { };
    }

    Evaluation evaluation = Evaluation::Constant;
    bool allConstant = true;
    for (size_t i = 0; i < members.size(); ++i) {
        auto& memberName = members[i].get().name().id();
        auto& argument = arguments[i].get();
        // Arguments match members by position, but the field types are kept by name, so each type
        // is found through the member's name.
        auto iterator = structType.fields.find(memberName);
        ORRIN_RELEASE_ASSERT(iterator != structType.fields.end());
        auto* memberType = iterator->value;

        TYPE_CHECK_TRY_ASSIGN(argumentType, infer(argument, m_evaluationLimit, DiscardResult::No));
        // The latest stage among the arguments wins: one runtime argument makes the whole
        // constructor a runtime expression.
        evaluation = std::max(evaluation, *argument.evaluation());
        if (!convertsTo(argumentType, memberType))
            return CompilationMessage(makeString("type in struct initializer does not match struct member type: expected '"_s, *memberType, "', found '"_s, *argumentType, '\''), argument.span());
        argument.setInferredType(memberType);
        if (argument.constantValue())
            TYPE_CHECK_TRY(convertValue(argument.span(), memberType, argument.constantValue()));
        // The conversion drops a constant it cannot represent while short-circuiting.
        if (!argument.constantValue())
            allConstant = false;
    }

    // A single argument without a constant leaves the call without one; its type and stage are
    // still recorded below.
    if (allConstant) {
        // The members are copied only once the whole value is known to be within the limit.
        if (auto error = constantTooLarge(type, call.span()))
            return std::move(*error);
        ConstantStruct value;
        for (size_t i = 0; i < members.size(); ++i)
            value.fields.set(members[i].get().name().id(), *arguments[i].get().constantValue());
        TYPE_CHECK_TRY(setConstantValue(call, type, ConstantValue(std::move(value))));
    }
    inferred(type);
    evaluated(evaluation);
    return { };
}

// Remembers the callee for each type, so the name is spelt and the overloads are looked up once. A
// vector or matrix drops its element type: vec3<f32> gives `vec3` and a matrix of two columns and
// three rows `mat2x3`. Another type uses its own spelling.
const BuiltinCallee& TypeChecker::constructorCallee(const Type* type)
{
    auto added = m_overloadMemo.constructorCallees.add(type, nullptr);
    if (!added.inserted)
        return *added.entry->value;
    Orrin::String name;
    if (auto* vector = std::get_if<Types::Vector>(type))
        name = makeString("vec"_s, static_cast<unsigned>(vector->size));
    else if (auto* matrix = std::get_if<Types::Matrix>(type))
        name = makeString("mat"_s, static_cast<unsigned>(matrix->columns), 'x', static_cast<unsigned>(matrix->rows));
    else
        name = type->toString();
    // The memo's list owns the callee through a unique_ptr, so the address stored in the map stays
    // valid when the list grows. The map entry is written after the lookup, so nothing in between
    // may add to that map.
    auto callee = std::make_unique<BuiltinCallee>(builtinCallee(name));
    added.entry->value = callee.get();
    m_overloadMemo.callees.append(std::move(callee));
    return *added.entry->value;
}

BuiltinCallee TypeChecker::builtinCallee(const Orrin::String& name)
{
    return { name, m_shaderModule.lookupOverload(name) };
}

// The overload choice has three outcomes: an error, which is passed on, a type, or null. Null
// becomes an unresolved target except for bitcast, whose result type is named by its template
// argument and which has its own check.
Result<void> TypeChecker::builtinCall(AST::CallExpression& call, const BuiltinCallee& callee, TypeArguments& typeArguments)
{
    auto& name = callee.name;
    call.setResolvedTarget(name);
    TYPE_CHECK_TRY_ASSIGN(resultType, chooseOverload("initializer"_s, call.span(), &call, name, callee.entry, call.arguments().mutableSpan(), typeArguments.span()));
    if (!resultType) {
        if (name == "bitcast"_s) {
            call.setBitcast();
            return bitcast(call, typeArguments);
        }
        return unresolvedCallTarget(name, call.target().span());
    }

    call.target().setInferredType(resultType);

    // A call that resolved has a declaration: its row says what the call asks of the module, which helpers it
    // needs and what must be constant.
    ORRIN_RELEASE_ASSERT(callee.entry);
    // Read only after an overload was chosen, so a call with wrong arguments reports that before a
    // missing extension, and a refused call adds no helpers to the module.
    auto& traits = callee.entry->traits;
    if (traits.needsSubgroups && !m_shaderModule.enabledExtensions().contains(Extension::Subgroups))
        return CompilationMessage(makeString('\'', name, "' requires the 'subgroups' extension to be enabled"_s), call.span());

    auto& arguments = call.arguments();
    // The uniform load needs the helper of its argument's type: the atomic one or the plain one.
    if (traits.uniformity == UniformityBuiltinKind::WorkgroupUniformLoad) {
        // The argument is a pointer, and it is the type it points at that decides between the two
        // helpers.
        auto* pointer = std::get_if<Types::Pointer>(arguments[0].get().inferredType());
        ORRIN_RELEASE_ASSERT(pointer);
        if (std::holds_alternative<Types::Atomic>(*pointer->element))
            m_shaderModule.setUsesAtomicWorkgroupUniformLoad();
        else
            m_shaderModule.setUsesWorkgroupUniformLoad();
    }
    m_shaderModule.addUsageFlags(traits.preludeFlags);

    if (traits.constantTextureArguments)
        return textureConstantArguments(call, name);
    return { };
}

// Checks what the overload types cannot express: certain arguments must be constant and lie in a
// small range.
Result<void> TypeChecker::textureConstantArguments(AST::CallExpression& call, const Orrin::String& name)
{
    auto& arguments = call.arguments();
    // Every candidate of these builtins has arguments.
    ORRIN_RELEASE_ASSERT(!arguments.isEmpty());

    if (name == "textureGather"_s) {
        auto& component = arguments[0].get();
        // textureGather has forms with and without a leading component. An integer first argument
        // is the component; otherwise the first argument is the texture and there is nothing to
        // check.
        if (satisfies(component.inferredType(), Constraint::I32 | Constraint::U32)) {
            if (!component.constantValue())
                return CompilationMessage("the component argument must be a const-expression"_s, component.span());
            int64_t value = component.constantValue()->integerValue();
            if (value < 0 || value > 3)
                return CompilationMessage(makeString("the component argument must be at least 0 and at most 3. component is "_s, value), component.span());
        }
    }

    // The offset is optional and comes last, so it is recognised by its type: a vec2<i32> or
    // vec3<i32>. Any other last argument means the call has no offset. The comparison is by
    // pointer, which relies on the type store returning the same object for the same vector type.
    auto& offset = arguments.last().get();
    auto* offsetType = offset.inferredType();
    if (offsetType != m_types.vectorType(2, m_types.i32Type()) && offsetType != m_types.vectorType(3, m_types.i32Type()))
        return { };
    if (!offset.constantValue())
        return CompilationMessage("the offset argument must be a const-expression"_s, offset.span());
    auto& value = *offset.constantValue();
    // Every component is tested and the first one outside the range is named: vec2(0, 8) fails
    // with component 1 being 8.
    for (unsigned i = 0; i < value.upperBound(); ++i) {
        int64_t component = value[i].integerValue();
        if (component < -8 || component > 7)
            return CompilationMessage(makeString("each component of the offset argument must be at least -8 and at most 7. offset component "_s, i, " is "_s, component), offset.span());
    }
    return { };
}

// The element type and count come from one of three places: the bound array type, the written
// template list, or the arguments. In the first two `count` is set before the arguments are looked
// at; in the last it stays empty until a common type is found. The steps after that are shared.
Result<void> TypeChecker::arrayConstructor(AST::CallExpression& call, const Type* boundType)
{
    call.setResolvedTarget("array"_s);
    auto& target = call.target();
    auto& arguments = call.arguments();

    const Type* elementType = nullptr;
    std::optional<int64_t> count;

    if (auto* array = boundType ? std::get_if<Types::Array>(boundType) : nullptr) {
        if (array->isRuntimeSized())
            return CompilationMessage("cannot construct a runtime-sized array"_s, call.span());
        elementType = array->element;
        TYPE_CHECK_TRY(checkArrayElementType(elementType, ArrayElementUse::Constructed, target.span()));
        // With runtime and override sizes both refused, the size can only be a plain number, which
        // the std::get below depends on.
        if (array->isOverrideSized())
            return CompilationMessage("array must have constant size in order to be constructed"_s, call.span());
        count = std::get<unsigned>(array->size);
    } else if (auto* arrayTarget = target.kind() == AST::NodeKind::ArrayTypeExpression ? &Orrin::uncheckedDowncast<AST::ArrayTypeExpression>(target) : nullptr; arrayTarget && arrayTarget->maybeElementType()) {
        if (!arrayTarget->maybeElementCount())
            return CompilationMessage("cannot construct a runtime-sized array"_s, call.span());
        TYPE_CHECK_TRY_ASSIGN(resolvedElement, resolve(*arrayTarget->maybeElementType()));
        elementType = resolvedElement;
        auto& countExpression = *arrayTarget->maybeElementCount();
        TYPE_CHECK_TRY_ASSIGN(countType, infer(countExpression, m_evaluationLimit, DiscardResult::No));
        TYPE_CHECK_TRY(checkArrayCountType(countType, target.span()));
        TYPE_CHECK_TRY(checkArrayElementType(elementType, ArrayElementUse::Constructed, target.span()));
        // An expression can have a valid type for a count and still have no value yet, as with an
        // override; such an array has no size to construct.
        if (!countExpression.constantValue())
            return CompilationMessage("array must have constant size in order to be constructed"_s, call.span());
        count = countExpression.constantValue()->integerValue();
    }

    if (count) {
        // The count is still a signed 64-bit number here. Requiring it to be positive and below
        // 65536 keeps the later narrowing to unsigned exact.
        TYPE_CHECK_TRY(checkArrayCountIsPositive(*count, call.span()));
        if (*count >= 65536)
            return CompilationMessage(makeString("array count ("_s, *count, ") must be less than 65536"_s), call.span());
        // No arguments at all is allowed and means the zero value; otherwise the number must match
        // exactly.
        if (!arguments.isEmpty() && static_cast<int64_t>(arguments.size()) != *count)
            return CompilationMessage(makeString("array constructor has too "_s, fewOrMany(*count > static_cast<int64_t>(arguments.size())), " elements: expected "_s, *count, ", found "_s, arguments.size()), call.span());
        for (auto& argumentReference : arguments) {
            auto& argument = argumentReference.get();
            TYPE_CHECK_TRY_ASSIGN(argumentType, infer(argument, m_evaluationLimit, DiscardResult::No));
            if (!convertsTo(argumentType, elementType))
                return CompilationMessage(makeString('\'', *argumentType, "' cannot be used to construct an array of '"_s, *elementType, '\''), argument.span());
            // Only the type is replaced here. The constant values are converted in the shared loop
            // below, which uses this type for each argument.
            argument.setInferredType(elementType);
        }
    } else {
        if (arguments.isEmpty())
            return CompilationMessage("cannot infer array element type from constructor"_s, call.span());
        for (size_t i = 0; i < arguments.size(); ++i) {
            auto& argument = arguments[i].get();
            TYPE_CHECK_TRY_ASSIGN(inferredArgumentType, infer(argument, m_evaluationLimit, DiscardResult::No));
            // An argument may be a variable, which infers as a reference; the elements are values,
            // so the reference is removed before types are compared.
            auto* argumentType = withoutReference(inferredArgumentType);
            if (!i) {
                TYPE_CHECK_TRY(checkArrayElementType(argumentType, ArrayElementUse::Constructed, target.span()));
                elementType = argumentType;
                continue;
            }
            // The element type starts as the first argument's and changes only when the new
            // argument does not convert to it but it converts to the new one. In array(1, 2u) the
            // abstract integer gives way to u32, while array(1i, 2u) has no conversion either way
            // and fails.
            if (convertsTo(argumentType, elementType))
                continue;
            if (convertsTo(elementType, argumentType)) {
                elementType = argumentType;
                continue;
            }
            return CompilationMessage("cannot infer common array element type from constructor arguments"_s, argument.span());
        }
        // The common type is known only after the last argument, so earlier ones are given it in a
        // second pass.
        for (auto& argument : arguments)
            argument.get().setInferredType(elementType);
        count = arguments.size();
    }

    auto* arrayType = m_types.arrayType(elementType, static_cast<unsigned>(*count));
    call.setArrayConstructor(*arrayType);
    // A target whose name was bound already carries that type from visit, and it is kept.
    if (!target.inferredType())
        target.setInferredType(arrayType);

    // Only an array with a stated count gets here without arguments, since inference refused an
    // empty list. The size is checked before the zero value is built.
    if (arguments.isEmpty()) {
        if (auto error = constantTooLarge(arrayType, call.span()))
            return std::move(*error);
        TYPE_CHECK_TRY(setConstantValue(call, arrayType, zeroValue(arrayType)));
        inferred(arrayType);
        evaluated(Evaluation::Constant);
        return { };
    }

    Evaluation evaluation = Evaluation::Constant;
    bool allConstant = true;
    for (auto& argumentReference : arguments) {
        auto& argument = argumentReference.get();
        evaluation = std::max(evaluation, *argument.evaluation());
        // Brings each constant to the element type. The value can be gone after the conversion, so
        // it is tested again afterwards and not assumed.
        if (argument.constantValue())
            TYPE_CHECK_TRY(convertValue(argument.span(), argument.inferredType(), argument.constantValue()));
        if (!argument.constantValue())
            allConstant = false;
    }

    if (allConstant) {
        // This limit concerns constants written out element by element. The zero value returned
        // earlier is not held to it, so array<f32, 4096>() is accepted, and an array with a
        // runtime argument may be longer too.
        if (arguments.size() >= 2048)
            return CompilationMessage("constant array cannot have more than 2047 elements"_s, call.span());
        // Few elements can still be large ones, so the scalars of nested arrays and structures are
        // counted before the elements are copied.
        if (auto error = constantTooLarge(arrayType, call.span()))
            return std::move(*error);
        Orrin::FixedVector<ConstantValue> elements(arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i)
            elements[i] = *arguments[i].get().constantValue();
        TYPE_CHECK_TRY(setConstantValue(call, arrayType, ConstantValue(ConstantArray(std::move(elements)))));
    }
    inferred(arrayType);
    evaluated(evaluation);
    return { };
}

} // namespace WGSL
