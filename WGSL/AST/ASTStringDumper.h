#pragma once

#include "WGSL/AST/ASTVisitor.h"
#include "orrin/text/PrintStream.h"
#include "orrin/text/String.h"

namespace WGSL {

class ShaderModule;

namespace AST {

// Writes a tree as WGSL-like text, for debugging and tests. The text does not parse again: some
// nodes are written only partly or not at all, and operator precedence is not shown.
class StringDumper final : public Visitor {
public:
    StringDumper() = default;
    ~StringDumper() final;

    // The text; for a tree too deep for the stack, the walk's message ("line:column: text") instead of a
    // partial text.
    Orrin::String toString() const;

    using Visitor::visit;

    void visit(ShaderModule&) override;
    void visit(Diagnostic&) override;

    void visit(Function&) override;
    void visit(Parameter&) override;
    void visit(StructureMember&) override;
    void visit(Structure&) override;
    void visit(Variable&) override;
    void visit(VariableQualifier&) override;
    void visit(TypeAlias&) override;

    void visit(BindingAttribute&) override;
    void visit(BlendSrcAttribute&) override;
    void visit(BuiltinAttribute&) override;
    void visit(DiagnosticAttribute&) override;
    void visit(GroupAttribute&) override;
    void visit(LocationAttribute&) override;
    void visit(StageAttribute&) override;
    void visit(WorkgroupSizeAttribute&) override;

    void visit(AbstractFloatLiteral&) override;
    void visit(AbstractIntegerLiteral&) override;
    void visit(BoolLiteral&) override;
    void visit(Float32Literal&) override;
    void visit(Float16Literal&) override;
    void visit(Signed32Literal&) override;
    void visit(Unsigned32Literal&) override;
    void visit(IdentifierExpression&) override;
    void visit(FieldAccessExpression&) override;
    void visit(IndexAccessExpression&) override;
    void visit(CallExpression&) override;
    void visit(UnaryExpression&) override;
    void visit(BinaryExpression&) override;
    void visit(PointerDereferenceExpression&) override;
    void visit(ArrayTypeExpression&) override;
    void visit(ElaboratedTypeExpression&) override;
    void visit(ReferenceTypeExpression&) override;

    void visit(CompoundStatement&) override;
    void visit(AssignmentStatement&) override;
    void visit(CompoundAssignmentStatement&) override;
    void visit(DecrementIncrementStatement&) override;
    void visit(PhonyAssignmentStatement&) override;
    void visit(ReturnStatement&) override;
    void visit(VariableStatement&) override;
    void visit(CallStatement&) override;
    void visit(IfStatement&) override;
    void visit(ForStatement&) override;

private:
    friend class Indent;

    template<typename List, typename Separator>
    void visitJoined(List&, const Separator&);

    Orrin::StringPrintStream m_out;
    Orrin::String m_indent;
};

// Four more blanks of indentation for as long as it lives.
class Indent {
public:
    explicit Indent(StringDumper&);
    ~Indent();

private:
    StringDumper& m_dumper;
    Orrin::String m_savedIndent;
};

template<typename T>
void dumpNode(Orrin::PrintStream&, T&);

void dumpAST(ShaderModule&);

// Lets the data log print a module through dumpNode.
class ShaderModuleDumper {
public:
    explicit ShaderModuleDumper(ShaderModule& shaderModule)
        : m_shaderModule(shaderModule)
    {
    }
    void dump(Orrin::PrintStream&) const;

private:
    ShaderModule& m_shaderModule;
};

} // namespace AST
} // namespace WGSL
