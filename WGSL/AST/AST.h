#pragma once

// Every node class of the syntax tree and its arena.

#include "WGSL/AST/ASTAttribute.h"
#include "WGSL/AST/ASTBuilder.h"
#include "WGSL/AST/ASTConstAssert.h"
#include "WGSL/AST/ASTDeclaration.h"
#include "WGSL/AST/ASTDeclarations.h"
#include "WGSL/AST/ASTDirective.h"
#include "WGSL/AST/ASTExpression.h"
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTForward.h"
#include "WGSL/AST/ASTIdentifier.h"
#include "WGSL/AST/ASTNode.h"
#include "WGSL/AST/ASTStatement.h"
#include "WGSL/AST/ASTStatements.h"
