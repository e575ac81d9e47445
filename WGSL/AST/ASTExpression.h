#pragma once

#include "WGSL/AST/ASTNode.h"
#include "WGSL/AST/ASTTypeCheckerFacts.h"
#include "WGSL/OptionalConstantValue.h"

#include <optional>

namespace WGSL::AST {

// The family of values and type expressions. The three annotation fields start empty; the type
// checker fills them (a node made by a later pass may be given its type at construction).
class Expression : public Node {
public:
    const Type* inferredType() const { return m_inferredType; }
    void setInferredType(const Type* type) { m_inferredType = type; }

    const std::optional<Evaluation>& evaluation() const { return m_evaluation; }
    void setEvaluation(Evaluation evaluation) { m_evaluation = evaluation; }
    void setEvaluation(std::optional<Evaluation> evaluation) { m_evaluation = evaluation; }

    const OptionalConstantValue& constantValue() const { return m_constantValue; }
    OptionalConstantValue& constantValue() { return m_constantValue; }
    // Out of line: assigning a box needs the full constant value type.
    void setConstantValue(const OptionalConstantValue&);
    void setConstantValue(OptionalConstantValue&&);

protected:
    explicit Expression(const SourceSpan& span)
        : Node(span)
    {
    }
    // Copies share the constant box.
    Expression(const Expression&) = default;

private:
    // The one-byte fields last: a derived node's own small fields go into the padding after them.
    const Type* m_inferredType { nullptr };
    OptionalConstantValue m_constantValue;
    std::optional<Evaluation> m_evaluation;
};

} // namespace WGSL::AST

WGSL_AST_TYPE_TRAITS(Expression, WGSL::AST::isExpressionKind)
