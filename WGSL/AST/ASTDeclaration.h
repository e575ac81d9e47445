/*
 * Base for nodes reached through a virtual name(), which the nameless ConstAssert answers by
 * crashing.
 */
#pragma once

#include "WGSL/AST/ASTIdentifier.h"

namespace WGSL::AST {

class Declaration : public Node {
public:
    virtual Identifier& name() = 0;

protected:
    explicit Declaration(const SourceSpan& span)
        : Node(span)
    {
    }
};

} // namespace WGSL::AST

WGSL_AST_TYPE_TRAITS(Declaration, WGSL::AST::isDeclarationKind)
