#include "WGSL/AST/ASTConstAssert.h"

#include "orrin/Assertions.h"

namespace WGSL::AST {

Identifier& ConstAssert::name()
{
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

} // namespace WGSL::AST
