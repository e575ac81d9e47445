// Operators, swizzles, field and index accesses, identifiers and literals.

#include "WGSL/Constraints.h"
#include "WGSL/Metal/MetalEmitters.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/text/NumberToString.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>

namespace WGSL::Metal {

// Function and Private share one word because both live in memory that belongs to a single thread
// of execution. Handle has no qualifier in Metal: writeTypeSpelling tests for it before appending
// this word and a blank, so the empty literal leaves no stray space in a type.
Orrin::ASCIILiteral addressSpaceQualifier(AddressSpace addressSpace)
{
    switch (addressSpace) {
    case AddressSpace::Function:
    case AddressSpace::Private:
        return "thread"_s;
    case AddressSpace::Storage:
        return "device"_s;
    case AddressSpace::Uniform:
        return "constant"_s;
    case AddressSpace::Workgroup:
        return "threadgroup"_s;
    case AddressSpace::Handle:
        return ""_s;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

// The inverse of reading a swizzle letter: 0 to 3 become x, y, z and w. The bound is asserted
// before the table is read, as callers pass numbers that went through the composition in
// resolveVectorSwizzle.
Orrin::ASCIILiteral swizzleComponentName(unsigned component)
{
    static constexpr Orrin::ASCIILiteral names[] = { "x"_s, "y"_s, "z"_s, "w"_s };
    ORRIN_RELEASE_ASSERT(component < 4);
    return names[component];
}

namespace {

// Peels identity expressions in a loop and, on request, calls of `__unpack`, going on with their
// first argument. An index access asks for the latter so that it indexes the packed vector itself
// rather than the result of the call; a field access does not, so there the call stays in the
// text. An expression without wrappers comes back as it is.
AST::Expression& skipWrappers(AST::Expression& expression, bool lookThroughUnpack)
{
    AST::Expression* current = &expression;
    while (true) {
        auto kind = current->kind();
        if (kind == AST::NodeKind::IdentityExpression) {
            current = &static_cast<AST::IdentityExpression*>(current)->expression();
            continue;
        }
        if (lookThroughUnpack && kind == AST::NodeKind::CallExpression) {
            auto* call = static_cast<AST::CallExpression*>(current);
            auto* target = Orrin::dynamicDowncast<AST::IdentifierExpression>(call->target());
            if (target && target->identifier().id() == "__unpack"_s) {
                ORRIN_RELEASE_ASSERT(!call->arguments().isEmpty());
                current = &call->arguments()[0].get();
                continue;
            }
        }
        return *current;
    }
}

// The components a field access selects when it is a swizzle of a vector; false for a structure member.
bool swizzleComponents(AST::FieldAccessExpression& access, Orrin::Vector<unsigned, 4>& components)
{
    const Type* baseType = access.base().inferredType();
    if (!baseType)
        return false;
    // One level of reference or pointer is taken off, so a swizzle through a pointer to a vector
    // counts too; the caller then chooses between `.` and `->`.
    if (auto* reference = std::get_if<Types::Reference>(baseType))
        baseType = reference->element;
    else if (auto* pointer = std::get_if<Types::Pointer>(baseType))
        baseType = pointer->element;
    if (!baseType || !std::holds_alternative<Types::Vector>(*baseType))
        return false;
    auto& name = access.fieldName().id();
    // The list is cleared first and may hold part of a name when the answer is false, so it means
    // something only after true. With the numbering of swizzleComponentName, "zx" gives {2, 0}.
    components.clear();
    for (unsigned i = 0; i < name.length(); ++i) {
        auto component = AST::swizzleComponent(name[i]);
        if (!component)
            return false;
        components.append(*component);
    }
    return !components.isEmpty();
}

void writeLiteralNumber(Orrin::StringBuilder& body, double value)
{
    appendNumberWithTrailingPoint(body, value);
}

// Most other numbers in shaders have a few decimals (0.5, 2.25, 0.001). With d decimals and the scaled
// magnitude |value| * 10^d below 2^49, a d-decimal text that reads back as the value lies within 1/16 of the
// scaled magnitude, so the nearest integer is the only candidate, and the division reads it back exactly as
// the text would be read. The fewest decimals that read back give the shortest digits; the exponent stays in
// the range the shortest form writes without one.
bool appendShortDecimal(Orrin::StringBuilder& body, double value)
{
    static constexpr double powersOfTen[] = { 1, 10, 100, 1000, 10000, 100000, 1000000 };
    constexpr double limit = 562949953421312.0; // 2^49
    double magnitude = std::fabs(value);
    // Zero (here only negative zero) and the non-finite values have texts of their own.
    if (!std::isfinite(value) || !magnitude)
        return false;
    // For 2.25, one decimal scales to 22.5, rounds to 22 and reads back as 2.2, so the loop goes
    // on; two decimals give 225, which reads back. A value such as 1/3 fails at all six counts and
    // is left to the general formatter, with nothing appended.
    for (unsigned decimals = 1; decimals < std::size(powersOfTen); ++decimals) {
        double scaled = magnitude * powersOfTen[decimals];
        // The scaled value grows with the number of decimals, so once it passes the limit no later
        // count can come back below it.
        if (scaled >= limit)
            return false;
        double digits = std::nearbyint(scaled);
        if (digits / powersOfTen[decimals] != magnitude)
            continue;
        // Written from the right: the decimals, the point, the whole part (at least a zero), the sign.
        char text[24];
        char* end = text + sizeof(text);
        char* cursor = end;
        auto remaining = static_cast<uint64_t>(digits);
        // Taking a fixed number of digits also supplies the zeros after the point: 0.001 has the
        // digits 1 and three decimals, which gives 1, 0, 0 from the right, then the point and a
        // zero. The longest text is fifteen digits, a point and a sign, which fits the 24
        // characters.
        for (unsigned index = 0; index < decimals; ++index) {
            *--cursor = static_cast<char>('0' + remaining % 10);
            remaining /= 10;
        }
        *--cursor = '.';
        do {
            *--cursor = static_cast<char>('0' + remaining % 10);
            remaining /= 10;
        } while (remaining);
        if (value < 0)
            *--cursor = '-';
        body.append(std::span<const char>(cursor, static_cast<size_t>(end - cursor)));
        return true;
    }
    return false;
}

} // namespace

void appendNumberWithTrailingPoint(Orrin::StringBuilder& body, double value)
{
    // Most numbers in shaders are whole (0., 1., 255.). Below 2^53 every integer is a double and its
    // neighbours are at most 1 away, so its shortest round-trip digits are its own decimal digits: the
    // integer and the point, without the shortest-digit search. Negative zero keeps its sign that way.
    if (std::fabs(value) < 9007199254740992.0) {
        // Below 2^53 the conversion is exact for whole numbers, and only for them reads back as the value.
        auto integer = static_cast<int64_t>(value);
        // The range test above also keeps NaN, infinities and huge values away from the integer
        // conversion, which would be undefined for them. Negative zero converts to 0 and compares
        // equal to it, so the sign bit has to be asked for separately.
        if (static_cast<double>(integer) == value && !(value == 0 && std::signbit(value))) {
            body.append(integer, '.');
            return;
        }
    }
    // A false answer means that nothing was appended, so the general formatter below starts from
    // an unchanged body. It takes what is left: negative zero, non-finite values, and numbers with
    // too many digits or decimals.
    if (appendShortDecimal(body, value))
        return;
    Orrin::NumberToStringBuffer buffer;
    body.append(Orrin::numberToStringWithTrailingPoint(value, buffer));
}

// Walks the chain from the outside in, so a long chain of swizzles costs no stack; the components are then
// composed from the innermost swizzle outwards.
AST::Expression* resolveVectorSwizzle(AST::Expression& expression, Orrin::Vector<unsigned, 4>& components, bool lookThroughUnpack)
{
    // Holds the swizzles from the outermost to the innermost, the reverse of the order in which
    // they apply to the vector.
    Orrin::Vector<AST::FieldAccessExpression*, 4> chain;
    AST::Expression* current = &skipWrappers(expression, lookThroughUnpack);
    // Kept apart from `components`, since swizzleComponents clears its list even for an access
    // that turns out to be a structure member; the letters already found must survive that last,
    // failing test.
    Orrin::Vector<unsigned, 4> letters;
    while (current->kind() == AST::NodeKind::FieldAccessExpression) {
        auto* access = static_cast<AST::FieldAccessExpression*>(current);
        if (!swizzleComponents(*access, letters))
            break;
        chain.append(access);
        if (chain.size() == 1)
            components = letters;
        current = &skipWrappers(access->base(), lookThroughUnpack);
    }
    if (chain.isEmpty())
        return nullptr;

    // A chain of one, the usual case, selects the letters kept above.
    if (chain.size() == 1)
        return current;
    // For `v.zyx.xy` the innermost swizzle gives {2, 1, 0} and the outer letters are {0, 1}. They
    // select positions 0 and 1 of the first list, so the result is {2, 1}: the chain equals
    // `v.zy`.
    swizzleComponents(*chain.last(), components);
    for (size_t index = chain.size() - 1; index-- > 0;) {
        swizzleComponents(*chain[index], letters);
        Orrin::Vector<unsigned, 4> composed;
        for (unsigned letter : letters) {
            // A letter counts within the result of the swizzle beneath it, not within the vector,
            // so it has to be below that result's size. The new list is built apart because the
            // old one is still being read: in `v.xy.yx` an update in place would overwrite x
            // before it is used.
            ORRIN_RELEASE_ASSERT(letter < components.size());
            composed.append(components[letter]);
        }
        components = std::move(composed);
    }
    return current;
}

// The flag is exchanged for true before the text is written, so a second request returns at once
// and the template is defined a single time. The unsigned subtraction wraps where a signed one
// would be undefined: negating -2147483648 gives -2147483648 again, as WGSL asks.
void ensureNegateIntHelper(HelperGenerator& helpers)
{
    if (std::exchange(helpers.negateInt, true))
        return;
    helpers.output().append("template<typename T>\n [[clang::always_inline]] static T __wgslNegateInt(T value)\n {\n return as_type<T>(make_unsigned_t<T>(0) - make_unsigned_t<T>(value)); }\n"_s);
}

// The helper generator is built on the writer's output while functions gather in `body` until
// write() joins them. A helper first needed in the middle of a function is therefore still defined
// ahead of it.
void ensureAddIntHelper(HelperGenerator& helpers)
{
    if (std::exchange(helpers.addInt, true))
        return;
    // The result type comes from the sum itself, so a scalar may be added to a vector: the
    // conversion to the unsigned form of that type spreads the scalar. 2147483647 + 1 wraps to
    // -2147483648.
    helpers.output().append("template<typename T, typename U>\n [[clang::always_inline]] static auto __wgslAddInt(T lhs, U rhs)\n {\n using V = decltype(lhs + rhs); return as_type<V>(make_unsigned_t<V>(lhs) + make_unsigned_t<V>(rhs)); }\n"_s);
}

void ensureSubIntHelper(HelperGenerator& helpers)
{
    if (std::exchange(helpers.subInt, true))
        return;
    helpers.output().append("template<typename T, typename U>\n [[clang::always_inline]] static auto __wgslSubInt(T lhs, U rhs)\n {\n using V = decltype(lhs - rhs); return as_type<V>(make_unsigned_t<V>(lhs) - make_unsigned_t<V>(rhs)); }\n"_s);
}

// The same pattern for products: 65536 * 65536 is 2^32, whose low 32 bits are 0, where a signed
// multiplication would be undefined.
void ensureMulIntHelper(HelperGenerator& helpers)
{
    if (std::exchange(helpers.mulInt, true))
        return;
    helpers.output().append("template<typename T, typename U>\n [[clang::always_inline]] static auto __wgslMulInt(T lhs, U rhs)\n {\n using V = decltype(lhs * rhs); return as_type<V>(make_unsigned_t<V>(lhs) * make_unsigned_t<V>(rhs)); }\n"_s);
}

// The blanks are part of the text: a subtraction whose right operand is written as `-1` becomes `a
// - -1`, where the two signs without a blank would read as a decrement.
Orrin::ASCIILiteral binaryOperatorText(AST::BinaryOperation operation)
{
    switch (operation) {
    case AST::BinaryOperation::Add:
        return " + "_s;
    case AST::BinaryOperation::Subtract:
        return " - "_s;
    case AST::BinaryOperation::Multiply:
        return " * "_s;
    case AST::BinaryOperation::Divide:
        return " / "_s;
    case AST::BinaryOperation::Modulo:
        return " % "_s;
    case AST::BinaryOperation::And:
        return " & "_s;
    case AST::BinaryOperation::Or:
        return " | "_s;
    case AST::BinaryOperation::Xor:
        return " ^ "_s;
    case AST::BinaryOperation::LeftShift:
        return " << "_s;
    case AST::BinaryOperation::RightShift:
        return " >> "_s;
    case AST::BinaryOperation::Equal:
        return " == "_s;
    case AST::BinaryOperation::NotEqual:
        return " != "_s;
    case AST::BinaryOperation::GreaterThan:
        return " > "_s;
    case AST::BinaryOperation::GreaterEqual:
        return " >= "_s;
    case AST::BinaryOperation::LessThan:
        return " < "_s;
    case AST::BinaryOperation::LessEqual:
        return " <= "_s;
    case AST::BinaryOperation::ShortCircuitAnd:
        return " && "_s;
    case AST::BinaryOperation::ShortCircuitOr:
        return " || "_s;
    }
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

namespace {

// WGSL uses the low five bits of a shift count, and shifts i32 left as its bits; Metal leaves a count of 32 or
// more, and a left shift of a negative value, undefined. A count with a value known at creation time has been
// bounded by the checker and keeps its text.
void writeShift(FunctionDefinitionWriter& writer, const BinaryOperand& left, AST::BinaryOperation operation, const BinaryOperand& right)
{
    // A null expression is what selects the text, so an operand built from an expression can leave
    // its text empty.
    auto writeOperand = [&](const BinaryOperand& operand) {
        if (operand.expression)
            writer.visit(*operand.expression);
        else
            writer.body.append(operand.text);
    };
    // An operand given as text does not count as constant, even when it stands for a literal, and
    // so gets the mask.
    bool constantCount = right.expression && right.expression->constantValue().hasValue();
    auto writeCount = [&] {
        if (constantCount) {
            writeOperand(right);
            return;
        }
        writer.body.append('(');
        writeOperand(right);
        // The parentheses around the masked count are needed because `&` binds more weakly than
        // the shift: `a << n & 31u` would mask the shifted value. A count of 33 becomes 1.
        writer.body.append(" & 31u)"_s);
    };

    const Type* valueType = withoutReference(left.type);
    // For a vector of three i32 the text is `as_type<vec<int, 3>>((as_type<vec<unsigned, 3>>(v) <<
    // (n & 31u)))`: the bits are shifted as unsigned and then read as signed again. The reference
    // is taken off the type first, since as_type needs a value type.
    if (operation == AST::BinaryOperation::LeftShift && isPrimitive(scalarOf(valueType), Types::Primitive::I32)) {
        auto* vector = std::get_if<Types::Vector>(valueType);
        writer.body.append("as_type<"_s);
        writer.visit(valueType);
        writer.body.append(">((as_type<"_s);
        if (vector)
            writer.body.append("vec<unsigned, "_s, static_cast<unsigned>(vector->size), ">"_s);
        else
            writer.body.append("unsigned"_s);
        writer.body.append(">("_s);
        writeOperand(left);
        writer.body.append(") << "_s);
        writeCount();
        writer.body.append("))"_s);
        return;
    }

    // Right shifts of i32 stay on the signed type, so the sign bit is carried down; moving them to
    // unsigned as well would fill with zeros.
    writer.body.append('(');
    writeOperand(left);
    writer.body.append(binaryOperatorText(operation));
    writeCount();
    writer.body.append(')');
}

} // namespace

void writeBinaryOperation(FunctionDefinitionWriter& writer, const BinaryOperand& left, AST::BinaryOperation operation, const BinaryOperand& right)
{
    auto writeOperand = [&](const BinaryOperand& operand) {
        if (operand.expression)
            writer.visit(*operand.expression);
        else
            writer.body.append(operand.text);
    };
    auto writeCall = [&](Orrin::ASCIILiteral function) {
        writer.body.append(function, '(');
        writeOperand(left);
        writer.body.append(", "_s);
        writeOperand(right);
        writer.body.append(')');
    };

    if (operation == AST::BinaryOperation::Divide || operation == AST::BinaryOperation::Modulo) {
        // No ensure function runs for these two names: emitNecessaryHelpers adds the prelude's
        // division and modulo groups when the module's usage flags ask for them. Integer division
        // is tested ahead of the i32 branch so that u32 takes the helpers too.
        if (satisfies(scalarOf(right.type), Constraints::Integer)) {
            writeCall(operation == AST::BinaryOperation::Divide ? "__wgslDiv"_s : "__wgslMod"_s);
            return;
        }
        // Metal's `%` takes integers alone, so the floating-point remainder becomes a call; fmod
        // keeps the sign of the left operand, as WGSL does: fmod(-5.5, 2.) is -1.5. Floating-point
        // division falls through to the plain operator.
        if (operation == AST::BinaryOperation::Modulo) {
            writeCall("fmod"_s);
            return;
        }
    } else if (isPrimitive(scalarOf(left.type), Types::Primitive::I32) && isPrimitive(scalarOf(right.type), Types::Primitive::I32)) {
        // These three can overflow, which is undefined for a signed type in Metal and wraps in
        // WGSL. Unsigned arithmetic wraps by itself and keeps its operators, as do comparisons and
        // bit operations on i32, which leave through the default.
        switch (operation) {
        case AST::BinaryOperation::Add:
            ensureAddIntHelper(writer.helperGenerator);
            writeCall("__wgslAddInt"_s);
            return;
        case AST::BinaryOperation::Subtract:
            ensureSubIntHelper(writer.helperGenerator);
            writeCall("__wgslSubInt"_s);
            return;
        case AST::BinaryOperation::Multiply:
            ensureMulIntHelper(writer.helperGenerator);
            writeCall("__wgslMulInt"_s);
            return;
        default:
            break;
        }
    }

    if (operation == AST::BinaryOperation::LeftShift || operation == AST::BinaryOperation::RightShift) {
        writeShift(writer, left, operation, right);
        return;
    }

    // C++ turns bool operands of & and | into int, which a braced initializer or an overload then rejects.
    bool logical = (operation == AST::BinaryOperation::And || operation == AST::BinaryOperation::Or) && isPrimitive(scalarOf(left.type), Types::Primitive::Bool);
    // The type goes directly in front of the opening parenthesis, which makes the operation a
    // conversion back to bool: `bool(a & b)`, or `vec<bool, 3>(a & b)` for vectors.
    if (logical)
        writer.visit(withoutReference(left.type));
    writer.body.append('(');
    writeOperand(left);
    writer.body.append(binaryOperatorText(operation));
    writeOperand(right);
    writer.body.append(')');
}

void FunctionDefinitionWriter::serializeBinaryExpression(AST::Expression& left, AST::BinaryOperation operation, AST::Expression& right)
{
    writeBinaryOperation(*this, { &left, { }, left.inferredType() }, operation, { &right, { }, right.inferredType() });
}

void FunctionDefinitionWriter::visit(AST::BinaryExpression& binary)
{
    serializeBinaryExpression(binary.leftExpression(), binary.operation(), binary.rightExpression());
}

void FunctionDefinitionWriter::visit(AST::UnaryExpression& unary)
{
    // An i32 negation goes through the wrapping helper because the lowest value has no positive
    // counterpart; unsigned and floating-point operands take the table below.
    if (unary.operation() == AST::UnaryOperation::Negate && isPrimitive(scalarOf(unary.inferredType()), Types::Primitive::I32)) {
        ensureNegateIntHelper(helperGenerator);
        body.append("__wgslNegateInt("_s);
        visit(unary.expression());
        body.append(')');
        return;
    }

    // Indexed by the number of the operation, so the order of these characters has to follow the
    // order of AST::UnaryOperation.
    static constexpr char operators[] = { '&', '~', '*', '-', '!' };
    auto index = static_cast<unsigned>(unary.operation());
    ORRIN_RELEASE_ASSERT(index < std::size(operators));
    body.append('(', operators[index]);
    visit(unary.expression());
    body.append(')');
}

void FunctionDefinitionWriter::visit(AST::PointerDereferenceExpression& dereference)
{
    // The outer parentheses let an access follow: `.x` and `[i]` bind tighter than `*`, so `*p.x`
    // would read the member of the pointer.
    body.append("(*"_s);
    visit(dereference.target());
    body.append(')');
}

void FunctionDefinitionWriter::visit(AST::FieldAccessExpression& access)
{
    Orrin::Vector<unsigned, 4> components;
    // A chain of swizzles is written as one: `v.zyx.xy` becomes `v.zy`. Whatever letters the
    // source used, x, y, z and w come out. A null result means a structure member, which is
    // written under its own name below.
    if (auto* vector = resolveVectorSwizzle(access, components, false)) {
        visit(*vector);
        body.append(isPointer(vector->inferredType()) ? "->"_s : "."_s);
        for (unsigned component : components)
            body.append(swizzleComponentName(component));
        return;
    }

    visit(access.base());
    body.append(isPointer(access.base().inferredType()) ? "->"_s : "."_s, access.fieldName().id());
}

void FunctionDefinitionWriter::visit(AST::IndexAccessExpression& access)
{
    Orrin::Vector<unsigned, 4> components;
    // An index into a swizzle may be known only when the shader runs, so it cannot be turned into
    // a letter. It selects from a list of component numbers instead: `v.zyx[i]` becomes
    // `v[array<unsigned, 3>{ 2u, 1u, 0u }[i]]`.
    if (auto* vector = resolveVectorSwizzle(access.base(), components, true)) {
        if (isPointer(vector->inferredType())) {
            body.append("(*("_s);
            visit(*vector);
            body.append("))"_s);
        } else
            visit(*vector);
        body.append("[array<unsigned, "_s, components.size(), ">{ "_s);
        bool first = true;
        for (unsigned component : components) {
            body.append(first ? ""_s : ", "_s, component, 'u');
            first = false;
        }
        body.append(" }["_s);
        visit(access.index());
        body.append("]]"_s);
        return;
    }

    auto& base = access.base();
    const Type* baseType = base.inferredType();
    // Stays null for a plain value, which lies in no address space, so the matrix test below
    // cannot apply to it.
    const Type* storedElement = nullptr;
    bool hostShareable = false;
    bool pointer = false;
    if (baseType) {
        if (auto* reference = std::get_if<Types::Reference>(baseType)) {
            storedElement = reference->element;
            hostShareable = reference->addressSpace == AddressSpace::Storage || reference->addressSpace == AddressSpace::Uniform;
        } else if (auto* pointerType = std::get_if<Types::Pointer>(baseType)) {
            storedElement = pointerType->element;
            hostShareable = pointerType->addressSpace == AddressSpace::Storage || pointerType->addressSpace == AddressSpace::Uniform;
            pointer = true;
        }
    }
    // Indexing the pointer itself would step to another object; the pointer is dereferenced first
    // so that the index picks an element of what it points to.
    if (pointer) {
        body.append("(*("_s);
        visit(base);
        body.append("))"_s);
    } else
        visit(base);
    // Three-row matrices in host-shareable memory are stored as PackedMatrix, whose columns are a member.
    if (hostShareable && storedElement) {
        if (auto* matrix = std::get_if<Types::Matrix>(storedElement); matrix && matrix->rows == 3)
            body.append(".columns"_s);
    }
    body.append('[');
    visit(access.index());
    body.append(']');
}

bool FunctionDefinitionWriter::namesOverride(const Orrin::String& name)
{
    // The set is built on the first question and kept, so the declarations must not gain an
    // override afterwards. The optional tells "not built yet" from "no overrides", which spares a
    // module without any from being scanned again.
    if (!overrideNames) {
        overrideNames.emplace();
        for (auto& declaration : shaderModule.declarations()) {
            auto* variable = Orrin::dynamicDowncast<AST::Variable>(declaration.get());
            if (variable && variable->flavor() == AST::VariableFlavor::Override)
                overrideNames->add(variable->name().id());
        }
    }
    return overrideNames->contains(name);
}

void FunctionDefinitionWriter::visit(AST::IdentifierExpression& identifier)
{
    auto& name = identifier.identifier().id();
    // Values are looked up by name, so an entry counts only when an override of the module also
    // has that name. The value replaces the name, in parentheses because it can be negative or a
    // longer expression.
    if (!constantValues.isEmpty()) {
        auto entry = constantValues.find(name);
        if (entry != constantValues.end() && namesOverride(name)) {
            body.append('(');
            serializeConstant(identifier.inferredType(), entry->value);
            body.append(')');
            // serializeConstant can stop short of stack without a message; it is reported here,
            // where the expression and its span are known.
            noteConstantStackExhausted(identifier);
            return;
        }
    }
    body.append(name);
}

void FunctionDefinitionWriter::visit(AST::BoolLiteral& literal)
{
    body.append(literal.value() ? "true"_s : "false"_s);
}

void FunctionDefinitionWriter::visit(AST::AbstractIntegerLiteral& literal)
{
    const Type* type = literal.inferredType();
    ORRIN_RELEASE_ASSERT(type && std::holds_alternative<Types::Primitive>(*type));
    body.append(static_cast<int64_t>(literal.value()));
    // The suffix follows the type given by inference, not the literal's own kind, so `1` used as a
    // u32 is written `1u` and selects unsigned overloads.
    if (isPrimitive(type, Types::Primitive::U32))
        body.append('u');
}

void FunctionDefinitionWriter::visit(AST::Signed32Literal& literal)
{
    body.append(literal.value());
}

void FunctionDefinitionWriter::visit(AST::Unsigned32Literal& literal)
{
    body.append(literal.value(), 'u');
}

void FunctionDefinitionWriter::visit(AST::AbstractFloatLiteral& literal)
{
    writeLiteralNumber(body, literal.value());
}

void FunctionDefinitionWriter::visit(AST::Float32Literal& literal)
{
    // The widening to double is exact, and the digits are those of the double: 0.1f is written
    // 0.10000000149011612, which reads back as the same float.
    writeLiteralNumber(body, static_cast<double>(literal.value()));
}

void FunctionDefinitionWriter::visit(AST::Float16Literal& literal)
{
    writeLiteralNumber(body, static_cast<double>(static_cast<float>(literal.value())));
}

} // namespace WGSL::Metal
