#include "WGSL/MangleNames.h"

#include "WGSL/AST/ASTScopedVisitor.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/HashMap.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <variant>

namespace WGSL {

namespace {

struct MangledName {
    enum Kind : uint8_t {
        Type,
        Local,
        Global,
        Parameter,
        Function,
        Field,
    };
    static constexpr unsigned numberOfKinds = Field + 1;

    MangledName(Kind kind, uint32_t index)
        : kind(kind)
        , index(index)
        , text(makeText(kind, index))
    {
    }

    Kind kind;
    uint32_t index;
    // Built once and shared by the declaration and all its uses.
    Orrin::String text;

private:
    static Orrin::String makeText(Kind kind, uint32_t index)
    {
        static constexpr std::array<Orrin::ASCIILiteral, numberOfKinds> prefixes = {
            "type"_s,
            "local"_s,
            "global"_s,
            "parameter"_s,
            "function"_s,
            "field"_s,
        };
        static_assert(std::all_of(prefixes.begin(), prefixes.end(), [](Orrin::ASCIILiteral prefix) { return prefix.length() <= longestPrefixLength; }));
        ORRIN_RELEASE_ASSERT(kind < numberOfKinds);
        // One name per declaration: put together in place, as the general concatenation costs more than
        // the copy itself.
        auto prefix = prefixes[kind];
        std::array<char, longestPrefixLength + std::numeric_limits<uint32_t>::digits10 + 1> text;
        std::copy_n(prefix.characters(), prefix.length(), text.data());
        auto digits = std::to_chars(text.data() + prefix.length(), text.data() + text.size(), index);
        ORRIN_RELEASE_ASSERT(digits.ec == std::errc());
        return Orrin::String(std::span<const char>(text.data(), digits.ptr));
    }

    static constexpr size_t longestPrefixLength = 9;
};

class NameManglerVisitor final : public AST::ScopedVisitor<MangledName> {
    using Base = AST::ScopedVisitor<MangledName>;

public:
    explicit NameManglerVisitor(ShaderModule& module)
        : m_module(module)
    {
    }

    void run() { AST::Visitor::visit(m_module); }

    using Base::visit;

    void visit(AST::Function&) override;
    void visit(AST::Variable&) override;
    void visit(AST::Structure&) override;
    void visit(AST::VariableStatement&) override;
    void visit(AST::IdentifierExpression&) override;
    void visit(AST::FieldAccessExpression&) override;
    void visit(AST::CallExpression&) override;

private:
    MangledName makeMangledName(MangledName::Kind);
    void introduceVariable(AST::Identifier&, MangledName::Kind);
    void readVariable(AST::Identifier&) const;
    void visitVariableDeclaration(AST::Variable&, MangledName::Kind);
    void rename(AST::Identifier&, const MangledName&) const;

    using FieldMap = Orrin::HashMap<Orrin::String, MangledName>;

    ShaderModule& m_module;
    Orrin::HashMap<const AST::Structure*, FieldMap> m_fields;
    std::array<uint32_t, MangledName::numberOfKinds> m_counters { };
};

MangledName NameManglerVisitor::makeMangledName(MangledName::Kind kind)
{
    return { kind, m_counters[kind]++ };
}

void NameManglerVisitor::rename(AST::Identifier& identifier, const MangledName& name) const
{
    // With no compilation scope open there is nothing to record, and the name is all that changes.
    if (!m_module.compilationScopeDepth()) {
        identifier.setId(Orrin::String(name.text));
        return;
    }
    m_module.replace(&identifier, AST::Identifier::make(identifier.span(), Orrin::String(name.text)));
}

void NameManglerVisitor::introduceVariable(AST::Identifier& identifier, MangledName::Kind kind)
{
    auto name = makeMangledName(kind);
    // The type checker has rejected every redeclaration in one scope.
    bool introduced = Base::introduceVariable(identifier.id(), name);
    ORRIN_RELEASE_ASSERT(introduced);
    rename(identifier, name);
}

void NameManglerVisitor::readVariable(AST::Identifier& identifier) const
{
    if (auto* name = Base::readVariable(identifier.id()))
        rename(identifier, *name);
}

void NameManglerVisitor::visitVariableDeclaration(AST::Variable& variable, MangledName::Kind kind)
{
    // The initializer is renamed first, so a use of an outer declaration of the same name keeps
    // referring to that one.
    AST::Visitor::visit(variable);
    introduceVariable(variable.name(), kind);
}

void NameManglerVisitor::visit(AST::Function& function)
{
    introduceVariable(function.name(), MangledName::Function);
    // The parameters are in scope for the body alone, as the checker resolved them: a name in a parameter's
    // type or in the return type that is spelt like a parameter names the module's declaration, which may be
    // an override sizing an array.
    Scope functionScope(bindings());
    for (auto& attribute : function.attributes())
        AST::Visitor::visit(attribute.get());
    for (auto& parameter : function.parameters())
        AST::Visitor::visit(parameter.get().typeName());
    for (auto& attribute : function.returnAttributes())
        AST::Visitor::visit(attribute.get());
    if (auto* returnType = function.maybeReturnType())
        AST::Visitor::visit(*returnType);
    for (auto& parameter : function.parameters())
        introduceVariable(parameter.get().name(), MangledName::Parameter);
    visit(function.body());
}

// Reached only from the module's declarations: a variable statement takes the local kind itself.
void NameManglerVisitor::visit(AST::Variable& variable)
{
    visitVariableDeclaration(variable, MangledName::Global);
}

void NameManglerVisitor::visit(AST::VariableStatement& statement)
{
    visitVariableDeclaration(statement.variable(), MangledName::Local);
}

void NameManglerVisitor::visit(AST::Structure& structure)
{
    introduceVariable(structure.name(), MangledName::Type);
    FieldMap fields;
    for (auto& member : structure.members()) {
        AST::Visitor::visit(member.get().type());
        auto name = makeMangledName(MangledName::Field);
        fields.add(member.get().name().id(), name);
        rename(member.get().name(), name);
    }
    m_fields.add(&structure, std::move(fields));
}

void NameManglerVisitor::visit(AST::IdentifierExpression& expression)
{
    readVariable(expression.identifier());
}

void NameManglerVisitor::visit(AST::FieldAccessExpression& access)
{
    AST::Visitor::visit(access.base());

    const Type* type = access.base().inferredType();
    if (!type)
        return;
    if (auto* reference = std::get_if<Types::Reference>(type))
        type = reference->element;
    if (auto* pointer = std::get_if<Types::Pointer>(type))
        type = pointer->element;
    auto* structType = std::get_if<Types::Struct>(type);
    // Swizzles and the members of the builtin result structures keep their names.
    if (!structType)
        return;

    auto fields = m_fields.find(&structType->structure);
    ORRIN_RELEASE_ASSERT(fields != m_fields.end());
    // The field is looked up by its spelling in the source, which the access keeps in its second copy.
    auto field = fields->value.find(access.unmangledFieldName().id());
    ORRIN_RELEASE_ASSERT(field != fields->value.end());
    rename(access.fieldName(), field->value);
}

void NameManglerVisitor::visit(AST::CallExpression& call)
{
    // The checker accepts only scalar types, or aliases of them, inside an elaborated target (`vec3<f32>`,
    // `bitcast<u32>`): it names no declaration that is renamed, and is passed over.
    if (!Orrin::is<AST::ElaboratedTypeExpression>(call.target()))
        AST::Visitor::visit(call.target());
    for (auto& argument : call.arguments()) {
        if (!hasError())
            AST::Visitor::visit(argument.get());
    }
}

} // namespace

void mangleNames(ShaderModule& module)
{
    NameManglerVisitor visitor(module);
    visitor.run();
}

} // namespace WGSL
