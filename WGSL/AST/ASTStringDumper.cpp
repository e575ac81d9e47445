/*
 * Turns a syntax tree into WGSL-like text by walking it as a Visitor and appending each node's
 * spelling to one stream. Children held by a base type go through the inherited visits for whole
 * families, such as Expression, which pick the override by node kind and stop descending once an
 * error is recorded. Kinds without an override here use the inherited visits, which print nothing
 * but still walk children, so a while loop shows its test and body without the keyword. The
 * current indent is shared by all overrides and deepened by Indent objects.
 */
#include "WGSL/AST/ASTStringDumper.h"

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTDirective.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTIdentifier.h"
#include "WGSL/AST/ASTStatements.h"
#include "WGSL/WGSLEnums.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

namespace WGSL::AST {

StringDumper::~StringDumper() = default;

// The overrides do not test for an error and may go on printing punctuation after one, so the
// collected text is incomplete by then. It is dropped here in favour of the message.
Orrin::String StringDumper::toString() const
{
    if (hasError()) {
        Orrin::StringPrintStream message;
        result().error().dump(message);
        return message.toString();
    }
    return m_out.toString();
}

// The old indent is copied before the dumper's is lengthened, so scopes nest: from an empty
// indent, two of them give 4 and then 8 blanks.
Indent::Indent(StringDumper& dumper)
    : m_dumper(dumper)
    , m_savedIndent(dumper.m_indent)
{
    dumper.m_indent = Orrin::makeString(m_savedIndent, "    "_s);
}

// Has to run before the line with the closing bracket is printed, which belongs to the outer
// level; that is why callers open a block just for the Indent.
Indent::~Indent()
{
    m_dumper.m_indent = std::move(m_savedIndent);
}

// Writes the separator before each element except the first: three elements get two separators, an
// empty list prints nothing. The list's element type picks the visit, so base-class nodes are
// dispatched by kind and parameters go straight to their override.
template<typename List, typename Separator>
void StringDumper::visitJoined(List& list, const Separator& separator)
{
    bool first = true;
    for (auto& element : list) {
        if (!first)
            m_out.print(separator);
        first = false;
        visit(element.get());
    }
}

// Functions and structures already end with a newline, so the one added here leaves an empty line
// after them; after a variable or an alias it just ends the line.
void StringDumper::visit(ShaderModule& shaderModule)
{
    bool hasDirectives = false;
    for (auto& directive : shaderModule.directives()) {
        hasDirectives = true;
        visit(directive.get());
    }
    if (hasDirectives)
        m_out.print("\n\n");
    for (auto& declaration : shaderModule.declarations()) {
        visit(declaration.get());
        m_out.print("\n");
    }
}

void StringDumper::visit(Diagnostic& diagnostic)
{
    m_out.print("diagnostic(", diagnostic.severity, ", ", diagnostic.triggeringRule, ")");
}

// Attributes get a line of their own above the signature. Without parameters the brackets stay
// together, as in "fn f()"; with them, each parameter has a line and the closing bracket starts
// another.
void StringDumper::visit(Function& function)
{
    m_out.print(m_indent);
    if (!function.attributes().isEmpty()) {
        visitJoined(function.attributes(), " ");
        m_out.print("\n", m_indent);
    }
    m_out.print("fn ", function.name().id(), "(");
    if (!function.parameters().isEmpty()) {
        m_out.print("\n");
        {
            Indent indent(*this);
            visitJoined(function.parameters(), "\n");
        }
        m_out.print("\n", m_indent);
    }
    m_out.print(")");
    if (auto* returnType = function.maybeReturnType()) {
        m_out.print(" -> ");
        visitJoined(function.returnAttributes(), " ");
        // Written also without return attributes, which leaves two blanks after the arrow.
        m_out.print(" ");
        visit(*returnType);
    }
    m_out.print("\n", m_indent);
    visit(function.body());
}

void StringDumper::visit(Parameter& parameter)
{
    m_out.print(m_indent);
    if (!parameter.attributes().isEmpty()) {
        visitJoined(parameter.attributes(), " ");
        m_out.print(" ");
    }
    m_out.print(parameter.name().id(), ": ");
    visit(parameter.typeName());
}

void StringDumper::visit(StructureMember& member)
{
    m_out.print(m_indent);
    if (!member.attributes().isEmpty()) {
        visitJoined(member.attributes(), " ");
        m_out.print(" ");
    }
    m_out.print(member.name().id(), ": ");
    visit(member.type());
}

// A structure without members stays on one line, "struct S {}". Otherwise a comma follows each
// member but the last.
void StringDumper::visit(Structure& structure)
{
    m_out.print(m_indent, "struct ", structure.name().id(), " {");
    if (!structure.members().isEmpty()) {
        m_out.print("\n");
        {
            Indent indent(*this);
            visitJoined(structure.members(), ",\n");
        }
        m_out.print("\n", m_indent);
    }
    m_out.print("}\n");
}

// Writes no indent of its own, because a variable can also be part of a statement that has already
// written it. Type and initializer are tested separately, so either may appear without the other.
void StringDumper::visit(Variable& variable)
{
    if (!variable.attributes().isEmpty()) {
        visitJoined(variable.attributes(), " ");
        m_out.print(" ");
    }
    // Every flavour is written as "var".
    m_out.print("var");
    if (auto* qualifier = variable.maybeQualifier())
        visit(*qualifier);
    m_out.print(" ", variable.name().id());
    if (auto* type = variable.maybeTypeName()) {
        m_out.print(": ");
        visit(*type);
    }
    if (auto* initializer = variable.maybeInitializer()) {
        m_out.print(" = ");
        visit(*initializer);
    }
    m_out.print(";");
}

void StringDumper::visit(VariableQualifier& qualifier)
{
    m_out.print("<", qualifier.addressSpace(), ",", qualifier.accessMode(), ">");
}

void StringDumper::visit(TypeAlias& alias)
{
    m_out.print(m_indent, "alias ", alias.name().id(), " = ");
    visit(alias.type());
    m_out.print(";");
}

void StringDumper::visit(BindingAttribute& attribute)
{
    m_out.print("@binding(");
    visit(attribute.value());
    m_out.print(")");
}

void StringDumper::visit(BlendSrcAttribute& attribute)
{
    m_out.print("@blend_src(");
    visit(attribute.value());
    m_out.print(")");
}

void StringDumper::visit(BuiltinAttribute& attribute)
{
    m_out.print("@builtin(", attribute.builtin(), ")");
}

// The "@" is added here because visit(Diagnostic&) also serves the directive, which is printed
// without it.
void StringDumper::visit(DiagnosticAttribute& attribute)
{
    m_out.print("@");
    visit(attribute.diagnostic());
}

void StringDumper::visit(GroupAttribute& attribute)
{
    m_out.print("@group(");
    visit(attribute.value());
    m_out.print(")");
}

void StringDumper::visit(LocationAttribute& attribute)
{
    m_out.print("@location(");
    visit(attribute.value());
    m_out.print(")");
}

void StringDumper::visit(StageAttribute& attribute)
{
    m_out.print("@", attribute.stage());
}

// z is looked at only when y is present: x = 8 and y = 4 give "@workgroup_size(8, 4)".
void StringDumper::visit(WorkgroupSizeAttribute& attribute)
{
    m_out.print("@workgroup_size(");
    visit(attribute.x());
    if (auto* y = attribute.maybeY()) {
        m_out.print(", ");
        visit(*y);
        if (auto* z = attribute.maybeZ()) {
            m_out.print(", ");
            visit(*z);
        }
    }
    m_out.print(")");
}

void StringDumper::visit(AbstractFloatLiteral& literal)
{
    m_out.print(literal.value());
}

// The cast fixes which print overload is used. The missing suffix marks the literal as abstract: 5
// here, but 5i or 5u for the concrete types.
void StringDumper::visit(AbstractIntegerLiteral& literal)
{
    m_out.print(static_cast<long long>(literal.value()));
}

void StringDumper::visit(BoolLiteral& literal)
{
    m_out.print(literal.value() ? "true" : "false");
}

void StringDumper::visit(Float32Literal& literal)
{
    m_out.print(literal.value(), "f");
}

// Widened to float for formatting; float represents each half-precision value exactly, so no
// digits are lost.
void StringDumper::visit(Float16Literal& literal)
{
    m_out.print(Orrin::String::number(static_cast<float>(literal.value())), "h");
}

void StringDumper::visit(Signed32Literal& literal)
{
    m_out.print(literal.value(), "i");
}

void StringDumper::visit(Unsigned32Literal& literal)
{
    m_out.print(literal.value(), "u");
}

void StringDumper::visit(IdentifierExpression& expression)
{
    m_out.print(expression.identifier().id());
}

void StringDumper::visit(FieldAccessExpression& access)
{
    visit(access.base());
    m_out.print(".", access.fieldName().id());
}

void StringDumper::visit(IndexAccessExpression& access)
{
    visit(access.base());
    m_out.print("[");
    visit(access.index());
    m_out.print("]");
}

void StringDumper::visit(CallExpression& call)
{
    visit(call.target());
    m_out.print("(");
    visitJoined(call.arguments(), ", ");
    m_out.print(")");
}

void StringDumper::visit(UnaryExpression& expression)
{
    m_out.print(expression.operation());
    visit(expression.expression());
}

// Adds no brackets, so the grouping is lost: a product whose left side is a + b prints as "a + b *
// c", the same text as a sum whose right side is b * c.
void StringDumper::visit(BinaryExpression& expression)
{
    visit(expression.leftExpression());
    m_out.print(" ", expression.operation(), " ");
    visit(expression.rightExpression());
}

void StringDumper::visit(PointerDereferenceExpression& expression)
{
    m_out.print("(*");
    visit(expression.target());
    m_out.print(")");
}

// A count is printed only together with an element type: "array", "array<f32>" or "array<f32, 4>".
void StringDumper::visit(ArrayTypeExpression& type)
{
    m_out.print("array");
    if (auto* elementType = type.maybeElementType()) {
        m_out.print("<");
        visit(*elementType);
        if (auto* elementCount = type.maybeElementCount()) {
            m_out.print(", ");
            visit(*elementCount);
        }
        m_out.print(">");
    }
}

void StringDumper::visit(ElaboratedTypeExpression& type)
{
    m_out.print(type.base().id(), "<");
    visitJoined(type.arguments(), ", ");
    m_out.print(">");
}

// WGSL has no syntax for writing a reference type; the trailing "&" is notation of this dump, as
// in "f32&".
void StringDumper::visit(ReferenceTypeExpression& type)
{
    visit(type.type());
    m_out.print("&");
}

// The closing brace brings its own newline, which lets an else start on a fresh line. Inside
// another block, the separator or closing newline then adds an empty line after it.
void StringDumper::visit(CompoundStatement& statement)
{
    m_out.print(m_indent, "{");
    if (!statement.statements().isEmpty()) {
        {
            Indent indent(*this);
            m_out.print("\n");
            visitJoined(statement.statements(), "\n");
        }
        m_out.print("\n", m_indent);
    }
    m_out.print("}\n");
}

void StringDumper::visit(AssignmentStatement& statement)
{
    m_out.print(m_indent);
    visit(statement.lhs());
    m_out.print(" = ");
    visit(statement.rhs());
    m_out.print(";");
}

void StringDumper::visit(CompoundAssignmentStatement& statement)
{
    m_out.print(m_indent);
    visit(statement.leftExpression());
    m_out.print(" ", statement.operation(), "= ");
    visit(statement.rightExpression());
    m_out.print(";");
}

void StringDumper::visit(DecrementIncrementStatement& statement)
{
    m_out.print(m_indent);
    visit(statement.expression());
    m_out.print(statement.operation(), ";");
}

void StringDumper::visit(PhonyAssignmentStatement& statement)
{
    m_out.print(m_indent, "_ = ");
    visit(statement.rhs());
    m_out.print(";");
}

void StringDumper::visit(ReturnStatement& statement)
{
    m_out.print(m_indent, "return");
    if (auto* expression = statement.maybeExpression()) {
        m_out.print(" ");
        visit(*expression);
    }
    m_out.print(";");
}

// Supplies the indent that visit(Variable&) leaves out; the semicolon comes from that visit.
void StringDumper::visit(VariableStatement& statement)
{
    m_out.print(m_indent);
    visit(statement.variable());
}

void StringDumper::visit(CallStatement& statement)
{
    // No indent of its own: the line starts at column 0 even inside a block.
    visit(statement.call());
    m_out.print(";");
}

void StringDumper::visit(IfStatement& statement)
{
    m_out.print(m_indent, "if ");
    visit(statement.test());
    m_out.print("\n");
    visit(statement.trueBody());
    if (auto* falseBody = statement.maybeFalseBody()) {
        // A nested if stays on the line of the else. A block goes on the next line, since it
        // begins by writing its own indent.
        m_out.print(m_indent, "else", falseBody->kind() == NodeKind::IfStatement ? " " : "\n");
        visit(*falseBody);
    }
}

void StringDumper::visit(ForStatement& statement)
{
    m_out.print("for (");
    if (auto* initializer = statement.maybeInitializer())
        visit(*initializer);
    m_out.print(";");
    if (auto* test = statement.maybeTest())
        visit(*test);
    m_out.print(";");
    if (auto* update = statement.maybeUpdate())
        visit(*update);
    m_out.print(")");
    visit(statement.body());
}

// The static type of the node picks the visit: an Expression is dispatched by kind, a ShaderModule
// goes straight to its override. Nothing reaches out until the walk has ended, so a failed walk
// leaves just its message there.
template<typename T>
void dumpNode(Orrin::PrintStream& out, T& node)
{
    StringDumper dumper;
    dumper.visit(node);
    out.print(dumper.toString());
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here. Another node type needs a line of its own.
template void dumpNode<ShaderModule>(Orrin::PrintStream&, ShaderModule&);
template void dumpNode<Expression>(Orrin::PrintStream&, Expression&);

// Can be const although the walk takes a mutable module, as constness does not extend through a
// reference member.
void ShaderModuleDumper::dump(Orrin::PrintStream& out) const
{
    dumpNode(out, m_shaderModule);
}

void dumpAST(ShaderModule& shaderModule)
{
    Orrin::dataLog(ShaderModuleDumper(shaderModule), "\n");
}

} // namespace WGSL::AST
