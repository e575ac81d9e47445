/*
 * Chooses which candidate signature a call uses, from the types of its arguments and any type
 * arguments written out. For each candidate the resolver first unifies patterns with arguments,
 * which binds the type and value variables, then materializes the patterns into concrete types and
 * ranks the conversion each argument needs. The candidates' ranks are compared argument by
 * argument to keep the best one. The bindings are shared state that is reset per candidate, so
 * unification of all arguments has to finish before anything is ranked. The rest prints signatures
 * in a readable form.
 */
#include "WGSL/Overload.h"

#include "WGSL/TypeStore.h"
#include "orrin/Assertions.h"
#include "orrin/text/PrintStream.h"

namespace WGSL {

AbstractPointer::AbstractPointer(AbstractValue addressSpace, AbstractType element, AbstractValue accessMode)
    : addressSpace(addressSpace)
    , element(std::move(element))
    , accessMode(accessMode)
{
}

static unsigned defaultAccessMode(const AbstractValue& addressSpace)
{
    // The default depends on the space, so the space must be written in the signature.
    ORRIN_RELEASE_ASSERT(std::holds_alternative<unsigned>(addressSpace));
    // Address spaces and access modes are held in an AbstractValue as plain unsigned numbers,
    // hence the casts in both directions here and in unify and materialize.
    return static_cast<unsigned>(defaultAccessModeForAddressSpace(static_cast<AddressSpace>(std::get<unsigned>(addressSpace))));
}

AbstractPointer::AbstractPointer(AbstractValue addressSpace, AbstractType element)
    : addressSpace(addressSpace)
    , element(std::move(element))
    , accessMode(defaultAccessMode(addressSpace))
{
}

namespace {

// What is kept of a candidate that accepted the call. ranks and parameters both run parallel to
// the value arguments: ranks[i] is the cost of converting argument i, 0 meaning none, and
// parameters[i] is the concrete type it converts to. exactMatch holds while every rank is 0.
struct ViableOverload {
    const OverloadCandidate* candidate;
    Orrin::Vector<unsigned, 8> ranks;
    Orrin::Vector<const Type*, 8> parameters;
    const Type* result;
    bool exactMatch;
};

// Resolves one call. It refers to the caller's candidates and argument spans without copying them,
// so it must not outlive them.
class OverloadResolver {
public:
    OverloadResolver(TypeStore& types, const Orrin::Vector<OverloadCandidate>& candidates, std::span<const Type* const> valueArguments, std::span<const Type* const> typeArguments)
        : m_types(types)
        , m_candidates(candidates)
        , m_valueArguments(valueArguments)
        , m_typeArguments(typeArguments)
    {
    }

    std::optional<SelectedOverload> resolve();

private:
    std::optional<ViableOverload> considerCandidate(const OverloadCandidate&);

    // The unify overloads return whether pattern and argument match, and bind variables on the
    // way. A failed match can leave some variables bound; that does no harm because
    // considerCandidate then gives up on the candidate and the next one starts from cleared
    // bindings.
    bool unify(const AbstractType&, const Type*);
    bool unify(const TypeVariable&, const Type*);
    bool unify(const AbstractValue&, unsigned);
    bool assign(const TypeVariable&, const Type*);
    void assign(const ValueVariable&, unsigned);
    const Type* resolve(const TypeVariable&) const;
    std::optional<unsigned> resolve(const ValueVariable&) const;
    // Gives null when the pattern uses a type variable that has no binding.
    const Type* materialize(const AbstractType&);
    unsigned materializeValue(const AbstractValue&) const;
    // Valid only for a pattern and argument that unify has accepted under the current bindings.
    ConversionRank calculateRank(const AbstractType&, const Type*);
    static ConversionRank conversionRank(const Type* from, const Type* to) { return WGSL::conversionRank(from, to); }

    TypeStore& m_types;
    const Orrin::Vector<OverloadCandidate>& m_candidates;
    std::span<const Type* const> m_valueArguments;
    std::span<const Type* const> m_typeArguments;
    // Indexed by TypeVariable::id; null means not bound yet.
    Orrin::Vector<const Type*, 8> m_typeAssignments;
    // Indexed by ValueVariable::id. The optional is needed because 0 can be a real value, so no
    // number is free to mean unbound.
    Orrin::Vector<std::optional<unsigned>, 8> m_valueAssignments;
};

// Merges several lambdas into one callable for std::visit by inheriting from them and exposing all
// their call operators, so overload resolution picks the lambda for the held alternative.
template<typename... Ts>
struct Visitor : Ts... {
    using Ts::operator()...;
};
// Lets Visitor { lambda, lambda } deduce its template arguments from the lambdas.
template<typename... Ts>
Visitor(Ts...) -> Visitor<Ts...>;

// Strips references until a non-reference type is reached. A write-only reference has no readable
// value, so it sets failed and gives null. failed is never reset here: callers pass it in as
// false. A null type comes back as null without setting failed.
const Type* readThroughReferences(const Type* type, bool& failed)
{
    while (type) {
        auto* reference = std::get_if<Types::Reference>(type);
        if (!reference)
            break;
        if (reference->accessMode == AccessMode::Write) {
            failed = true;
            return nullptr;
        }
        type = reference->element;
    }
    return type;
}

std::optional<SelectedOverload> OverloadResolver::resolve()
{
    // Candidate order matters: on a tie the earlier one stays.
    std::optional<ViableOverload> best;
    for (auto& candidate : m_candidates) {
        auto viable = considerCandidate(candidate);
        if (!viable)
            continue;
        if (!best) {
            best = std::move(viable);
            // With every rank at 0, no later candidate could be lower at any argument, so the
            // search can stop. A call without arguments also ends here, at the first candidate
            // that is viable.
            if (best->exactMatch)
                break;
            continue;
        }
        // A later candidate wins only when it is no worse at every argument and better at one.
        bool someGreater = false;
        // With best at ranks [1, 0], a later [0, 0] sets only someSmaller and replaces it. A later
        // [0, 1] sets both flags and is passed over, as is an equal [1, 0], which sets neither.
        // Both rank lists have one entry per value argument, so one index serves for both.
        bool someSmaller = false;
        for (size_t i = 0; i < viable->ranks.size(); ++i) {
            if (viable->ranks[i] > best->ranks[i])
                someGreater = true;
            else if (viable->ranks[i] < best->ranks[i])
                someSmaller = true;
        }
        if (someGreater || !someSmaller)
            continue;
        best = std::move(viable);
        if (best->exactMatch)
            break;
    }
    if (!best)
        return std::nullopt;
    // Only the concrete types leave the resolver; the ranks have served their purpose.
    SelectedOverload selected;
    selected.parameters.reserveCapacity(best->parameters.size());
    for (auto* parameter : best->parameters)
        selected.parameters.append(parameter);
    selected.result = best->result;
    return selected;
}

// Tries one signature in three steps: bind the variables, build the result type, then rank the
// arguments. Nothing is returned when the counts, a constraint, a match or the result type rules
// the candidate out.
std::optional<ViableOverload> OverloadResolver::considerCandidate(const OverloadCandidate& candidate)
{
    if (candidate.parameters.size() != m_valueArguments.size())
        return std::nullopt;
    // Fewer type arguments than type variables is fine: the remaining variables are inferred from
    // the value arguments.
    if (m_typeArguments.size() > candidate.typeVariables.size())
        return std::nullopt;

    // Bindings left by the previous candidate must go, as the same ids stand for different
    // variables in another signature.
    m_typeAssignments.shrink(0);
    m_typeAssignments.fill(nullptr, candidate.typeVariables.size());
    m_valueAssignments.shrink(0);
    m_valueAssignments.fill(std::nullopt, candidate.valueVariables.size());

    // Written type arguments are bound by position before any value argument is looked at, so that
    // unify compares the arguments with them instead of binding the variables afresh.
    for (size_t i = 0; i < m_typeArguments.size(); ++i) {
        if (!assign(candidate.typeVariables[i], m_typeArguments[i]))
            return std::nullopt;
    }

    // Left to right matters: a channel format pattern reads a format variable that an earlier
    // parameter has to have bound.
    for (size_t i = 0; i < m_valueArguments.size(); ++i) {
        if (!unify(candidate.parameters[i], m_valueArguments[i]))
            return std::nullopt;
    }

    // A type variable that appears in the result but in no parameter can be bound only by a
    // written type argument. Without one, materialize gives null and the candidate is dropped.
    const Type* result = materialize(candidate.result);
    if (!result)
        return std::nullopt;

    ViableOverload viable { &candidate, { }, { }, result, true };
    // Ranking needs its own pass because a later argument can rebind a variable. For (T, T) called
    // with an abstract integer and an f32, T is first the abstract integer and then f32, so the
    // first argument's rank is the cost of reaching f32, not 0.
    for (size_t i = 0; i < m_valueArguments.size(); ++i) {
        auto rank = calculateRank(candidate.parameters[i], m_valueArguments[i]);
        // unify succeeded, so a conversion must exist.
        ORRIN_RELEASE_ASSERT(rank.exists());
        unsigned value = rank.unsafeValue();
        if (value)
            viable.exactMatch = false;
        viable.ranks.append(value);
        viable.parameters.append(materialize(candidate.parameters[i]));
    }
    return viable;
}

bool OverloadResolver::unify(const AbstractType& abstractType, const Type* argument)
{
    // References and pointers are matched as such; every other pattern reads through references.
    if (auto* reference = std::get_if<AbstractReference>(&abstractType->variant())) {
        // A parameter that is a reference pattern needs an argument that is itself a reference; a
        // plain value is not wrapped in one.
        auto* argumentReference = argument ? std::get_if<Types::Reference>(argument) : nullptr;
        if (!argumentReference)
            return false;
        return unify(reference->addressSpace, static_cast<unsigned>(argumentReference->addressSpace))
            && unify(reference->accessMode, static_cast<unsigned>(argumentReference->accessMode))
            && unify(reference->element, argumentReference->element);
    }
    if (auto* pointer = std::get_if<AbstractPointer>(&abstractType->variant())) {
        auto* argumentPointer = argument ? std::get_if<Types::Pointer>(argument) : nullptr;
        if (!argumentPointer)
            return false;
        return unify(pointer->addressSpace, static_cast<unsigned>(argumentPointer->addressSpace))
            && unify(pointer->accessMode, static_cast<unsigned>(argumentPointer->accessMode))
            && unify(pointer->element, argumentPointer->element);
    }
    if (auto* variable = std::get_if<TypeVariable>(&abstractType->variant()))
        return unify(*variable, argument);

    bool failed = false;
    argument = readThroughReferences(argument, failed);
    if (failed)
        return false;

    return std::visit(Visitor {
        [&](const AbstractVector& vector) {
            // The element is matched before the size. Elements may differ by a conversion, but a
            // size has to be equal to the pattern's number or to what its variable is already
            // bound to.
            auto* argumentVector = argument ? std::get_if<Types::Vector>(argument) : nullptr;
            return argumentVector && unify(vector.element, argumentVector->element) && unify(vector.size, argumentVector->size);
        },
        [&](const AbstractMatrix& matrix) {
            auto* argumentMatrix = argument ? std::get_if<Types::Matrix>(argument) : nullptr;
            return argumentMatrix && unify(matrix.element, argumentMatrix->element) && unify(matrix.columns, argumentMatrix->columns) && unify(matrix.rows, argumentMatrix->rows);
        },
        [&](const AbstractTexture& texture) {
            auto* argumentTexture = argument ? std::get_if<Types::Texture>(argument) : nullptr;
            return argumentTexture && argumentTexture->kind == texture.kind && unify(texture.element, argumentTexture->element);
        },
        [&](const AbstractTextureStorage& texture) {
            auto* argumentTexture = argument ? std::get_if<Types::TextureStorage>(argument) : nullptr;
            return argumentTexture && argumentTexture->kind == texture.kind
                && unify(texture.format, static_cast<unsigned>(argumentTexture->format))
                && unify(texture.access, static_cast<unsigned>(argumentTexture->access));
        },
        [&](const AbstractChannelFormat& channelFormat) {
            // The format is bound by an earlier storage texture argument.
            auto* channelType = shaderTypeForTexelFormat(static_cast<TexelFormat>(materializeValue(channelFormat.format)), m_types);
            // This only tests the argument against the type the format implies and binds nothing.
            return conversionRank(argument, channelType).exists();
        },
        [&](const AbstractArray& array) {
            auto* argumentArray = argument ? std::get_if<Types::Array>(argument) : nullptr;
            // The pattern carries no element count, so arrays of a fixed size do not match it.
            return argumentArray && argumentArray->isRuntimeSized() && unify(array.element, argumentArray->element);
        },
        [&](const AbstractAtomic& atomic) {
            auto* argumentAtomic = argument ? std::get_if<Types::Atomic>(argument) : nullptr;
            return argumentAtomic && unify(atomic.element, argumentAtomic->element);
        },
        [&](const Type* concrete) {
            // A concrete parameter accepts whatever converts to it; the cost is worked out later
            // in calculateRank.
            return conversionRank(argument, concrete).exists();
        },
        [&](const auto&) -> bool {
            // References, pointers and type variables returned above. A newly added pattern kind
            // would still compile because of this catch-all and then stop here at run time, so it
            // needs a case of its own, here and in calculateRank.
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
        },
    }, abstractType->variant());
}

// Binds a free variable to the argument, or reconciles the argument with the type already bound.
// For 1 + 1u, T starts as the abstract integer, which converts to u32 but not back, so T is
// rebound to u32. For 1u + 1, T stays u32 and the literal converts. For 1u + 1i neither direction
// exists, so the match fails.
bool OverloadResolver::unify(const TypeVariable& variable, const Type* argument)
{
    const Type* bound = resolve(variable);
    if (!bound)
        return assign(variable, argument);
    ConversionRank boundToArgument = conversionRank(bound, argument);
    ConversionRank argumentToBound = conversionRank(argument, bound);
    // Rebind when the bound type converts to the argument more cheaply than the other way round.
    if (boundToArgument.rawValue() < argumentToBound.rawValue())
        return assign(variable, argument);
    return argumentToBound.exists();
}

// Values have no conversions, so a bound variable must equal the argument exactly: if N was bound
// to 2 by a two-component vector, a later three-component vector is rejected.
bool OverloadResolver::unify(const AbstractValue& value, unsigned argument)
{
    if (auto* fixed = std::get_if<unsigned>(&value))
        return *fixed == argument;
    auto& variable = std::get<ValueVariable>(value);
    if (auto bound = resolve(variable))
        return *bound == argument;
    assign(variable, argument);
    return true;
}

// The one place where type variables are bound. Checking the constraints here is what lets
// materialize assert that a bound type can be promoted.
bool OverloadResolver::assign(const TypeVariable& variable, const Type* type)
{
    if (!satisfies(type, variable.constraints))
        return false;
    // The id indexes an array sized by the candidate's typeVariables, so ids within a signature
    // have to stay below that count.
    m_typeAssignments[variable.id] = type;
    return true;
}

void OverloadResolver::assign(const ValueVariable& variable, unsigned value)
{
    m_valueAssignments[variable.id] = value;
}

const Type* OverloadResolver::resolve(const TypeVariable& variable) const
{
    return m_typeAssignments[variable.id];
}

std::optional<unsigned> OverloadResolver::resolve(const ValueVariable& variable) const
{
    return m_valueAssignments[variable.id];
}

// An unbound value variable stops the program here, unlike an unbound type variable, which makes
// materialize return null. A signature must therefore bind, through its parameters, each value
// variable that materializing it will read.
unsigned OverloadResolver::materializeValue(const AbstractValue& value) const
{
    if (auto* fixed = std::get_if<unsigned>(&value))
        return *fixed;
    auto bound = resolve(std::get<ValueVariable>(value));
    ORRIN_RELEASE_ASSERT(bound);
    return *bound;
}

// Builds the concrete type for a pattern from the current bindings, from the inside out. A null
// element passes up through each enclosing pattern, and the element is checked before sizes or
// modes are read. There is no catch-all case, so a new pattern kind fails to compile until it is
// handled.
const Type* OverloadResolver::materialize(const AbstractType& abstractType)
{
    return std::visit(Visitor {
        [&](const AbstractVector& vector) -> const Type* {
            auto* element = materialize(vector.element);
            return element ? m_types.vectorType(static_cast<uint8_t>(materializeValue(vector.size)), element) : nullptr;
        },
        [&](const AbstractMatrix& matrix) -> const Type* {
            auto* element = materialize(matrix.element);
            return element ? m_types.matrixType(static_cast<uint8_t>(materializeValue(matrix.columns)), static_cast<uint8_t>(materializeValue(matrix.rows)), element) : nullptr;
        },
        [&](const AbstractTexture& texture) -> const Type* {
            auto* element = materialize(texture.element);
            return element ? m_types.textureType(texture.kind, element) : nullptr;
        },
        [&](const AbstractTextureStorage& texture) -> const Type* {
            return m_types.textureStorageType(texture.kind, static_cast<TexelFormat>(materializeValue(texture.format)), static_cast<AccessMode>(materializeValue(texture.access)));
        },
        [&](const AbstractChannelFormat& channelFormat) -> const Type* {
            return shaderTypeForTexelFormat(static_cast<TexelFormat>(materializeValue(channelFormat.format)), m_types);
        },
        [&](const AbstractReference& reference) -> const Type* {
            auto* element = materialize(reference.element);
            return element ? m_types.referenceType(static_cast<AddressSpace>(materializeValue(reference.addressSpace)), element, static_cast<AccessMode>(materializeValue(reference.accessMode)), false) : nullptr;
        },
        [&](const AbstractPointer& pointer) -> const Type* {
            auto* element = materialize(pointer.element);
            return element ? m_types.pointerType(static_cast<AddressSpace>(materializeValue(pointer.addressSpace)), element, static_cast<AccessMode>(materializeValue(pointer.accessMode))) : nullptr;
        },
        [&](const AbstractArray& array) -> const Type* {
            auto* element = materialize(array.element);
            // The monostate takes the place of an element count, in line with unify, which accepts
            // only runtime-sized arrays for this pattern.
            return element ? m_types.arrayType(element, std::monostate { }) : nullptr;
        },
        [&](const AbstractAtomic& atomic) -> const Type* {
            auto* element = materialize(atomic.element);
            return element ? m_types.atomicType(element) : nullptr;
        },
        [&](const TypeVariable& variable) -> const Type* {
            const Type* bound = resolve(variable);
            if (!bound)
                return nullptr;
            // The binding may satisfy the constraints only after promotion. The promoted type is
            // not stored back, so calculateRank repeats the promotion in order to rank against the
            // same type.
            const Type* promoted = satisfyOrPromote(bound, variable.constraints, m_types);
            ORRIN_RELEASE_ASSERT(promoted);
            return promoted;
        },
        [&](const Type* concrete) -> const Type* {
            return concrete;
        },
    }, abstractType->variant());
}

// Finds the cost of passing the argument to a parameter. A compound type costs what its innermost
// element costs: a vector of abstract integers passed as a vector of f32 ranks the same as one
// abstract integer passed as f32. The std::get calls rely on unify having matched the shapes
// already and would throw otherwise.
ConversionRank OverloadResolver::calculateRank(const AbstractType& abstractType, const Type* argument)
{
    if (auto* reference = std::get_if<AbstractReference>(&abstractType->variant()))
        return calculateRank(reference->element, std::get<Types::Reference>(*argument).element);
    if (auto* pointer = std::get_if<AbstractPointer>(&abstractType->variant()))
        return calculateRank(pointer->element, std::get<Types::Pointer>(*argument).element);
    if (auto* variable = std::get_if<TypeVariable>(&abstractType->variant())) {
        const Type* bound = resolve(*variable);
        // Each type variable in a parameter was bound when unify went through that parameter.
        ORRIN_RELEASE_ASSERT(bound);
        const Type* promoted = satisfyOrPromote(bound, variable->constraints, m_types);
        return conversionRank(argument, promoted);
    }

    bool failed = false;
    argument = readThroughReferences(argument, failed);
    // Both conditions were settled by unify, which rejects a write-only reference and a missing
    // type for the patterns that get this far.
    ORRIN_RELEASE_ASSERT(!failed && argument);

    return std::visit(Visitor {
        [&](const AbstractVector& vector) { return calculateRank(vector.element, std::get<Types::Vector>(*argument).element); },
        [&](const AbstractMatrix& matrix) { return calculateRank(matrix.element, std::get<Types::Matrix>(*argument).element); },
        [&](const AbstractTexture& texture) { return calculateRank(texture.element, std::get<Types::Texture>(*argument).element); },
        [&](const AbstractTextureStorage&) { return ConversionRank { 0 }; },
        [&](const AbstractChannelFormat& channelFormat) {
            // Ranks against the type the bound format implies, the same type unify tested.
            return conversionRank(argument, shaderTypeForTexelFormat(static_cast<TexelFormat>(materializeValue(channelFormat.format)), m_types));
        },
        [&](const AbstractArray& array) { return calculateRank(array.element, std::get<Types::Array>(*argument).element); },
        [&](const AbstractAtomic& atomic) { return calculateRank(atomic.element, std::get<Types::Atomic>(*argument).element); },
        [&](const Type* concrete) { return conversionRank(argument, concrete); },
        [&](const auto&) -> ConversionRank { ORRIN_RELEASE_ASSERT_NOT_REACHED(); },
    }, abstractType->variant());
}

} // namespace

// Each call gets a fresh resolver, so no binding carries over between calls. Nothing is returned
// when no candidate accepts the arguments.
std::optional<SelectedOverload> resolveOverloads(TypeStore& types, const Orrin::Vector<OverloadCandidate>& candidates, std::span<const Type* const> valueArguments, std::span<const Type* const> typeArguments)
{
    OverloadResolver resolver(types, candidates, valueArguments, typeArguments);
    return resolver.resolve();
}

void printInternal(Orrin::PrintStream& out, const ValueVariable& variable)
{
    out.print("val", variable.id);
}

// Fixed address spaces, access modes and texel formats come out as their underlying numbers, since
// an AbstractValue no longer knows which enumeration a number came from.
void printInternal(Orrin::PrintStream& out, const AbstractValue& value)
{
    if (auto* fixed = std::get_if<unsigned>(&value))
        out.print(*fixed);
    else
        printInternal(out, std::get<ValueVariable>(value));
}

void printInternal(Orrin::PrintStream& out, const TypeVariable& variable)
{
    out.print("type", variable.id);
}

// Prints a pattern recursively, so nested patterns nest in the text: a vector with a variable
// element and size reads vector<type0, val0>.
void printInternal(Orrin::PrintStream& out, const AbstractType& abstractType)
{
    std::visit(Visitor {
        [&](const AbstractVector& vector) {
            out.print("vector<");
            printInternal(out, vector.element);
            out.print(", ");
            printInternal(out, vector.size);
            out.print(">");
        },
        [&](const AbstractMatrix& matrix) {
            out.print("matrix<");
            printInternal(out, matrix.element);
            out.print(", ");
            printInternal(out, matrix.columns);
            out.print(", ");
            printInternal(out, matrix.rows);
            out.print(">");
        },
        [&](const AbstractTexture& texture) {
            printInternal(out, texture.kind);
            out.print("<");
            printInternal(out, texture.element);
            out.print(">");
        },
        [&](const AbstractTextureStorage& texture) {
            printInternal(out, texture.kind);
            out.print("<");
            printInternal(out, texture.format);
            out.print(", ");
            printInternal(out, texture.access);
            out.print(">");
        },
        [&](const AbstractChannelFormat& channelFormat) {
            out.print("ChannelFormat<");
            printInternal(out, channelFormat.format);
            out.print(">");
        },
        [&](const AbstractReference& reference) {
            out.print("ref<");
            printInternal(out, reference.addressSpace);
            out.print(", ");
            printInternal(out, reference.element);
            out.print(", ");
            printInternal(out, reference.accessMode);
            out.print(">");
        },
        [&](const AbstractPointer& pointer) {
            out.print("ptr<");
            printInternal(out, pointer.addressSpace);
            out.print(", ");
            printInternal(out, pointer.element);
            out.print(", ");
            printInternal(out, pointer.accessMode);
            out.print(">");
        },
        [&](const AbstractArray& array) {
            out.print("array<");
            printInternal(out, array.element);
            out.print(">");
        },
        [&](const AbstractAtomic& atomic) {
            out.print("atomic<");
            printInternal(out, atomic.element);
            out.print(">");
        },
        [&](const TypeVariable& variable) {
            printInternal(out, variable);
        },
        [&](const Type* concrete) {
            // A concrete type is already complete and prints itself.
            concrete->dump(out);
        },
    }, abstractType->variant());
}

// Writes a whole signature, for example <type0, val0>(vector<type0, val0>, type0) -> vector<type0,
// val0>. Constraints on the variables are not shown. A signature without variables starts directly
// at the parenthesis.
void printInternal(Orrin::PrintStream& out, const OverloadCandidate& candidate)
{
    if (!candidate.typeVariables.isEmpty() || !candidate.valueVariables.isEmpty()) {
        // Shared by both loops, so that a comma also separates the last type variable from the
        // first value variable.
        bool first = true;
        out.print("<");
        for (auto& variable : candidate.typeVariables) {
            if (!first)
                out.print(", ");
            first = false;
            printInternal(out, variable);
        }
        for (auto& variable : candidate.valueVariables) {
            if (!first)
                out.print(", ");
            first = false;
            printInternal(out, variable);
        }
        out.print(">");
    }
    out.print("(");
    bool first = true;
    for (auto& parameter : candidate.parameters) {
        if (!first)
            out.print(", ");
        first = false;
        printInternal(out, parameter);
    }
    out.print(") -> ");
    printInternal(out, candidate.result);
}

} // namespace WGSL
