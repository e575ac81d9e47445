/*
 * Gives the walks over access chains and identities their plain function forms; each const
 * overload casts const away and calls the mutable one, which changes nothing in the tree.
 */
#include "WGSL/AST/ASTWalks.h"

namespace WGSL::AST {

Expression& accessChainRoot(Expression& expression, ChainLinks links)
{
    return walkAccessChain(expression, links, [](auto&) { });
}

const Expression& accessChainRoot(const Expression& expression, ChainLinks links)
{
    return accessChainRoot(const_cast<Expression&>(expression), links);
}

IdentifierExpression* rootIdentifier(Expression& expression)
{
    // For a.b[i] the walk passes the index and the field access and ends at the identifier a.
    return Orrin::dynamicDowncast<IdentifierExpression>(accessChainRoot(expression));
}

const IdentifierExpression* rootIdentifier(const Expression& expression)
{
    return rootIdentifier(const_cast<Expression&>(expression));
}

Expression& withoutIdentities(Expression& expression)
{
    Expression* current = &expression;
    while (auto* identity = Orrin::dynamicDowncast<IdentityExpression>(*current))
        current = &identity->expression();
    return *current;
}

const Expression& withoutIdentities(const Expression& expression)
{
    return withoutIdentities(const_cast<Expression&>(expression));
}

} // namespace WGSL::AST
