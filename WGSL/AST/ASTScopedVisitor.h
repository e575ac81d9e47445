#pragma once

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTDirective.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTIdentifier.h"
#include "WGSL/AST/ASTStatements.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/ContextProvider.h"

namespace WGSL::AST {

// A visitor that opens a context around every function (its parameters included), compound
// statement, for statement, loop statement and continuing block, so that the pass deriving from it
// sees block scoping without managing it. The pass itself introduces and reads names.
template<typename Value>
class ScopedVisitor : public Visitor, public ContextProvider<Value> {
    using Base = Visitor;

public:
    using ContextScope = typename ContextProvider<Value>::ContextScope;

    using Visitor::visit;

    void visit(Function& function) override
    {
        ContextScope functionScope(this);
        Base::visit(function);
    }

    void visit(CompoundStatement& statement) override
    {
        ContextScope blockScope(this);
        Base::visit(statement);
    }

    void visit(ForStatement& statement) override
    {
        ContextScope forScope(this);
        Base::visit(statement);
    }

    // The body statements share the loop's own context; the continuing block sees them and adds
    // its own, which do not leak back into the body.
    void visit(LoopStatement& statement) override
    {
        ContextScope loopScope(this);
        for (auto& attribute : statement.attributes()) {
            if (!hasError())
                visit(attribute.get());
        }
        for (auto& child : statement.body()) {
            if (!hasError())
                visit(child.get());
        }
        if (auto& continuing = statement.continuing()) {
            ContextScope continuingScope(this);
            if (!hasError())
                visit(*continuing);
        }
    }
};

} // namespace WGSL::AST
