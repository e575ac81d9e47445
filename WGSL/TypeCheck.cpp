/*
 * Checks the types of a shader module and stops at the first error. The entry point builds a
 * checker and runs one pass over the module's declarations, which relies on each declaration
 * coming after those it uses. Checking a declaration resolves its types, infers its expressions,
 * records the results on the syntax tree, and lastly binds its name in the scope stack, so later
 * declarations can find it. Name lookups first ask a bit filter of declared names; a name it rules
 * out is answered from a cached record of the built-in binding, without a scope search.
 */
#include "WGSL/TypeChecker.h"

#include "WGSL/TypeCheck.h"
#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

// An empty result means the module passed. The checker and its caches last for this one call,
// while the types, inferred types and facts it records stay with the module.
std::optional<FailedCheck> typeCheck(ShaderModule& module)
{
    TypeChecker checker(module);
    return checker.check();
}

// The bit count is a power of two, so subtracting one gives a mask that turns a hash into a bit
// index. The array holds one 64-bit word per 64 bits, 64 words for the smallest count of 4096, and
// make_unique starts them all at zero, meaning no name declared. The mask has to be declared
// before the array in the class, because members are initialised in that order.
TypeChecker::TypeChecker(ShaderModule& module)
    : m_shaderModule(module)
    , m_types(module.types())
    , m_scopes(sharedBuiltinBindings())
    , m_declaredNameMask(declaredNameBitCount(module.declarations().size()) - 1)
    , m_declaredNames(std::make_unique<uint64_t[]>((m_declaredNameMask + 1) / 64))
{
}

unsigned TypeChecker::declaredNameBitCount(size_t declarationCount)
{
    // A power of two from 2^12 to 2^24, the width of a string hash.
    unsigned count = 1 << 12;
    // Doubles until there are at least 32 bits per module-scope declaration, which keeps the
    // filter sparse, or until the cap. For 1000 declarations, 4096 / 32 = 128 is too few, as are
    // 256 and 512; 32768 / 32 = 1024 is enough, so the filter has 32768 bits.
    while (count < (1u << 24) && count / 32 < declarationCount)
        count *= 2;
    return count;
}

std::optional<FailedCheck> TypeChecker::check()
{
    // Recording has to start before the visit, since each function stores its body facts as its
    // check ends.
    m_shaderModule.bodyFacts().startRecording();
    // The result is held rather than returned at once, so that the count of folded scalars reaches
    // the module whether or not the check failed.
    auto result = visit(m_shaderModule);
    // The values evaluated in generate count on top of these.
    m_shaderModule.setCheckedConstantScalars(m_foldedConstantScalars);
    if (!result.hasError())
        return std::nullopt;
    return failure(std::move(result.error()));
}

// The switch has no default, so a compiler can warn when an enumerator is added without a word. A
// value outside the enumeration ends in the assertion.
Orrin::ASCIILiteral evaluationWord(Evaluation evaluation)
{
    switch (evaluation) {
    case Evaluation::Constant:
        return "constant"_s;
    case Evaluation::Override:
        return "override"_s;
    case Evaluation::Runtime:
        return "runtime"_s;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Runs in two passes: the first collects names, the second checks and binds. The set filled here
// just answers whether a name exists somewhere at module scope; it holds no types and does not
// make a name usable early.
Result<void> TypeChecker::visit(ShaderModule& module)
{
    // Every module-scope name is known before any declaration is checked: the access-mode rule of
    // variables looks for names declared later in the text too.
    for (auto& declaration : module.declarations()) {
        // A const assertion introduces no name, so there is nothing to collect from it.
        if (!is<AST::ConstAssert>(declaration.get()))
            m_moduleScopeNames.add(declaration.get().name().id());
    }
    // Global ordering has put every declaration after those it uses, so one pass suffices.
    for (auto& declaration : module.declarations())
        TYPE_CHECK_TRY(visit(declaration.get()));
    return { };
}

// Picks the overload by node kind, which makes the unchecked casts valid. A new kind of
// declaration needs a case here, or it stops at the assertion.
Result<void> TypeChecker::visit(AST::Declaration& declaration)
{
    switch (declaration.kind()) {
    case AST::NodeKind::ConstAssert:
        return visit(knownKindCast<AST::ConstAssert>(declaration));
    case AST::NodeKind::Function:
        return visit(knownKindCast<AST::Function>(declaration));
    case AST::NodeKind::Structure:
        return visit(knownKindCast<AST::Structure>(declaration));
    case AST::NodeKind::TypeAlias:
        return visit(knownKindCast<AST::TypeAlias>(declaration));
    case AST::NodeKind::Variable:
        return visit(knownKindCast<AST::Variable>(declaration));
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// Checks the signature first, then the body inside a new scope, and binds the function's name at
// the very end. While the body is checked, the name is therefore not yet bound to this function.
Result<void> TypeChecker::visit(AST::Function& function)
{
    bool mustUse = false;
    bool isEntryPoint = false;
    for (auto& attribute : function.attributes()) {
        // This attribute has no value to check; it becomes a flag in the function type, where
        // callers can find it.
        if (is<AST::MustUseAttribute>(attribute.get())) {
            mustUse = true;
            continue;
        }
        TYPE_CHECK_TRY(visit(attribute.get()));
        if (is<AST::StageAttribute>(attribute.get()))
            isEntryPoint = true;
    }

    Orrin::Vector<const Type*> parameterTypes;
    parameterTypes.reserveInitialCapacity(function.parameters().size());
    // Parameter types are resolved before the function's scope opens, so a parameter's name cannot
    // affect the type of a later one. In (i32: f32, b: i32), the type of b is still looked up
    // outside the function.
    for (auto& parameterReference : function.parameters()) {
        auto& parameter = parameterReference.get();
        TYPE_CHECK_TRY(visitAttributes(parameter.attributes()));
        TYPE_CHECK_TRY_ASSIGN(type, resolve(parameter.typeName()));
        if (!type->isConstructible() && !std::holds_alternative<Types::Pointer>(*type) && !type->isTexture() && !type->isSampler())
            return CompilationMessage("type of function parameter must be constructible or a pointer, sampler or texture"_s, parameter.span());
        parameterTypes.append(type);
    }

    TYPE_CHECK_TRY(visitAttributes(function.returnAttributes()));
    // Without a declared return type the function type carries void, not null.
    const Type* returnType = m_types.voidType();
    if (auto* returnTypeExpression = function.maybeReturnType()) {
        TYPE_CHECK_TRY_ASSIGN(type, resolve(*returnTypeExpression));
        // Narrower than the rule for parameters: a pointer, texture or sampler may be passed in
        // but not returned.
        if (!type->isConstructible())
            return CompilationMessage("function return type must be a constructible type"_s, returnTypeExpression->span());
        returnType = type;
    }

    {
        // Parameters and the body's top-level declarations share this one scope.
        Scopes::ContextScope functionScope(&m_scopes);
        // The statement checks read this per-function state, so it has to be in place before the
        // body is visited. The facts are reset so that those of the previous function do not leak
        // into this one.
        m_returnType = returnType;
        m_currentFunction = &function;
        m_bodyFacts = { };
        // Parameters are bound as runtime values without a constant. A body-level declaration that
        // repeats a parameter's name then fails as a redeclaration, since both are in the same
        // scope.
        for (unsigned i = 0; i < function.parameters().size(); ++i)
            TYPE_CHECK_TRY(introduceValue(function.parameters()[i].get().name(), parameterTypes[i], Evaluation::Runtime, std::nullopt));

        auto& body = function.body();
        TYPE_CHECK_TRY(visitStatements(body.statements()));
        // Behaviors tell how control can leave the statements. They are worked out after the
        // statements have passed their type checks and are then kept on the body.
        TYPE_CHECK_TRY_ASSIGN(behaviors, analyzeStatements(body.statements()));
        body.setBehaviors(behaviors);
        // Next means that control can run past the last statement. For a body of just "if (c) {
        // return 1; }" the behaviors are Return and Next, so a function with a declared return
        // type is refused, while one without may end that way.
        if (behaviors.contains(Behavior::Next) && function.maybeReturnType())
            return CompilationMessage("missing return at end of function"_s, function.span());
    }

    // The parameter types are moved away here, so this has to follow the loop that binds them.
    auto* functionType = m_types.functionType(std::move(parameterTypes), returnType, mustUse, isEntryPoint, &function);
    m_returnType = nullptr;
    m_shaderModule.bodyFacts().set(function, m_bodyFacts);
    m_currentFunction = nullptr;
    return introduceFunction(function.name(), functionType);
}

static Orrin::ASCIILiteral flavorKeyword(AST::VariableFlavor flavor)
{
    switch (flavor) {
    case AST::VariableFlavor::Const:
        return "const"_s;
    case AST::VariableFlavor::Let:
        return "let"_s;
    case AST::VariableFlavor::Override:
        return "override"_s;
    case AST::VariableFlavor::Var:
        return "var"_s;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// Gives the evaluation at which uses of the declared name count, whatever its initializer was. A
// let set to a literal is still a runtime value.
static Evaluation flavorEvaluation(AST::VariableFlavor flavor)
{
    switch (flavor) {
    case AST::VariableFlavor::Const:
        return Evaluation::Constant;
    case AST::VariableFlavor::Override:
        return Evaluation::Override;
    case AST::VariableFlavor::Let:
    case AST::VariableFlavor::Var:
        return Evaluation::Runtime;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

static CompilationMessage addressSpaceTypeError(const Type* type, Orrin::ASCIILiteral space, Orrin::ASCIILiteral reason, const SourceSpan& span)
{
    return CompilationMessage(Orrin::makeString("type '"_s, *type, "' cannot be used in address space <"_s, space, "> because "_s, reason), span);
}

// The declaration's store type: the declared one, which the initializer must convert to, or else the
// initializer's, concretised unless the declaration may keep an abstract or handle value.
Result<const Type*> TypeChecker::variableStoreType(AST::Variable& variable, Evaluation initializerLimit)
{
    const auto flavor = variable.flavor();
    const auto& span = variable.span();
    auto* initializer = variable.maybeInitializer();

    const Type* type = nullptr;
    if (auto* typeName = variable.maybeTypeName()) {
        TYPE_CHECK_TRY_ASSIGN(declared, resolve(*typeName));
        type = declared;
    }

    // The initializer is inferred before the declaration's own name is bound, so in "let x = x;"
    // the right-hand side refers to an outer x.
    if (initializer) {
        TYPE_CHECK_TRY_ASSIGN(inferredValueType, infer(*initializer, initializerLimit, DiscardResult::No));
        const Type* valueType = inferredValueType;
        // An initializer that names a var has a reference type. The declaration takes the value
        // behind it, so the element type is used from here on and recorded on the node.
        if (auto* reference = std::get_if<Types::Reference>(valueType)) {
            valueType = reference->element;
            initializer->setInferredType(valueType);
        }
        if (type) {
            // A conversion is looked for just when the two type objects differ. With "var x: f32 =
            // 1;" the abstract integer converts to f32, and the next step records f32 on the
            // initializer.
            if (valueType != type && !conversionRank(valueType, type).exists())
                return CompilationMessage(Orrin::makeString("cannot initialize var of type '"_s, *type, "' with value of type '"_s, *valueType, "'"_s), span);
            initializer->setInferredType(type);
        } else {
            // Reached when the initializer is a call to a function that returns nothing. With a
            // declared type, the conversion test above deals with that case instead.
            if (isPrimitive(valueType, Types::Primitive::Void))
                return CompilationMessage("cannot initialize variable with expression of type 'void'"_s, span);
            // Values built by constructors may nest deeper than any type expression could.
            TYPE_CHECK_TRY(checkTypeDepth(initializer->span(), valueType));
            // "const x = 1;" keeps the abstract integer, so x can later become f32 or u32, while
            // "let x = 1;" goes to the other branch and becomes i32. A texture or sampler held by
            // a let keeps its type as it is.
            if (flavor == AST::VariableFlavor::Const || (flavor == AST::VariableFlavor::Let && (valueType->isTexture() || valueType->isSampler())))
                type = valueType;
            else {
                // Yields null for a type that has no concrete form, which is reported as an error
                // below.
                type = concretize(valueType, m_types);
                // The article stays "a" before 'override' here, unlike the type rule's message below.
                if (!type)
                    return CompilationMessage(Orrin::makeString("'"_s, *valueType, "' cannot be used as the type of a '"_s, flavorKeyword(flavor), "'"_s), span);
                initializer->setInferredType(type);
            }
        }
    }
    // A var without type and initializer never gets here: the parser requires one of the two.
    ORRIN_RELEASE_ASSERT(type);
    return type;
}

// What each flavor requires of the store type and of the scope; a var's address space and access mode,
// spelled or defaulted, and what they require in turn.
Result<void> TypeChecker::checkVariableFlavor(AST::Variable& variable, const Type* type, std::optional<AddressSpace>& addressSpace, std::optional<AccessMode>& accessMode)
{
    // The two optional outputs are filled for a var alone and stay empty for the other flavors.
    // The caller reads them without a test on that basis.
    const auto flavor = variable.flavor();
    const auto& span = variable.span();
    const bool moduleScope = isModuleScope();
    auto* initializer = variable.maybeInitializer();

    switch (flavor) {
    case AST::VariableFlavor::Const:
        if (!type->isConstructible())
            return CompilationMessage(Orrin::makeString("'"_s, *type, "' cannot be used as the type of a 'const'"_s), span);
        break;
    case AST::VariableFlavor::Let:
        if (moduleScope)
            return CompilationMessage("module-scope 'let' is invalid, use 'const'"_s, span);
        if (!type->isConstructible() && !std::holds_alternative<Types::Pointer>(*type) && !type->isTexture() && !type->isSampler())
            return CompilationMessage(Orrin::makeString("'"_s, *type, "' cannot be used as the type of a 'let'"_s), span);
        break;
    case AST::VariableFlavor::Override:
        if (!satisfies(type, Constraints::ConcreteScalar))
            return CompilationMessage(Orrin::makeString("'"_s, *type, "' cannot be used as the type of an 'override'"_s), span);
        // Collected in the order the declarations are checked. The list holds pointers to the
        // syntax tree nodes, not copies.
        m_shaderModule.overrides().append(&variable);
        break;
    case AST::VariableFlavor::Var: {
        if (auto* qualifier = variable.maybeQualifier()) {
            // Just a spelled-out access mode can be shadowed; a defaulted one names nothing. With
            // "var<storage, read>", a function called read anywhere in the module, even further
            // down, makes this an error.
            if (qualifier->hasExplicitAccessMode()) {
                auto spelling = toString(qualifier->accessMode());
                if (m_moduleScopeNames.contains(Orrin::String(spelling)))
                    return CompilationMessage(Orrin::makeString("cannot use '"_s, spelling, "' as access mode because it is shadowed by a module-scope declaration"_s), qualifier->span());
            }
            addressSpace = qualifier->addressSpace();
            accessMode = qualifier->accessMode();
        } else if (moduleScope) {
            // A module-scope var without a qualifier is taken for a resource. "var x: i32;" thus
            // lands in the Handle case below, whose message asks for an address space.
            addressSpace = AddressSpace::Handle;
            accessMode = AccessMode::Read;
        } else {
            addressSpace = AddressSpace::Function;
            accessMode = AccessMode::ReadWrite;
        }

        switch (*addressSpace) {
        case AddressSpace::Function:
            if (!type->isConstructible())
                return addressSpaceTypeError(type, "function"_s, "it's not constructible"_s, span);
            if (moduleScope)
                return CompilationMessage("module-scope 'var' must not use address space 'function'"_s, span);
            break;
        case AddressSpace::Handle:
            if (!type->isTexture() && !type->isSampler())
                return CompilationMessage("module-scope 'var' declarations that are not of texture or sampler types must provide an address space"_s, span);
            break;
        case AddressSpace::Private:
            if (!type->isConstructible())
                return addressSpaceTypeError(type, "private"_s, "it's not constructible"_s, span);
            break;
        case AddressSpace::Storage:
            if (*accessMode == AccessMode::Write)
                return CompilationMessage("access mode 'write' is not valid for the <storage> address space"_s, span);
            if (!type->isHostShareable())
                return addressSpaceTypeError(type, "storage"_s, "it's not host-shareable"_s, span);
            if (std::holds_alternative<Types::Atomic>(*type) && *accessMode == AccessMode::Read)
                return CompilationMessage("atomic variables in <storage> address space must have read_write access mode"_s, span);
            break;
        case AddressSpace::Uniform:
            // A type that fails both tests is reported as not host-shareable, because that test
            // comes first.
            if (!type->isHostShareable())
                return addressSpaceTypeError(type, "uniform"_s, "it's not host-shareable"_s, span);
            if (!type->isConstructible())
                return addressSpaceTypeError(type, "uniform"_s, "it's not constructible"_s, span);
            break;
        case AddressSpace::Workgroup:
            if (!type->hasFixedFootprint())
                return addressSpaceTypeError(type, "workgroup"_s, "it doesn't have fixed footprint"_s, span);
            break;
        }

        // The function space was matched against module scope in its case above; this is the
        // reverse rule for all the other spaces. Together they leave function space for function
        // scope and the rest for module scope.
        if (*addressSpace != AddressSpace::Function) {
            if (!moduleScope)
                return CompilationMessage("function-scope 'var' declaration must use 'function' address space"_s, span);
            // Private and function variables can start from an initializer; the remaining spaces
            // cannot.
            if (initializer && *addressSpace != AddressSpace::Private)
                return CompilationMessage(Orrin::makeString("variables in the address space '"_s, toString(*addressSpace), "' cannot have an initializer"_s), span);
        }
        if (*addressSpace != AddressSpace::Workgroup && type->containsOverrideArray())
            return CompilationMessage("array with an 'override' element count can only be used as the store type of a 'var<workgroup>'"_s, span);
        break;
    }
    }

    return { };
}

Result<void> TypeChecker::visit(AST::Variable& variable)
{
    const auto flavor = variable.flavor();
    const auto& span = variable.span();
    const bool moduleScope = isModuleScope();
    auto* initializer = variable.maybeInitializer();
    // The parser guarantees both: const and let always have an initializer, override lives at module scope.
    ORRIN_RELEASE_ASSERT(initializer || (flavor != AST::VariableFlavor::Const && flavor != AST::VariableFlavor::Let));
    ORRIN_RELEASE_ASSERT(moduleScope || flavor != AST::VariableFlavor::Override);

    TYPE_CHECK_TRY(visitAttributes(variable.attributes()));

    const Evaluation evaluation = flavorEvaluation(flavor);
    // A module-scope var may be initialized from constants and overrides, but not from runtime
    // values. For the other declarations the limit equals the evaluation of the name itself:
    // constant for const, override for override, runtime for let and a function-scope var.
    const Evaluation initializerLimit = (flavor == AST::VariableFlavor::Var && moduleScope) ? Evaluation::Override : evaluation;
    TYPE_CHECK_TRY_ASSIGN(type, variableStoreType(variable, initializerLimit));

    std::optional<AddressSpace> addressSpace;
    std::optional<AccessMode> accessMode;
    TYPE_CHECK_TRY(checkVariableFlavor(variable, type, addressSpace, accessMode));

    // The initializer's own box is converted (copied first when a const binding shares it), so that its
    // constant matches the type now recorded on it.
    OptionalConstantValue constant;
    // The conversion can fail and end the check, even for flavors whose constant is dropped
    // further down.
    if (initializer && initializer->constantValue().hasValue()) {
        TYPE_CHECK_TRY(convertValue(span, type, initializer->constantValue()));
        constant = initializer->constantValue();
    }

    variable.setStoreType(type);
    // The name of a var stands for a reference to its storage, which is what lets it be assigned
    // to. The other flavors bind the plain store type.
    const Type* bindingType = type;
    if (flavor == AST::VariableFlavor::Var) {
        variable.setAddressSpace(addressSpace);
        variable.setAccessMode(accessMode);
        bindingType = m_types.referenceType(*addressSpace, type, *accessMode, false);
        auto& builder = m_shaderModule.astBuilder();
        AST::Expression* base = variable.maybeTypeName();
        // Function-scope vars spelled without a type all get the same two nodes for a type; no pass
        // rewrites a function variable's reference type, so they share one pair.
        bool shared = !base && *addressSpace == AddressSpace::Function;
        if (shared) {
            // The key is the reference type object, so two untyped vars share nodes when their
            // store types and access modes agree. The early return binds the name exactly as the
            // end of the method would, since a var carries no constant.
            if (auto* existing = m_untypedReferenceTypes.get(bindingType)) {
                variable.setReferenceType(existing);
                return introduceValue(variable.name(), bindingType, evaluation, std::nullopt);
            }
        }
        if (!base)
            base = &builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(bindingType->toString()));
        auto& referenceType = builder.construct<AST::ReferenceTypeExpression>(base->span(), *base);
        referenceType.setInferredType(bindingType);
        variable.setReferenceType(&referenceType);
        // Pairs made for module-scope vars or for a spelled type stay out of the cache and belong
        // to one variable.
        if (shared)
            m_untypedReferenceTypes.add(bindingType, &referenceType);
    }

    // Later uses of the name must not see a value, even if the initializer was folded: a let or
    // var counts as runtime, and an override can be given another value when the pipeline is
    // created.
    if (flavor != AST::VariableFlavor::Const)
        constant = std::nullopt;
    return introduceValue(variable.name(), bindingType, evaluation, std::move(constant));
}

Result<void> TypeChecker::visit(AST::Structure& structure)
{
    auto& members = structure.members();
    Orrin::HashMap<Orrin::String, const Type*> fields;
    // Tracks nesting depth and unfolded member count. A member of depth 2 and size 3 makes the
    // depth max(1, 2 + 1) = 3 and the size 1 + 3 = 4.
    TypeExtent extent { 1, 1 };
    for (unsigned i = 0; i < members.size(); ++i) {
        auto& member = members[i].get();
        TYPE_CHECK_TRY(visitAttributes(member.attributes()));
        TYPE_CHECK_TRY_ASSIGN(type, resolve(member.type()));
        // The order of the tests picks the message. A type without a runtime array is refused
        // outright; one that has it but is not itself an array must be a struct around it; what is
        // left is a runtime array, allowed in last place.
        if (!type->hasCreationFixedFootprint()) {
            if (!type->containsRuntimeArray())
                return CompilationMessage(Orrin::makeString("type '"_s, *type, "' cannot be used as a struct member because it does not have creation-fixed footprint"_s), member.span());
            if (!std::holds_alternative<Types::Array>(*type))
                return CompilationMessage("a struct that contains a runtime array cannot be nested inside another struct"_s, member.span());
            // The subtraction cannot wrap, because inside the loop there is at least one member.
            if (i != members.size() - 1)
                return CompilationMessage("runtime arrays may only appear as the last member of a struct"_s, member.span());
        }

        auto memberExtent = typeExtent(type);
        extent.depth = std::max(extent.depth, memberExtent.depth + 1);
        extent.size += memberExtent.size;
        // Both limits are tested after each member, so the error points at the member that crosses
        // the limit.
        if (extent.depth > maximumTypeDepth)
            return CompilationMessage(Orrin::makeString("composite type may not be nested more than "_s, maximumTypeDepth, " levels"_s), member.span());
        if (extent.size > maximumStructureSize)
            return CompilationMessage(Orrin::makeString("struct '"_s, structure.name().id(), "' has more than "_s, maximumStructureSize, " members once its member structs are unfolded"_s), member.span());

        // The parser has already refused a repeated member name; the first one would stay.
        fields.add(member.name().id(), type);
    }

    auto* type = m_types.structType(structure, std::move(fields));
    // Structs are checked before those that contain them, so this extent is on record by the time
    // an outer struct needs it.
    m_structureExtents.add(type, extent);
    structure.setInferredType(type);
    return introduceType(structure.name(), type);
}

Result<void> TypeChecker::visit(AST::TypeAlias& alias)
{
    // The name is bound to the aliased type object itself: no new type is made.
    TYPE_CHECK_TRY_ASSIGN(type, resolve(alias.type()));
    return introduceType(alias.name(), type);
}

Result<void> TypeChecker::visit(AST::ConstAssert& assertion)
{
    auto& test = assertion.test();
    TYPE_CHECK_TRY_ASSIGN(type, infer(test, Evaluation::Constant, DiscardResult::No));
    if (!conversionRank(type, m_types.boolType()).exists())
        return CompilationMessage(Orrin::makeString("const assertion condition must be a bool, got '"_s, *type, "'"_s), test.span());
    auto& constant = test.constantValue();
    // The type can be right while no value was computed, so the value is tested separately before
    // it is read.
    if (!constant.hasValue())
        return CompilationMessage("const assertion requires a const-expression"_s, test.span());
    // Relies on the conversion test above: a condition accepted as bool has to hold a bool
    // constant.
    auto* value = std::get_if<bool>(&*constant);
    ORRIN_RELEASE_ASSERT(value);
    if (!*value)
        return CompilationMessage("const assertion failed"_s, assertion.span());
    return { };
}

// Attributes with a value expression go to their own overload. The listed ones without one pass
// unchanged, so that the default is left for kinds nobody has handled.
Result<void> TypeChecker::visit(AST::Attribute& attribute)
{
    switch (attribute.kind()) {
    case AST::NodeKind::AlignAttribute:
        return visit(knownKindCast<AST::AlignAttribute>(attribute));
    case AST::NodeKind::BindingAttribute:
        return visit(knownKindCast<AST::BindingAttribute>(attribute));
    case AST::NodeKind::BlendSrcAttribute:
        return visit(knownKindCast<AST::BlendSrcAttribute>(attribute));
    case AST::NodeKind::GroupAttribute:
        return visit(knownKindCast<AST::GroupAttribute>(attribute));
    case AST::NodeKind::IdAttribute:
        return visit(knownKindCast<AST::IdAttribute>(attribute));
    case AST::NodeKind::LocationAttribute:
        return visit(knownKindCast<AST::LocationAttribute>(attribute));
    case AST::NodeKind::SizeAttribute:
        return visit(knownKindCast<AST::SizeAttribute>(attribute));
    case AST::NodeKind::WorkgroupSizeAttribute:
        return visit(knownKindCast<AST::WorkgroupSizeAttribute>(attribute));
    // Nothing of these is typed; the attribute validator reads them.
    case AST::NodeKind::BuiltinAttribute:
    case AST::NodeKind::ConstAttribute:
    case AST::NodeKind::DiagnosticAttribute:
    case AST::NodeKind::InterpolateAttribute:
    case AST::NodeKind::InvariantAttribute:
    case AST::NodeKind::MustUseAttribute:
    case AST::NodeKind::StageAttribute:
        return { };
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

// The value of @align, @binding, @blend_src, @group, @id, @location and @size: a constant i32 or u32.
template<typename AttributeType>
static Result<void> checkIntegerAttribute(TypeChecker& checker, AttributeType& attribute, Orrin::ASCIILiteral message)
{
    // Two failures are kept apart. An error inside the expression is passed on with its own
    // message, while a null type means the value is not of the required kind and gets the
    // attribute's message.
    TYPE_CHECK_TRY_ASSIGN(type, checker.check(attribute.value(), Constraints::ConcreteInteger, Evaluation::Constant));
    if (!type)
        return CompilationMessage(Orrin::String(message), attribute.span());
    return { };
}

Result<void> TypeChecker::visit(AST::AlignAttribute& attribute)
{
    return checkIntegerAttribute(*this, attribute, "@align must be an i32 or u32 value"_s);
}

Result<void> TypeChecker::visit(AST::BindingAttribute& attribute)
{
    return checkIntegerAttribute(*this, attribute, "@binding must be an i32 or u32 value"_s);
}

Result<void> TypeChecker::visit(AST::BlendSrcAttribute& attribute)
{
    return checkIntegerAttribute(*this, attribute, "@blend_src must be an i32 or u32 value"_s);
}

Result<void> TypeChecker::visit(AST::GroupAttribute& attribute)
{
    return checkIntegerAttribute(*this, attribute, "@group must be an i32 or u32 value"_s);
}

Result<void> TypeChecker::visit(AST::IdAttribute& attribute)
{
    return checkIntegerAttribute(*this, attribute, "@id must be an i32 or u32 value"_s);
}

Result<void> TypeChecker::visit(AST::LocationAttribute& attribute)
{
    return checkIntegerAttribute(*this, attribute, "@location must be an i32 or u32 value"_s);
}

Result<void> TypeChecker::visit(AST::SizeAttribute& attribute)
{
    return checkIntegerAttribute(*this, attribute, "@size must be an i32 or u32 value"_s);
}

Result<void> TypeChecker::visit(AST::WorkgroupSizeAttribute& attribute)
{
    static constexpr Orrin::ASCIILiteral dimensionMessages[] = {
        "@workgroup_size x dimension must be an i32 or u32 value"_s,
        "@workgroup_size y dimension must be an i32 or u32 value"_s,
        "@workgroup_size z dimension must be an i32 or u32 value"_s,
    };
    // The x dimension is required; y and z are null when left out and are skipped below.
    AST::Expression* dimensions[] = { &attribute.x(), attribute.maybeY(), attribute.maybeZ() };
    // Each dimension clears the flag of a type it cannot convert to, and one flag has to survive.
    // For (8u, 4i), x clears i32 and y clears u32, so it fails. For (8, 4u), the plain literal
    // converts to both and 4u clears i32 alone, so u32 remains and it passes.
    bool allConvertToI32 = true;
    bool allConvertToU32 = true;
    for (unsigned i = 0; i < 3; ++i) {
        if (!dimensions[i])
            continue;
        // The constants are left as they are: the attribute validator reads them at their own types.
        TYPE_CHECK_TRY_ASSIGN(type, infer(*dimensions[i], Evaluation::Override, DiscardResult::No));
        if (!satisfies(type, Constraints::ConcreteInteger))
            return CompilationMessage(Orrin::String(dimensionMessages[i]), attribute.span());
        allConvertToI32 &= conversionRank(type, m_types.i32Type()).exists();
        allConvertToU32 &= conversionRank(type, m_types.u32Type()).exists();
    }
    if (!allConvertToI32 && !allConvertToU32)
        return CompilationMessage("@workgroup_size arguments must be of the same type, either i32 or u32"_s, attribute.span());
    return { };
}

Result<void> TypeChecker::visitAttributes(AST::ReferenceWrapperVector<AST::Attribute>& attributes)
{
    for (auto& attribute : attributes)
        TYPE_CHECK_TRY(visit(attribute.get()));
    return { };
}

// Opens no scope, so declarations land in whatever scope the caller has set up. The function check
// depends on this to put body and parameters together.
Result<void> TypeChecker::visitStatements(AST::ReferenceWrapperVector<AST::Statement>& statements)
{
    for (auto& statement : statements)
        TYPE_CHECK_TRY(visit(statement.get()));
    return { };
}

// The error points at the second declaration, not at the one already bound.
static CompilationMessage redeclaration(const AST::Identifier& name)
{
    return CompilationMessage(Orrin::makeString("redeclaration of '"_s, name.id(), "'"_s), name.span());
}

// Finds or creates the record of a name with a single hash lookup, by adding a null entry and
// filling it in. The storage vector owns the records and the map merely points at them; as each is
// allocated on its own, a returned reference survives growth of either container.
TypeChecker::NameRecord& TypeChecker::nameRecord(const Orrin::String& name)
{
    auto added = m_nameRecords.add(name, nullptr);
    if (!added.inserted)
        return *added.entry->value;
    auto record = std::make_unique<NameRecord>();
    // The name is put here because the later search for the callee takes it from this field.
    record->callee.name = name;
    added.entry->value = record.get();
    m_nameRecordStorage.append(std::move(record));
    return *added.entry->value;
}

// Returns the binding, or null if there is none. The record output is set just when the filter
// rules out a declaration by the program; a null record tells the caller that the name may be the
// program's own.
const Binding* TypeChecker::lookUpName(const Orrin::String& name, NameRecord*& record)
{
    // The filter may say yes for a name that was not declared. That costs a scope search but not
    // correctness, since the scopes were built on the same built-in bindings.
    if (mayBeDeclared(name)) {
        record = nullptr;
        return m_scopes.readVariable(name);
    }
    record = &nameRecord(name);
    // Null is a valid answer here, for a name that is not built in. A separate flag therefore
    // marks the search as done, so that unknown names are not searched for again.
    if (!record->builtinBindingFound) {
        auto& builtins = sharedBuiltinBindings();
        auto builtin = builtins.find(name);
        // The record points into the shared table instead of copying the entry, so the table must
        // not change while records exist.
        if (builtin != builtins.end())
            record->builtinBinding = &builtin->value;
        record->builtinBindingFound = true;
    }
    return record->builtinBinding;
}

// The callee is looked up on first request, at most once per record, so names that are never
// called do not pay for it. The result replaces the whole field, including the name that served as
// input.
const BuiltinCallee& TypeChecker::callee(NameRecord& record)
{
    if (!record.calleeFound) {
        record.callee = builtinCallee(record.callee.name);
        record.calleeFound = true;
    }
    return record.callee;
}

Result<void> TypeChecker::introduceType(const AST::Identifier& name, const Type* type)
{
    // The filter has to learn the name whenever a binding is made. If this step were left out,
    // lookUpName would skip the scopes and miss the new binding. The same holds for functions and
    // values below.
    noteDeclaredName(name.id());
    if (!m_scopes.introduceVariable(name.id(), Binding { Binding::Kind::Type, type, Evaluation::Runtime, { }, false }))
        return redeclaration(name);
    return { };
}

Result<void> TypeChecker::introduceFunction(const AST::Identifier& name, const Type* type)
{
    noteDeclaredName(name.id());
    if (!m_scopes.introduceVariable(name.id(), Binding { Binding::Kind::Function, type, Evaluation::Runtime, { }, false }))
        return redeclaration(name);
    return { };
}

// Unlike types and functions, a value carries its evaluation, its constant if it has one, and
// whether it was declared after a continue. An empty constant is normal and means that uses of the
// name cannot be folded.
Result<void> TypeChecker::introduceValue(const AST::Identifier& name, const Type* type, Evaluation evaluation, OptionalConstantValue constant)
{
    noteDeclaredName(name.id());
    if (!m_scopes.introduceVariable(name.id(), Binding { Binding::Kind::Value, type, evaluation, std::move(constant), m_declaredAfterContinue }))
        return redeclaration(name);
    return { };
}

} // namespace WGSL
