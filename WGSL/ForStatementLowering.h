#pragma once

namespace WGSL {

class ShaderModule;

namespace AST {
class ForStatement;
class LoopStatement;
}

// Whether the Metal writer can put the for statement's initializer and update into a C++ for header as they
// are: each must be one expression that evaluates its parts once. A swizzle assignment the writer spells as a
// block, and a compound assignment whose target holds a call with a side effect (the writer names the target
// twice), cannot be.
bool forHeaderNeedsLowering(const AST::ForStatement&);

// Rewrites one for statement, in its own storage, into
//     { initializer; loop { if (!test) { break; } body continuing { update } } }
// with the parts that are absent left out. The body keeps its own block and the test, the body and the update
// are the for's own nodes. A continue in the body reaches the continuing block, so the update runs at the end
// of the body and before each continue, and a break leaves without it. Returns the loop: when the for had a
// test, its body starts with that `if`. Every edit goes through the module, so an open compilation scope
// undoes it.
AST::LoopStatement& lowerForStatement(ShaderModule&, AST::ForStatement&);

// Lowers every for statement of the module's functions for which `forHeaderNeedsLowering` holds, so that the
// later rewrites find its initializer and update as statements of a list. Cannot fail.
void lowerForStatements(ShaderModule&);

} // namespace WGSL
