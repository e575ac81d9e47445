#pragma once

// Walks that several passes take over expressions: down an access chain to its root, and through the
// identity expressions that pointer rewriting and packing leave in place of an expression they moved.

#include "WGSL/AST/ASTExpressions.h"
#include "orrin/OptionSet.h"

#include <cstdint>
#include <type_traits>

namespace WGSL::AST {

// The links of an access chain that a walk passes on its way to the root. Identity expressions are passed
// always: they only stand for the expression they hold.
enum class ChainLink : uint8_t {
    FieldAccess = 1 << 0,
    IndexAccess = 1 << 1,
    // Every unary operation: in the chains the passes walk (references and pointers) only & and * occur.
    Unary = 1 << 2,
};

using ChainLinks = Orrin::OptionSet<ChainLink>;

inline constexpr ChainLinks everyChainLink { ChainLink::FieldAccess, ChainLink::IndexAccess, ChainLink::Unary };

// Follows an access chain from its outermost expression to its root, the first expression that is not one of
// `links`. `onAccess` sees each field or index access passed that it takes (a FieldAccessExpression&, an
// IndexAccessExpression&, or either), outermost first, before the walk moves to its base.
template<typename OnAccess>
Expression& walkAccessChain(Expression& expression, ChainLinks links, OnAccess&& onAccess)
{
    Expression* current = &expression;
    while (true) {
        switch (current->kind()) {
        case NodeKind::IdentityExpression:
            current = &static_cast<IdentityExpression*>(current)->expression();
            break;
        case NodeKind::FieldAccessExpression: {
            if (!links.contains(ChainLink::FieldAccess))
                return *current;
            auto& access = *static_cast<FieldAccessExpression*>(current);
            if constexpr (std::is_invocable_v<OnAccess&, FieldAccessExpression&>)
                onAccess(access);
            current = &access.base();
            break;
        }
        case NodeKind::IndexAccessExpression: {
            if (!links.contains(ChainLink::IndexAccess))
                return *current;
            auto& access = *static_cast<IndexAccessExpression*>(current);
            if constexpr (std::is_invocable_v<OnAccess&, IndexAccessExpression&>)
                onAccess(access);
            current = &access.base();
            break;
        }
        case NodeKind::UnaryExpression:
            if (!links.contains(ChainLink::Unary))
                return *current;
            current = &static_cast<UnaryExpression*>(current)->expression();
            break;
        default:
            return *current;
        }
    }
}

Expression& accessChainRoot(Expression&, ChainLinks = everyChainLink);
const Expression& accessChainRoot(const Expression&, ChainLinks = everyChainLink);

// The name an access chain starts from; null when it starts from anything else (a call, for instance).
IdentifierExpression* rootIdentifier(Expression&);
const IdentifierExpression* rootIdentifier(const Expression&);

Expression& withoutIdentities(Expression&);
const Expression& withoutIdentities(const Expression&);

} // namespace WGSL::AST
