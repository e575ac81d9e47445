// Threadgroup memory starts undefined in Metal while WGSL workgroup variables start at zero: one invocation of
// the workgroup stores zero into each of them, then the workgroup waits at a barrier.
#include "WGSL/GlobalVariableRewriterPrivate.h"

#include "WGSL/ConstantValue.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/text/StringConcatenate.h"

namespace WGSL {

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
        if (variable.addressSpace() != AddressSpace::Workgroup)
            continue;
        auto& reference = module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(variable.name().id()));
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

void RewriteGlobalVariables::storeInitialValue(AST::Expression& value, AST::ReferenceWrapperVector<AST::Statement>& statements, unsigned depth)
{
    auto& builder = module.astBuilder();
    auto& types = module.types();
    auto* type = value.inferredType();

    auto appendCall = [&](Orrin::ASCIILiteral name, AST::ReferenceWrapperVector<AST::Expression>&& arguments) {
        auto& call = builder.construct<AST::CallExpression>(SourceSpan::empty(), voidIdentifier(name), std::move(arguments));
        call.setInferredType(types.voidType());
        statements.append(std::ref(static_cast<AST::Statement&>(builder.construct<AST::CallStatement>(SourceSpan::empty(), call))));
    };

    if (type && std::holds_alternative<Types::Atomic>(*type)) {
        auto& address = builder.construct<AST::UnaryExpression>(SourceSpan::empty(), value, AST::UnaryOperation::AddressOf);
        address.setInferredType(types.voidType());
        auto& zero = builder.construct<AST::AbstractIntegerLiteral>(SourceSpan::empty(), 0);
        zero.setInferredType(types.abstractIntType());
        AST::ReferenceWrapperVector<AST::Expression> arguments;
        arguments.append(std::ref(static_cast<AST::Expression&>(address)));
        arguments.append(std::ref(static_cast<AST::Expression&>(zero)));
        appendCall("atomicStore"_s, std::move(arguments));
        return;
    }

    if (auto* structType = type ? std::get_if<Types::Struct>(type) : nullptr; structType && !type->isConstructible()) {
        for (auto& member : structType->structure.members()) {
            auto& access = builder.construct<AST::FieldAccessExpression>(SourceSpan::empty(), value, AST::Identifier::make(member.get().name().id()));
            access.setInferredType(member.get().type().inferredType());
            storeInitialValue(access, statements, depth);
        }
        return;
    }

    if (auto* array = type ? std::get_if<Types::Array>(type) : nullptr) {
        ORRIN_RELEASE_ASSERT(!array->isRuntimeSized());
        auto counterName = Orrin::makeString("__i"_s, depth);
        auto counter = [&] {
            auto& reference = builder.construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(counterName));
            reference.setInferredType(types.u32Type());
            return std::ref(reference);
        };

        auto& element = builder.construct<AST::IndexAccessExpression>(SourceSpan::empty(), value, counter().get());
        element.setInferredType(array->element);
        AST::ReferenceWrapperVector<AST::Statement> loopStatements;
        storeInitialValue(element, loopStatements, depth + 1);

        auto& declaration = builder.construct<AST::Variable>(SourceSpan::empty(), AST::VariableFlavor::Var, AST::Identifier::make(counterName), nullptr, nullptr, &unsigned32Literal(0), AST::ReferenceWrapperVector<AST::Attribute> { });
        declaration.setStoreType(types.u32Type());
        auto& initializer = builder.construct<AST::VariableStatement>(SourceSpan::empty(), declaration);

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
        statements.append(std::ref(static_cast<AST::Statement&>(loop)));
        return;
    }

    module.setUsesZeroInitializeWorkgroupMemory();
    AST::ReferenceWrapperVector<AST::Expression> arguments;
    arguments.append(std::ref(value));
    appendCall("__wgslZeroWorkgroupVar"_s, std::move(arguments));
}

void RewriteGlobalVariables::insertWorkgroupBarrier(AST::Function& function, size_t position)
{
    auto& builder = module.astBuilder();
    auto& call = builder.construct<AST::CallExpression>(SourceSpan::empty(), voidIdentifier("workgroupBarrier"_s), AST::ReferenceWrapperVector<AST::Expression> { });
    call.setInferredType(module.types().voidType());
    auto& statement = builder.construct<AST::CallStatement>(SourceSpan::empty(), call);
    module.insert(function.body().statements(), position, std::ref(static_cast<AST::Statement&>(statement)));
}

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
    module.append(function.parameters(), std::ref(parameter));
    return AST::Identifier::make(parameter.name().id());
}

} // namespace WGSL
