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
#include "WGSL/ScopedBindings.h"

namespace WGSL::AST {

// A visitor that opens a scope around every function (its parameters included), compound statement, for
// statement, loop statement and continuing block, so that the pass deriving from it sees block scoping
// without managing it. The pass itself introduces and reads names.
template<typename Value>
class ScopedVisitor : public Visitor {
    using Base = Visitor;

public:
    using Scope = typename ScopedBindings<Value>::Scope;

    using Visitor::visit;

    void visit(Function& function) override
    {
        Scope functionScope(m_bindings);
        Base::visit(function);
    }

    void visit(CompoundStatement& statement) override
    {
        Scope blockScope(m_bindings);
        Base::visit(statement);
    }

    void visit(ForStatement& statement) override
    {
        Scope forScope(m_bindings);
        Base::visit(statement);
    }

    // The body statements share the loop's own scope; the continuing block sees them and adds its own,
    // which do not leak back into the body.
    void visit(LoopStatement& statement) override
    {
        Scope loopScope(m_bindings);
        for (auto& attribute : statement.attributes()) {
            if (!hasError())
                visit(attribute.get());
        }
        for (auto& child : statement.body()) {
            if (!hasError())
                visit(child.get());
        }
        if (auto& continuing = statement.continuing()) {
            Scope continuingScope(m_bindings);
            if (!hasError())
                visit(*continuing);
        }
    }

protected:
    // Binds the name in the innermost scope, unless that scope binds it already: then nothing changes and
    // the answer is null. Enclosing scopes are not consulted, so this may shadow.
    const Value* introduceVariable(const Orrin::String& name, const Value& value) { return m_bindings.introduce(name, value); }
    // Innermost binding first; valid until the next binding is made.
    const Value* readVariable(const Orrin::String& name) const { return m_bindings.lookup(name); }
    // For a pass that opens a scope of its own, as around a function whose parameters it binds first.
    ScopedBindings<Value>& bindings() { return m_bindings; }

private:
    ScopedBindings<Value> m_bindings;
};

} // namespace WGSL::AST
