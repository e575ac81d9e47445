/*
 * Checks the attributes written on declarations and statements, stores what they say in the nodes
 * that carry them, and lays out structures in memory. One walk does it all: an override first
 * examines its node's own attributes, then calls the base visit to reach the children. A structure
 * is laid out after its members have been visited, and a resource variable's alignment check reads
 * those offsets, so a structure must be visited before the variables that use it. Errors go to the
 * base's latch, where a later one replaces an earlier one, so the steps test hasError() or a
 * returned flag before going on. Two fields carry context between visits: the function whose
 * children are being walked, and whether a member had a layout attribute.
 */
#include "WGSL/AttributeValidator.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/ConstantValue.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/ScopeExit.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <limits>

namespace WGSL {

namespace {

// Held in 64 bits so that layout sums can be formed in full and then cut to this bound. A size
// equal to it also serves the variable check as the sign that a layout saturated.
constexpr uint64_t largestLayoutValue = std::numeric_limits<uint32_t>::max();

// The type checker folds every attribute argument that must be an integer to a constant.
int64_t integerArgument(const AST::Expression& expression)
{
    // Callers need no error path for a missing value: @binding, @group and @id come through here,
    // while attributes whose value may be absent test constantValue() themselves and report it.
    ORRIN_RELEASE_ASSERT(expression.constantValue());
    return expression.constantValue()->integerValue();
}

// Rounded up to a multiple of the alignment, saturated at the largest 32-bit value.
uint64_t roundUpSaturated(uint64_t value, uint64_t alignment)
{
    // A zero alignment would divide by zero below. The structure's own alignment starts at zero in
    // layOut, so it may come here only after at least one member has raised it.
    ORRIN_RELEASE_ASSERT(alignment);
    // With value 13 and alignment 8 this is 20 / 8 * 8 = 16, and 16 itself stays 16 because 23 / 8
    // is 2. For 4294967295 and alignment 16 the result is 4294967296, which the next line cuts to
    // 4294967295; a saturated result is therefore not a multiple of the alignment.
    uint64_t rounded = (value + alignment - 1) / alignment * alignment;
    return std::min(rounded, largestLayoutValue);
}

// What the attributes of a parameter, a structure member or a return type say about pipeline IO.
struct IOValues {
    // The values are gathered in a local IOValues while the attribute list is read and stored in
    // the node together. An empty optional means that the attribute was not written.
    std::optional<Builtin> builtin;
    std::optional<uint32_t> location;
    std::optional<AST::Interpolation> interpolation;
    bool invariant { false };
};

// Shared by parameters and structure members, which have the same four setters. Absent values are
// stored too, so the node ends up with exactly what this list said.
template<typename Node>
void storeIOValues(Node& node, const IOValues& values)
{
    node.setBuiltin(values.builtin);
    node.setLocation(values.location);
    node.setInterpolation(values.interpolation);
    node.setInvariant(values.invariant);
}

// A function needs its own version because its return type is not a node with these setters: the
// values live in the function under separate names.
void storeReturnIOValues(AST::Function& function, const IOValues& values)
{
    function.setReturnBuiltin(values.builtin);
    function.setReturnLocation(values.location);
    function.setReturnInterpolation(values.interpolation);
    function.setReturnInvariant(values.invariant);
}

// The order inside each override matters: attributes are parsed one at a time, rules that join
// several attributes are tested once the list is finished, and only then are the children walked.
class AttributeValidator final : public AST::Visitor {
public:
    explicit AttributeValidator(ShaderModule& module)
        : m_module(module)
    {
    }

    // Meant to run once for a module. The duplicate checks compare against values already stored
    // in the nodes, so a second run would take the first run's values for duplicates.
    std::optional<FailedCheck> validate();

    using AST::Visitor::visit;

    void visit(AST::DiagnosticDirective&) override;
    void visit(AST::Function&) override;
    void visit(AST::Parameter&) override;
    void visit(AST::Variable&) override;
    void visit(AST::Structure&) override;
    void visit(AST::StructureMember&) override;
    void visit(AST::CompoundStatement&) override;
    void visit(AST::ForStatement&) override;
    void visit(AST::WhileStatement&) override;
    void visit(AST::LoopStatement&) override;
    void visit(AST::Continuing&) override;
    void visit(AST::SwitchStatement&) override;
    void visit(AST::IfStatement&) override;
    // No attribute, declaration or statement lies inside an expression: the walk need not go there, nor into
    // the statements that hold nothing but expressions.
    void visit(AST::Expression&) override { }
    void visit(AST::AssignmentStatement&) override { }
    void visit(AST::CallStatement&) override { }
    void visit(AST::CompoundAssignmentStatement&) override { }
    void visit(AST::DecrementIncrementStatement&) override { }
    void visit(AST::PhonyAssignmentStatement&) override { }
    void visit(AST::ReturnStatement&) override { }

private:
    // Each examines one attribute and answers whether it was of its kind.
    bool parseBuiltin(const AST::Function*, std::optional<Builtin>&, AST::Attribute&);
    bool parseInterpolate(std::optional<AST::Interpolation>&, AST::Attribute&);
    bool parseInvariant(bool&, AST::Attribute&);
    bool parseLocation(const AST::Function*, std::optional<uint32_t>&, AST::Attribute&, const Type*);
    bool parseDiagnostic(AST::DiagnosticContainer&, AST::Attribute&);

    // Gives a field its first value, or records a duplicate and leaves the old value in place. It
    // returns nothing, so a caller that must stop has to ask hasError().
    template<typename T>
    void set(std::optional<T>& field, T value, const AST::Attribute&);
    void duplicate(const AST::Attribute&);
    void set(bool& flag, const AST::Attribute&);

    // Each answers whether it recorded an error.
    bool validateInterpolation(const SourceSpan&, const std::optional<AST::Interpolation>&, const std::optional<uint32_t>& location);
    bool validateInvariant(const SourceSpan&, const IOValues&);
    bool validateAlignment(const SourceSpan&, const Type*);
    bool validateStatementAttributes(AST::ReferenceWrapperVector<AST::Attribute>&, AST::DiagnosticContainer&, Orrin::ASCIILiteral message);
    void validateBlendSrc(AST::Structure&);
    void layOut(AST::Structure&);

    // Written to as well as read: the severities of diagnostic directives and the set of override
    // ids are kept in the module.
    ShaderModule& m_module;
    // Set only while a function's children are walked, so that a parameter can look up the stage
    // of the function it belongs to.
    AST::Function* m_currentFunction { nullptr };
    // Raised by a member's @size or @align; layOut hands it to the structure and lowers it again
    // for the next one.
    bool m_sawLayoutAttribute { false };
};

std::optional<FailedCheck> AttributeValidator::validate()
{
    // The qualified call runs the base's body for the module; from there the children come back to
    // the overrides of this class through virtual dispatch.
    AST::Visitor::visit(m_module);
    return result().failedCheck();
}

// Out of the template: clang 14 does not fold a consteval literal inside a member template.
void AttributeValidator::duplicate(const AST::Attribute& attribute)
{
    error(attribute.span(), "duplicate attribute"_s);
}

template<typename T>
void AttributeValidator::set(std::optional<T>& field, T value, const AST::Attribute& attribute)
{
    // For @group(0) @group(1) the second call finds 0 in the field, so the message is placed at
    // @group(1) and the field stays 0.
    if (field) {
        duplicate(attribute);
        return;
    }
    field = value;
}

void AttributeValidator::set(bool& flag, const AST::Attribute& attribute)
{
    // A flag has no separate empty state, so true itself means that the attribute was seen before.
    if (flag) {
        duplicate(attribute);
        return;
    }
    flag = true;
}

void AttributeValidator::visit(AST::DiagnosticDirective& directive)
{
    auto& diagnostic = directive.diagnostic();
    // This is a reference into the module's table, with one entry for each rule, so the assignment
    // at the end changes the module itself. The first directive for a rule finds the entry empty
    // and fills it.
    auto& severity = m_module.diagnosticSeverities()[static_cast<unsigned>(diagnostic.triggeringRule)];
    // Repeating the severity a rule already has is allowed.
    if (severity && *severity != diagnostic.severity) {
        error(directive.span(), "conflicting diagnostic directive"_s);
        return;
    }
    severity = diagnostic.severity;
}

// The answer tells whether the attribute was recognised, not whether it was accepted. Callers
// chain these parsers with ||, and a false after an error would let the later parsers and then the
// general invalid-attribute message have their turn at the same attribute.
bool AttributeValidator::parseBuiltin(const AST::Function* function, std::optional<Builtin>& builtin, AST::Attribute& attribute)
{
    auto* builtinAttribute = Orrin::dynamicDowncast<AST::BuiltinAttribute>(attribute);
    if (!builtinAttribute)
        return false;
    // Structure members name no function and have no stage rule.
    if (function && !function->stage()) {
        // The stage is already known here, because the function's own attributes are read before
        // its return attributes and its parameters.
        error(attribute.span(), "@builtin is not valid for non-entry point function types"_s);
        return true;
    }
    set(builtin, builtinAttribute->builtin(), attribute);
    return true;
}

// Type and sampling form one value, so a second @interpolate is a duplicate even if it differs
// from the first in both.
bool AttributeValidator::parseInterpolate(std::optional<AST::Interpolation>& interpolation, AST::Attribute& attribute)
{
    auto* interpolate = Orrin::dynamicDowncast<AST::InterpolateAttribute>(attribute);
    if (!interpolate)
        return false;
    set(interpolation, AST::Interpolation { interpolate->type(), interpolate->sampling() }, attribute);
    return true;
}

// Only notes that the attribute was written. Whether it may stand there depends on
// @builtin(position), which may come later in the list, so validateInvariant decides that
// afterwards.
bool AttributeValidator::parseInvariant(bool& invariant, AST::Attribute& attribute)
{
    if (!Orrin::is<AST::InvariantAttribute>(attribute))
        return false;
    set(invariant, attribute);
    return true;
}

// Records at most one message and lets the walk go on: the next attribute step of the list then stops.
bool AttributeValidator::parseLocation(const AST::Function* function, std::optional<uint32_t>& location, AST::Attribute& attribute, const Type* type)
{
    auto* locationAttribute = Orrin::dynamicDowncast<AST::LocationAttribute>(attribute);
    if (!locationAttribute)
        return false;
    // Structure members pass null and skip both stage rules, since a structure by itself belongs
    // to no stage.
    if (function) {
        if (!function->stage()) {
            error(attribute.span(), "@location is not valid for non-entry point function types"_s);
            return true;
        }
        // The optional may be dereferenced here because the branch above has already returned for
        // a function without a stage.
        if (*function->stage() == ShaderStage::Compute) {
            error(attribute.span(), "@location may not be used in the compute shader stage"_s);
            return true;
        }
    }
    if (!isNumericScalarOrVector(type)) {
        error(attribute.span(), "@location must only be applied to declarations of numeric scalar or numeric vector type"_s);
        return true;
    }
    auto& constant = locationAttribute->value().constantValue();
    if (!constant) {
        error(attribute.span(), "@location constant value is missing"_s);
        return true;
    }
    // The sign is tested on the 64-bit value, before the cast: -1 cast first would turn into the
    // location 4294967295.
    int64_t value = constant->integerValue();
    if (value < 0) {
        error(attribute.span(), "@location value must be non-negative"_s);
        return true;
    }
    set(location, static_cast<uint32_t>(value), attribute);
    return true;
}

// Each container holds one severity for each rule, so two @diagnostic attributes on the same node
// are fine when they name different rules. Unlike with the directive, repeating a rule with the
// same severity is an error.
bool AttributeValidator::parseDiagnostic(AST::DiagnosticContainer& container, AST::Attribute& attribute)
{
    auto* diagnosticAttribute = Orrin::dynamicDowncast<AST::DiagnosticAttribute>(attribute);
    if (!diagnosticAttribute)
        return false;
    auto& diagnostic = diagnosticAttribute->diagnostic();
    auto& severity = container[diagnostic.triggeringRule];
    if (severity) {
        error(attribute.span(), "duplicate @diagnostic attribute"_s);
        return true;
    }
    severity = diagnostic.severity;
    return true;
}

// The first message is not final: a sampling error found after it replaces it.
bool AttributeValidator::validateInterpolation(const SourceSpan& span, const std::optional<AST::Interpolation>& interpolation, const std::optional<uint32_t>& location)
{
    // Without @interpolate there is no rule to apply, and a @location alone is accepted.
    if (!interpolation)
        return false;
    bool failed = false;
    if (!location) {
        error(span, "@interpolate is only allowed on declarations that have a @location attribute"_s);
        failed = true;
    }
    auto sampling = interpolation->sampling;
    // Each case names the samplings it refuses and lets other values through. For example, flat
    // with centroid fails, while linear with centroid passes.
    switch (interpolation->type) {
    case InterpolationType::Flat:
        if (sampling == InterpolationSampling::Center || sampling == InterpolationSampling::Centroid || sampling == InterpolationSampling::Sample) {
            error(span, "flat interpolation attribute must have a sampling parameter of `first` or `either`"_s);
            failed = true;
        }
        break;
    case InterpolationType::Linear:
    case InterpolationType::Perspective:
        if (sampling == InterpolationSampling::First || sampling == InterpolationSampling::Either) {
            error(span, toString(interpolation->type), " interpolation attribute must have a sampling parameter of `center`, `centroid` or `sample`"_s);
            failed = true;
        }
        break;
    }
    // The flag is kept apart from hasError() so that the answer speaks of this check alone and not
    // of an error recorded earlier.
    return failed;
}

bool AttributeValidator::validateInvariant(const SourceSpan& span, const IOValues& values)
{
    // An empty builtin compares unequal to Position, so @invariant without any @builtin is refused
    // just like @invariant beside another builtin.
    if (!values.invariant || values.builtin == Builtin::Position)
        return false;
    error(span, "@invariant is only allowed on declarations that have a @builtin(position) attribute"_s);
    return true;
}

// Works in three steps: the function's own attributes, the attributes of its return type, then the
// children. The first must finish before the others because @builtin and @location on return
// values and parameters are judged by the stage it stores.
void AttributeValidator::visit(AST::Function& function)
{
    for (auto& attributeReference : function.attributes()) {
        auto& attribute = attributeReference.get();
        if (Orrin::is<AST::MustUseAttribute>(attribute)) {
            if (!function.maybeReturnType()) {
                error(attribute.span(), "@must_use can only be applied to functions that return a value"_s);
                return;
            }
            // The stored flag is copied, passed through set() and written back, so an earlier
            // @must_use on the same function shows up as a duplicate. The optional fields below
            // follow the same pattern.
            bool mustUse = function.mustUse();
            set(mustUse, attribute);
            function.setMustUse(mustUse);
            continue;
        }
        if (auto* stageAttribute = Orrin::dynamicDowncast<AST::StageAttribute>(attribute)) {
            // All stage attributes share this one field, so @vertex followed by @fragment is
            // reported as a duplicate although the stages differ.
            auto stage = function.stage();
            set(stage, stageAttribute->stage(), attribute);
            function.setStage(stage);
            continue;
        }
        if (auto* workgroupSize = Orrin::dynamicDowncast<AST::WorkgroupSizeAttribute>(attribute)) {
            // The first argument is taken by reference and always exists; the second and third are
            // null when they were not written.
            for (auto* argument : { &workgroupSize->x(), workgroupSize->maybeY(), workgroupSize->maybeZ() }) {
                if (!argument)
                    continue;
                // Override expressions have no value yet; they are checked when the pipeline is made.
                auto& constant = argument->constantValue();
                if (constant && constant->integerValue() < 1)
                    error(argument->span(), "@workgroup_size argument must be at least 1"_s);
                // Any error stops here, a duplicate of an earlier attribute included.
                if (hasError())
                    return;
            }
            // The size keeps pointers to the argument expressions rather than numbers, because an
            // argument that is an override expression has no number to store at this point.
            auto size = function.workgroupSize();
            set(size, AST::WorkgroupSize { &workgroupSize->x(), workgroupSize->maybeY(), workgroupSize->maybeZ() }, attribute);
            function.setWorkgroupSize(size);
            continue;
        }
        // The severity goes straight into the function's own container, so nothing has to be
        // written back afterwards.
        if (parseDiagnostic(function.diagnostics(), attribute))
            continue;
        error(attribute.span(), "invalid attribute for function declaration"_s);
        return;
    }

    // Tested after the loop because the attributes may come in either order, as in
    // @workgroup_size(8) @compute. A function with no stage fails too, since an empty stage
    // compares unequal to Compute.
    if (function.workgroupSize() && function.stage() != ShaderStage::Compute) {
        error(function.span(), "@workgroup_size must only be applied to compute shader entry point function"_s);
        return;
    }

    IOValues values;
    // Every early return from here on still stores what has been gathered up to then, through this
    // guard.
    auto storeValues = makeScopeExit([&] {
        storeReturnIOValues(function, values);
    });
    // Null when the function returns nothing. @location needs the type to see whether it is a
    // numeric scalar or vector.
    const Type* returnType = function.maybeReturnType() ? function.maybeReturnType()->inferredType() : nullptr;
    for (auto& attributeReference : function.returnAttributes()) {
        // The parsers answer true even when they record an error, so the loop has to look for it
        // here, before the next attribute could replace the message.
        if (hasError())
            return;
        auto& attribute = attributeReference.get();
        if (parseBuiltin(&function, values.builtin, attribute)
            || parseInterpolate(values.interpolation, attribute)
            || parseInvariant(values.invariant, attribute)
            || parseLocation(&function, values.location, attribute, returnType))
            continue;
        error(attribute.span(), "invalid attribute for function return type"_s);
        return;
    }

    // These two rules join several attributes of the list, so they wait until it has been read in
    // full: @interpolate may be written before the @location it needs.
    if (auto* returnTypeExpression = function.maybeReturnType()) {
        if (validateInterpolation(returnTypeExpression->span(), values.interpolation, values.location))
            return;
        if (validateInvariant(returnTypeExpression->span(), values))
            return;
    }
    // Catches an error that no earlier test has seen, such as one from the last return attribute
    // or a duplicate among the function's own attributes.
    if (hasError())
        return;

    // On success the values are stored before the children are walked, not when this function
    // ends. Releasing the guard keeps it from storing them a second time.
    storeValues.release();
    storeReturnIOValues(function, values);
    m_currentFunction = &function;
    // The qualified call runs the base's walk over the children; an unqualified one would come
    // back to this override without end.
    AST::Visitor::visit(function);
    m_currentFunction = nullptr;
}

void AttributeValidator::visit(AST::Parameter& parameter)
{
    // Parameters are reached only through their function.
    ORRIN_RELEASE_ASSERT(m_currentFunction);
    IOValues values;
    // This guard is never released: on success as on failure the values are stored on the way out,
    // after the base visit at the end.
    auto storeValues = makeScopeExit([&] {
        storeIOValues(parameter, values);
    });
    const Type* type = parameter.typeName().inferredType();
    for (auto& attributeReference : parameter.attributes()) {
        if (hasError())
            return;
        auto& attribute = attributeReference.get();
        // Passing the enclosing function applies its stage rules, so a parameter of an ordinary
        // function may have neither @builtin nor @location, and one of a compute entry point may
        // not have @location.
        if (parseBuiltin(m_currentFunction, values.builtin, attribute)
            || parseInterpolate(values.interpolation, attribute)
            || parseInvariant(values.invariant, attribute)
            || parseLocation(m_currentFunction, values.location, attribute, type))
            continue;
        error(attribute.span(), "invalid attribute for function parameter"_s);
        return;
    }
    if (validateInterpolation(parameter.span(), values.interpolation, values.location))
        return;
    if (validateInvariant(parameter.span(), values))
        return;
    if (!hasError())
        AST::Visitor::visit(parameter);
}

// Reads the list of attributes, then demands both @group and @binding of a resource and checks the
// layout of its type. The base visit is not called, so the variable's type and initializer are not
// walked.
void AttributeValidator::visit(AST::Variable& variable)
{
    auto addressSpace = variable.addressSpace();
    // The address space may be absent. An empty one compares unequal to all three, so such a
    // variable does not count as a resource.
    bool isResource = addressSpace == AddressSpace::Handle || addressSpace == AddressSpace::Storage || addressSpace == AddressSpace::Uniform;

    for (auto& attributeReference : variable.attributes()) {
        auto& attribute = attributeReference.get();
        if (auto* binding = Orrin::dynamicDowncast<AST::BindingAttribute>(attribute)) {
            if (!isResource) {
                error(attribute.span(), "@binding attribute must only be applied to resource variables"_s);
                return;
            }
            int64_t value = integerArgument(binding->value());
            // Tested before the cast to 32 bits, which would turn -1 into 4294967295. The same
            // holds for @group and @id below.
            if (value < 0) {
                error(attribute.span(), "@binding value must be non-negative"_s);
                return;
            }
            // The node's value is copied, so a second @binding on this variable meets the first
            // one's value in set().
            auto field = variable.binding();
            set(field, static_cast<uint32_t>(value), attribute);
            variable.setBinding(field);
            continue;
        }
        if (auto* group = Orrin::dynamicDowncast<AST::GroupAttribute>(attribute)) {
            if (!isResource) {
                error(attribute.span(), "@group attribute must only be applied to resource variables"_s);
                return;
            }
            int64_t value = integerArgument(group->value());
            if (value < 0) {
                error(attribute.span(), "@group value must be non-negative"_s);
                return;
            }
            auto field = variable.group();
            set(field, static_cast<uint32_t>(value), attribute);
            variable.setGroup(field);
            continue;
        }
        if (auto* id = Orrin::dynamicDowncast<AST::IdAttribute>(attribute)) {
            if (variable.flavor() != AST::VariableFlavor::Override) {
                error(attribute.span(), "@id attribute must only be applied to override variables"_s);
                return;
            }
            int64_t value = integerArgument(id->value());
            if (value < 0) {
                error(attribute.span(), "@id value must be non-negative"_s);
                return;
            }
            // Both ends are allowed: 0 and 65535 pass, 65536 does not.
            if (value > 65535) {
                error(attribute.span(), "@id value must be between 0 and 65535"_s);
                return;
            }
            auto& ids = m_module.pipelineOverrideIds();
            // The set belongs to the module, so ids are compared across all of its override
            // variables. The same @id written twice on one variable also ends here, because the
            // first has already added its number.
            if (ids.contains(static_cast<unsigned>(value))) {
                error(attribute.span(), "@id value must be unique"_s);
                return;
            }
            auto field = variable.id();
            set(field, static_cast<uint32_t>(value), attribute);
            variable.setId(field);
            ids.add(static_cast<unsigned>(value));
            continue;
        }
        error(attribute.span(), "invalid attribute for variable declaration"_s);
        return;
    }

    // Other variables need no binding point, and their type's layout is not checked here.
    if (!isResource)
        return;
    if (variable.group() && variable.binding()) {
        // Layout sizes saturate at the largest 32-bit value, which no buffer type can really have (their
        // sizes are multiples of an alignment of at least 2): reported here, before the alignment checks
        // would name a saturated stride or offset that nobody wrote.
        auto* type = variable.storeType();
        if (type && addressSpace != AddressSpace::Handle && type->maybeSize() == largestLayoutValue) {
            error(variable.span(), "The byte size of variable '"_s, variable.name().id(), "' in the "_s, toString(*addressSpace), " address space exceeds "_s, largestLayoutValue, " bytes"_s);
            return;
        }
        // The answer can be dropped: an error is already in the latch, and this is the last check
        // of the variable.
        validateAlignment(variable.span(), type);
        return;
    }
    error(variable.span(), "resource variables require @group and @binding attributes"_s);
}

// Goes down through arrays and structures and stops at the first misfit; other types pass. It
// reads member offsets, so the structures inside the type must already have been laid out by
// layOut.
bool AttributeValidator::validateAlignment(const SourceSpan& span, const Type* type)
{
    if (!type)
        return false;
    if (auto* array = std::get_if<Types::Array>(type)) {
        unsigned stride = array->stride();
        unsigned alignment = array->element->alignment();
        // With an element alignment of 16, a stride of 32 leaves no remainder and passes, while a
        // stride of 20 leaves 4 and is reported.
        if (stride % alignment) {
            error(span, "array must have a stride multiple of "_s, alignment, " bytes, but has a stride of "_s, stride, " bytes"_s);
            return true;
        }
        // The stride fits the element, but the element may itself hold an array or structure with
        // a misfit further down.
        return validateAlignment(span, array->element);
    }
    if (auto* structType = std::get_if<Types::Struct>(type)) {
        auto& structure = structType->structure;
        for (auto& memberReference : structure.members()) {
            auto& member = memberReference.get();
            const Type* memberType = member.type().inferredType();
            // The member's own type is searched before its offset is tested, so the innermost
            // misfit is the one reported, at the span of the member that holds it.
            if (validateAlignment(member.span(), memberType))
                return true;
            // The type is used without a null test because layOut has already asserted that each
            // member has one.
            unsigned alignment = memberType->alignment();
            // An offset of 24 for a type aligned to 16 leaves 8 and is reported; 32 would pass.
            if (member.offset() % alignment) {
                error(member.span(), "offset of struct member "_s, structure.name().id(), "::"_s, member.name().id(), " must be a multiple of "_s, alignment, " bytes, but its offset is "_s, member.offset(), " bytes"_s);
                return true;
            }
        }
    }
    return false;
}

void AttributeValidator::visit(AST::Structure& structure)
{
    // Members come first: their visits store the location, blend source, size and alignment that
    // the two steps below read.
    AST::Visitor::visit(structure);
    if (hasError())
        return;
    validateBlendSrc(structure);
    if (hasError())
        return;
    layOut(structure);
}

// The rule concerns the structure as a whole, so it runs after the members. A structure without
// @blend_src passes whatever its locations are; with it, the two blend sources must be the only
// members that have a location.
void AttributeValidator::validateBlendSrc(AST::Structure& structure)
{
    unsigned membersWithLocation = 0;
    // Indexed by the @blend_src value, so a filled slot reveals a repeat and both slots together
    // show that the pair is complete.
    AST::StructureMember* membersByBlendSrc[2] = { nullptr, nullptr };
    bool usesBlendSrc = false;
    for (auto& memberReference : structure.members()) {
        auto& member = memberReference.get();
        if (member.location())
            ++membersWithLocation;
        auto blendSrc = member.blendSrc();
        if (!blendSrc)
            continue;
        usesBlendSrc = true;
        // A missing @location also compares unequal to 0, so @blend_src without any location is
        // refused here.
        if (member.location() != 0u) {
            error(member.span(), "@blend_src can only be used on a structure member with @location(0)"_s);
            return;
        }
        // The member step admits only 0 and 1.
        ORRIN_RELEASE_ASSERT(*blendSrc <= 1);
        if (membersByBlendSrc[*blendSrc]) {
            error(member.span(), "@blend_src("_s, *blendSrc, ") appears multiple times in structure '"_s, structure.name().id(), "'"_s);
            return;
        }
        membersByBlendSrc[*blendSrc] = &member;
    }
    if (!usesBlendSrc)
        return;
    // The count covers located members without @blend_src as well. Adding a third member at
    // @location(1) to a complete pair makes it 3 and leads to the message below; members that have
    // only @builtin are not counted.
    if (membersWithLocation == 2 && membersByBlendSrc[0] && membersByBlendSrc[1]) {
        // The types are compared by address, so they count as the same only when both members
        // refer to one Type object.
        if (membersByBlendSrc[0]->type().inferredType() != membersByBlendSrc[1]->type().inferredType())
            error(structure.span(), "the members with @blend_src(0) and @blend_src(1) in structure '"_s, structure.name().id(), "' must have the same type"_s);
        return;
    }
    error(structure.span(), "structure '"_s, structure.name().id(), "' uses @blend_src, so it must contain exactly two members with @location: @location(0) @blend_src(0) and @location(0) @blend_src(1)"_s);
}

// Offsets follow each member's alignment; a member's padding runs from the end of its type (not of its
// @size) to the next member's offset, or to the end of the structure for the last member.
void AttributeValidator::layOut(AST::Structure& structure)
{
    // The flag gathers over all members of this structure and has to be lowered here, or the next
    // structure would inherit it.
    structure.setHasSizeOrAlignAttributes(m_sawLayoutAttribute);
    m_sawLayoutAttribute = false;

    // Take a: f32, b: vec3f, c: f32. a lies at 0 and ends at 4; b has alignment 16, so it lies at
    // 16 and a gets 12 bytes of padding; b ends at 28, where c fits at once, so b gets none. The
    // end is 32, already a multiple of the largest alignment 16, so the structure takes 32 bytes
    // and c gets no padding.
    uint64_t end = 0;
    uint64_t typeEnd = 0;
    uint64_t maxAlignment = 0;
    AST::StructureMember* previous = nullptr;
    for (auto& memberReference : structure.members()) {
        auto& member = memberReference.get();
        const Type* type = member.type().inferredType();
        ORRIN_RELEASE_ASSERT(type);

        // A written @align is kept; otherwise the type's own alignment is filled in, so that the
        // member has a value from here on. The size is treated the same way below.
        if (!member.alignment())
            member.setAlignment(type->alignment());
        uint64_t alignment = *member.alignment();
        if (!member.size())
            member.setSize(type->size());
        uint64_t size = *member.size();

        uint64_t offset = roundUpSaturated(end, alignment);
        member.setOffset(static_cast<uint32_t>(offset));
        // Padding is known only once the next member has its offset, so it is set one step late.
        // An f32 with @size(16) followed by another f32 gets 16 - 4 = 12 bytes of padding.
        if (previous)
            previous->setPadding(offset > typeEnd ? static_cast<uint32_t>(offset - typeEnd) : 0);

        // Offset and size each fit in 32 bits, so their 64-bit sum cannot wrap before it is cut to
        // the bound.
        end = std::min(offset + size, largestLayoutValue);
        typeEnd = std::min(offset + type->size(), largestLayoutValue);
        maxAlignment = std::max(maxAlignment, alignment);
        previous = &member;
    }
    // The parser refuses structures without members.
    ORRIN_RELEASE_ASSERT(previous);

    // The size is rounded up to the strictest member alignment: an end of 20 with alignment 16
    // gives 32, and if the last type also ends at 20, its padding is 12.
    uint64_t structureSize = roundUpSaturated(end, maxAlignment);
    previous->setPadding(structureSize > typeEnd ? static_cast<uint32_t>(structureSize - typeEnd) : 0);
    structure.setAlignment(static_cast<uint32_t>(maxAlignment));
    structure.setSize(static_cast<uint32_t>(structureSize));
}

// Handles the pipeline values as for a parameter, and also the attributes that only members take.
// Those are stored in the member at once, ready for validateBlendSrc and layOut when the
// structure's visit resumes.
void AttributeValidator::visit(AST::StructureMember& member)
{
    IOValues values;
    auto storeValues = makeScopeExit([&] {
        storeIOValues(member, values);
    });
    const Type* type = member.type().inferredType();
    for (auto& attributeReference : member.attributes()) {
        if (hasError())
            return;
        auto& attribute = attributeReference.get();
        // The null function switches off the stage rules, so @builtin and @location are accepted
        // here without an entry point in sight.
        if (parseBuiltin(nullptr, values.builtin, attribute)
            || parseInterpolate(values.interpolation, attribute)
            || parseInvariant(values.invariant, attribute)
            || parseLocation(nullptr, values.location, attribute, type))
            continue;

        if (auto* blendSrc = Orrin::dynamicDowncast<AST::BlendSrcAttribute>(attribute)) {
            if (!m_module.enabledExtensions().contains(Extension::DualSourceBlending)) {
                error(attribute.span(), "@blend_src requires the 'dual_source_blending' extension to be enabled"_s);
                return;
            }
            auto& constant = blendSrc->value().constantValue();
            if (!constant) {
                error(attribute.span(), "@blend_src constant value is missing"_s);
                return;
            }
            int64_t value = constant->integerValue();
            // validateBlendSrc uses this value as an index into an array of two, so nothing but 0
            // and 1 may get past this test.
            if (value != 0 && value != 1) {
                error(attribute.span(), "@blend_src value must be either 0 or 1"_s);
                return;
            }
            auto field = member.blendSrc();
            set(field, static_cast<uint32_t>(value), attribute);
            member.setBlendSrc(field);
            continue;
        }

        if (auto* size = Orrin::dynamicDowncast<AST::SizeAttribute>(attribute)) {
            m_sawLayoutAttribute = true;
            // The size of a runtime-sized array, for example, is not settled by the shader alone,
            // so there is nothing to measure @size against.
            if (!type || !type->hasCreationFixedFootprint()) {
                error(attribute.span(), "@size can only be applied to members that have a type with a size that is fully determined at shader creation time."_s);
                return;
            }
            auto& constant = size->value().constantValue();
            if (!constant) {
                error(attribute.span(), "@size constant value is not found"_s);
                return;
            }
            int64_t value = constant->integerValue();
            if (value < 0) {
                error(attribute.span(), "@size value must be non-negative"_s);
                return;
            }
            // The type's size is made signed to match the value. For a vec3f of 12 bytes, @size(8)
            // is refused, while @size(12) and @size(16) pass.
            if (value < static_cast<int64_t>(type->size())) {
                error(attribute.span(), "@size value must be at least the byte-size of the type of the member"_s);
                return;
            }
            // Empty until now unless an earlier @size filled it. The default sizes are filled in
            // by layOut only after all members have been visited, so they cannot be mistaken for a
            // duplicate.
            auto field = member.size();
            set(field, static_cast<uint32_t>(value), attribute);
            member.setSize(field);
            continue;
        }

        if (auto* align = Orrin::dynamicDowncast<AST::AlignAttribute>(attribute)) {
            m_sawLayoutAttribute = true;
            auto& constant = align->value().constantValue();
            if (!constant) {
                error(attribute.span(), "@align constant value does not exist"_s);
                return;
            }
            int64_t value = constant->integerValue();
            if (value < 1) {
                error(attribute.span(), "@align value must be positive"_s);
                return;
            }
            // A power of two has a single bit set, so 8 & 7 is 0, while 12 & 11 is 8 and is
            // refused. The test needs a value of at least 1, which the check above ensures, since
            // 0 would pass it.
            if (value & (value - 1)) {
                error(attribute.span(), "@align value must be a power of two"_s);
                return;
            }
            ORRIN_RELEASE_ASSERT(type);
            unsigned typeAlignment = type->alignment();
            // @align can only make the alignment stricter: for a vec3f, aligned to 16, @align(8)
            // leaves 8 and is refused, while @align(32) passes.
            if (value % typeAlignment) {
                error(attribute.span(), "@align attribute "_s, value, " of struct member is not a multiple of the type's alignment "_s, typeAlignment);
                return;
            }
            auto field = member.alignment();
            set(field, static_cast<uint32_t>(value), attribute);
            member.setAlignment(field);
            continue;
        }

        error(attribute.span(), "invalid attribute for structure member"_s);
        return;
    }
    if (validateInterpolation(member.span(), values.interpolation, values.location))
        return;
    if (validateInvariant(member.span(), values))
        return;
    // An error from the last attribute has not stopped anything yet, as the loop tests only before
    // each attribute.
    if (!hasError())
        AST::Visitor::visit(member);
}

// Statements accept only @diagnostic; after a duplicate the remaining attributes are still examined.
bool AttributeValidator::validateStatementAttributes(AST::ReferenceWrapperVector<AST::Attribute>& attributes, AST::DiagnosticContainer& diagnostics, Orrin::ASCIILiteral message)
{
    // The answer is true only for an attribute of another kind. A duplicate @diagnostic is
    // recorded but answers false, and the walk then ends through the latch.
    for (auto& attributeReference : attributes) {
        auto& attribute = attributeReference.get();
        if (parseDiagnostic(diagnostics, attribute))
            continue;
        error(attribute.span(), message);
        return true;
    }
    return false;
}

// The severities are stored in the statement before its children are walked. The visits of the
// other statements below follow the same two steps.
void AttributeValidator::visit(AST::CompoundStatement& statement)
{
    if (validateStatementAttributes(statement.attributes(), statement.diagnostics(), "invalid attribute for compound statement"_s))
        return;
    AST::Visitor::visit(statement);
}

void AttributeValidator::visit(AST::ForStatement& statement)
{
    if (validateStatementAttributes(statement.attributes(), statement.diagnostics(), "invalid attribute for `for` statement"_s))
        return;
    AST::Visitor::visit(statement);
}

void AttributeValidator::visit(AST::WhileStatement& statement)
{
    // The same text as for a compound statement.
    if (validateStatementAttributes(statement.attributes(), statement.diagnostics(), "invalid attribute for compound statement"_s))
        return;
    AST::Visitor::visit(statement);
}

void AttributeValidator::visit(AST::LoopStatement& statement)
{
    if (validateStatementAttributes(statement.attributes(), statement.diagnostics(), "invalid attribute for `loop` statement"_s))
        return;
    // The body has its own attributes and its own container, so a rule set before the keyword may
    // be set again before the brace without being a duplicate.
    if (validateStatementAttributes(statement.bodyAttributes(), statement.bodyDiagnostics(), "invalid attribute for `loop` body"_s))
        return;
    AST::Visitor::visit(statement);
}

void AttributeValidator::visit(AST::Continuing& continuing)
{
    // The list and the container are plain fields of the node here, not accessors as in the
    // statements.
    if (validateStatementAttributes(continuing.attributes, continuing.diagnostics, "invalid attribute for `continuing` body"_s))
        return;
    AST::Visitor::visit(continuing);
}

void AttributeValidator::visit(AST::SwitchStatement& statement)
{
    if (validateStatementAttributes(statement.attributes(), statement.diagnostics(), "invalid attribute for `switch` statement"_s))
        return;
    // As with a loop, attributes before the switch body are kept apart from those of the statement
    // itself. The clauses have no override in this class and are reached by the base's walk.
    if (validateStatementAttributes(statement.bodyAttributes(), statement.bodyDiagnostics(), "invalid attribute for `switch` body"_s))
        return;
    AST::Visitor::visit(statement);
}

void AttributeValidator::visit(AST::IfStatement& statement)
{
    if (validateStatementAttributes(statement.attributes(), statement.diagnostics(), "invalid attribute for `if` statement"_s))
        return;
    AST::Visitor::visit(statement);
}

} // namespace

// The validator lives for this one call, and its results stay behind in the module and its nodes.
// Nothing is returned on success; on failure the values stored before the error remain in the
// tree.
std::optional<FailedCheck> validateAttributes(ShaderModule& module)
{
    AttributeValidator validator(module);
    return validator.validate();
}

} // namespace WGSL
