#pragma once

#include "WGSL/AST/ASTAttribute.h"

namespace WGSL::AST {

// `enable` and `requires` set module state and make no node; only `diagnostic` is a directive node.
class Directive : public Node {
protected:
    explicit Directive(const SourceSpan& span)
        : Node(span)
    {
    }
};

class DiagnosticDirective final : public Directive {
public:
    DiagnosticDirective(const SourceSpan& span, Diagnostic diagnostic)
        : Directive(span)
        , m_diagnostic(diagnostic)
    {
    }
    NodeKind kind() const override { return NodeKind::DiagnosticDirective; }

    Diagnostic& diagnostic() { return m_diagnostic; }
    const Diagnostic& diagnostic() const { return m_diagnostic; }

private:
    Diagnostic m_diagnostic;
};

} // namespace WGSL::AST

WGSL_AST_TYPE_TRAITS(Directive, WGSL::AST::isDirectiveKind)
WGSL_AST_CONCRETE_TYPE_TRAITS(DiagnosticDirective)
