/*
 * Keeps a name together with the source span it was written at. Each make overload ends in the
 * single constructor, which takes over the string: the const reference forms copy the text first,
 * the others move it. Names made without a span get the empty one.
 */
#pragma once

#include "WGSL/AST/ASTNode.h"
#include "orrin/text/String.h"

namespace WGSL::AST {

// A name, embedded by value in the node that carries it; never an arena node of its own.
class Identifier final : public Node {
public:
    static Identifier make(const Orrin::String& id) { return Identifier(SourceSpan::empty(), Orrin::String(id)); }
    static Identifier make(Orrin::String&& id) { return Identifier(SourceSpan::empty(), std::move(id)); }
    static Identifier make(const SourceSpan& span, Orrin::String&& id) { return Identifier(span, std::move(id)); }
    static Identifier make(const SourceSpan& span, const Orrin::String& id) { return Identifier(span, Orrin::String(id)); }

    Identifier(const SourceSpan& span, Orrin::String&& id)
        : Node(span)
        , m_id(std::move(id))
    {
    }
    // Node's copy and move operations are protected; these are public, so a name can be passed
    // around as a value.
    Identifier(const Identifier&) = default;
    Identifier(Identifier&&) = default;
    Identifier& operator=(const Identifier&) = default;
    Identifier& operator=(Identifier&&) = default;

    NodeKind kind() const override { return NodeKind::Identifier; }

    const Orrin::String& id() const { return m_id; }
    // Replaces the text only; the span stays as it was.
    void setId(Orrin::String&& id) { m_id = std::move(id); }
    operator const Orrin::String&() const { return m_id; }

    // Compares text alone, so the same name at two places is equal.
    friend bool operator==(const Identifier& a, const Identifier& b) { return a.m_id == b.m_id; }

private:
    Orrin::String m_id;
};

} // namespace WGSL::AST

WGSL_AST_CONCRETE_TYPE_TRAITS(Identifier)
