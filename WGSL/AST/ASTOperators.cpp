/*
 * Turns operator enumerators into their source spellings. Each toASCIILiteral overload looks its
 * value up in its own table through one bounds-checked helper, and printInternal writes the result
 * to a stream.
 */
#include "WGSL/AST/ASTExpressions.h"
#include "WGSL/AST/ASTStatements.h"

#include "orrin/Assertions.h"
#include "orrin/text/PrintStream.h"

#include <iterator>

namespace WGSL::AST {

namespace {

// Indexed by enumerator value, so the order must follow BinaryOperation. The assertion below
// checks only the length: 18 entries put ShortCircuitOr at 17.
constexpr Orrin::ASCIILiteral binaryOperationSpellings[] = {
    "+"_s, "-"_s, "*"_s, "/"_s, "%"_s, "&"_s, "|"_s, "^"_s, "<<"_s, ">>"_s,
    "=="_s, "!="_s, ">"_s, ">="_s, "<"_s, "<="_s, "&&"_s, "||"_s,
};
static_assert(std::size(binaryOperationSpellings) == static_cast<size_t>(BinaryOperation::ShortCircuitOr) + 1);

// In the order of UnaryOperation, with Not last.
constexpr Orrin::ASCIILiteral unaryOperationSpellings[] = { "&"_s, "~"_s, "*"_s, "-"_s, "!"_s };
static_assert(std::size(unaryOperationSpellings) == static_cast<size_t>(UnaryOperation::Not) + 1);

// Decrement is 0 and Increment is 1, so the minus form comes first.
constexpr Orrin::ASCIILiteral decrementIncrementSpellings[] = { "--"_s, "++"_s };

// The bound is deduced from the array, so it follows the table's size.
template<size_t count>
Orrin::ASCIILiteral spelling(const Orrin::ASCIILiteral (&table)[count], unsigned value)
{
    ORRIN_RELEASE_ASSERT(value < count);
    return table[value];
}

} // namespace

Orrin::ASCIILiteral toASCIILiteral(BinaryOperation operation) { return spelling(binaryOperationSpellings, static_cast<unsigned>(operation)); }
Orrin::ASCIILiteral toASCIILiteral(UnaryOperation operation) { return spelling(unaryOperationSpellings, static_cast<unsigned>(operation)); }
Orrin::ASCIILiteral toASCIILiteral(DecrementIncrementStatement::Operation operation) { return spelling(decrementIncrementSpellings, static_cast<unsigned>(operation)); }

void printInternal(Orrin::PrintStream& out, BinaryOperation operation) { toASCIILiteral(operation).dump(out); }
void printInternal(Orrin::PrintStream& out, UnaryOperation operation) { toASCIILiteral(operation).dump(out); }
void printInternal(Orrin::PrintStream& out, DecrementIncrementStatement::Operation operation) { toASCIILiteral(operation).dump(out); }

} // namespace WGSL::AST
