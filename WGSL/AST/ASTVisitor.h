#pragma once

#include "WGSL/AST/ASTForward.h"
#include "WGSL/CompilationMessage.h"
#include "orrin/text/StringConcatenate.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace WGSL {

class ShaderModule;

namespace AST {


// What a walk came to: success, or the one message a pass recorded.
class VisitorResult {
public:
    VisitorResult() = default;
    VisitorResult(const CompilationMessage& error)
        : m_error(error)
    {
    }

    bool has_value() const { return !m_error; }
    explicit operator bool() const { return has_value(); }
    CompilationMessage& error() { return *m_error; }
    const CompilationMessage& error() const { return *m_error; }

    std::optional<FailedCheck> failedCheck() const { return m_error ? failure(*m_error) : std::nullopt; }

private:
    std::optional<CompilationMessage> m_error;
};

namespace Detail {
// The lowest stack address a walk may reach on this thread; zero until first asked.
extern constinit thread_local uintptr_t stackLimit;
uintptr_t computeStackLimit();
}

// Whether the calling thread has used up its stack but for a reserve, judged from the thread's real stack
// bounds (a worker thread's stack may be far smaller than the main thread's). A recursive walk outside the
// visitors tests it before going down. Inline: every family dispatch of every walk asks it.
inline bool stackIsNearlyExhausted()
{
    uintptr_t limit = Detail::stackLimit;
    if (!limit) [[unlikely]]
        Detail::stackLimit = limit = Detail::computeStackLimit();
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit;
}

// The message of a walk that ran out of stack.
Orrin::ASCIILiteral stackExhaustedMessage();

// The base of every pass that walks the tree. Each visit's default body walks the node's children
// in a fixed order; once a pass has recorded an error, the walk stops at the next latch test.
//
// The parser bounds nesting but not the length of chains (a + b + ..., a.b.c..., a[0][0]...), so a tree may be
// deeper than any thread's stack. The family dispatches (visit(Expression&), visit(Statement&) and the other
// visits on a base class) therefore test the stack before going down: when it is nearly used up, they record
// the one stack message at the node in hand instead, and the walk ends through the latch. A derived pass gets
// this by reaching every child through a family dispatch, as the default bodies do (visit(child) with a child
// typed Expression& or Statement&), and by testing hasError() before it uses what a child's visit computed. A
// pass that overrides a family dispatch calls the base's, or begins with `if (!hasStackFor(node)) return;`.
class Visitor {
public:
    Visitor() = default;
    virtual ~Visitor();

    virtual void visit(ShaderModule&);

    virtual void visit(Directive&);
    virtual void visit(DiagnosticDirective&);
    virtual void visit(Diagnostic&);

    virtual void visit(Declaration&);
    virtual void visit(Function&);
    virtual void visit(Variable&);
    virtual void visit(Structure&);
    virtual void visit(TypeAlias&);
    virtual void visit(ConstAssert&);

    virtual void visit(Attribute&);
    virtual void visit(AlignAttribute&);
    virtual void visit(BindingAttribute&);
    virtual void visit(BlendSrcAttribute&);
    virtual void visit(BuiltinAttribute&);
    virtual void visit(ConstAttribute&);
    virtual void visit(DiagnosticAttribute&);
    virtual void visit(GroupAttribute&);
    virtual void visit(IdAttribute&);
    virtual void visit(InterpolateAttribute&);
    virtual void visit(InvariantAttribute&);
    virtual void visit(LocationAttribute&);
    virtual void visit(MustUseAttribute&);
    virtual void visit(SizeAttribute&);
    virtual void visit(StageAttribute&);
    virtual void visit(WorkgroupSizeAttribute&);

    virtual void visit(Expression&);
    virtual void visit(AbstractFloatLiteral&);
    virtual void visit(AbstractIntegerLiteral&);
    virtual void visit(BinaryExpression&);
    virtual void visit(BoolLiteral&);
    virtual void visit(CallExpression&);
    virtual void visit(FieldAccessExpression&);
    virtual void visit(Float32Literal&);
    virtual void visit(Float16Literal&);
    virtual void visit(IdentifierExpression&);
    virtual void visit(IdentityExpression&);
    virtual void visit(IndexAccessExpression&);
    virtual void visit(PointerDereferenceExpression&);
    virtual void visit(Signed32Literal&);
    virtual void visit(UnaryExpression&);
    virtual void visit(Unsigned32Literal&);

    virtual void visit(Parameter&);
    virtual void visit(Identifier&);

    virtual void visit(Statement&);
    virtual void visit(AssignmentStatement&);
    virtual void visit(BreakStatement&);
    virtual void visit(CallStatement&);
    virtual void visit(CompoundAssignmentStatement&);
    virtual void visit(CompoundStatement&);
    virtual void visit(ConstAssertStatement&);
    virtual void visit(ContinueStatement&);
    virtual void visit(DecrementIncrementStatement&);
    virtual void visit(DiscardStatement&);
    virtual void visit(ForStatement&);
    virtual void visit(IfStatement&);
    virtual void visit(LoopStatement&);
    virtual void visit(PhonyAssignmentStatement&);
    virtual void visit(ReturnStatement&);
    virtual void visit(SwitchStatement&);
    virtual void visit(VariableStatement&);
    virtual void visit(WhileStatement&);

    virtual void visit(ArrayTypeExpression&);
    virtual void visit(ElaboratedTypeExpression&);
    virtual void visit(ReferenceTypeExpression&);

    virtual void visit(StructureMember&);
    virtual void visit(VariableQualifier&);
    virtual void visit(SwitchClause&);
    virtual void visit(Continuing&);

    bool hasError() const { return !!m_error; }
    // The last error recorded wins.
    void setError(CompilationMessage message) { m_error = std::move(message); }
    VisitorResult result() const { return m_error ? VisitorResult(*m_error) : VisitorResult(); }

protected:
    // Records an error whose text is the pieces joined, as makeString joins them.
    template<typename... Pieces>
    void error(const SourceSpan& span, Pieces&&... pieces)
    {
        setError(CompilationMessage(Orrin::makeString(std::forward<Pieces>(pieces)...), span));
    }

    // False, with the stack message recorded at the node, when the stack is nearly used up.
    bool hasStackFor(const Node& node)
    {
        if (!stackIsNearlyExhausted()) [[likely]]
            return true;
        recordStackExhausted(node);
        return false;
    }

private:
    void recordStackExhausted(const Node&);

    std::optional<CompilationMessage> m_error;
};

} // namespace AST
} // namespace WGSL
