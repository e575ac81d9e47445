#include "WGSL/AST/ASTExpression.h"

#include "WGSL/ConstantValue.h"

namespace WGSL::AST {

void Expression::setConstantValue(const OptionalConstantValue& value)
{
    m_constantValue = value;
}

void Expression::setConstantValue(OptionalConstantValue&& value)
{
    m_constantValue = std::move(value);
}

} // namespace WGSL::AST
