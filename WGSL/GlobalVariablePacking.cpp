/*
 * Makes expressions agree on whether a value is in packed or unpacked form, and switches resource
 * variables to packed types. Each expression goes through pack, which asks a getPacking overload
 * for the form the node yields and has convertPacking wrap it in __pack or __unpack when the
 * caller expects another form. packResource and the pack*Type helpers build the packed types and
 * structure twins, remembering settled structures so that each is decided once. The same walk
 * queues checks on override-dependent expressions in the module; these run later, when override
 * values are supplied. Tree edits go through module.replace, so references to a replaced node then
 * see its replacement.
 */
#include "WGSL/GlobalVariableRewriterPrivate.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/Evaluate.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/FixedVector.h"
#include "orrin/NeverDestroyed.h"
#include "orrin/SetForScope.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

namespace WGSL {

// Passing both bits as the expected form accepts a result with either one, so callers use it to
// learn which form an expression has without wrapping it.
static constexpr Packing packedOrUnpacked = Packing::Packed | Packing::Unpacked;

// Calls `function` with the expression as its concrete class: copies and in-place replacements need it.
template<typename Function>
static decltype(auto) withConcreteExpression(AST::Expression& expression, Function&& function)
{
    // The return type is deduced from the calls of `function`, so the callback must return the
    // same type for each class listed here.
    switch (expression.kind()) {
#define WGSL_CONCRETE_EXPRESSION(ClassName) \
    case AST::NodeKind::ClassName:          \
        return function(Orrin::downcast<AST::ClassName>(expression));
        WGSL_CONCRETE_EXPRESSION(BinaryExpression)
        WGSL_CONCRETE_EXPRESSION(CallExpression)
        WGSL_CONCRETE_EXPRESSION(FieldAccessExpression)
        WGSL_CONCRETE_EXPRESSION(IdentifierExpression)
        WGSL_CONCRETE_EXPRESSION(IdentityExpression)
        WGSL_CONCRETE_EXPRESSION(IndexAccessExpression)
        WGSL_CONCRETE_EXPRESSION(UnaryExpression)
        WGSL_CONCRETE_EXPRESSION(AbstractFloatLiteral)
        WGSL_CONCRETE_EXPRESSION(AbstractIntegerLiteral)
        WGSL_CONCRETE_EXPRESSION(BoolLiteral)
        WGSL_CONCRETE_EXPRESSION(Float32Literal)
        WGSL_CONCRETE_EXPRESSION(Float16Literal)
        WGSL_CONCRETE_EXPRESSION(Signed32Literal)
        WGSL_CONCRETE_EXPRESSION(Unsigned32Literal)
        WGSL_CONCRETE_EXPRESSION(ArrayTypeExpression)
        WGSL_CONCRETE_EXPRESSION(ElaboratedTypeExpression)
        WGSL_CONCRETE_EXPRESSION(ReferenceTypeExpression)
#undef WGSL_CONCRETE_EXPRESSION
    default:
        // An expression kind missing from the list above stops the process here, so a new concrete
        // class has to be added there before it can be copied or replaced.
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

static AST::Expression& copyExpression(ShaderModule& module, AST::Expression& expression)
{
    // The return type is spelled out because a deduced one would be a different class for each
    // kind, and withConcreteExpression could not settle on a single return type.
    return withConcreteExpression(expression, [&](auto& concrete) -> AST::Expression& {
        using Concrete = std::remove_cvref_t<decltype(concrete)>;
        // Copying as the concrete class keeps the fields of the derived node; a copy made through
        // AST::Expression would lose them.
        return module.astBuilder().construct<Concrete>(concrete);
    });
}

static void replaceExpression(ShaderModule& module, AST::Expression& current, AST::CallExpression& replacement)
{
    // The change happens at the node itself, so whoever holds a reference to `current` reaches the
    // call afterwards. The replacement must therefore not contain `current` as its argument, or
    // the call would contain itself; convertPacking passes a copy for this reason.
    withConcreteExpression(current, [&](auto& concrete) {
        module.replace(concrete, replacement);
    });
}

// A pointer into storage or uniform memory points at the packed form, as `*p` does: a composite access through
// it (p[i], p.m) reads packed memory, whatever the pointer expression itself was classified as.
static Packing throughPackedPointer(const Type* baseType, Packing packing)
{
    // A missing type or a base that is no pointer leaves `packing` as it came in, and so does a
    // pointer into another address space, such as function or private memory.
    auto* pointer = baseType ? std::get_if<Types::Pointer>(withoutReference(baseType)) : nullptr;
    if (pointer && (pointer->addressSpace == AddressSpace::Storage || pointer->addressSpace == AddressSpace::Uniform))
        return packingOf(pointer->element);
    return packing;
}

// The two wrapper names, made once for the process (their counts are atomic) rather than once per wrap.
struct WrapperNames {
    Orrin::String pack { "__pack"_s };
    Orrin::String unpack { "__unpack"_s };
};

static const WrapperNames& wrapperNames()
{
    return Orrin::buildOnce([] { return WrapperNames { }; });
}

// A call of `wrapper` (__pack or __unpack) whose one argument is `argument`, typed like it.
static AST::CallExpression& wrapperCall(ShaderModule& module, const Orrin::String& wrapper, AST::Expression& argument)
{
    auto& builder = module.astBuilder();
    auto& target = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(wrapper));
    // The name node gets u32 whatever is wrapped; the type that later code reads is the one set on
    // the call below.
    target.setInferredType(module.types().u32Type());
    auto arguments = builder.makeList<AST::Expression>(1);
    arguments.append(std::ref(argument));
    auto& call = builder.construct<AST::CallExpression>(SourceSpan::empty(), target, std::move(arguments));
    // Packing changes the memory form and not the WGSL type, so the call keeps the type of its
    // argument and type tests made on the expression before wrapping still hold after it.
    call.setInferredType(argument.inferredType());
    call.setResolvedTarget(wrapper);
    return call;
}

// ----- Statements -----

void RewriteGlobalVariables::visit(AST::Expression& expression)
{
    // An expression reached through the general visitor is a plain value use, so it must end up
    // unpacked. Nodes that can work with the packed form call pack themselves with a wider
    // expectation.
    pack(Packing::Unpacked, expression);
}

void RewriteGlobalVariables::visit(AST::AssignmentStatement& statement)
{
    // The target must stay a place that can be written to. Accepting both forms keeps it from
    // being wrapped in a call, and the form it reports decides what the right side has to deliver.
    Packing target = pack(packedOrUnpacked, statement.lhs());
    Packing expected = target;
    // A packed vec3 can be assigned from either form. For `m[1] = a + b` with m a packed three-row
    // matrix, the target is Packed | Vec3 and its type is a vector, so the unpacked sum is
    // accepted without __pack. Any other packed target still asks for a packed right side.
    if (target == (Packing::Packed | Packing::Vec3) && std::holds_alternative<Types::Vector>(*withoutReference(statement.lhs().inferredType())))
        expected = packedOrUnpacked;
    pack(expected, statement.rhs());
}

void RewriteGlobalVariables::visit(AST::CompoundAssignmentStatement& statement)
{
    // Unpacking the target would make the operation update a temporary; a packed target instead becomes
    // `target = __pack(__unpack(target) op value)` (a packed vec3 takes the unpacked result directly).
    Packing target = pack(packedOrUnpacked, statement.lhs());
    // An unpacked target can be updated in place, so the statement stays as it is and just its
    // value has to be unpacked.
    if (target & Packing::Unpacked) {
        pack(Packing::Unpacked, statement.rhs());
        return;
    }
    auto& builder = module.astBuilder();
    auto& lhs = statement.lhs();
    auto& rhs = statement.rhs();
    {
        // Walked as the operand it becomes: an override value is checked through the operation, as before.
        SetForScope nested(isTopLevelExpression, false);
        pack(Packing::Unpacked, rhs);
    }
    // The read is the target node itself behind an identity, not a copy: the clamps that generate places on
    // the target's indices then hold for the read as well, and those indices are walked only once.
    auto& targetRead = builder.construct<AST::IdentityExpression>(lhs.span(), lhs);
    // wrapperCall sets no usage flags, so code that builds a wrapper directly has to record the
    // helper it needs, as convertPacking does for its own calls.
    module.setUsesUnpackVector();
    auto& read = wrapperCall(module, wrapperNames().unpack, targetRead);
    auto* type = withoutReference(lhs.inferredType());
    auto& operation = builder.construct<AST::BinaryExpression>(statement.span(), read, rhs, statement.operation());
    operation.setInferredType(type);
    // The operation reads memory through the target, so it is marked as a run-time value even when
    // the right side is a constant or an override.
    operation.setEvaluation(Evaluation::Runtime);
    // The operation is built after both operands were walked and does not pass through pack, so
    // its check has to be registered by hand. It does something when the right side depends on an
    // override, as in `v /= o`.
    registerBinaryOperatorCheck(operation);
    AST::Expression* value = &operation;
    // The operation yields an unpacked value. A vector is stored as it is, by the same exemption
    // as in a plain assignment; anything else, such as a matrix, needs __pack before the store.
    if (!type || !std::holds_alternative<Types::Vector>(*type)) {
        module.setUsesPackVector();
        value = &wrapperCall(module, wrapperNames().pack, operation);
    }
    auto& assignment = builder.construct<AST::AssignmentStatement>(statement.span(), lhs, *value);
    // The new assignment takes the place of the old statement, so the behaviors and diagnostics
    // found for that statement have to be carried over.
    assignment.setBehaviors(statement.behaviors());
    assignment.diagnostics() = statement.diagnostics();
    module.replace(statement, assignment);
}

void RewriteGlobalVariables::visit(AST::PhonyAssignmentStatement& statement)
{
    // The value is discarded, so either form will do and a conversion would be wasted. The walk is
    // still needed for the globals it reads and the checks it registers.
    pack(packedOrUnpacked, statement.rhs());
}

void RewriteGlobalVariables::visit(AST::VariableStatement& statement)
{
    auto& variable = statement.variable();
    if (variable.flavor() == AST::VariableFlavor::Var) {
        // Sizes of `var` declarations are summed over the statements visited. A missing store type
        // counts as zero, and a sum that does not fit 32 bits sets the overflow flag and leaves
        // the total at its last valid value instead of letting it wrap.
        uint32_t size = variable.storeType() ? variable.storeType()->size() : 0;
        uint32_t sum;
        if (__builtin_add_overflow(functionVariablesSize, size, &sum))
            functionVariablesSizeOverflowed = true;
        else
            functionVariablesSize = sum;
    }
    if (auto* initializer = variable.maybeInitializer())
        pack(Packing::Unpacked, *initializer);
}

// ----- Expressions -----

Packing RewriteGlobalVariables::pack(Packing expected, AST::Expression& expression)
{
    // This replaces the family dispatch, so it tests the stack itself: a read of a module-scope variable walks
    // its initializer from here, and a chain of overrides that each read the one before recurses once per link.
    if (hasError() || !hasStackFor(expression))
        return expected;
    // The flag is read before it is cleared for the operands. Just the outermost expression
    // registers an override check: for `a + b * c` built from overrides that is one check for the
    // whole sum, while the operands are reached with the flag off.
    bool wasTopLevel = isTopLevelExpression;
    SetForScope nested(isTopLevelExpression, false);
    if (wasTopLevel && expression.evaluation() == Evaluation::Override)
        registerOverrideExpressionCheck(expression);

    auto kind = expression.kind();
    Packing packing = Packing::Unpacked;
    bool isOperation = false;
    switch (kind) {
    case AST::NodeKind::BinaryExpression:
        // The result is dropped because an operation yields an unpacked value, which `packing`
        // already says. The call is made for its effects: converting the operands and registering
        // checks.
        getPacking(Orrin::downcast<AST::BinaryExpression>(expression));
        isOperation = true;
        break;
    case AST::NodeKind::CallExpression:
        getPacking(Orrin::downcast<AST::CallExpression>(expression));
        isOperation = true;
        break;
    case AST::NodeKind::FieldAccessExpression:
        packing = getPacking(Orrin::downcast<AST::FieldAccessExpression>(expression));
        break;
    case AST::NodeKind::IdentifierExpression: {
        auto& identifier = Orrin::downcast<AST::IdentifierExpression>(expression);
        // A threaded argument names a global, so only the identifiers that do are looked up among them.
        auto* global = globals.getPointer(identifier.identifier().id());
        if (!global)
            break;
        // An argument listed as threaded is accepted in whatever form the caller expects: it is
        // neither looked up as a read of the global nor wrapped.
        if (threadedArguments.contains(&expression))
            return expected;
        packing = getPacking(identifier, *global);
        break;
    }
    case AST::NodeKind::IdentityExpression:
        packing = getPacking(Orrin::downcast<AST::IdentityExpression>(expression));
        break;
    case AST::NodeKind::IndexAccessExpression:
        packing = getPacking(Orrin::downcast<AST::IndexAccessExpression>(expression));
        break;
    case AST::NodeKind::UnaryExpression:
        packing = getPacking(Orrin::downcast<AST::UnaryExpression>(expression));
        break;
    default:
        // A literal has nothing to walk.
        if (!AST::isLiteralKind(kind))
            AST::Visitor::visit(expression);
        break;
    }

    // One shared bit is enough. Packed | Vec3 satisfies an expected Packed, but not an expected
    // Unpacked, which sends it to convertPacking.
    if (packing & expected)
        return packing;
    return convertPacking(packing, isOperation, expression);
}

Packing RewriteGlobalVariables::convertPacking(Packing packing, bool isOperation, AST::Expression& expression)
{
    // Brings an expression into the form its caller asked for by replacing it with a wrapper call
    // around a copy. pack calls it once the two forms are known to share no bit, so the direction
    // follows from the current form alone. A structure that is not constructible cannot be passed
    // or returned by value, so it is left as it is and its form is reported unchanged.
    const Type* type = withoutReference(expression.inferredType());
    if (type && std::holds_alternative<Types::Struct>(*type) && !type->isConstructible())
        return packing;

    bool packs = isOperation || !(packing & Packing::Packed);
    auto& wrapper = packs ? wrapperNames().pack : wrapperNames().unpack;
    // The flags record which helpers the module uses. Arrays have their own pair; vectors,
    // matrices and expressions without a type count under the vector pair. Structures set no flag
    // here.
    if (type && std::holds_alternative<Types::Array>(*type)) {
        if (packs)
            module.setUsesPackArray();
        else
            module.setUsesUnpackArray();
    } else if (!type || !std::holds_alternative<Types::Struct>(*type)) {
        if (packs)
            module.setUsesPackVector();
        else
            module.setUsesUnpackVector();
    }

    // The argument is a copy because the original node becomes the call in the next step.
    auto& call = wrapperCall(module, wrapper, copyExpression(module, expression));
    replaceExpression(module, expression, call);

    if (isOperation)
        return Packing::Packed;
    // Exclusive-or with both bits swaps the two forms and keeps Vec3: Packed becomes Unpacked, and
    // Packed | Vec3 becomes Unpacked | Vec3.
    return static_cast<Packing>(packing ^ packedOrUnpacked);
}

Packing RewriteGlobalVariables::getPacking(AST::IdentifierExpression& identifier, CallGraph::Global& found)
{
    // Reading the global goes first, since it may yield nothing. Just a global with a resource can
    // be in packed form; other module-scope variables count as unpacked.
    auto* global = readGlobal(identifier.identifier().id(), found);
    if (global && global->resource)
        return packingOf(identifier.inferredType());
    return Packing::Unpacked;
}

Packing RewriteGlobalVariables::getPacking(AST::FieldAccessExpression& access)
{
    AST::Expression* base = &access.base();
    const Type* baseType = base->inferredType();
    if (!baseType)
        return Packing::Unpacked;
    baseType = withoutReference(baseType);
    bool isPointer = false;
    // WGSL lets a member be reached through a pointer without writing the dereference, so `p.m` is
    // handled by the type p points to.
    if (auto* pointer = std::get_if<Types::Pointer>(baseType)) {
        baseType = pointer->element;
        isPointer = true;
    }

    // A component or swizzle of a vector. A single component such as `v.x` can be taken from
    // either form, whereas a swizzle that yields a vector, such as `v.xy`, needs the unpacked
    // vector as its base. Both results are unpacked.
    if (std::holds_alternative<Types::Vector>(*baseType)) {
        const Type* resultType = withoutReference(access.inferredType());
        if (resultType && std::holds_alternative<Types::Vector>(*resultType)) {
            // `p.xy` becomes `(*p).xy`. Unpacking has to apply to the vector and not to the
            // pointer, so the dereference needs a node of its own that pack can wrap.
            if (isPointer) {
                auto& builder = module.astBuilder();
                auto& dereference = builder.construct<AST::UnaryExpression>(access.span(), *base, AST::UnaryOperation::Dereference);
                dereference.setInferredType(baseType);
                auto& replacement = builder.construct<AST::FieldAccessExpression>(access.span(), dereference, AST::Identifier(access.fieldName()));
                replacement.setInferredType(access.inferredType());
                replacement.setEvaluation(access.evaluation());
                // The replacement stands for the same value, so the type, evaluation and constant
                // found for the original access go with it.
                replacement.setConstantValue(access.constantValue());
                module.replace(access, replacement);
                // From here on the base is the new dereference, already held by the replacement,
                // so wrapping it in place shows up in the rewritten access.
                base = &dereference;
            }
            pack(Packing::Unpacked, *base);
        } else
            pack(packedOrUnpacked, *base);
        return Packing::Unpacked;
    }

    Packing packing = throughPackedPointer(base->inferredType(), pack(packedOrUnpacked, *base));
    // Members of an unpacked structure are unpacked too. Just a packed base makes the form depend
    // on the member's own type.
    if (packing & Packing::Unpacked)
        return Packing::Unpacked;
    auto* structType = std::get_if<Types::Struct>(baseType);
    ORRIN_RELEASE_ASSERT(structType);
    // The lookup uses the name before mangling, since the structure's field table does not follow
    // a rename of the member.
    auto field = structType->fields.find(access.unmangledFieldName().id());
    if (field == structType->fields.end())
        return Packing::Unpacked;
    return packingOf(field->value);
}

Packing RewriteGlobalVariables::getPacking(AST::IndexAccessExpression& access)
{
    // The base stays in its own form, so indexing a packed array does not first convert the whole
    // array for the sake of one element. The index is a plain value and has to be unpacked.
    Packing packing = pack(packedOrUnpacked, access.base());
    packing = throughPackedPointer(access.base().inferredType(), packing);
    pack(Packing::Unpacked, access.index());
    if (packing & Packing::Unpacked)
        return Packing::Unpacked;
    const Type* baseType = withoutReference(access.base().inferredType());
    ORRIN_RELEASE_ASSERT(baseType);
    if (auto* pointer = std::get_if<Types::Pointer>(baseType))
        baseType = pointer->element;
    if (std::holds_alternative<Types::Vector>(*baseType))
        return Packing::Unpacked;
    if (auto* array = std::get_if<Types::Array>(baseType))
        return packingOf(array->element);
    // Indexing a matrix yields a column with as many components as the matrix has rows. A mat2x3
    // has three rows, so its column is a packed vec3; a mat3x2 has two, so its column is unpacked.
    if (auto* matrix = std::get_if<Types::Matrix>(baseType))
        return matrix->rows == 3 ? Packing::Packed | Packing::Vec3 : Packing::Unpacked;
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

Packing RewriteGlobalVariables::getPacking(AST::BinaryExpression& binary)
{
    pack(Packing::Unpacked, binary.leftExpression());
    auto operation = binary.operation();
    bool shortCircuits = operation == AST::BinaryOperation::ShortCircuitAnd || operation == AST::BinaryOperation::ShortCircuitOr;
    auto leftEvaluation = binary.leftExpression().evaluation();
    // When the left side is known before run time, it may rule out the right side altogether.
    // Keeping this node on the stack while the right side is walked makes addOverrideValidation
    // guard each check registered there. The entry must be removed straight after, or checks of
    // unrelated expressions would be skipped too.
    if (shortCircuits && (leftEvaluation == Evaluation::Constant || leftEvaluation == Evaluation::Override)) {
        shortCircuitStack.append(&binary);
        pack(Packing::Unpacked, binary.rightExpression());
        shortCircuitStack.removeLast();
        return Packing::Unpacked;
    }
    pack(Packing::Unpacked, binary.rightExpression());
    registerBinaryOperatorCheck(binary);
    return Packing::Unpacked;
}

Packing RewriteGlobalVariables::getPacking(AST::UnaryExpression& unary)
{
    switch (unary.operation()) {
    case AST::UnaryOperation::Dereference: {
        pack(packedOrUnpacked, unary.expression());
        auto* type = unary.expression().inferredType();
        auto* pointer = type ? std::get_if<Types::Pointer>(type) : nullptr;
        // Storage and uniform memory hold the packed form, so the form comes from the pointee's
        // type. A pointer into any other address space yields an unpacked value.
        if (pointer && (pointer->addressSpace == AddressSpace::Storage || pointer->addressSpace == AddressSpace::Uniform))
            return packingOf(unary.inferredType());
        return Packing::Unpacked;
    }
    case AST::UnaryOperation::AddressOf:
        pack(packedOrUnpacked, unary.expression());
        // A pointer is never converted itself. Reporting both bits satisfies any form a caller
        // expects, so `&x` is not wrapped; the packed form matters again where the pointer is
        // dereferenced.
        return packedOrUnpacked;
    default:
        return pack(Packing::Unpacked, unary.expression());
    }
}

Packing RewriteGlobalVariables::getPacking(AST::IdentityExpression& identity)
{
    // Parentheses pass the inner form through untouched. If the caller needs another form, the
    // wrapper goes around the identity node and not inside it.
    return pack(packedOrUnpacked, identity.expression());
}

Packing RewriteGlobalVariables::getPacking(AST::CallExpression& call)
{
    // A constructor is named by a type, never arrayLength: its name need not be read.
    if (auto* target = call.isConstructor() ? nullptr : Orrin::dynamicDowncast<AST::IdentifierExpression>(call.target()); target && target->identifier().id() == "arrayLength"_s) {
        rewriteArrayLength(call);
        return Packing::Unpacked;
    }
    auto& arguments = call.arguments();
    // Functions take their arguments unpacked. The index is used because pack may replace an
    // argument in place while the list is being walked.
    for (size_t i = 0; i < arguments.size(); ++i)
        pack(Packing::Unpacked, arguments[i].get());
    if (call.validateFunction() && mayFailValidation(call))
        registerBuiltinCallCheck(call);
    return Packing::Unpacked;
}

// Whether the deferred check of a builtin call could report anything the static check has not. With no
// argument that depends on an override, generate would hand the hook what the type checker handed it:
// the constants, and nothing for the run-time arguments. The checker skips the hook only for a call whose
// arguments are all constants (it folds the call instead), and that call is checked here.
bool RewriteGlobalVariables::mayFailValidation(AST::CallExpression& call)
{
    // One override argument is enough to need the check. Without any, the answer is yes just when
    // no argument is known at run time only: `f(1, 2)` is checked, `f(x, 2)` with a run-time x is
    // not. A call without arguments counts as all constant.
    bool anyRuntime = false;
    for (auto& argument : call.arguments()) {
        auto evaluation = argument.get().evaluation();
        if (evaluation != Evaluation::Constant && evaluation != Evaluation::Runtime)
            return true;
        if (evaluation == Evaluation::Runtime)
            anyRuntime = true;
    }
    return !anyRuntime;
}

// ----- Packed resource types -----

void RewriteGlobalVariables::packResource(AST::Variable& variable)
{
    auto* typeName = variable.maybeTypeName();
    if (!typeName || !typeName->inferredType())
        return;
    auto* type = typeName->inferredType();
    if (auto* matrix = std::get_if<Types::Matrix>(type)) {
        // Only matrices whose columns have three components are stored packed. The type name is
        // kept as it is, and the variable's role marks it as packed.
        if (matrix->rows != 3)
            return;
        module.setUsesPackedVec3();
        module.setUsesPackVector();
        module.setUsesUnpackVector();
        module.replace(&variable.roleReference(), AST::VariableRole::PackedResource);
        return;
    }
    if (auto* array = std::get_if<Types::Array>(type)) {
        packArrayResource(variable, array);
        return;
    }
    if (auto* structure = std::get_if<Types::Struct>(type))
        packStructResource(variable, structure);
}

const Type* RewriteGlobalVariables::packType(const Type* type)
{
    // Nested types are walked from a pending list rather than by recursion: a structure or array nested a few
    // hundred levels deep would otherwise take frames per level. A type is finished once every part below it is,
    // in the order the parts are declared, so twins are declared innermost first.
    struct Pending {
        const Type* type;
        size_t nextMember;
        bool anyPacked;
    };
    // Each entry is a structure or array whose parts are still being walked. `finished` carries
    // the result of the part completed last up to the entry below it, with null meaning that the
    // part needs no packing.
    Orrin::Vector<Pending> pending;
    const Type* finished = nullptr;
    auto descend = [&](const Type* part) {
        if (auto* structure = part ? std::get_if<Types::Struct>(part) : nullptr) {
            if (auto settled = settledStructType(structure)) {
                finished = *settled;
                return;
            }
            pending.append({ part, 0, false });
            return;
        }
        if (part && std::holds_alternative<Types::Array>(*part)) {
            pending.append({ part, 0, false });
            return;
        }
        finished = packLeafType(part);
    };
    descend(type);
    while (!pending.isEmpty()) {
        // The reference is valid only until the list changes: descend may append and move the
        // entries. The code below therefore advances nextMember before it descends, and copies
        // anyPacked out before it removes the entry.
        auto& top = pending.last();
        if (auto* array = std::get_if<Types::Array>(top.type)) {
            // An array is seen twice. The first time nextMember is 0 and the element is descended
            // into; the second time `finished` holds the element's result.
            if (!top.nextMember++) {
                descend(array->element);
                continue;
            }
            auto* packedElement = finished;
            pending.removeLast();
            finished = packedArrayType(array, packedElement);
            continue;
        }
        auto* structure = &std::get<Types::Struct>(*top.type);
        auto& members = structure->structure.members();
        // On the first visit `finished` may still hold the result of an earlier sibling, so it
        // counts only once a member has been walked. For `{ a: vec3f, b: f32 }` the second visit
        // sees the result for a and sets the flag, the third sees null for b and leaves it set,
        // and then the structure is finished.
        if (top.nextMember && finished)
            top.anyPacked = true;
        if (top.nextMember < members.size()) {
            descend(members[top.nextMember++].get().type().inferredType());
            continue;
        }
        bool anyPacked = top.anyPacked;
        pending.removeLast();
        finished = packedStructType(structure, anyPacked);
    }
    return finished;
}

const Type* RewriteGlobalVariables::packLeafType(const Type* type)
{
    if (!type)
        return nullptr;
    // Returning the type itself, and not a new one, says that this part is stored packed. Callers
    // test the result against null, so a vec3 makes its array or structure packed while a vec2 or
    // a scalar does not.
    if (auto* vector = std::get_if<Types::Vector>(type)) {
        if (vector->size != 3)
            return nullptr;
        module.setUsesPackedVec3();
        return type;
    }
    if (auto* matrix = std::get_if<Types::Matrix>(type)) {
        if (matrix->rows != 3)
            return nullptr;
        module.setUsesPackedVec3();
        module.setUsesPackVector();
        module.setUsesUnpackVector();
        return type;
    }
    return nullptr;
}

const Type* RewriteGlobalVariables::packArrayType(const Types::Array* array)
{
    return packedArrayType(array, packType(array->element));
}

const Type* RewriteGlobalVariables::packedArrayType(const Types::Array* array, const Type* packedElement)
{
    // An element that needs no packing leaves the array as declared. Otherwise the new type has
    // the same element count, and both array helpers are marked as used.
    if (!packedElement)
        return nullptr;
    module.setUsesPackArray();
    module.setUsesUnpackArray();
    return module.types().arrayType(packedElement, array->size);
}

void RewriteGlobalVariables::packArrayResource(AST::Variable& variable, const Types::Array* array)
{
    auto* packedArray = packArrayType(array);
    if (!packedArray)
        return;
    auto& builder = module.astBuilder();
    auto& oldTypeName = *variable.maybeTypeName();
    // The type is written either as an array type or as a name that stands for one, such as an
    // alias.
    ORRIN_RELEASE_ASSERT(oldTypeName.kind() == AST::NodeKind::ArrayTypeExpression || oldTypeName.kind() == AST::NodeKind::IdentifierExpression);
    auto& element = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(Orrin::String("__PackedArray"_s)));
    element.setInferredType(std::get<Types::Array>(*packedArray).element);
    // A count written in the source is reused. When the type is given by name there is no count
    // expression here, and the size is carried by the inferred type alone.
    AST::Expression* count = nullptr;
    if (auto* arrayTypeName = Orrin::dynamicDowncast<AST::ArrayTypeExpression>(oldTypeName))
        count = arrayTypeName->maybeElementCount();
    auto& packedTypeName = builder.construct<AST::ArrayTypeExpression>(oldTypeName.span(), &element, count);
    packedTypeName.setInferredType(packedArray);
    withConcreteExpression(oldTypeName, [&](auto& concrete) {
        module.replace(concrete, packedTypeName);
    });
    // This must follow the replacement: `oldTypeName` is now the packed type name, and the
    // reference type takes its element type from it.
    updateReference(variable, oldTypeName);
    module.replace(&variable.roleReference(), AST::VariableRole::PackedResource);
}

void RewriteGlobalVariables::packStructResource(AST::Variable& variable, const Types::Struct* structure)
{
    auto* packedStruct = packStructType(structure);
    if (!packedStruct)
        return;
    auto& oldTypeName = *variable.maybeTypeName();
    // A structure type is written as a name, so swapping the name for the twin's is all the
    // declaration needs.
    auto& identifier = Orrin::downcast<AST::IdentifierExpression>(oldTypeName);
    auto& packedName = std::get<Types::Struct>(*packedStruct).structure.name();
    auto& packedTypeName = module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(packedName.id()));
    packedTypeName.setInferredType(packedStruct);
    module.replace(identifier, packedTypeName);
    updateReference(variable, oldTypeName);
    module.replace(&variable.roleReference(), AST::VariableRole::PackedResource);
}

const Type* RewriteGlobalVariables::packStructType(const Types::Struct* structure)
{
    if (auto settled = settledStructType(structure))
        return *settled;
    bool anyPacked = false;
    // The loop does not stop at the first packed member: each packType call may also declare the
    // twin of a nested structure, and the remaining members need theirs as well.
    for (auto& member : structure->structure.members()) {
        if (packType(member.get().type().inferredType()))
            anyPacked = true;
    }
    return packedStructType(structure, anyPacked);
}

std::optional<const Type*> RewriteGlobalVariables::settledStructType(const Types::Struct* structure)
{
    // There are three answers: a type when the structure has a twin, null when it is settled
    // without one, and no value when it still has to be walked. Callers must test the optional
    // itself and not the pointer inside it.
    if (structure->structure.role() == AST::StructureRole::UserDefinedWithPackedTwin) {
        auto packed = packedStructTypes.find(structure);
        return packed == packedStructTypes.end() ? nullptr : packed->value;
    }
    // A structure found to need no twin is not walked again: one used by several members at every level would
    // otherwise be walked once per path, twice as often per level.
    if (unpackedStructTypes.contains(structure))
        return nullptr;
    return std::nullopt;
}

const Type* RewriteGlobalVariables::packedStructType(const Types::Struct* structure, bool anyPacked)
{
    auto& declaration = structure->structure;
    // Explicit size or align attributes call for a twin even when no member is packed. Otherwise
    // the structure is remembered as needing none.
    if (!anyPacked && !declaration.hasSizeOrAlignAttributes()) {
        unpackedStructTypes.add(structure);
        return nullptr;
    }

    auto& builder = module.astBuilder();
    AST::ReferenceWrapperVector<AST::StructureMember> members = declaration.members();
    auto* previousTwin = declaration.packedStructure();
    // The twin is named after the original, so `Light` gives `__Light_Packed`, and it refers to
    // the same member nodes in the same order.
    auto& twin = builder.construct<AST::Structure>(SourceSpan::empty(), AST::Identifier::make(Orrin::makeString("__"_s, declaration.name().id(), "_Packed"_s)), std::move(members), AST::StructureRole::PackedTwin, &declaration);
    // The twin's constructor links the original to it outside the undo log; make that link and the new role
    // one undoable replacement, so that the original forgets the twin when the preparation closes.
    declaration.setPackedStructure(previousTwin);
    AST::Structure linked(declaration);
    linked.setPackedStructure(&twin);
    linked.setRole(AST::StructureRole::UserDefinedWithPackedTwin);
    module.replace(declaration, linked);
    module.append(module.declarations(), std::ref(static_cast<AST::Declaration&>(twin)));
    auto* type = module.types().structType(twin);
    twin.setInferredType(type);
    // The map is keyed by the original type. settledStructType looks it up once the role says that
    // a twin exists, so role and entry have to be set together.
    packedStructTypes.add(structure, type);
    return type;
}

void RewriteGlobalVariables::updateReference(AST::Variable& variable, AST::Expression& newTypeExpression)
{
    // The variable's reference type has to name the same store type as its declaration. It is
    // rebuilt around the new type, while the address space and access mode are kept from the old
    // reference.
    auto* oldReference = Orrin::dynamicDowncast<AST::ReferenceTypeExpression>(variable.referenceType());
    ORRIN_RELEASE_ASSERT(oldReference && oldReference->inferredType());
    auto* reference = std::get_if<Types::Reference>(oldReference->inferredType());
    ORRIN_RELEASE_ASSERT(reference);
    auto& replacement = module.astBuilder().construct<AST::ReferenceTypeExpression>(oldReference->span(), newTypeExpression);
    replacement.setInferredType(module.types().referenceType(reference->addressSpace, newTypeExpression.inferredType(), reference->accessMode, false));
    replacement.setEvaluation(oldReference->evaluation());
    module.replace(*oldReference, replacement);
}

AST::IdentifierExpression& RewriteGlobalVariables::bufferLengthType()
{
    // The node is built on first use and then shared, so a change made to it in place would show
    // wherever it is used.
    if (!bufferLengthTypeExpression) {
        bufferLengthTypeExpression = &module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(Orrin::String("u32"_s)));
        bufferLengthTypeExpression->setInferredType(module.types().u32Type());
    }
    return *bufferLengthTypeExpression;
}

AST::ReferenceTypeExpression& RewriteGlobalVariables::bufferLengthReferenceType()
{
    if (!bufferLengthReferenceTypeExpression) {
        bufferLengthReferenceTypeExpression = &module.astBuilder().construct<AST::ReferenceTypeExpression>(SourceSpan::empty(), bufferLengthType());
        bufferLengthReferenceTypeExpression->setInferredType(module.types().referenceType(AddressSpace::Handle, module.types().u32Type(), AccessMode::Read, false));
    }
    return *bufferLengthReferenceTypeExpression;
}

// ----- Deferred override checks -----

void RewriteGlobalVariables::addOverrideValidation(OverrideValidation&& check)
{
    // Outside a short-circuit operator nothing can make the check unnecessary, so it is stored
    // without a guard.
    if (shortCircuitStack.isEmpty()) {
        module.overrideValidations().append(std::move(check));
        return;
    }
    // The stack is copied into the check because the walk removes its entries long before override
    // values are known. For `o > 0 && 1 / o > 2` with o = 0, the left side evaluates to false, so
    // the division is never judged and no error is reported.
    module.overrideValidations().append([&module = module, stack = shortCircuitStack, check = std::move(check)](const OverrideValues& values) -> std::optional<CompilationMessage> {
        for (auto* binary : stack) {
            auto left = evaluate(module, binary->leftExpression(), values);
            auto* value = left ? left->getIf<bool>() : nullptr;
            // A left side that cannot be evaluated, or is not a bool, decides nothing; the
            // remaining operators are still asked before the check runs.
            if (!value)
                continue;
            if ((binary->operation() == AST::BinaryOperation::ShortCircuitOr && *value) || (binary->operation() == AST::BinaryOperation::ShortCircuitAnd && !*value))
                return std::nullopt;
        }
        return check(values);
    });
}

void RewriteGlobalVariables::registerOverrideExpressionCheck(AST::Expression& expression)
{
    // The expression is captured by reference, so its node has to live until the checks have run.
    // The value computed here is not passed on; only an error is reported.
    addOverrideValidation([&module = module, &expression](const OverrideValues& values) -> std::optional<CompilationMessage> {
        auto result = module.ensureOverrideValue(expression, values);
        if (auto* error = std::get_if<CompilationMessage>(&result))
            return *error;
        return std::nullopt;
    });
}

// Indexed by the numeric value of AST::BinaryOperation, so the order has to match that
// enumeration. The assertion in registerBinaryOperatorCheck catches an index past the end, not two
// entries in the wrong order.
static constexpr std::array<Orrin::ASCIILiteral, 18> binaryOperatorSpellings { {
    "+"_s, "-"_s, "*"_s, "/"_s, "%"_s, "&"_s, "|"_s, "^"_s, "<<"_s, ">>"_s,
    "=="_s, "!="_s, ">"_s, ">="_s, "<"_s, "<="_s, "&&"_s, "||"_s,
} };

// What a deferred check hands its hook for an operand: nothing for a run-time one, though the evaluator may
// know its value (`k < 0 && f() > 0` once k is known): only constant and override operands make a pipeline
// fail, and the static check has already judged a run-time operand's constant. The operand is still
// evaluated, which folds the override parts inside it, such as a call's arguments.
static std::optional<ConstantValue> checkedOperand(const ShaderModule& module, const AST::Expression& operand, const OverrideValues& values)
{
    auto value = evaluate(module, operand, values);
    if (operand.evaluation() == Evaluation::Runtime)
        return std::nullopt;
    return value;
}

void RewriteGlobalVariables::registerBinaryOperatorCheck(AST::BinaryExpression& binary)
{
    auto index = static_cast<size_t>(binary.operation());
    ORRIN_RELEASE_ASSERT(index < binaryOperatorSpellings.size());
    // Only an operand that depends on an override leaves anything to check; ask for the operator after that.
    if (binary.leftExpression().evaluation() != Evaluation::Override && binary.rightExpression().evaluation() != Evaluation::Override)
        return;
    auto* declaration = module.lookupOverload(Orrin::String(binaryOperatorSpellings[index]));
    // An operator without a validation hook cannot fail for particular values, so there is nothing
    // to queue.
    if (!declaration || !declaration->validateFunction)
        return;
    addOverrideValidation([&module = module, &binary, validate = declaration->validateFunction](const OverrideValues& values) -> std::optional<CompilationMessage> {
        ValidateArguments arguments(2);
        arguments[0] = checkedOperand(module, binary.leftExpression(), values);
        arguments[1] = checkedOperand(module, binary.rightExpression(), values);
        std::array<const Type*, 2> types { binary.leftExpression().inferredType(), binary.rightExpression().inferredType() };
        // The types are passed for both operands even when a value is missing, so the hook can
        // still judge by type and by the operand it does know: in `x / o` it sees no value for a
        // run-time x, but it does see o.
        if (auto error = validate(arguments, ArgumentTypes(types.data(), types.size())))
            return CompilationMessage { *error, binary.span() };
        return std::nullopt;
    });
}

void RewriteGlobalVariables::registerBuiltinCallCheck(AST::CallExpression& call)
{
    // The caller has already made sure that the hook exists. Values and types are filled in
    // argument order, so position i in both lists means the same argument, and one known only at
    // run time keeps its type but has no value.
    addOverrideValidation([&module = module, &call, validate = call.validateFunction()](const OverrideValues& values) -> std::optional<CompilationMessage> {
        auto& callArguments = call.arguments();
        ValidateArguments arguments(callArguments.size());
        Orrin::Vector<const Type*> types;
        for (size_t i = 0; i < callArguments.size(); ++i) {
            arguments[i] = checkedOperand(module, callArguments[i].get(), values);
            types.append(callArguments[i].get().inferredType());
        }
        if (auto error = validate(arguments, ArgumentTypes(types.data(), types.size())))
            return CompilationMessage { *error, call.span() };
        return std::nullopt;
    });
}

} // namespace WGSL
