/*
 * Reshapes shader entry points so that their inputs arrive as separate builtin parameters plus one
 * generated structure, and vertex and fragment results can leave in a structure marked for their
 * stage. Parameters are flattened into two lists, builtins and the rest, while statements are
 * gathered that rebuild the original variables at the top of the body, which can then go on using
 * the old names. The old parameter list is emptied before new parameters are appended, and the
 * gathered statements go in last. Output structure copies are shared between entry points through
 * maps that outlive each rewriter.
 */
#include "WGSL/EntryPointRewriter.h"

#include "WGSL/AST/AST.h"
#include "WGSL/CallGraph.h"
#include "WGSL/TypeStore.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/HashMap.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <optional>

namespace WGSL {

namespace {

class EntryPointRewriter {
public:
    // A parameter or a structure member, treated alike. The name and attribute list are held by
    // value, so entries do not depend on the parameter list, which is cleared while they are still
    // in use.
    struct MemberOrParameter {
        AST::Identifier name;
        AST::Expression& type;
        AST::ReferenceWrapperVector<AST::Attribute> attributes;
    };

    struct BuiltinMemberOrParameter {
        MemberOrParameter memberOrParameter;
        Builtin builtin;
    };

    enum class IsBuiltin : bool { No, Yes };

    // The output copy of each structure that an entry point of one stage returns. Entry points of that stage
    // prepared together share the copy: it is named after the structure, and the text declares it once.
    using OutputCopies = Orrin::HashMap<const AST::Structure*, AST::Structure*>;

    EntryPointRewriter(ShaderModule&, const AST::Function&, ShaderStage, OutputCopies&);

    void rewrite();

    bool usesWorkgroupIndex() const { return m_usesWorkgroupIndex; }
    bool usesGlobalInvocationIndex() const { return m_usesGlobalInvocationIndex; }

private:
    void collectParameters();
    void visit(Orrin::Vector<Orrin::String>& path, MemberOrParameter&&);
    void materialize(Orrin::Vector<Orrin::String>& path, MemberOrParameter&, IsBuiltin, const Orrin::String* name);
    void constructInputStruct();
    void appendBuiltins();
    void checkReturnType();

    AST::IdentifierExpression& identifier(const Orrin::String& name, const Type* = nullptr);
    AST::Expression& component(const Orrin::String& vector, Orrin::ASCIILiteral name);
    AST::Expression& binary(AST::Expression& left, AST::Expression& right, AST::BinaryOperation);
    AST::VariableStatement& variableStatement(const Orrin::String& name, AST::Expression* type, AST::Expression* initializer);
    const Orrin::String& findOrAdd(Builtin, Orrin::ASCIILiteral name);

    ShaderStage m_stage;
    ShaderModule& m_module;
    AST::Function& m_function;
    OutputCopies& m_outputCopies;
    Orrin::Vector<BuiltinMemberOrParameter> m_builtins;
    Orrin::Vector<MemberOrParameter> m_parameters;
    // Statements for the top of the body. Their order matters: a structure variable is declared
    // before its members are assigned.
    AST::ReferenceWrapperVector<AST::Statement> m_materializations;
    Orrin::String m_structName;
    Orrin::String m_parameterName;
    const Type* m_structType { nullptr };
    uint32_t m_builtinCounter { 0 };
    bool m_usesWorkgroupIndex { false };
    bool m_usesGlobalInvocationIndex { false };
};

// The const is cast away because rewrite() changes the function's parameters, return type and body
// in place.
EntryPointRewriter::EntryPointRewriter(ShaderModule& module, const AST::Function& function, ShaderStage stage, OutputCopies& outputCopies)
    : m_stage(stage)
    , m_module(module)
    , m_function(const_cast<AST::Function&>(function))
    , m_outputCopies(outputCopies)
{
}

AST::IdentifierExpression& EntryPointRewriter::identifier(const Orrin::String& name, const Type* type)
{
    auto& expression = m_module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(name));
    if (type)
        expression.setInferredType(type);
    return expression;
}

AST::VariableStatement& EntryPointRewriter::variableStatement(const Orrin::String& name, AST::Expression* type, AST::Expression* initializer)
{
    auto& builder = m_module.astBuilder();
    auto& variable = builder.construct<AST::Variable>(SourceSpan::empty(), AST::VariableFlavor::Var, AST::Identifier::make(name), nullptr, type, initializer, AST::ReferenceWrapperVector<AST::Attribute> { });
    return builder.construct<AST::VariableStatement>(SourceSpan::empty(), variable);
}

// Suppose main takes a structure s, with a located member uv and a builtin member f, and then a
// builtin parameter p. It ends up with the parameters __builtin0, p and __main_in, in that order,
// and its body starts by declaring s, then assigning s.uv from __main_in.uv and s.f from
// __builtin0.
void EntryPointRewriter::rewrite()
{
    auto& functionName = m_function.name().id();
    m_structName = Orrin::makeString("__"_s, functionName, "_inT"_s);
    m_parameterName = Orrin::makeString("__"_s, functionName, "_in"_s);

    // Has to come first: it empties the parameter list that later steps append to, sets the index
    // flags and fills the lists that appendBuiltins reads.
    collectParameters();
    checkReturnType();
    appendBuiltins();

    if (!m_parameters.isEmpty()) {
        // Sets m_structType, which the parameter's type expression needs just below.
        constructInputStruct();
        auto& builder = m_module.astBuilder();
        auto& type = identifier(m_structName, m_structType);
        auto& parameter = builder.construct<AST::Parameter>(SourceSpan::empty(), AST::Identifier::make(m_parameterName), type, AST::ReferenceWrapperVector<AST::Attribute> { }, AST::ParameterRole::StageIn);
        m_module.append(m_function.parameters(), std::ref(parameter));
    }

    // Goes ahead of the existing statements so that the variables exist before the body uses them.
    // It waits for appendBuiltins, which may still put computed indices at the front.
    m_module.insertVector(m_function.body().statements(), 0, m_materializations);
}

void EntryPointRewriter::collectParameters()
{
    auto& parameters = m_function.parameters();
    for (size_t i = 0; i < parameters.size(); ++i) {
        auto& parameter = parameters[i].get();
        Orrin::Vector<Orrin::String> path;
        visit(path, MemberOrParameter { parameter.name(), parameter.typeName(), parameter.attributes() });
    }
    m_module.clear(m_function.parameters());
}

static std::optional<Builtin> firstBuiltin(const AST::ReferenceWrapperVector<AST::Attribute>& attributes)
{
    for (auto& attribute : attributes) {
        if (auto* builtin = Orrin::dynamicDowncast<AST::BuiltinAttribute>(attribute.get()))
            return builtin->builtin();
    }
    return std::nullopt;
}

// Sorts one input into its list, going through structures member by member. path holds the names
// from the parameter down to the enclosing structure and is empty for a parameter itself. It is
// restored before returning, so that the next sibling starts from the same prefix.
void EntryPointRewriter::visit(Orrin::Vector<Orrin::String>& path, MemberOrParameter&& input)
{
    auto* type = input.type.inferredType();
    if (auto* structType = type ? std::get_if<Types::Struct>(type) : nullptr) {
        m_materializations.append(std::ref(static_cast<AST::Statement&>(variableStatement(input.name.id(), &input.type, nullptr))));
        path.append(input.name.id());
        for (auto& member : structType->structure.members()) {
            auto& node = member.get();
            visit(path, MemberOrParameter { node.name(), node.type(), node.attributes() });
        }
        path.removeLast();
        return;
    }

    if (auto builtin = firstBuiltin(input.attributes)) {
        // This index and the next do not become parameters. The flag makes appendBuiltins declare
        // a variable with the name given here and compute its value, so the spelling must match
        // the one used there.
        if (*builtin == Builtin::GlobalInvocationIndex) {
            m_usesGlobalInvocationIndex = true;
            Orrin::String name("__wgslGlobalInvocationIndex"_s);
            materialize(path, input, IsBuiltin::Yes, &name);
            return;
        }
        if (*builtin == Builtin::WorkgroupIndex) {
            m_usesWorkgroupIndex = true;
            Orrin::String name("__wgslWorkgroupIndex"_s);
            materialize(path, input, IsBuiltin::Yes, &name);
            return;
        }
        // A builtin inside a structure needs a parameter to carry it. The numbered name keeps
        // apart builtins from two structures whose members are named the same.
        if (!path.isEmpty()) {
            auto name = Orrin::makeString("__builtin"_s, m_builtinCounter++);
            materialize(path, input, IsBuiltin::Yes, &name);
            m_builtins.append(BuiltinMemberOrParameter { MemberOrParameter { AST::Identifier::make(name), input.type, input.attributes }, *builtin });
            return;
        }
        // A builtin that was already a parameter goes back in under its own name, so it needs no
        // statement in the body.
        m_builtins.append(BuiltinMemberOrParameter { std::move(input), *builtin });
        return;
    }

    // materialize reads the input, so it has to run before the input is moved away.
    materialize(path, input, IsBuiltin::No, nullptr);
    m_parameters.append(std::move(input));
}

// Emits the statement that gives an original name its value. With an empty path this is a variable
// with an initializer; for a member it is an assignment to the structure variable that visit has
// already declared. name is read for builtins alone and must not be null then.
void EntryPointRewriter::materialize(Orrin::Vector<Orrin::String>& path, MemberOrParameter& input, IsBuiltin isBuiltin, const Orrin::String* name)
{
    auto& builder = m_module.astBuilder();
    AST::Expression* value;
    if (isBuiltin == IsBuiltin::Yes)
        value = &identifier(*name);
    else
        value = &builder.construct<AST::FieldAccessExpression>(SourceSpan::empty(), identifier(m_parameterName), AST::Identifier::make(input.name.id()));

    if (path.isEmpty()) {
        m_materializations.append(std::ref(static_cast<AST::Statement&>(variableStatement(input.name.id(), &input.type, value))));
        return;
    }

    AST::Expression* target = &identifier(path[0]);
    for (size_t i = 1; i < path.size(); ++i)
        target = &builder.construct<AST::FieldAccessExpression>(SourceSpan::empty(), *target, AST::Identifier::make(path[i]));
    target = &builder.construct<AST::FieldAccessExpression>(SourceSpan::empty(), *target, AST::Identifier::make(input.name.id()));
    auto& assignment = builder.construct<AST::AssignmentStatement>(SourceSpan::empty(), *target, *value);
    m_materializations.append(std::ref(static_cast<AST::Statement&>(assignment)));
}

// Gathers the remaining inputs into one structure, keeping their names and attributes, and adds it
// to the module's declarations. The caller makes sure there is at least one.
void EntryPointRewriter::constructInputStruct()
{
    auto& builder = m_module.astBuilder();
    AST::ReferenceWrapperVector<AST::StructureMember> members;
    for (auto& parameter : m_parameters)
        members.append(std::ref(builder.construct<AST::StructureMember>(SourceSpan::empty(), AST::Identifier::make(parameter.name.id()), parameter.type, AST::ReferenceWrapperVector<AST::Attribute>(parameter.attributes))));

    AST::StructureRole role = AST::StructureRole::VertexInput;
    if (m_stage == ShaderStage::Fragment)
        role = AST::StructureRole::FragmentInput;
    else if (m_stage == ShaderStage::Compute)
        role = AST::StructureRole::ComputeInput;
    auto& structure = builder.construct<AST::Structure>(SourceSpan::empty(), AST::Identifier::make(m_structName), std::move(members), role);
    m_module.append(m_module.declarations(), std::ref(static_cast<AST::Declaration&>(structure)));
    m_structType = m_module.types().structType(structure);
    structure.setInferredType(m_structType);
}

// Gives the name under which a builtin is available, adding it as a vector of three u32 if the
// entry point does not take it already. The result refers into m_builtins, and a later call may
// append there and move the storage, so callers copy the string at once.
const Orrin::String& EntryPointRewriter::findOrAdd(Builtin builtin, Orrin::ASCIILiteral name)
{
    for (auto& entry : m_builtins) {
        if (entry.builtin == builtin)
            return entry.memberOrParameter.name.id();
    }
    auto& builder = m_module.astBuilder();
    auto* vector = m_module.types().vectorType(3, m_module.types().u32Type());
    Orrin::String text(name);
    AST::ReferenceWrapperVector<AST::Attribute> attributes;
    attributes.append(std::ref(static_cast<AST::Attribute&>(builder.construct<AST::BuiltinAttribute>(SourceSpan::empty(), builtin))));
    m_builtins.append(BuiltinMemberOrParameter { MemberOrParameter { AST::Identifier::make(text), identifier(text, vector), std::move(attributes) }, builtin });
    return m_builtins.last().memberOrParameter.name.id();
}

AST::Expression& EntryPointRewriter::component(const Orrin::String& vector, Orrin::ASCIILiteral name)
{
    auto* vectorType = m_module.types().vectorType(3, m_module.types().u32Type());
    auto& access = m_module.astBuilder().construct<AST::FieldAccessExpression>(SourceSpan::empty(), identifier(vector, vectorType), AST::Identifier::make(Orrin::String(name)));
    access.setInferredType(m_module.types().u32Type());
    return access;
}

AST::Expression& EntryPointRewriter::binary(AST::Expression& left, AST::Expression& right, AST::BinaryOperation operation)
{
    auto& expression = m_module.astBuilder().construct<AST::BinaryExpression>(SourceSpan::empty(), left, right, operation);
    expression.setInferredType(m_module.types().u32Type());
    return expression;
}

// Adds the inputs that the computed indices depend on, then turns m_builtins into parameters. The
// order matters, since findOrAdd can extend the list that the last loop walks.
void EntryPointRewriter::appendBuiltins()
{
    if (m_usesWorkgroupIndex || m_usesGlobalInvocationIndex) {
        using Operation = AST::BinaryOperation;
        auto* u32 = m_module.types().u32Type();
        AST::ReferenceWrapperVector<AST::Statement> statements;
        Orrin::String numWorkgroups = findOrAdd(Builtin::NumWorkgroups, "__wgslNumWorkgroups"_s);
        if (m_usesWorkgroupIndex) {
            // With 4 by 5 by 6 workgroups, workgroup (1, 2, 3) gets ((3 * 5) + 2) * 4 + 1 = 69.
            Orrin::String workgroupId = findOrAdd(Builtin::WorkgroupId, "__wgslWorkgroupId"_s);
            // ((wid.z * nwg.y) + wid.y) * nwg.x + wid.x
            auto& value = binary(
                binary(binary(binary(component(workgroupId, "z"_s), component(numWorkgroups, "y"_s), Operation::Multiply), component(workgroupId, "y"_s), Operation::Add), component(numWorkgroups, "x"_s), Operation::Multiply),
                component(workgroupId, "x"_s), Operation::Add);
            statements.append(std::ref(static_cast<AST::Statement&>(variableStatement(Orrin::String("__wgslWorkgroupIndex"_s), &identifier(Orrin::String("u32"_s), u32), &value))));
        }
        if (m_usesGlobalInvocationIndex) {
            // Workgroup counts times threads per group give the extent of the whole dispatch. With
            // 2 by 3 by 4 groups of 4 by 2 by 1 threads, a row is 8 wide and a layer has 6 rows,
            // so invocation (5, 3, 1) gets ((1 * 6) + 3) * 8 + 5 = 77.
            Orrin::String globalId = findOrAdd(Builtin::GlobalInvocationId, "__wgslGlobalInvocationId"_s);
            Orrin::String threads = findOrAdd(Builtin::ThreadsPerThreadgroup, "__wgslThreadsPerThreadgroup"_s);
            // ((gid.z * (nwg.y * tpt.y)) + gid.y) * (nwg.x * tpt.x) + gid.x
            auto& value = binary(
                binary(
                    binary(binary(component(globalId, "z"_s), binary(component(numWorkgroups, "y"_s), component(threads, "y"_s), Operation::Multiply), Operation::Multiply), component(globalId, "y"_s), Operation::Add),
                    binary(component(numWorkgroups, "x"_s), component(threads, "x"_s), Operation::Multiply), Operation::Multiply),
                component(globalId, "x"_s), Operation::Add);
            statements.append(std::ref(static_cast<AST::Statement&>(variableStatement(Orrin::String("__wgslGlobalInvocationIndex"_s), &identifier(Orrin::String("u32"_s), u32), &value))));
        }
        // These go before the statements already gathered, because those read the variables
        // declared here.
        for (size_t i = 0; i < statements.size(); ++i)
            m_materializations.insert(i, statements[i]);
    }

    auto& builder = m_module.astBuilder();
    for (auto& entry : m_builtins) {
        auto& input = entry.memberOrParameter;
        auto& parameter = builder.construct<AST::Parameter>(SourceSpan::empty(), AST::Identifier::make(input.name.id()), input.type, AST::ReferenceWrapperVector<AST::Attribute>(input.attributes), AST::ParameterRole::UserDefined);
        parameter.setBuiltin(entry.builtin);
        m_module.append(m_function.parameters(), std::ref(parameter));
    }
}

// Gives vertex and fragment results a structure with the matching output role. A structure
// returned by name is copied, a result with return attributes is wrapped in a structure of one
// member, and other return types stay as they are. Return statements in the body are not touched
// here.
void EntryPointRewriter::checkReturnType()
{
    if (m_stage == ShaderStage::Compute)
        return;
    auto* returnType = m_function.maybeReturnType();
    if (!returnType)
        return;
    auto& builder = m_module.astBuilder();
    bool vertex = m_stage == ShaderStage::Vertex;

    // Points the function's return type at the given structure. A new structure is declared and
    // typed first, since its inferred type is read straight after; a shared copy got both when it
    // was first used.
    auto replaceReturnType = [&](AST::Structure& structure, bool isNew) {
        if (isNew) {
            m_module.append(m_module.declarations(), std::ref(static_cast<AST::Declaration&>(structure)));
            structure.setInferredType(m_module.types().structType(structure));
        }
        auto* type = structure.inferredType();
        auto& replacement = identifier(structure.name().id(), type);
        ORRIN_RELEASE_ASSERT(returnType->evaluation());
        replacement.setEvaluation(returnType->evaluation());
        switch (returnType->kind()) {
        case AST::NodeKind::IdentifierExpression:
            m_module.replace(Orrin::downcast<AST::IdentifierExpression>(*returnType), replacement);
            break;
        case AST::NodeKind::ElaboratedTypeExpression:
            m_module.replace(Orrin::downcast<AST::ElaboratedTypeExpression>(*returnType), replacement);
            break;
        case AST::NodeKind::ArrayTypeExpression:
            m_module.replace(Orrin::downcast<AST::ArrayTypeExpression>(*returnType), replacement);
            break;
        default:
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
        }
    };

    auto* type = returnType->inferredType();
    if (auto* structType = type && returnType->kind() == AST::NodeKind::IdentifierExpression ? std::get_if<Types::Struct>(type) : nullptr) {
        auto& original = structType->structure;
        // The key is the original's address, so a second vertex entry point returning the same
        // structure reuses the first one's copy and adds no second declaration.
        if (auto* shared = m_outputCopies.get(&original)) {
            replaceReturnType(*shared, false);
            return;
        }
        auto name = Orrin::makeString("__"_s, original.name().id(), vertex ? "_VertexOutput"_s : "_FragmentOutput"_s);
        // Copies the list of references, not the members, so both structures refer to the same
        // member nodes and a change to one shows in both.
        AST::ReferenceWrapperVector<AST::StructureMember> members = original.members();
        auto& copy = builder.construct<AST::Structure>(SourceSpan::empty(), AST::Identifier::make(name), std::move(members), vertex ? AST::StructureRole::VertexOutput : AST::StructureRole::FragmentOutput);
        m_outputCopies.add(&original, &copy);
        replaceReturnType(copy, true);
        return;
    }

    if (m_function.returnAttributes().isEmpty())
        return;
    // Named after the function, not after a type as the copies are. A fragment function main gets
    // __main_FragmentOutput, whose single member __value takes over the return attributes.
    auto name = Orrin::makeString("__"_s, m_function.name().id(), vertex ? "_VertexOutput"_s : "_FragmentOutput"_s);
    auto& valueType = identifier(Orrin::String("__type"_s), type);
    AST::ReferenceWrapperVector<AST::StructureMember> members;
    members.append(std::ref(builder.construct<AST::StructureMember>(SourceSpan::empty(), AST::Identifier::make(Orrin::String("__value"_s)), valueType, AST::ReferenceWrapperVector<AST::Attribute>(m_function.returnAttributes()))));
    auto& wrapper = builder.construct<AST::Structure>(SourceSpan::empty(), AST::Identifier::make(name), std::move(members), vertex ? AST::StructureRole::VertexOutputWrapper : AST::StructureRole::FragmentOutputWrapper);
    replaceReturnType(wrapper, true);
}

} // namespace

// Rewrites the entry points whose original name is a key in pipelineLayouts; the mapped layouts
// are not read. Other entry points are left as they are, flags included.
void rewriteEntryPoints(ShaderModule& module, const Orrin::HashMap<Orrin::String, PipelineLayout*>& pipelineLayouts)
{
    auto& entryPoints = module.callGraph().entryPoints();
    // Kept apart by stage, because a structure returned by both a vertex and a fragment function
    // needs a copy in each role.
    EntryPointRewriter::OutputCopies vertexOutputs;
    EntryPointRewriter::OutputCopies fragmentOutputs;
    for (size_t i = 0; i < entryPoints.size(); ++i) {
        auto& entryPoint = entryPoints[i];
        if (!pipelineLayouts.contains(entryPoint.originalName))
            continue;
        // A compute entry point is handed the fragment map too, but checkReturnType returns before
        // using it.
        EntryPointRewriter rewriter(module, entryPoint.function, entryPoint.stage, entryPoint.stage == ShaderStage::Vertex ? vertexOutputs : fragmentOutputs);
        rewriter.rewrite();
        entryPoint.usesWorkgroupIndex = rewriter.usesWorkgroupIndex();
        entryPoint.usesGlobalInvocationIndex = rewriter.usesGlobalInvocationIndex();
    }
}

} // namespace WGSL
