/*
 * Gives every statement node a place for results that are set after construction: its behaviours
 * and its diagnostic severities for each rule.
 */
#pragma once

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTTypeCheckerFacts.h"

#include <array>
#include <optional>

namespace WGSL::AST {

// The severity that @diagnostic attributes set for each triggering rule, if any.
struct DiagnosticContainer {
    // The rule's number is the index and std::array does not check it, so a rule must be numbered
    // 0 or 1.
    std::optional<SeverityControl>& operator[](TriggeringRule rule) { return severities[static_cast<unsigned>(rule)]; }
    const std::optional<SeverityControl>& operator[](TriggeringRule rule) const { return severities[static_cast<unsigned>(rule)]; }

    std::array<std::optional<SeverityControl>, 2> severities;
};

class Statement : public Node {
public:
    DiagnosticContainer& diagnostics() { return m_diagnostics; }
    const DiagnosticContainer& diagnostics() const { return m_diagnostics; }

    Behaviors behaviors() const { return m_behaviors; }
    // Replaces the whole value; nothing is merged with the earlier one.
    void setBehaviors(Behaviors behaviors) { m_behaviors = behaviors; }

protected:
    explicit Statement(const SourceSpan& span)
        : Node(span)
    {
    }

private:
    DiagnosticContainer m_diagnostics;
    Behaviors m_behaviors;
};

} // namespace WGSL::AST

// Tests the family, so any statement kind casts to Statement.
WGSL_AST_TYPE_TRAITS(Statement, WGSL::AST::isStatementKind)
