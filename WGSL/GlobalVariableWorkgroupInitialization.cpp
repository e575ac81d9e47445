// Threadgroup memory starts undefined in Metal while WGSL workgroup variables start at zero: one invocation of
// the workgroup stores zero into each of them, then the workgroup waits at a barrier.
#include "WGSL/GlobalVariableRewriterPrivate.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/text/StringConcatenate.h"

#include <limits>

namespace WGSL {

// Inserts, at a chosen point of a function body, an `if` that zeroes workgroup variables in
// invocation 0, with a barrier call after it. The zeroing statements are gathered first, because
// an empty list must leave the function with neither a barrier nor an added parameter. Gathering
// hands each workgroup variable to an expression walk, which emits one call for a plain value,
// `atomicStore` for an atomic and `for` loops for arrays. The new expressions get their inferred
// types by hand, and the walk reads those types to choose its branch.
void RewriteGlobalVariables::initializeVariables(AST::Function& function, const Orrin::Vector<const CallGraph::Global*>& variables, size_t position)
{
    auto statements = storeInitialValue(variables);
    if (statements.isEmpty())
        return;

    insertWorkgroupBarrier(function, position);
    auto name = findOrInsertLocalInvocationIndex(function);

    auto& builder = module.astBuilder();
    auto& index = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), std::move(name));
    index.setInferredType(module.types().u32Type());
    // Index 0 exists in a workgroup of any size, so exactly one invocation passes the test. The
    // others fall through to the barrier, as the `if` gets no else branch.
    auto& test = builder.construct<AST::BinaryExpression>(SourceSpan::empty(), index, unsigned32Literal(0), AST::BinaryOperation::Equal);
    test.setInferredType(module.types().boolType());

    auto& body = builder.construct<AST::CompoundStatement>(SourceSpan::empty(), AST::ReferenceWrapperVector<AST::Attribute> { }, std::move(statements));
    auto& ifStatement = builder.construct<AST::IfStatement>(SourceSpan::empty(), test, body, nullptr, AST::ReferenceWrapperVector<AST::Attribute> { });
    // The barrier, inserted first at the same position, moves below the if.
    module.insert(function.body().statements(), position, std::ref(static_cast<AST::Statement&>(ifStatement)));
}

AST::ReferenceWrapperVector<AST::Statement> RewriteGlobalVariables::storeInitialValue(const Orrin::Vector<const CallGraph::Global*>& variables)
{
    AST::ReferenceWrapperVector<AST::Statement> statements;
    for (auto* global : variables) {
        auto& variable = *global->declaration;
        // Variables of other address spaces, or with none, add nothing, so the result may be empty
        // and the caller then changes nothing.
        if (variable.addressSpace() != AddressSpace::Workgroup)
            continue;
        auto& reference = module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(variable.name().id()));
        // Has to be set before the walk starts: a reference without a type would be zeroed as one
        // plain value, even if the variable were an array or held atomics.
        reference.setInferredType(variable.storeType());
        storeInitialValue(reference, statements, 0);
    }
    return statements;
}

AST::IdentifierExpression& RewriteGlobalVariables::voidIdentifier(Orrin::ASCIILiteral name)
{
    auto& identifier = module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(Orrin::String(name)));
    identifier.setInferredType(module.types().voidType());
    return identifier;
}

// Walks depth first, with `pending` as a stack. For `w: array<array<u32, 3>, 2>`, the outer array
// is pushed at depth 0 and `w[__i0]` at depth 1. The call zeroing `w[__i0][__i1]` goes into the
// inner entry's list, the finished inner loop (bound 3) into the outer entry's list, and the outer
// loop (bound 2) into `statements`.
void RewriteGlobalVariables::storeInitialValue(AST::Expression& value, AST::ReferenceWrapperVector<AST::Statement>& statements, unsigned depth)
{
    auto& builder = module.astBuilder();
    auto& types = module.types();

    auto appendCall = [&](AST::ReferenceWrapperVector<AST::Statement>& destination, Orrin::ASCIILiteral name, AST::ReferenceWrapperVector<AST::Expression>&& arguments) {
        auto& call = builder.construct<AST::CallExpression>(SourceSpan::empty(), voidIdentifier(name), std::move(arguments));
        call.setInferredType(types.voidType());
        destination.append(std::ref(static_cast<AST::Statement&>(builder.construct<AST::CallStatement>(SourceSpan::empty(), call))));
    };

    // Appends the store of a value that needs no walk below it, or answers false for a structure holding atomics
    // or an array, which store their parts.
    auto storeWhole = [&](AST::Expression& part, AST::ReferenceWrapperVector<AST::Statement>& destination) {
        auto* type = part.inferredType();
        // An atomic can't be assigned as a plain value, so it is written by `atomicStore(&part,
        // 0)`.
        if (type && std::holds_alternative<Types::Atomic>(*type)) {
            auto& address = builder.construct<AST::UnaryExpression>(SourceSpan::empty(), part, AST::UnaryOperation::AddressOf);
            address.setInferredType(types.voidType());
            auto& zero = builder.construct<AST::AbstractIntegerLiteral>(SourceSpan::empty(), 0);
            zero.setInferredType(types.abstractIntType());
            AST::ReferenceWrapperVector<AST::Expression> arguments;
            arguments.append(std::ref(static_cast<AST::Expression&>(address)));
            arguments.append(std::ref(static_cast<AST::Expression&>(zero)));
            appendCall(destination, "atomicStore"_s, std::move(arguments));
            return true;
        }
        // A constructible structure falls through to the single call below, along with any arrays
        // inside it; just the non-constructible ones are split into members.
        if (type && std::holds_alternative<Types::Struct>(*type) && !type->isConstructible())
            return false;
        // Arrays are looped over even when their elements are plain: an array of four
        // constructible structures gives one loop whose body is a single call.
        if (type && std::holds_alternative<Types::Array>(*type))
            return false;
        module.setUsesZeroInitializeWorkgroupMemory();
        AST::ReferenceWrapperVector<AST::Expression> arguments;
        arguments.append(std::ref(part));
        appendCall(destination, "__wgslZeroWorkgroupVar"_s, std::move(arguments));
        return true;
    };

    // Structures and arrays are walked from a pending list rather than by recursion: an array nested a few
    // hundred levels deep would otherwise take a frame per level. An array's loop is built once its body is
    // complete and goes where the array's own store would go: the body of the loop around it, or `statements`.
    constexpr size_t intoStatements = std::numeric_limits<size_t>::max();
    // One structure or array still being walked. Structures use `next` as the index of the member
    // to visit; arrays use it as a flag, 0 until the element has been handled. `loopStatements` is
    // filled for arrays alone.
    struct Pending {
        AST::Expression* value;
        // Index in `pending` of the array whose loop body receives the result, or
        // `intoStatements`. An index survives growth of the vector, where a pointer would not, and
        // the entry it names lies lower in the stack and so outlives this one.
        size_t destination;
        // Number of array loops around the value. It numbers the counter, so nested loops don't
        // shadow each other's `__i` names.
        unsigned depth;
        size_t next { 0 };
        AST::ReferenceWrapperVector<AST::Statement> loopStatements { };
    };
    Orrin::Vector<Pending> pending;
    auto destinationList = [&](size_t destination) -> AST::ReferenceWrapperVector<AST::Statement>& {
        return destination == intoStatements ? statements : pending[destination].loopStatements;
    };
    auto store = [&](AST::Expression& part, size_t destination, unsigned partDepth) {
        // The list reference may point into `pending`, so the store into it finishes before the
        // append, which can move the entries.
        if (!storeWhole(part, destinationList(destination)))
            pending.append(Pending { &part, destination, partDepth });
    };

    store(value, intoStatements, depth);
    while (!pending.isEmpty()) {
        size_t index = pending.size() - 1;
        auto& top = pending.last();
        auto* type = top.value->inferredType();
        // Entries get here only after `storeWhole` refused them, which it does just for structures
        // and arrays with a known type, so `type` is not null and the `std::get` further down
        // finds an array.
        if (auto* structType = std::get_if<Types::Struct>(type)) {
            auto& members = structType->structure.members();
            if (top.next == members.size()) {
                pending.removeLast();
                continue;
            }
            // `next` advances before `store` is called, since a push there can leave `top`
            // dangling; nothing reads `top` after that call.
            auto& member = members[top.next++].get();
            auto& access = builder.construct<AST::FieldAccessExpression>(SourceSpan::empty(), *top.value, AST::Identifier::make(member.name().id()));
            access.setInferredType(member.type().inferredType());
            // A structure adds no loop, so its members keep its destination and depth.
            store(access, top.destination, top.depth);
            continue;
        }

        auto* array = &std::get<Types::Array>(*type);
        ORRIN_RELEASE_ASSERT(!array->isRuntimeSized());
        auto counterName = Orrin::makeString("__i"_s, top.depth);
        // Builds a new identifier node per use, so that the index, the test and the update don't
        // share one.
        auto counter = [&] {
            auto& reference = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(counterName));
            reference.setInferredType(types.u32Type());
            return std::ref(reference);
        };
        // The first visit handles the element, the second builds the loop. If the element was
        // stored whole, nothing was pushed and the second visit follows at once.
        if (!top.next++) {
            auto& element = builder.construct<AST::IndexAccessExpression>(SourceSpan::empty(), *top.value, counter().get());
            element.setInferredType(array->element);
            store(element, index, top.depth + 1);
            continue;
        }
        // Taken out before `removeLast` destroys the entry. `counterName` is a separate string and
        // `array` points into the type, so both remain usable.
        auto loopStatements = std::move(top.loopStatements);
        auto destination = top.destination;
        pending.removeLast();

        auto& declaration = builder.construct<AST::Variable>(SourceSpan::empty(), AST::VariableFlavor::Var, AST::Identifier::make(counterName), nullptr, nullptr, &unsigned32Literal(0), AST::ReferenceWrapperVector<AST::Attribute> { });
        declaration.setStoreType(types.u32Type());
        auto& initializer = builder.construct<AST::VariableStatement>(SourceSpan::empty(), declaration);

        // A count known as a number becomes a literal; otherwise the array type's own count
        // expression is used as the bound, not a copy. The assertion above has ruled out an array
        // with no count.
        AST::Expression* bound = nullptr;
        if (auto* count = std::get_if<unsigned>(&array->size))
            bound = &unsigned32Literal(*count);
        else
            bound = std::get<AST::Expression*>(array->size);

        auto& test = builder.construct<AST::BinaryExpression>(SourceSpan::empty(), counter().get(), *bound, AST::BinaryOperation::LessThan);
        test.setInferredType(types.boolType());
        auto& update = builder.construct<AST::CompoundAssignmentStatement>(SourceSpan::empty(), counter().get(), unsigned32Literal(1), AST::BinaryOperation::Add);
        auto& body = builder.construct<AST::CompoundStatement>(SourceSpan::empty(), AST::ReferenceWrapperVector<AST::Attribute> { }, std::move(loopStatements));
        auto& loop = builder.construct<AST::ForStatement>(SourceSpan::empty(), AST::ReferenceWrapperVector<AST::Attribute> { }, &initializer, &test, &update, body);
        loop.setIsInternallyGenerated();
        // The list is looked up again after the removal; the destination entry is still there,
        // being below the removed one.
        destinationList(destination).append(std::ref(static_cast<AST::Statement&>(loop)));
    }
}

void RewriteGlobalVariables::insertWorkgroupBarrier(AST::Function& function, size_t position)
{
    auto& builder = module.astBuilder();
    auto& call = builder.construct<AST::CallExpression>(SourceSpan::empty(), voidIdentifier("workgroupBarrier"_s), AST::ReferenceWrapperVector<AST::Expression> { });
    call.setInferredType(module.types().voidType());
    auto& statement = builder.construct<AST::CallStatement>(SourceSpan::empty(), call);
    module.insert(function.body().statements(), position, std::ref(static_cast<AST::Statement&>(statement)));
}

// Reuses the function's own parameter under whatever name it has, because a builtin may not appear
// twice among an entry point's inputs. Otherwise it adds one of type `u32`.
AST::Identifier RewriteGlobalVariables::findOrInsertLocalInvocationIndex(AST::Function& function)
{
    for (auto& parameter : function.parameters()) {
        if (parameter.get().builtin() == Builtin::LocalInvocationIndex)
            return AST::Identifier::make(parameter.get().name().id());
    }

    auto& builder = module.astBuilder();
    auto& typeName = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(Orrin::String("u32"_s)));
    typeName.setInferredType(module.types().u32Type());
    auto& builtin = builder.construct<AST::BuiltinAttribute>(SourceSpan::empty(), Builtin::LocalInvocationIndex);
    AST::ReferenceWrapperVector<AST::Attribute> attributes;
    attributes.append(std::ref(static_cast<AST::Attribute&>(builtin)));
    // The attribute alone marks it for the writer; its recorded builtin stays empty.
    auto& parameter = builder.construct<AST::Parameter>(SourceSpan::empty(), AST::Identifier::make(Orrin::String("__localInvocationIndex"_s)), typeName, std::move(attributes), AST::ParameterRole::UserDefined);
    // Appended last, so the existing parameters keep their positions.
    module.append(function.parameters(), std::ref(parameter));
    return AST::Identifier::make(parameter.name().id());
}

} // namespace WGSL
