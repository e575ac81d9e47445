#include "WGSL/AST/ASTConstAssert.h"

#include "orrin/Assertions.h"

namespace WGSL::AST {

Identifier& ConstAssert::name()
{
    // The function text is spelled out rather than taken from __PRETTY_FUNCTION__, whose form
    // differs between compilers: crash logs and death tests match this exact line.
    ::Orrin::crashWithLocation(__FILE__, __LINE__, "virtual Identifier &WGSL::AST::ConstAssert::name()", "NOT REACHED");
}

} // namespace WGSL::AST
