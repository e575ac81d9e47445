#pragma once

#include "WGSL/AST/ASTForward.h"
#include "WGSL/SourceSpan.h"
#include "orrin/TypeCasts.h"
#include "orrin/Vector.h"

#include <functional>

namespace WGSL::AST {

template<typename T>
using ReferenceWrapperVector = Orrin::ReferenceWrapperVector<T>;

// The base of every syntax-tree node. Nodes live in their module's arena (Builder), which runs
// their destructors; nothing else creates or deletes one.
class Node {
public:
    virtual ~Node() = default;
    virtual NodeKind kind() const { return NodeKind::Node; }

    const SourceSpan& span() const { return m_span; }

protected:
    explicit Node(const SourceSpan& span)
        : m_span(span)
    {
    }
    Node(const Node&) = default;
    Node(Node&&) = default;
    Node& operator=(const Node&) = default;
    Node& operator=(Node&&) = default;

private:
    SourceSpan m_span;
};

} // namespace WGSL::AST

// Checked down-casts (Orrin::downcast, is, dynamicDowncast) test the node's kind.
#define WGSL_AST_TYPE_TRAITS(ClassName, predicate)                                      \
    ORRIN_SPECIALIZE_TYPE_TRAITS_BEGIN(WGSL::AST::ClassName)                            \
    static bool isType(const WGSL::AST::Node& node) { return predicate(node.kind()); } \
    ORRIN_SPECIALIZE_TYPE_TRAITS_END()

#define WGSL_AST_NODE_KIND_IS(ClassName) [](WGSL::AST::NodeKind kind) { return kind == WGSL::AST::NodeKind::ClassName; }

#define WGSL_AST_CONCRETE_TYPE_TRAITS(ClassName) WGSL_AST_TYPE_TRAITS(ClassName, WGSL_AST_NODE_KIND_IS(ClassName))
