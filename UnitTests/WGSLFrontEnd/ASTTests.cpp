/*
 * Exercises the syntax tree's node classes: the kind each node answers, the checked casts,
 * operator printing, the annotations set on nodes after construction, and the walks along access
 * chains. The tests build nodes in a Builder, which owns them, and link them by reference, so one
 * literal can be the child of many parents and the Builder must outlive its nodes' uses. Rolling
 * the Builder back destroys the newer nodes, which two tests use to end a node's life early. The
 * death tests run their statement in a child process and match the text of the failed check.
 */
#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/TypeStore.h"
#include "orrin/text/PrintStream.h"

#include <bitset>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace WGSLFrontEndTests {
namespace {

using namespace WGSL;
using namespace WGSL::AST;

Identifier name(const char* text) { return Identifier::make(Orrin::String::fromLatin1(text)); }

// Every node class built once in one arena, with the kind it must answer.
TEST(ASTTest, EveryClassAnswersItsKind)
{
    Builder builder;
    // Four distinct non-default numbers, so a constructor that dropped its span or swapped its
    // parts would fail the comparison in the loop below.
    SourceSpan span(1, 2, 3, 4);
    // These five nodes are children of nodes in the table and also have rows of their own. The
    // rows reuse them because a second construct of the same class would add nothing, and a second
    // row of the same kind would fail the duplicate check.
    auto& one = builder.construct<AbstractIntegerLiteral>(span, 1);
    auto& body = builder.construct<CompoundStatement>(span, ReferenceWrapperVector<Attribute> { }, ReferenceWrapperVector<Statement> { });
    auto& call = builder.construct<CallExpression>(span, builder.construct<IdentifierExpression>(span, name("f")), ReferenceWrapperVector<Expression> { });
    auto& assertion = builder.construct<ConstAssert>(span, one);
    auto& variable = builder.construct<Variable>(span, VariableFlavor::Let, name("v"), nullptr, nullptr, &one, ReferenceWrapperVector<Attribute> { });

    // The node is held by reference, so the table reads the arena's own object with its dynamic
    // type intact; the dynamic_cast checks depend on that.
    struct Row {
        Node& node;
        NodeKind kind;
    };
    Row rows[] = {
        { builder.construct<AlignAttribute>(span, one), NodeKind::AlignAttribute },
        { builder.construct<BindingAttribute>(span, one), NodeKind::BindingAttribute },
        { builder.construct<BlendSrcAttribute>(span, one), NodeKind::BlendSrcAttribute },
        { builder.construct<BuiltinAttribute>(span, Builtin::Position, DepthMode::Any), NodeKind::BuiltinAttribute },
        { builder.construct<ConstAttribute>(span), NodeKind::ConstAttribute },
        { builder.construct<DiagnosticAttribute>(span, Diagnostic { SeverityControl::Off, TriggeringRule::DerivativeUniformity }), NodeKind::DiagnosticAttribute },
        { builder.construct<GroupAttribute>(span, one), NodeKind::GroupAttribute },
        { builder.construct<IdAttribute>(span, one), NodeKind::IdAttribute },
        { builder.construct<InterpolateAttribute>(span, InterpolationType::Flat, InterpolationSampling::Center), NodeKind::InterpolateAttribute },
        { builder.construct<InvariantAttribute>(span), NodeKind::InvariantAttribute },
        { builder.construct<LocationAttribute>(span, one), NodeKind::LocationAttribute },
        { builder.construct<MustUseAttribute>(span), NodeKind::MustUseAttribute },
        { builder.construct<SizeAttribute>(span, one), NodeKind::SizeAttribute },
        { builder.construct<StageAttribute>(span, ShaderStage::Compute), NodeKind::StageAttribute },
        { builder.construct<WorkgroupSizeAttribute>(span, one, nullptr, nullptr), NodeKind::WorkgroupSizeAttribute },
        { assertion, NodeKind::ConstAssert },
        { builder.construct<DiagnosticDirective>(span, Diagnostic { SeverityControl::Info, TriggeringRule::SubgroupUniformity }), NodeKind::DiagnosticDirective },
        { builder.construct<BinaryExpression>(span, one, one, BinaryOperation::Add), NodeKind::BinaryExpression },
        { call, NodeKind::CallExpression },
        { builder.construct<FieldAccessExpression>(span, one, name("x")), NodeKind::FieldAccessExpression },
        { builder.construct<IdentifierExpression>(span, name("a")), NodeKind::IdentifierExpression },
        { builder.construct<IdentityExpression>(span, one), NodeKind::IdentityExpression },
        { builder.construct<IndexAccessExpression>(span, one, one), NodeKind::IndexAccessExpression },
        { builder.construct<UnaryExpression>(span, one, UnaryOperation::Negate), NodeKind::UnaryExpression },
        { builder.construct<AST::Function>(span, name("f"), ReferenceWrapperVector<Parameter> { }, nullptr, body, ReferenceWrapperVector<Attribute> { }, ReferenceWrapperVector<Attribute> { }), NodeKind::Function },
        { builder.construct<Parameter>(span, name("p"), one, ReferenceWrapperVector<Attribute> { }, ParameterRole::UserDefined), NodeKind::Parameter },
        { builder.construct<AbstractFloatLiteral>(span, 1.5), NodeKind::AbstractFloatLiteral },
        { one, NodeKind::AbstractIntegerLiteral },
        { builder.construct<BoolLiteral>(span, true), NodeKind::BoolLiteral },
        { builder.construct<Float32Literal>(span, 1.5f), NodeKind::Float32Literal },
        { builder.construct<Float16Literal>(span, half(1.5)), NodeKind::Float16Literal },
        { builder.construct<Signed32Literal>(span, -1), NodeKind::Signed32Literal },
        { builder.construct<Unsigned32Literal>(span, 1u), NodeKind::Unsigned32Literal },
        { builder.construct<AssignmentStatement>(span, one, one), NodeKind::AssignmentStatement },
        { builder.construct<BreakStatement>(span), NodeKind::BreakStatement },
        { builder.construct<CallStatement>(span, call), NodeKind::CallStatement },
        { builder.construct<CompoundAssignmentStatement>(span, one, one, BinaryOperation::Multiply), NodeKind::CompoundAssignmentStatement },
        { body, NodeKind::CompoundStatement },
        { builder.construct<ConstAssertStatement>(span, assertion), NodeKind::ConstAssertStatement },
        { builder.construct<ContinueStatement>(span), NodeKind::ContinueStatement },
        { builder.construct<DecrementIncrementStatement>(span, one, DecrementIncrementStatement::Operation::Increment), NodeKind::DecrementIncrementStatement },
        { builder.construct<DiscardStatement>(span), NodeKind::DiscardStatement },
        { builder.construct<ForStatement>(span, ReferenceWrapperVector<Attribute> { }, nullptr, nullptr, nullptr, body), NodeKind::ForStatement },
        { builder.construct<IfStatement>(span, one, body, nullptr, ReferenceWrapperVector<Attribute> { }), NodeKind::IfStatement },
        { builder.construct<LoopStatement>(span, ReferenceWrapperVector<Attribute> { }, ReferenceWrapperVector<Attribute> { }, ReferenceWrapperVector<Statement> { }, std::nullopt), NodeKind::LoopStatement },
        { builder.construct<PhonyAssignmentStatement>(span, one), NodeKind::PhonyAssignmentStatement },
        { builder.construct<ReturnStatement>(span, nullptr), NodeKind::ReturnStatement },
        { builder.construct<SwitchStatement>(span, ReferenceWrapperVector<Attribute> { }, one, ReferenceWrapperVector<Attribute> { }, Orrin::Vector<SwitchClause> { }, SwitchClause { { }, body }), NodeKind::SwitchStatement },
        { builder.construct<VariableStatement>(span, variable), NodeKind::VariableStatement },
        { builder.construct<WhileStatement>(span, ReferenceWrapperVector<Attribute> { }, one, body), NodeKind::WhileStatement },
        { builder.construct<Structure>(span, name("S"), ReferenceWrapperVector<StructureMember> { }, StructureRole::UserDefined, nullptr), NodeKind::Structure },
        { builder.construct<StructureMember>(span, name("m"), one, ReferenceWrapperVector<Attribute> { }), NodeKind::StructureMember },
        { builder.construct<TypeAlias>(span, name("T"), one), NodeKind::TypeAlias },
        { builder.construct<ArrayTypeExpression>(span, nullptr, nullptr), NodeKind::ArrayTypeExpression },
        { builder.construct<ElaboratedTypeExpression>(span, name("vec3"), ReferenceWrapperVector<Expression> { }), NodeKind::ElaboratedTypeExpression },
        { builder.construct<ReferenceTypeExpression>(span, one), NodeKind::ReferenceTypeExpression },
        { variable, NodeKind::Variable },
        { builder.construct<VariableQualifier>(span, AddressSpace::Private, std::nullopt), NodeKind::VariableQualifier },
    };
    // One bit per kind number, with one extra so that maximumNodeKind itself is a valid index.
    std::bitset<maximumNodeKind + 1> built;
    for (auto& row : rows) {
        EXPECT_EQ(row.node.kind(), row.kind);
        EXPECT_TRUE(row.node.span() == span);
        // Each class answers a kind of its own.
        unsigned value = static_cast<unsigned>(row.kind);
        // Must run before the bit is set on the next line. A second class answering the same
        // number finds the bit already true and is reported with that number.
        EXPECT_FALSE(built[value]) << "kind " << value << " answered by two classes";
        built[value] = true;
        // The kind table's families, which `is` and the downcasts read, must be the class hierarchy's.
        EXPECT_EQ(is<Expression>(row.node), dynamic_cast<Expression*>(&row.node) != nullptr);
        // Both sides are computed for each row, so the check works in both directions: a statement
        // missing from the family fails, and so does an expression wrongly counted as a statement.
        EXPECT_EQ(is<Statement>(row.node), dynamic_cast<Statement*>(&row.node) != nullptr);
        EXPECT_EQ(is<Attribute>(row.node), dynamic_cast<Attribute*>(&row.node) != nullptr);
        EXPECT_EQ(is<Declaration>(row.node), dynamic_cast<Declaration*>(&row.node) != nullptr);
        EXPECT_EQ(is<Directive>(row.node), dynamic_cast<Directive*>(&row.node) != nullptr);
    }
    // Identifier is made as a plain value, not through the builder, so it has no row and is
    // checked by itself.
    EXPECT_EQ(name("x").kind(), NodeKind::Identifier);
    // Every kind number but Node's is a class of the table or Identifier (never in an arena), except the three
    // numbers that belong to no class, which no family claims either.
    const std::set<unsigned> noClass { 17, 25, 37 };
    for (unsigned value = 1; value <= maximumNodeKind; ++value) {
        auto kind = static_cast<NodeKind>(value);
        if (built[value] || kind == NodeKind::Identifier)
            continue;
        // This is where a newly added kind shows up: until it gets a row above, its number is
        // neither built nor in noClass, and the message names it. A number listed in noClass
        // passes here and goes on to the family check.
        EXPECT_TRUE(noClass.contains(value)) << "kind " << value << " has no row";
        EXPECT_FALSE(isAttributeKind(kind) || isExpressionKind(kind) || isStatementKind(kind) || isDeclarationKind(kind) || isDirectiveKind(kind)) << "kind " << value;
    }
}

TEST(ASTDeathTest, WrongDowncastStops)
{
    Builder builder;
    Node& node = builder.construct<BoolLiteral>(SourceSpan(), true);
    // The reference has the static type Node, so the mismatch can only be found at run time, from
    // the kind. The process that stops is the child, so the node is still intact for the two
    // checks that follow.
    EXPECT_DEATH(downcast<Float32Literal>(node), "orrin/TypeCasts\\.h:[0-9]+: .*::downcast\\(.*: is<Target>\\(source\\)");
    // The dynamic form reports the same mismatch as null instead of stopping, so its result has to
    // be tested before use.
    EXPECT_EQ(dynamicDowncast<Float32Literal>(node), nullptr);
    EXPECT_EQ(&downcast<BoolLiteral>(node), &node);
}

TEST(ASTDeathTest, ConstAssertHasNoName)
{
    Builder builder;
    auto& assertion = builder.construct<ConstAssert>(SourceSpan(), builder.construct<BoolLiteral>(SourceSpan(), true));
    // The call goes through the base class, as it would from code that handles declarations in
    // general. Such code must rule out ConstAssert before it asks for a name.
    Declaration& declaration = assertion;
    // The same text under every compiler, located in the const_assert source file.
    EXPECT_DEATH(declaration.name(), "ASTConstAssert\\.cpp:[0-9]+: virtual Identifier &WGSL::AST::ConstAssert::name\\(\\): NOT REACHED");
}

// Prints a value through the stream's own overloads and returns it as std::string. Being a
// template, it serves each of the operator enums below, and the std::string result makes EXPECT_EQ
// compare characters, where two char pointers would be compared by address.
std::string printed(auto value)
{
    Orrin::StringPrintStream stream;
    stream.print(value);
    std::string result;
    Orrin::String text = stream.toString();
    // Each character is narrowed to one byte, which loses nothing for the ASCII spellings printed
    // here.
    for (unsigned i = 0; i < text.length(); ++i)
        result.push_back(static_cast<char>(text[i]));
    return result;
}

TEST(ASTTest, OperatorSpellings)
{
    // The position in this list is the enum's numeric value, so the order matters as much as the
    // text: entry 8 says that BinaryOperation number 8 prints as "<<". Reordering the enum, or
    // inserting an operator in its middle, breaks the match from that point on.
    const char* binary[] = { "+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>", "==", "!=", ">", ">=", "<", "<=", "&&", "||" };
    for (unsigned i = 0; i < std::size(binary); ++i)
        EXPECT_EQ(printed(static_cast<BinaryOperation>(i)), binary[i]) << i;
    // "&", "*" and "-" are also binary spellings, but the enum type picks the printing overload,
    // so the two lists do not interfere.
    const char* unary[] = { "&", "~", "*", "-", "!" };
    for (unsigned i = 0; i < std::size(unary); ++i)
        EXPECT_EQ(printed(static_cast<UnaryOperation>(i)), unary[i]) << i;
    EXPECT_EQ(printed(DecrementIncrementStatement::Operation::Decrement), "--");
    EXPECT_EQ(printed(DecrementIncrementStatement::Operation::Increment), "++");
}

TEST(ASTDeathTest, OutOfRangeOperatorStops)
{
    // The first value past each end: the 18 binary operators are numbered 0 to 17 and the 5 unary
    // ones 0 to 4. An off-by-one in the bound would let exactly these through.
    EXPECT_DEATH(printed(static_cast<BinaryOperation>(18)), "WGSL/AST/ASTOperators\\.cpp:[0-9]+: .*::spelling\\(.*: value < count");
    EXPECT_DEATH(printed(static_cast<UnaryOperation>(5)), "WGSL/AST/ASTOperators\\.cpp:[0-9]+: .*::spelling\\(.*: value < count");
}

TEST(ASTTest, FreshAnnotationsAreEmpty)
{
    Builder builder;
    auto& target = builder.construct<IdentifierExpression>(SourceSpan(), name("f"));
    auto& call = builder.construct<CallExpression>(SourceSpan(), target, ReferenceWrapperVector<Expression> { });
    // Visibility is the exception among these annotations: it starts at raw value 7, not at zero,
    // so code that narrows it starts from set bits.
    EXPECT_EQ(call.visibility().toRaw(), 7u);
    EXPECT_FALSE(call.isConstructor());
    EXPECT_EQ(call.calleeKind(), CallTargetKind::Unresolved);
    EXPECT_EQ(call.calledFunction(), nullptr);
    EXPECT_EQ(call.builtinDeclaration(), nullptr);
    EXPECT_EQ(call.constructedType(), nullptr);
    // Null is asked for here, which is a different state from a string that is present but has no
    // characters.
    EXPECT_TRUE(call.resolvedTarget().isNull());
    EXPECT_EQ(call.validateFunction(), nullptr);
    EXPECT_EQ(call.inferredType(), nullptr);
    EXPECT_FALSE(call.evaluation().has_value());
    EXPECT_FALSE(call.constantValue().hasValue());

    // The nullopt is the absent continuing part, so the loop's annotations are read on the
    // smallest loop that can be built.
    auto& loop = builder.construct<LoopStatement>(SourceSpan(), ReferenceWrapperVector<Attribute> { }, ReferenceWrapperVector<Attribute> { }, ReferenceWrapperVector<Statement> { }, std::nullopt);
    EXPECT_TRUE(loop.behaviors().isEmpty());
    EXPECT_FALSE(loop.hasContinueFromSwitch());
    EXPECT_FALSE(loop.diagnostics()[TriggeringRule::DerivativeUniformity].has_value());
}

TEST(ASTTest, CallCopySharesTheConstantBox)
{
    Builder builder;
    auto& target = builder.construct<IdentifierExpression>(SourceSpan(), name("f"));
    auto& argument = builder.construct<AbstractIntegerLiteral>(SourceSpan(), 2);
    auto* call = &builder.construct<CallExpression>(SourceSpan(1, 0, 0, 4), target, ReferenceWrapperVector<Expression> { argument });
    call->setConstantValue(OptionalConstantValue(ConstantValue(42.0)));
    call->setResolvedTarget(Orrin::String::fromLatin1("f"));
    TypeStore types;
    // The type comes from the TypeStore and the call keeps a pointer to it, so the comparison with
    // the copy's constructed type below is by address.
    auto* arrayType = types.arrayType(types.i32Type(), 2u);
    call->setArrayConstructor(*arrayType);

    // Saved after the target, the argument and the call exist and before the copy does, so the
    // later restore destroys the copy alone.
    Builder::State state = builder.saveCurrentState();
    auto& copy = builder.construct<CallExpression>(*call);
    // Comparing the boxes' addresses, not their values, is what proves sharing: two separate boxes
    // holding 42.0 would be equal in value and still fail.
    EXPECT_EQ(copy.constantValue().box(), call->constantValue().box());
    EXPECT_EQ(copy.resolvedTarget().impl(), call->resolvedTarget().impl());
    EXPECT_TRUE(copy.isConstructor());
    EXPECT_EQ(copy.constructedType(), arrayType);
    EXPECT_EQ(copy.calleeKind(), CallTargetKind::ArrayConstructor);
    ASSERT_EQ(copy.arguments().size(), 1u);
    EXPECT_EQ(&copy.arguments()[0].get(), &argument);
    // The copy has its own list storage, yet the references in it lead to the same argument node.
    // Changing the copy's list leaves the original's alone; changing the argument node is seen
    // through both.
    EXPECT_NE(copy.arguments().data(), call->arguments().data());

    // Both nodes hold the box; the footprint counts it once.
    EXPECT_EQ(call->constantValue().referenceCount(), 2u);
    // One slab, 8 bytes for each slot of the node list's capacity, 24 for each node and 40 for the
    // shared box. With the target, the argument, the call and its copy, the node part is 24 * 4 =
    // 96. Counting the box once per holder would add 80 instead of 40.
    uint64_t withCopy = builder.memoryFootprint();
    uint64_t nodeBytes = 8 * builder.nodeCapacity() + 24 * builder.nodeCount();
    EXPECT_EQ(withCopy, Builder::slabSize + nodeBytes + 40);

    // Destroying the copy leaves the value alive for the original.
    builder.restore(std::move(state));
    // The copy's destructor gives up its reference, taking the count from 2 to 1. Were the box
    // freed with the copy, the read on the next line would touch dead memory.
    EXPECT_EQ(call->constantValue().referenceCount(), 1u);
    EXPECT_EQ(call->constantValue()->get<double>(), 42.0);
}

TEST(ASTTest, FieldAccessKeepsUnmangledName)
{
    Builder builder;
    auto& base = builder.construct<IdentifierExpression>(SourceSpan(), name("s"));
    auto& access = builder.construct<FieldAccessExpression>(SourceSpan(), base, name("field"));
    // Renames through the reference that fieldName() returns. The unmangled name must be a
    // separate copy: if both shared one Identifier, the original spelling "field" would be lost
    // here.
    access.fieldName().setId(Orrin::String::fromLatin1("field1"));
    EXPECT_TRUE(access.fieldName().id() == Orrin::String::fromLatin1("field1"));
    EXPECT_TRUE(access.unmangledFieldName().id() == Orrin::String::fromLatin1("field"));
}

TEST(ASTTest, PackedTwinTakesSizeAndAlignment)
{
    Builder builder;
    auto& structure = builder.construct<Structure>(SourceSpan(), name("S"), ReferenceWrapperVector<StructureMember> { }, StructureRole::UserDefined, nullptr);
    // The size and alignment are set before the twin is built, and the twin later answers 24 and 8
    // without any setter being called on it.
    structure.setSize(24);
    structure.setAlignment(8);
    // Passing the original's address links both ways: the twin points at the original, and
    // constructing it also makes the original's packedStructure() answer the twin.
    auto& twin = builder.construct<Structure>(SourceSpan(), name("S_packed"), ReferenceWrapperVector<StructureMember> { }, StructureRole::PackedTwin, &structure);
    EXPECT_EQ(structure.packedStructure(), &twin);
    EXPECT_EQ(twin.unpackedStructure(), &structure);
    EXPECT_EQ(twin.size(), std::optional<uint32_t>(24));
    EXPECT_EQ(twin.alignment(), std::optional<uint32_t>(8));

    // An original whose layout was not set gives a twin with empty optionals, so "not known yet"
    // stays distinct from a size of zero.
    auto& plain = builder.construct<Structure>(SourceSpan(), name("T"), ReferenceWrapperVector<StructureMember> { }, StructureRole::UserDefined, nullptr);
    auto& plainTwin = builder.construct<Structure>(SourceSpan(), name("T_packed"), ReferenceWrapperVector<StructureMember> { }, StructureRole::PackedTwin, &plain);
    EXPECT_FALSE(plainTwin.size().has_value());
    EXPECT_FALSE(plainTwin.alignment().has_value());
}

TEST(ASTTest, VariableStoreTypeComesFromTypedChildren)
{
    Builder builder;
    // The literal has no inferred type yet, so the variable built from it has no store type
    // either.
    auto& initializer = builder.construct<AbstractIntegerLiteral>(SourceSpan(), 3);
    auto& parsed = builder.construct<Variable>(SourceSpan(), VariableFlavor::Var, name("a"), nullptr, nullptr, &initializer, ReferenceWrapperVector<Attribute> { });
    EXPECT_EQ(parsed.storeType(), nullptr);

    // Stands in for a real type because the test compares the pointer and nothing more. It really
    // addresses a literal node, so code that read a Type through it would read the wrong object.
    auto* fakeType = reinterpret_cast<const Type*>(&initializer);
    initializer.setInferredType(fakeType);
    // Same initializer as before, but typed now, and the variable answers that type straight after
    // construction. A variable built by a later pass therefore needs its children typed first if
    // it is to get a store type this way.
    auto& built = builder.construct<Variable>(SourceSpan(), VariableFlavor::Let, name("b"), nullptr, nullptr, &initializer, ReferenceWrapperVector<Attribute> { });
    EXPECT_EQ(built.storeType(), fakeType);
    EXPECT_TRUE(built.unmangledName() == built.name());
    EXPECT_EQ(built.role(), VariableRole::UserDefined);

    // Neither a type nor an initializer: no store type, and no crash.
    auto& bare = builder.construct<Variable>(SourceSpan(), VariableFlavor::Var, name("c"), nullptr, nullptr, nullptr, ReferenceWrapperVector<Attribute> { });
    EXPECT_EQ(bare.storeType(), nullptr);
}

TEST(ASTTest, QualifierDefaultsAccessMode)
{
    Builder builder;
    struct Row {
        AddressSpace space;
        AccessMode mode;
    };
    // The mode expected when none is written: the first three spaces default to ReadWrite, the
    // other three to Read.
    const Row rows[] = {
        { AddressSpace::Function, AccessMode::ReadWrite },
        { AddressSpace::Private, AccessMode::ReadWrite },
        { AddressSpace::Workgroup, AccessMode::ReadWrite },
        { AddressSpace::Handle, AccessMode::Read },
        { AddressSpace::Storage, AccessMode::Read },
        { AddressSpace::Uniform, AccessMode::Read },
    };
    for (auto& row : rows) {
        // The nullopt means no mode was written. The qualifier still answers a usable mode, so
        // hasExplicitAccessMode() is the way to tell a default from a written one.
        auto& qualifier = builder.construct<VariableQualifier>(SourceSpan(), row.space, std::nullopt);
        EXPECT_EQ(qualifier.accessMode(), row.mode);
        EXPECT_FALSE(qualifier.hasExplicitAccessMode());
    }
    // Storage is chosen because its default is Read: getting ReadWrite back shows that the written
    // mode wins. With Private the default would give the same answer and prove nothing.
    auto& written = builder.construct<VariableQualifier>(SourceSpan(), AddressSpace::Storage, std::optional(AccessMode::ReadWrite));
    EXPECT_EQ(written.accessMode(), AccessMode::ReadWrite);
    EXPECT_TRUE(written.hasExplicitAccessMode());
}

TEST(ASTTest, HalfwayHalfLiteralIsStoredEven)
{
    Builder builder;
    // The value is 1 + 2^-11. A half has 10 fraction bits, so its neighbours are 1 (0x3C00) and 1
    // + 2^-10 (0x3C01), and the value lies exactly between them. A tie goes to the even pattern,
    // 0x3C00; rounding halves up would give 0x3C01.
    auto& literal = builder.construct<Float16Literal>(SourceSpan(), 1.00048828125);
    EXPECT_EQ(literal.value().bits(), 0x3C00);
}

TEST(ASTTest, ContinuingMoveAssignment)
{
    Builder builder;
    auto& condition = builder.construct<BoolLiteral>(SourceSpan(), true);
    auto& statement = builder.construct<BreakStatement>(SourceSpan());
    Continuing source(ReferenceWrapperVector<Statement> { statement }, ReferenceWrapperVector<Attribute> { }, &condition);
    source.diagnostics[TriggeringRule::DerivativeUniformity] = SeverityControl::Off;
    // The target starts out different from the source in each field checked below: two statements
    // against one, no breakIf, no diagnostic set. A field that the move assignment forgot would
    // keep its old value and fail.
    Continuing target(ReferenceWrapperVector<Statement> { statement, statement }, ReferenceWrapperVector<Attribute> { }, nullptr);
    target = std::move(source);
    EXPECT_EQ(target.body.size(), 1u);
    EXPECT_EQ(target.breakIf, &condition);
    EXPECT_EQ(target.diagnostics[TriggeringRule::DerivativeUniformity], std::optional(SeverityControl::Off));
    EXPECT_TRUE(source.body.isEmpty());
}

// A list still marked borrowed (a walk over it is in progress) may be neither moved nor freed.
TEST(ASTDeathTest, BorrowedListsCannotBeMovedOrFreed)
{
    // The borrow is kept in a named local so that it still holds when the assignment runs. The
    // same word would not appear from the cleanup alone: locals die in reverse order, so the
    // borrow ends before either list is destroyed.
    EXPECT_DEATH(
        {
            Builder builder;
            auto& statement = builder.construct<BreakStatement>(SourceSpan());
            Continuing source(ReferenceWrapperVector<Statement> { statement }, ReferenceWrapperVector<Attribute> { }, nullptr);
            Continuing target(ReferenceWrapperVector<Statement> { }, ReferenceWrapperVector<Attribute> { }, nullptr);
            auto borrow = source.body.borrow();
            target = std::move(source);
        },
        "isBorrowed");
    // The explicit restore is needed to free the list while it is borrowed. Left to the end of the
    // block, the borrow, declared after the builder, would be released first and the builder would
    // then tear down without complaint. An empty State rolls back to before the first node, so the
    // compound statement is destroyed.
    EXPECT_DEATH(
        {
            Builder builder;
            auto& statement = builder.construct<BreakStatement>(SourceSpan());
            auto& body = builder.construct<CompoundStatement>(SourceSpan(), ReferenceWrapperVector<Attribute> { }, ReferenceWrapperVector<Statement> { statement });
            auto borrow = body.statements().borrow();
            builder.restore(Builder::State { });
        },
        "isBorrowed");
}

// &(*p)[j][i].f, with identity expressions where pointer rewriting leaves them: each walk stops at the first
// link it is not given, passes identities always, and sees the indices outermost first.
TEST(ASTTest, AccessChainWalksStopAtTheLinksTheyAreNotGiven)
{
    Builder builder;
    SourceSpan span;
    auto& pointer = builder.construct<IdentifierExpression>(span, name("p"));
    auto& dereference = builder.construct<UnaryExpression>(span, pointer, UnaryOperation::Dereference);
    // The inner access is the one nearer the pointer and carries j; the outer one below wraps it
    // and carries i. An identity sits between the inner access and the dereference, and two more
    // are added around the address-of.
    auto& inner = builder.construct<IndexAccessExpression>(span, builder.construct<IdentityExpression>(span, dereference), builder.construct<IdentifierExpression>(span, name("j")));
    auto& outer = builder.construct<IndexAccessExpression>(span, inner, builder.construct<IdentifierExpression>(span, name("i")));
    auto& field = builder.construct<FieldAccessExpression>(span, outer, name("f"));
    auto& addressOf = builder.construct<UnaryExpression>(span, builder.construct<IdentityExpression>(span, field), UnaryOperation::AddressOf);
    auto& chain = builder.construct<IdentityExpression>(span, addressOf);

    struct Row {
        ChainLinks links;
        Expression& root;
    };
    // Read from the outside, the chain is address-of, field, [i], [j], dereference, pointer. With
    // field and unary links the walk passes the first two and stops at the [i] access; with unary
    // alone it stops at the field. Without unary it halts at the address-of at once, though links
    // it was given lie further in. The empty set still passes the outermost identity.
    Row rows[] = {
        { everyChainLink, pointer },
        { { ChainLink::FieldAccess, ChainLink::Unary }, outer },
        { { ChainLink::Unary }, field },
        { { ChainLink::IndexAccess, ChainLink::FieldAccess }, addressOf },
        { { }, addressOf },
    };
    for (auto& row : rows)
        EXPECT_EQ(&accessChainRoot(chain, row.links), &row.root);

    std::string indices;
    unsigned fields = 0;
    // The callback's parameter type chooses the links it is called for: this one sees the two
    // index accesses, the next one the single field access, while both walk the whole chain. The
    // names are appended in visiting order, so "ij" means the outer access came first.
    walkAccessChain(chain, everyChainLink, [&](IndexAccessExpression& access) {
        indices += Orrin::downcast<IdentifierExpression>(access.index()).identifier().id().utf8().data();
    });
    walkAccessChain(chain, everyChainLink, [&](FieldAccessExpression&) { ++fields; });
    EXPECT_EQ(indices, "ij");
    EXPECT_EQ(fields, 1u);

    // Goes through all the links, dereference included, down to the identifier node itself.
    EXPECT_EQ(rootIdentifier(chain), &pointer);
    // Strips the identity on the outside and stops there; the one beneath the address-of stays in
    // place.
    EXPECT_EQ(&withoutIdentities(chain), &addressOf);
    auto& call = builder.construct<CallExpression>(span, builder.construct<IdentifierExpression>(span, name("g")), ReferenceWrapperVector<Expression> { });
    // This is g()[p]. The walk follows the base, not the index, and ends at a call, so the answer
    // is null. Following the index would wrongly find p, so callers must expect null for chains
    // that start from a computed value.
    EXPECT_EQ(rootIdentifier(builder.construct<IndexAccessExpression>(span, call, pointer)), nullptr);
}

} // namespace
} // namespace WGSLFrontEndTests
