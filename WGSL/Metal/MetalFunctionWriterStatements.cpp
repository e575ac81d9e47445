// Statements of function bodies: blocks, assignments through swizzles, returns with the fragment-output
// fix-ups, loops with their forward-progress guard and continuing blocks, and switches.

#include "WGSL/AST/ASTWalks.h"
#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/SetForScope.h"

namespace WGSL::Metal {

namespace {

// Loops on family 9 and later devices count their iterations, so the compiler cannot assume they end.
constexpr Orrin::ASCIILiteral forwardProgressDeclaration = "volatile uint32_t __wgslEnsureForwardProgress = 0; if (!__wgslEnsureForwardProgress)"_s;
// The check is written at the head of the loop body, so a continue can't skip the count. The
// counter starts at 0 and is incremented before the comparison: the first pass sees 1, and the
// loop breaks when the count reaches 4294967295, before it can wrap to 0. The declaration ends in
// an if that takes the loop as its statement, so nothing may be written between the two.
constexpr Orrin::ASCIILiteral forwardProgressCheck = "if (++__wgslEnsureForwardProgress == 4294967295u) break;"_s;

// Lists the kinds whose visits leave their last statement without a semicolon; visitStatements
// adds it. Kinds outside the list, such as blocks, ifs, loops and switches, end in a brace and get
// a newline only. A new statement kind lands in the second group unless it is added here.
bool endsWithSemicolon(AST::NodeKind kind)
{
    switch (kind) {
    case AST::NodeKind::AssignmentStatement:
    case AST::NodeKind::BreakStatement:
    case AST::NodeKind::CallStatement:
    case AST::NodeKind::CompoundAssignmentStatement:
    case AST::NodeKind::ContinueStatement:
    case AST::NodeKind::DecrementIncrementStatement:
    case AST::NodeKind::DiscardStatement:
    case AST::NodeKind::PhonyAssignmentStatement:
    case AST::NodeKind::ReturnStatement:
    case AST::NodeKind::VariableStatement:
        return true;
    default:
        return false;
    }
}

// Recognizes a call whose target is the plain identifier __unpack and that has at least one
// argument, so the caller may take argument 0 without a check. Anything else gives null.
AST::CallExpression* unpackCall(AST::Expression& expression)
{
    auto* call = Orrin::dynamicDowncast<AST::CallExpression>(expression);
    if (!call)
        return nullptr;
    auto* target = Orrin::dynamicDowncast<AST::IdentifierExpression>(call->target());
    if (!target || target->identifier().id() != "__unpack"_s || call->arguments().isEmpty())
        return nullptr;
    return call;
}

// "{ auto __wgslSwizzleTarget = &(v); " or, for a pointer, "= (p); ".
void writeSwizzleTarget(FunctionDefinitionWriter& writer, AST::Expression& vector)
{
    // The vector's address is taken once, so the reads and writes that follow don't evaluate the
    // vector expression again. A pointer already is that address and gets no &. The brace opened
    // here must be closed by the caller.
    writer.body.append(isPointer(vector.inferredType()) ? "{ auto __wgslSwizzleTarget = ("_s : "{ auto __wgslSwizzleTarget = &("_s);
    writer.visit(vector);
    writer.body.append("); "_s);
}

} // namespace

// Finds the first member of a fragment entry point's returned structure that carries the builtin,
// and gives the structure's name and the member's name. The result is empty for no function,
// another stage, a return type that is not a structure, or a structure without such a member; the
// return statement then needs no fix-up for that builtin.
std::optional<std::pair<Orrin::String, Orrin::String>> returnIdentifierForFunction(Builtin builtin, AST::Function* function)
{
    if (!function || function->stage() != ShaderStage::Fragment || !function->maybeReturnType())
        return std::nullopt;
    const Type* type = function->maybeReturnType()->inferredType();
    auto* structType = type ? std::get_if<Types::Struct>(type) : nullptr;
    if (!structType)
        return std::nullopt;
    auto& structure = structType->structure;
    for (auto& member : structure.members()) {
        // The builtin may be recorded on the member itself or only in its attribute list, so
        // either one is enough.
        bool carries = member.get().builtin() == builtin;
        for (auto& attribute : member.get().attributes()) {
            if (auto* builtinAttribute = Orrin::dynamicDowncast<AST::BuiltinAttribute>(attribute.get()); builtinAttribute && builtinAttribute->builtin() == builtin)
                carries = true;
        }
        if (carries)
            return std::pair { structure.name().id(), member.get().name().id() };
    }
    return std::nullopt;
}

// Writes each statement on a line of its own. The visits write neither the first indentation nor
// the final terminator, which lets the same visits serve inside a for header.
void FunctionDefinitionWriter::visitStatements(AST::ReferenceWrapperVector<AST::Statement>& statements)
{
    for (auto& statement : statements) {
        auto kind = statement.get().kind();
        body.append(indentation);
        visitByKind(kind, statement.get());
        body.append(endsWithSemicolon(kind) ? ";\n"_s : "\n"_s);
        // Past the limit the text is thrown away: the message names the innermost statement that crossed it.
        if (textLimitReached()) {
            // Inner lists return before outer ones, so the first span recorded is the innermost
            // and must not be replaced. The limit stays exceeded once reached, so each enclosing
            // list also stops after its current statement.
            if (!textLimitSpan)
                textLimitSpan = statement.get().span();
            return;
        }
    }
}

void FunctionDefinitionWriter::visit(AST::Statement& statement)
{
    visitByKind(statement.kind(), statement);
}

// The base visitor's dispatch, with the kind already known and the writer's own visits called directly.
void FunctionDefinitionWriter::visitByKind(AST::NodeKind kind, AST::Statement& statement)
{
    // With an error pending or too little stack left, the statement writes nothing and the descent
    // into nested blocks ends here.
    if (hasError() || !hasStackFor(statement))
        return;
    switch (kind) {
// The qualified call bypasses virtual dispatch. The static_cast has no check of its own: it relies
// on the kind matching the node's class.
#define WGSL_METAL_DISPATCH(name)                                            \
    case AST::NodeKind::name:                                                \
        FunctionDefinitionWriter::visit(static_cast<AST::name&>(statement)); \
        return;
        WGSL_METAL_DISPATCH(AssignmentStatement)
        WGSL_METAL_DISPATCH(BreakStatement)
        WGSL_METAL_DISPATCH(CallStatement)
        WGSL_METAL_DISPATCH(CompoundAssignmentStatement)
        WGSL_METAL_DISPATCH(CompoundStatement)
        WGSL_METAL_DISPATCH(ContinueStatement)
        WGSL_METAL_DISPATCH(DecrementIncrementStatement)
        WGSL_METAL_DISPATCH(DiscardStatement)
        WGSL_METAL_DISPATCH(ForStatement)
        WGSL_METAL_DISPATCH(IfStatement)
        WGSL_METAL_DISPATCH(LoopStatement)
        WGSL_METAL_DISPATCH(PhonyAssignmentStatement)
        WGSL_METAL_DISPATCH(ReturnStatement)
        WGSL_METAL_DISPATCH(SwitchStatement)
        WGSL_METAL_DISPATCH(WhileStatement)
#undef WGSL_METAL_DISPATCH
    default:
        // Other kinds, VariableStatement among them, go to the base visitor. The qualification is
        // needed: an unqualified call would come back through visit(AST::Statement&) to this
        // function and never end.
        AST::Visitor::visit(statement);
        return;
    }
}

void FunctionDefinitionWriter::visit(AST::CompoundStatement& statement)
{
    body.append("{\n"_s);
    {
        Orrin::IndentationScope scope(indentation);
        visitStatements(statement.statements());
    }
    // The scope has ended, so the brace lines up with the statement that opened the block. No
    // newline follows it, which lets an if put its else on the same line.
    body.append(indentation, '}');
}

// Assigning to several components goes through a temporary: v.zx = e takes the address of v,
// stores e in __wgslSwizzleRhs, then writes z from element 0 and x from element 1. Evaluating the
// whole right side first matters for v.xy = v.yx, where a direct write of x would change the value
// later read for y. Other targets become a plain assignment.
void FunctionDefinitionWriter::visit(AST::AssignmentStatement& statement)
{
    auto& target = statement.lhs();
    Orrin::Vector<unsigned, 4> components;
    auto* vector = resolveVectorSwizzle(target, components, true);
    if (vector && components.size() >= 2) {
        const Type* type = withoutReference(target.inferredType());
        writeSwizzleTarget(*this, *vector);
        visit(type, false);
        body.append(" __wgslSwizzleRhs = "_s);
        visit(type, statement.rhs());
        // Each write begins with the semicolon that ends the text before it, so the last one is
        // closed after the loop.
        for (unsigned position = 0; position < components.size(); ++position)
            body.append("; (*__wgslSwizzleTarget)."_s, swizzleComponentName(components[position]), " = __wgslSwizzleRhs["_s, position, ']');
        body.append("; }"_s);
        return;
    }

    visit(target);
    body.append(" = "_s);
    // The right side is written with the type the target stores, taken from its reference. Without
    // an inferred type it is written with no expected type; any inferred type other than a
    // reference stops at the assertion.
    const Type* type = target.inferredType();
    if (!type) {
        visit(statement.rhs());
        return;
    }
    auto* reference = std::get_if<Types::Reference>(type);
    ORRIN_RELEASE_ASSERT(reference);
    visit(reference->element, statement.rhs());
}

// Writes one of three forms: a block with temporaries for swizzles, an assignment to the packed
// storage for an __unpack target, or the expanded form, where a += b becomes a = a + b through
// serializeBinaryExpression.
void FunctionDefinitionWriter::visit(AST::CompoundAssignmentStatement& statement)
{
    auto& target = statement.lhs();
    auto& value = statement.rhs();
    auto operation = statement.operation();
    auto& unwrapped = AST::withoutIdentities(target);

    Orrin::Vector<unsigned, 4> components;
    auto* vector = resolveVectorSwizzle(target, components, true);
    bool plainMember = false;
    if (vector && components.size() == 1) {
        // v.x += 1 is an ordinary assignment to a component; a single component of a packed vector read through
        // __unpack is not.
        auto* access = Orrin::dynamicDowncast<AST::FieldAccessExpression>(unwrapped);
        // Nodes are compared by address: the member is plain only when the access sits directly on
        // the very vector that was resolved.
        plainMember = access && vector == &access->base();
    }

    if (vector && !plainMember) {
        const Type* targetType = withoutReference(target.inferredType());
        // The value keeps its own type, which may differ from the target's: in v.xy *= 2.0 the
        // left operand is a vector and the right one a scalar.
        const Type* valueType = withoutReference(value.inferredType());
        // For v.xy += e the block reads x and y into __wgslSwizzleLhs, evaluates e into
        // __wgslSwizzleRhs, computes __wgslSwizzleRes, then stores its elements 0 and 1 to x and
        // y. The old components are read before e is evaluated, so a call in e that changes v
        // can't alter the left operand.
        writeSwizzleTarget(*this, *vector);
        visit(targetType, false);
        body.append(" __wgslSwizzleLhs = "_s);
        if (components.size() == 1)
            body.append("(*__wgslSwizzleTarget)."_s, swizzleComponentName(components[0]));
        else {
            visit(targetType, false);
            body.append('(');
            for (unsigned position = 0; position < components.size(); ++position)
                body.append(position ? ", "_s : ""_s, "(*__wgslSwizzleTarget)."_s, swizzleComponentName(components[position]));
            body.append(')');
        }
        body.append("; "_s);
        visit(valueType, false);
        body.append(" __wgslSwizzleRhs = "_s);
        visit(valueType, value);
        body.append("; "_s);
        visit(targetType, false);
        body.append(" __wgslSwizzleRes = "_s);
        // Both operands are the temporaries, passed by name and type with no expression node, so
        // neither side is evaluated a second time.
        writeBinaryOperation(*this, { nullptr, "__wgslSwizzleLhs"_s, targetType }, operation, { nullptr, "__wgslSwizzleRhs"_s, valueType });
        // A single component gives a scalar result, which can't be indexed as the vector result is
        // below.
        if (components.size() == 1)
            body.append("; (*__wgslSwizzleTarget)."_s, swizzleComponentName(components[0]), " = __wgslSwizzleRes"_s);
        else {
            for (unsigned position = 0; position < components.size(); ++position)
                body.append("; (*__wgslSwizzleTarget)."_s, swizzleComponentName(components[position]), " = __wgslSwizzleRes["_s, position, ']');
        }
        body.append("; }"_s);
        return;
    }

    AST::Expression* once = &target;
    if (auto* identity = Orrin::dynamicDowncast<AST::IdentityExpression>(target))
        once = &identity->expression();
    if (auto* unpack = unpackCall(*once)) {
        // A packed target is assigned in its packed form; a three-row matrix must be packed back explicitly.
        auto& packed = unpack->arguments()[0].get();
        visit(packed);
        body.append(" = "_s);
        const Type* packedType = withoutReference(packed.inferredType());
        auto* matrix = packedType ? std::get_if<Types::Matrix>(packedType) : nullptr;
        if (matrix && matrix->rows == 3) {
            body.append("__pack("_s);
            serializeBinaryExpression(target, operation, value);
            body.append(')');
        } else
            serializeBinaryExpression(target, operation, value);
        return;
    }

    visit(target);
    body.append(" = "_s);
    serializeBinaryExpression(target, operation, value);
}

void FunctionDefinitionWriter::visit(AST::CallStatement& statement)
{
    // Nothing receives the value of a call statement, so the call's own result type serves as the
    // expected type.
    visit(statement.call().inferredType(), statement.call());
}

// Adding 1u to a signed operand does the sum in unsigned arithmetic and converts it back:
// 2147483647 steps to -2147483648, where ++ would be a signed overflow, which is undefined. The
// text stays a single expression, so it also fits the update of a for loop.
void FunctionDefinitionWriter::visit(AST::DecrementIncrementStatement& statement)
{
    auto& operand = statement.expression();
    visit(operand);
    bool increment = statement.operation() == AST::DecrementIncrementStatement::Operation::Increment;
    // i32 steps wrap: they are done in u32.
    if (isPrimitive(scalarOf(operand.inferredType()), Types::Primitive::I32))
        body.append(increment ? " += 1u"_s : " -= 1u"_s);
    else
        body.append(increment ? "++"_s : "--"_s);
}

void FunctionDefinitionWriter::visit(AST::DiscardStatement&)
{
    // One statement of the tree becomes two Metal statements here; the list writer ends the second
    // one.
    body.append("__asm volatile(\"\"); discard_fragment()"_s);
}

void FunctionDefinitionWriter::visit(AST::IfStatement& statement)
{
    body.append("if ("_s);
    visit(statement.test());
    body.append(") "_s);
    visit(statement.trueBody());
    // A false body that is itself an if statement continues on the same line as else if.
    if (auto* falseBody = statement.maybeFalseBody()) {
        body.append(" else "_s);
        visit(*falseBody);
    }
}

void FunctionDefinitionWriter::visit(AST::PhonyAssignmentStatement& statement)
{
    // The cast to void keeps the evaluation of the expression and discards its value.
    body.append("(void)("_s);
    visit(statement.rhs());
    body.append(')');
}

void FunctionDefinitionWriter::visit(AST::BreakStatement&)
{
    body.append("break"_s);
}

// The output structure converts from a `thread` value only: Metal cannot deduce its constructor's type from a
// `device` or `constant` lvalue, so an entry point returning one straight from a buffer copies it first.
bool FunctionDefinitionWriter::returnsFromBufferMemory(AST::Expression& value)
{
    auto* function = currentFunction;
    if (!function || !function->stage() || !function->maybeReturnType())
        return false;
    auto* returnType = function->maybeReturnType()->inferredType();
    auto* structType = returnType ? std::get_if<Types::Struct>(returnType) : nullptr;
    // The copy is needed only for entry points that return a vertex or fragment output structure;
    // other returns are written as they are.
    if (!structType || (structType->structure.role() != AST::StructureRole::VertexOutput && structType->structure.role() != AST::StructureRole::FragmentOutput))
        return false;
    // The returned value has the return type; the memory it is read from shows in the type of its base.
    AST::Expression* expression = &AST::withoutIdentities(value);
    AST::Expression* base = nullptr;
    // One step down is enough, because the base's own type carries the address space. For
    // outputs[i] with outputs in a storage buffer, the base is a reference to storage; for *p it
    // is the pointer p. A bare name has no base and is looked up among the names bound to buffer
    // references.
    switch (expression->kind()) {
    case AST::NodeKind::IndexAccessExpression:
        base = &Orrin::downcast<AST::IndexAccessExpression>(*expression).base();
        break;
    case AST::NodeKind::FieldAccessExpression:
        base = &Orrin::downcast<AST::FieldAccessExpression>(*expression).base();
        break;
    case AST::NodeKind::UnaryExpression:
        if (Orrin::downcast<AST::UnaryExpression>(*expression).operation() == AST::UnaryOperation::Dereference)
            base = &Orrin::downcast<AST::UnaryExpression>(*expression).expression();
        break;
    case AST::NodeKind::IdentifierExpression:
        return bufferReferenceNames.contains(Orrin::downcast<AST::IdentifierExpression>(*expression).identifier().id());
    default:
        break;
    }
    auto* baseType = base ? base->inferredType() : nullptr;
    if (!baseType)
        return false;
    std::optional<AddressSpace> addressSpace;
    if (auto* reference = std::get_if<Types::Reference>(baseType))
        addressSpace = reference->addressSpace;
    else if (auto* pointer = std::get_if<Types::Pointer>(baseType))
        addressSpace = pointer->addressSpace;
    // An empty address space equals neither constant, so a base that is neither a reference nor a
    // pointer gives false.
    return addressSpace == AddressSpace::Storage || addressSpace == AddressSpace::Uniform;
}

void FunctionDefinitionWriter::visit(AST::ReturnStatement& statement)
{
    // Both lookups read currentFunction, which must be the function whose body is being written.
    // When neither finds a member, as in every function that isn't a fragment entry point, a plain
    // return is written.
    auto depth = returnIdentifierForFunction(Builtin::FragDepth, currentFunction);
    auto sampleMask = returnIdentifierForFunction(Builtin::SampleMask, currentFunction);

    // The result is declared in a block of its own: a second return in the same block would declare it again.
    if (depth)
        body.append("{ "_s, depth->first, " __wgslFragmentReturnResult = "_s);
    else if (sampleMask)
        body.append("{ "_s, sampleMask->first, " __wgslFragmentReturnResult = "_s);
    else
        body.append("return"_s);
    if (auto* value = statement.maybeExpression()) {
        body.append(' ');
        if (returnsFromBufferMemory(*value)) {
            visit(withoutReference(value->inferredType()));
            body.append('(');
            visit(*value);
            body.append(')');
        } else
            visit(*value);
    }

    // Words 0 and 1 of the dynamic offsets carry the depth range, word 2 the sample mask.
    if (depth) {
        auto& member = depth->second;
        body.append(";\n__wgslFragmentReturnResult."_s, member, " = clamp(__wgslFragmentReturnResult."_s, member, ", as_type<float>(__DynamicOffsets[0]), as_type<float>(__DynamicOffsets[1]));\n"_s);
        // With both members present, the return and the closing brace are left to the sample mask
        // step, so they appear once and after both fix-ups.
        if (!sampleMask)
            body.append("return __wgslFragmentReturnResult; }"_s);
    }
    if (sampleMask) {
        // The leading semicolon ends the declaration of the result when there is no depth member;
        // after the depth step it is only an empty statement.
        auto& member = sampleMask->second;
        body.append(";\n__wgslFragmentReturnResult."_s, member, " = (__wgslFragmentReturnResult."_s, member, " & __DynamicOffsets[2]);\n"_s, "return __wgslFragmentReturnResult; }"_s);
    }
}

// Below family 9 a loop carries no guard: a counter that is never incremented could not end it.
void FunctionDefinitionWriter::visit(AST::ForStatement& statement)
{
    // A continue in this loop continues this loop: an enclosing loop's continuing block must not run.
    Orrin::SetForScope continuing(currentContinuing, nullptr);
    // Loops marked as internally generated stay without a counter on any device.
    bool guarded = deviceState.gpuFamily >= 9 && !statement.isInternallyGenerated();

    // The outer braces confine the counter's name, so sibling and nested loops can each declare
    // their own. The guarded text has the shape { counter for (...) { check {body}}}: the body
    // closes its own block, and the two braces at the end close the loop's block and the outer
    // one.
    if (guarded)
        body.append("{ "_s, forwardProgressDeclaration, ' ');
    body.append("for ("_s);
    if (auto* initializer = statement.maybeInitializer()) {
        // The flag covers the initializer and the update separately and is restored before the
        // body, whose statements may be written as several.
        Orrin::SetForScope header(inForHeader, true);
        visit(*initializer);
    }
    // The separators are written even when a part is absent, so an empty header still gives for
    // (;;).
    body.append(';');
    if (auto* test = statement.maybeTest()) {
        body.append(' ');
        visit(*test);
    }
    body.append(';');
    if (auto* update = statement.maybeUpdate()) {
        body.append(' ');
        Orrin::SetForScope header(inForHeader, true);
        visit(*update);
    }
    body.append(')');
    if (guarded)
        body.append(" { "_s, forwardProgressCheck, ' ');
    visit(statement.body());
    if (guarded)
        body.append("}}"_s);
}

void FunctionDefinitionWriter::visit(AST::WhileStatement& statement)
{
    Orrin::SetForScope continuing(currentContinuing, nullptr);
    // Unlike for loops, while loops have no exemption for internally generated ones. The test is
    // evaluated before the check, so only passes that enter the body are counted.
    bool guarded = deviceState.gpuFamily >= 9;

    if (guarded)
        body.append("{ "_s, forwardProgressDeclaration, ' ');
    body.append("while ("_s);
    visit(statement.test());
    body.append(')');
    if (guarded)
        body.append(" { "_s, forwardProgressCheck, ' ');
    visit(statement.body());
    if (guarded)
        body.append("}}"_s);
}

void FunctionDefinitionWriter::visit(AST::LoopStatement& statement)
{
    bool guarded = deviceState.gpuFamily >= 9;
    // The copy keeps the loop's own level for the closing braces, since the scope below raises the
    // member.
    auto outerIndentation = indentation;

    // The guarded head opens two braces and the plain one a single brace; the end of this function
    // must match.
    if (guarded)
        body.append("{ "_s, forwardProgressDeclaration, " while (true) { "_s, forwardProgressCheck, " \n"_s);
    else
        body.append("while (true) {\n"_s);
    // The flag is declared inside the loop body, so it is false again at the start of each pass.
    // Declared outside, it would stay set after the first continue from a switch.
    if (statement.hasContinueFromSwitch())
        body.append("bool __continuing = false;\n"_s, outerIndentation);

    {
        auto& continuingBlock = statement.continuing();
        // A loop without a continuing block sets null, so that its continues don't run the block
        // of an enclosing loop.
        Orrin::SetForScope continuing(currentContinuing, continuingBlock ? &*continuingBlock : nullptr);
        Orrin::IndentationScope scope(indentation);
        visitStatements(statement.body());
        // This copy serves the passes that reach the end of the body. Each direct continue writes
        // a copy of its own before jumping, since a Metal continue would skip this one.
        if (continuingBlock) {
            body.append(indentation);
            visit(*continuingBlock);
        }
    }

    body.append(outerIndentation, '}');
    if (guarded)
        body.append(outerIndentation, '}');
}

void FunctionDefinitionWriter::visit(AST::Continuing& continuing)
{
    // The block's own statements cannot continue; a loop nested in it sets its own block.
    Orrin::SetForScope scoped(currentContinuing, nullptr);
    body.append("{\n"_s);
    {
        Orrin::IndentationScope scope(indentation);
        visitStatements(continuing.body);
        // The condition is tested after the block's statements and inside its braces, where names
        // they declare are still visible. The break must leave the loop, so this text may not be
        // placed directly inside a Metal switch, where it would leave only the switch.
        if (continuing.breakIf) {
            body.append(indentation, "if ("_s);
            visit(*continuing.breakIf);
            body.append(")\n"_s);
            Orrin::IndentationScope breakScope(indentation);
            body.append(indentation, "break;\n"_s);
        }
    }
    body.append(indentation, "}\n"_s);
}

void FunctionDefinitionWriter::visit(AST::ContinueStatement& statement)
{
    // A continuing block copied into the switch would have its break caught by the switch, so the
    // statement only sets the flag and leaves; the test written after the switch does the rest.
    if (statement.isFromSwitchToContinuing()) {
        // Leave the switch; the switch in the loop body runs the continuing block and continues.
        body.append("__continuing = true;\n"_s, indentation, "break"_s);
        return;
    }
    // The continuing block runs first, then the jump. Its text ends in a newline, so the
    // indentation is written again.
    if (currentContinuing) {
        visit(*currentContinuing);
        body.append(indentation);
    }
    body.append("continue"_s);
}

void FunctionDefinitionWriter::visit(AST::SwitchStatement& statement)
{
    // Labels and braces use these fixed copies of the level, whatever scopes are opened while the
    // clauses are written.
    auto level = indentation;
    auto deeper = level;
    ++deeper;
    bool conservative = deviceState.conservativeCodeGeneration;

    body.append("switch ("_s);
    visit(statement.value());
    body.append(") {"_s);

    // Selectors become stacked labels: a clause for 1 and 2 gives case 1: and case 2: before one
    // body. The default clause may have selectors too, so its default label is added after them.
    // Each clause ends in a break, because WGSL clauses don't fall through and Metal's do.
    auto writeClause = [&](AST::SwitchClause& clause, bool isDefault) {
        for (auto& selector : clause.selectors) {
            body.append('\n', level, "case "_s);
            visit(selector.get());
            body.append(':');
        }
        if (isDefault)
            body.append('\n', level, "default:"_s);
        // The counter is 0, so the body runs each time the clause is entered, but as a volatile
        // read the compiler can't assume it. The brace opened here is closed just before the final
        // break.
        if (conservative)
            body.append("\n{ volatile uint32_t __wgslEnsureSwitchClauseScope = 0; if (!__wgslEnsureSwitchClauseScope)\n"_s);
        else
            body.append(' ');
        visit(clause.body);
        body.append('\n', deeper, conservative ? "\n}\nbreak;"_s : "break;"_s);
    };
    for (auto& clause : statement.clauses())
        writeClause(clause, false);
    // Writing the default clause last doesn't change which clause runs, since every clause ends in
    // its own break.
    writeClause(statement.defaultClause(), true);
    body.append('\n', level, '}');

    // Outside the switch a break or continue acts on what encloses it. With one switch nested in
    // another, the inner one sets the flag and breaks, the test after it breaks out of the outer
    // one, and the test after that runs the loop's continuing block, if there is one, and
    // continues.
    if (statement.forwardsContinueToLoop()) {
        body.append('\n', level, "if (__continuing) {"_s);
        {
            Orrin::IndentationScope scope(indentation);
            if (currentContinuing) {
                auto* continuing = currentContinuing;
                visit(*continuing);
                body.append(indentation);
            }
            body.append("continue;"_s);
        }
        body.append('\n', level, '}');
    } else if (statement.forwardsContinueOutward())
        body.append('\n', level, "if (__continuing) {"_s, '\n', deeper, "break;"_s, '\n', level, '}');
}

} // namespace WGSL::Metal
