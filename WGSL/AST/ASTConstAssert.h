#pragma once

#include "WGSL/AST/ASTDeclaration.h"
#include "WGSL/AST/ASTExpression.h"

namespace WGSL::AST {

// A module-scope const_assert: a declaration without a name.
class ConstAssert final : public Declaration {
public:
    ConstAssert(const SourceSpan& span, Expression& test)
        : Declaration(span)
        , m_test(test)
    {
    }
    NodeKind kind() const override { return NodeKind::ConstAssert; }

    // Stops the process: an assertion has no name to give.
    Identifier& name() override;

    Expression& test() const { return m_test; }

private:
    Expression& m_test;
};

} // namespace WGSL::AST

WGSL_AST_CONCRETE_TYPE_TRAITS(ConstAssert)
