#include "WGSL/EvaluationOrderRewriter.h"

#include "WGSL/AST/AST.h"
#include "WGSL/AST/ASTVisitor.h"
#include "WGSL/AST/ASTWalks.h"
#include "WGSL/ForStatementLowering.h"
#include "WGSL/OverloadedDeclaration.h"
#include "WGSL/Types.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/HashMap.h"
#include "orrin/HashSet.h"
#include "orrin/OptionSet.h"
#include "orrin/TypeCasts.h"
#include "orrin/text/StringConcatenate.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace WGSL {

namespace {

// The memory a read sees and a call may change: the function's own variables, or memory that outlives
// the call of the function (private, workgroup and writable storage).
enum class Memory : uint8_t {
    Local = 1 << 0,
    Module = 1 << 1,
};
using MemorySet = Orrin::OptionSet<Memory>;

// A user function whose body changes nothing still counts as a call in an index, which moves out of a target
// or pointer whatever it calls; one that reads module-scope memory is a read of it, which a call that changes
// that memory must not overtake.
enum class CallEffect : uint8_t { None, Builtin, UserFunctionChangingNothing, UserFunctionReadingModule, UserFunction };

// Whether a call may have a side effect by what it calls alone: any user function, or a builtin whose row
// says it has one.
bool mayHaveSideEffect(const AST::CallExpression& call, bool& userFunction)
{
    userFunction = call.isUserFunctionCall();
    if (userFunction)
        return true;
    auto* declaration = call.builtinDeclaration();
    return declaration && declaration->traits.hasSideEffect;
}

// Whether a body names a module-scope variable whose memory can change.
class ModuleReadFinder final : public AST::Visitor {
public:
    explicit ModuleReadFinder(const Orrin::HashMap<Orrin::String, uint8_t>& variables)
        : m_variables(variables)
    {
    }

    bool found() const { return m_found; }

    using AST::Visitor::visit;

    void visit(AST::IdentifierExpression& identifier) override
    {
        if (MemorySet::fromRaw(m_variables.get(identifier.identifier().id())).contains(Memory::Module))
            m_found = true;
    }

private:
    const Orrin::HashMap<Orrin::String, uint8_t>& m_variables;
    bool m_found { false };
};

// Whether the call loads from a read-write storage texture, memory that a store in a called function changes.
bool readsWritableTexture(const AST::CallExpression& call)
{
    auto* declaration = call.builtinDeclaration();
    if (!declaration || declaration->traits.uniformity != UniformityBuiltinKind::TextureLoad || call.arguments().isEmpty())
        return false;
    auto* texture = withoutReference(call.arguments()[0].get().inferredType());
    auto* storage = texture ? std::get_if<Types::TextureStorage>(texture) : nullptr;
    return storage && storage->access == AccessMode::ReadWrite;
}

class SideEffectFinder final : public AST::Visitor {
public:
    bool found() const { return m_found; }

    using AST::Visitor::visit;

    void visit(AST::CallExpression& call) override
    {
        bool userFunction;
        if (mayHaveSideEffect(call, userFunction))
            m_found = true;
        AST::Visitor::visit(call);
    }

private:
    bool m_found { false };
};

// The memory a variable or a pointer of this address space reaches, as far as it can change while the
// function runs; none for memory nothing writes (uniforms, read-only storage, handles).
MemorySet memoryOf(AddressSpace addressSpace, std::optional<AccessMode> accessMode)
{
    switch (addressSpace) {
    case AddressSpace::Function:
        return Memory::Local;
    case AddressSpace::Private:
    case AddressSpace::Workgroup:
        return Memory::Module;
    case AddressSpace::Storage:
        return accessMode == AccessMode::Read ? MemorySet { } : MemorySet { Memory::Module };
    case AddressSpace::Handle:
    case AddressSpace::Uniform:
        return { };
    }
    return { Memory::Local, Memory::Module };
}

MemorySet memoryOfPointer(const Type* type)
{
    if (auto* pointer = type ? std::get_if<Types::Pointer>(type) : nullptr)
        return memoryOf(pointer->addressSpace, pointer->accessMode);
    return { Memory::Local, Memory::Module };
}

// Fixes the order in which WGSL evaluates each statement where Metal's C++ leaves it open: it moves
// parts of the statement into `__evalOrderN` lets placed before it, in WGSL's order. Only statements are
// walked to find the lists; each statement's expressions are walked twice at most: once to see whether
// anything needs to move, and once more, to move it, only where something does.
class EvaluationOrderRewriter {
public:
    explicit EvaluationOrderRewriter(ShaderModule& module)
        : m_module(module)
    {
    }

    void run();

private:
    // Which indices of a statement's target (or pointer) move out whatever the rest of the statement holds.
    enum class Forcing : uint8_t {
        None,
        // An assignment target: an index that is a value computed with a side effect.
        SideEffectingValues,
        // A target evaluated twice (compound assignment, increment) or a pointer only discarded: any index
        // with a side effect anywhere in it.
        SideEffects,
        // A pointer let: its uses take the initializer's place, so an index that reads memory (which may
        // change before a use) moves too, and every index is evaluated once, at the let.
        SideEffectsAndMemoryReads,
    };

    // Where an expression sits: its parent and which of the parent's operands it is; no parent for the
    // expression a statement holds directly. A part moves out by its parent taking the let's name in its
    // place, so the part itself, which other records may point to (a call site), stays the same node.
    struct Slot {
        AST::Expression* parent { nullptr };
        unsigned position { 0 };
    };

    // A part of the statement that reads memory, in evaluation order, not yet fixed by a let.
    struct Read {
        AST::Expression* expression;
        Slot slot;
        MemorySet memory;
        // The count of reads before it in the statement.
        uint32_t sequence;
        // The count of reads before its parts: those from there to it are inside it.
        uint32_t firstRead;
    };

    struct Sequence {
        // The effects ended so far; for each, whether it must move.
        Orrin::Vector<uint8_t> mustMove;
        // The first effect that something ending later may still force to move: those before it move already,
        // or are fixed in the let of an index that moved out.
        uint32_t firstFree { 0 };
        // The free effects that change each kind of memory: a later read of it forces them to move.
        Orrin::Vector<uint32_t> changingLocal;
        Orrin::Vector<uint32_t> changingModule;
        MemorySet readsSoFar;
        MemorySet writes;
        // A read before an effect, outside it, of memory the effect may change: the read moves first.
        bool conflict { false };
        bool forcedIndex { false };

        void reset()
        {
            mustMove.shrink(0);
            firstFree = 0;
            changingLocal.shrink(0);
            changingModule.shrink(0);
            readsSoFar = { };
            writes = { };
            conflict = false;
            forcedIndex = false;
        }
        bool needsOrdering() const
        {
            if (conflict || forcedIndex)
                return true;
            for (auto moves : mustMove) {
                if (moves)
                    return true;
            }
            return false;
        }
        // Everything ended before `first` must move: something unsequenced with it ends after it.
        void forceBefore(uint32_t first)
        {
            for (uint32_t i = firstFree; i < first; ++i)
                mustMove[i] = true;
            if (first > firstFree)
                firstFree = first;
        }
    };

    // The facts the first walk of a short-circuit's right operand gathers, for the second.
    struct RightOperand {
        bool needsOrdering;
        MemorySet writes;
        Orrin::Vector<uint8_t> moves;
    };

    void rewrite(AST::ReferenceWrapperVector<AST::Statement>&);
    // Rewrites the statement lists nested in `statement`, in the order of the source.
    void rewriteNested(AST::Statement&);
    void orderStatement(AST::Statement&);
    // Walks the statement's expressions in WGSL's order, with `m_rewriting` telling whether to move.
    void walkStatement(AST::Statement&);
    void declare(AST::Variable&);

    void value(AST::Expression&, Slot);
    void reference(AST::Expression&);
    void valuePart(AST::Expression&, Slot);
    void call(AST::CallExpression&, Slot);
    void shortCircuit(AST::BinaryExpression&, Slot);
    void index(AST::IndexAccessExpression&);
    std::optional<MemorySet> memoryRoot(AST::Expression&);
    void read(AST::Expression&, Slot, MemorySet, uint32_t firstRead, bool compoundTarget = false);
    // Something that changes memory or must run once: a call with a side effect, a short-circuit whose
    // right operand holds one, or an index that moves out.
    void effect(AST::Expression&, Slot, MemorySet writes, uint32_t firstRead, uint32_t firstEffect, bool forced);
    void readAll(MemorySet);
    void flushReads(uint32_t firstRead, MemorySet writes);
    // Whether the expression, evaluated on its own (a loop's test), needs parts moved out.
    bool needsOrdering(AST::Expression&);
    bool statementNeedsOrdering(AST::Statement&);
    // One walk that counts every user function as changing memory, and a second that looks at their bodies
    // only when the first finds something to order.
    template<typename Walk>
    bool walkNeedsOrdering(const Walk&);
    // The second walk, after one of those found something to order: it moves what the first marked.
    template<typename Walk>
    void moveParts(const Walk&);
    void lowerLoop(AST::Statement&);

    // What a call may do, in one place: a user function anything unless its body plainly changes nothing
    // (then it only reads the module-scope memory it names, if any), a builtin only what its row says.
    CallEffect effectOf(const AST::CallExpression&);
    CallEffect userFunctionEffect(const AST::Function&);
    bool changesModuleMemory(AST::Statement&);

    void resetWalk();
    AST::Variable& makeLet(AST::Expression& initializer, const Type* valueType, AST::VariableFlavor = AST::VariableFlavor::Let);
    AST::IdentifierExpression& makeUse(AST::Variable&);
    void hoistNode(AST::Expression&, Slot);
    void replaceOperand(Slot, AST::Expression&);
    void replaceArguments(AST::CallExpression&, size_t first);
    void hoistIndex(AST::IndexAccessExpression&);

    ShaderModule& m_module;
    AST::ReferenceWrapperVector<AST::Statement> m_pending;
    uint32_t m_counter { 0 };
    // Every variable's name (mangled, hence unique in the module) with the memory it lives in.
    Orrin::HashMap<Orrin::String, uint8_t> m_variables;
    Orrin::HashMap<const AST::Function*, CallEffect> m_userFunctionEffects;

    // The walk of one statement.
    bool m_rewriting { false };
    // Whether a user function's body is looked at to see that it changes nothing: only for a statement that
    // needs ordering when every user function counts as changing memory, since that can only take some away.
    bool m_askBodies { false };
    bool m_inForHeader { false };
    Forcing m_forcing { Forcing::None };
    AST::CompoundAssignmentStatement* m_compound { nullptr };
    AST::Variable* m_compoundTargetValue { nullptr };
    // Once the old value is in its let: the reads before the count belong to the target, and the let's place.
    uint32_t m_targetReadsEnd { 0 };
    size_t m_oldValuePosition { 0 };
    // Counted in both walks: reads of memory that can change, and calls of user functions and of builtins
    // with a side effect.
    uint32_t m_reads { 0 };
    uint32_t m_calls { 0 };
    // First walk: what the statement holds, as a sequence of side effects in the order they end (the
    // effects inside a call's arguments before the call). C++ sequences a call after its arguments and the
    // right operand of && and || after the left; any two other effects, or an effect and a read of what it
    // changes, are unsequenced, and then the earlier effect must move into a let.
    Sequence m_sequence;
    Orrin::HashMap<const AST::BinaryExpression*, RightOperand> m_rightOperands;
    // The indices that move out of a target or pointer as a whole.
    Orrin::HashSet<const AST::IndexAccessExpression*> m_movingIndices;
    // Second walk: which effects move, by their place in the sequence.
    Orrin::Vector<uint8_t> m_moves;
    uint32_t m_effectsDone { 0 };
    struct PendingReads {
        Orrin::Vector<Read> reads;
        // No read before these positions is of local, or of module, memory: a flush of that memory looks only
        // past its position, so that each read is looked at a bounded number of times however many effects
        // the statement holds.
        size_t noLocalBefore { 0 };
        size_t noModuleBefore { 0 };
    };
    PendingReads m_pendingReads;
    struct ArgumentUse {
        AST::CallExpression* call;
        unsigned position;
        AST::Expression* use;
    };
    // The arguments that moved out of the calls whose walk is still open.
    Orrin::Vector<ArgumentUse> m_argumentUses;
    Orrin::Vector<AST::CallExpression*> m_openCalls;
    AST::Expression* m_lastUse { nullptr };
};

void EvaluationOrderRewriter::run()
{
    // Something moves only around a call of a user function or of a builtin with a side effect (an atomic,
    // whose first argument is a pointer), or in a pointer: a body with neither has nothing to move, and a
    // module with neither no body to look at.
    auto& facts = m_module.bodyFacts();
    constexpr Orrin::OptionSet<BodyFact> movingParts { BodyFact::CallsUserFunction, BodyFact::HoldsPointerOrHandle };
    if (!facts.someFunctionMayHave(movingParts))
        return;
    for (auto& declaration : m_module.declarations()) {
        if (auto* variable = dynamicDowncast<AST::Variable>(declaration.get()); variable && variable->flavor() == AST::VariableFlavor::Var && variable->addressSpace())
            m_variables.set(variable->name().id(), memoryOf(*variable->addressSpace(), variable->accessMode()).toRaw());
    }
    for (auto& declaration : m_module.declarations()) {
        auto* function = dynamicDowncast<AST::Function>(declaration.get());
        if (!function)
            continue;
        if (facts.mayHave(*function, movingParts))
            rewrite(function->body().statements());
    }
}

CallEffect EvaluationOrderRewriter::effectOf(const AST::CallExpression& call)
{
    bool userFunction;
    if (!mayHaveSideEffect(call, userFunction))
        return CallEffect::None;
    if (!userFunction)
        return CallEffect::Builtin;
    if (!m_askBodies)
        return CallEffect::UserFunction;
    auto* function = call.calledFunction();
    return function ? userFunctionEffect(*function) : CallEffect::UserFunction;
}

CallEffect EvaluationOrderRewriter::userFunctionEffect(const AST::Function& function)
{
    if (auto entry = m_userFunctionEffects.find(&function); entry != m_userFunctionEffects.end())
        return entry->value;
    // A body that calls no user function and holds no pointer (so no atomic either) changes memory only by
    // assigning a module-scope variable, or with a barrier; the checker's facts say which bodies to look at.
    auto& facts = m_module.bodyFacts();
    bool changesNothing = facts.isRecording() && !facts.mayHave(function, { BodyFact::CallsUserFunction, BodyFact::HoldsPointerOrHandle });
    if (changesNothing) {
        for (auto& statement : const_cast<AST::Function&>(function).body().statements()) {
            if (changesModuleMemory(statement.get())) {
                changesNothing = false;
                break;
            }
        }
    }
    auto effect = CallEffect::UserFunction;
    if (changesNothing) {
        ModuleReadFinder finder(m_variables);
        finder.visit(const_cast<AST::Function&>(function).body());
        effect = finder.found() ? CallEffect::UserFunctionReadingModule : CallEffect::UserFunctionChangingNothing;
    }
    m_userFunctionEffects.set(&function, effect);
    return effect;
}

bool EvaluationOrderRewriter::changesModuleMemory(AST::Statement& statement)
{
    auto changesList = [&](AST::ReferenceWrapperVector<AST::Statement>& statements) {
        for (auto& nested : statements) {
            if (changesModuleMemory(nested.get()))
                return true;
        }
        return false;
    };
    auto writesModuleVariable = [&](AST::Expression& target) {
        auto* root = AST::rootIdentifier(target);
        return !root || MemorySet::fromRaw(m_variables.get(root->identifier().id())).contains(Memory::Module);
    };
    switch (statement.kind()) {
    case AST::NodeKind::AssignmentStatement:
        return writesModuleVariable(downcast<AST::AssignmentStatement>(statement).lhs());
    case AST::NodeKind::CompoundAssignmentStatement:
        return writesModuleVariable(downcast<AST::CompoundAssignmentStatement>(statement).lhs());
    case AST::NodeKind::DecrementIncrementStatement:
        return writesModuleVariable(downcast<AST::DecrementIncrementStatement>(statement).expression());
    case AST::NodeKind::CallStatement:
        return effectOf(downcast<AST::CallStatement>(statement).call()) == CallEffect::Builtin;
    case AST::NodeKind::CompoundStatement:
        return changesList(downcast<AST::CompoundStatement>(statement).statements());
    case AST::NodeKind::IfStatement: {
        auto& ifStatement = downcast<AST::IfStatement>(statement);
        auto* falseBody = ifStatement.maybeFalseBody();
        return changesModuleMemory(ifStatement.trueBody()) || (falseBody && changesModuleMemory(*falseBody));
    }
    case AST::NodeKind::ForStatement: {
        auto& forStatement = downcast<AST::ForStatement>(statement);
        auto* initializer = forStatement.maybeInitializer();
        auto* update = forStatement.maybeUpdate();
        return (initializer && changesModuleMemory(*initializer)) || (update && changesModuleMemory(*update)) || changesModuleMemory(forStatement.body());
    }
    case AST::NodeKind::WhileStatement:
        return changesModuleMemory(downcast<AST::WhileStatement>(statement).body());
    case AST::NodeKind::LoopStatement: {
        auto& loop = downcast<AST::LoopStatement>(statement);
        return changesList(loop.body()) || (loop.continuing() && changesList(loop.continuing()->body));
    }
    case AST::NodeKind::SwitchStatement: {
        auto& switchStatement = downcast<AST::SwitchStatement>(statement);
        for (auto& clause : switchStatement.clauses()) {
            if (changesModuleMemory(clause.body))
                return true;
        }
        return changesModuleMemory(switchStatement.defaultClause().body);
    }
    default:
        return false;
    }
}

void EvaluationOrderRewriter::rewriteNested(AST::Statement& statement)
{
    switch (statement.kind()) {
    case AST::NodeKind::CompoundStatement:
        rewrite(downcast<AST::CompoundStatement>(statement).statements());
        break;
    case AST::NodeKind::IfStatement: {
        auto& ifStatement = downcast<AST::IfStatement>(statement);
        rewriteNested(ifStatement.trueBody());
        auto* falseBody = ifStatement.maybeFalseBody();
        if (auto* elseIf = dynamicDowncast<AST::IfStatement>(falseBody); elseIf && needsOrdering(elseIf->test())) {
            // The test of an `else if` runs only when the first fails: its lets need a list there, so the
            // `else if` becomes `else { if … }`.
            auto& builder = m_module.astBuilder();
            AST::ReferenceWrapperVector<AST::Statement> statements;
            statements.append(*elseIf);
            auto& block = builder.construct<AST::CompoundStatement>(elseIf->span(), AST::ReferenceWrapperVector<AST::Attribute> { }, std::move(statements));
            block.setBehaviors(elseIf->behaviors());
            auto& replacement = builder.construct<AST::IfStatement>(ifStatement.span(), ifStatement.test(), ifStatement.trueBody(), &block, AST::ReferenceWrapperVector<AST::Attribute>(ifStatement.attributes()));
            replacement.setBehaviors(ifStatement.behaviors());
            replacement.diagnostics() = ifStatement.diagnostics();
            m_module.replace(ifStatement, replacement);
            falseBody = &block;
        }
        if (falseBody)
            rewriteNested(*falseBody);
        break;
    }
    case AST::NodeKind::ForStatement:
        // The initializer and the update are single statements: only the body holds a list.
        rewriteNested(downcast<AST::ForStatement>(statement).body());
        break;
    case AST::NodeKind::WhileStatement:
        rewriteNested(downcast<AST::WhileStatement>(statement).body());
        break;
    case AST::NodeKind::LoopStatement: {
        auto& loop = downcast<AST::LoopStatement>(statement);
        rewrite(loop.body());
        if (auto& continuing = loop.continuing()) {
            rewrite(continuing->body);
            // The break-if test runs after the block's statements and sees their names: its lets end the block.
            if (auto* test = continuing->breakIf; test && needsOrdering(*test)) {
                moveParts([&] { value(*test, { }); });
                AST::ReferenceWrapperVector<AST::Statement> statements;
                statements.reserveInitialCapacity(continuing->body.size() + m_pending.size());
                statements.appendVector(continuing->body);
                statements.appendVector(m_pending);
                m_pending.shrink(0);
                m_module.replaceElements(continuing->body, std::move(statements));
            }
        }
        break;
    }
    case AST::NodeKind::SwitchStatement: {
        auto& switchStatement = downcast<AST::SwitchStatement>(statement);
        for (auto& clause : switchStatement.clauses())
            rewriteNested(clause.body);
        rewriteNested(switchStatement.defaultClause().body);
        break;
    }
    default:
        break;
    }
}

void EvaluationOrderRewriter::rewrite(AST::ReferenceWrapperVector<AST::Statement>& statements)
{
    // The list's lets in order, and for each statement that gets some, its position and how many.
    AST::ReferenceWrapperVector<AST::Statement> lets;
    Orrin::Vector<std::pair<size_t, size_t>> insertions;
    for (size_t i = 0; i < statements.size(); ++i) {
        orderStatement(statements[i].get());
        if (!m_pending.isEmpty()) {
            insertions.append({ i, m_pending.size() });
            lets.appendVector(m_pending);
            m_pending.shrink(0);
        }
        rewriteNested(statements[i].get());
    }
    if (insertions.isEmpty())
        return;
    // The new list is built in one pass and put in place in one edit: inserting the lets of each statement
    // on their own would move the whole tail of the list once per statement.
    AST::ReferenceWrapperVector<AST::Statement> rewritten;
    rewritten.reserveInitialCapacity(statements.size() + lets.size());
    size_t next = 0;
    size_t let = 0;
    for (auto [position, count] : insertions) {
        rewritten.append(statements.span().subspan(next, position - next));
        rewritten.append(lets.span().subspan(let, count));
        next = position;
        let += count;
    }
    rewritten.append(statements.span().subspan(next));
    m_module.replaceElements(statements, std::move(rewritten));
}

void EvaluationOrderRewriter::declare(AST::Variable& variable)
{
    if (variable.flavor() == AST::VariableFlavor::Var)
        m_variables.set(variable.name().id(), MemorySet { Memory::Local }.toRaw());
}

void EvaluationOrderRewriter::resetWalk()
{
    m_forcing = Forcing::None;
    m_compound = nullptr;
    m_compoundTargetValue = nullptr;
    m_reads = 0;
    m_calls = 0;
    m_sequence.reset();
    m_effectsDone = 0;
    m_pendingReads.reads.shrink(0);
    m_pendingReads.noLocalBefore = 0;
    m_pendingReads.noModuleBefore = 0;
    m_argumentUses.shrink(0);
    m_openCalls.shrink(0);
    m_lastUse = nullptr;
}

template<typename Walk>
void EvaluationOrderRewriter::moveParts(const Walk& walkParts)
{
    m_moves = std::move(m_sequence.mustMove);
    m_rewriting = true;
    resetWalk();
    walkParts();
    m_rewriting = false;
}

template<typename Walk>
bool EvaluationOrderRewriter::walkNeedsOrdering(const Walk& walkParts)
{
    auto walk = [&] {
        m_rewriting = false;
        resetWalk();
        m_rightOperands.clear();
        m_movingIndices.clear();
        walkParts();
        return m_sequence.needsOrdering();
    };
    m_askBodies = false;
    if (!walk())
        return false;
    if (!m_calls)
        return true;
    m_askBodies = true;
    return walk();
}

bool EvaluationOrderRewriter::needsOrdering(AST::Expression& expression)
{
    return walkNeedsOrdering([&] { value(expression, { }); });
}

bool EvaluationOrderRewriter::statementNeedsOrdering(AST::Statement& statement)
{
    return walkNeedsOrdering([&] { walkStatement(statement); });
}

void EvaluationOrderRewriter::lowerLoop(AST::Statement& statement)
{
    // A test evaluated on every iteration takes its lets in the loop: the loop becomes
    //     loop { if (!test) { break; } body }
    // whose `if` is then ordered like any statement of the body. A while is lowered as the for it equals.
    if (auto* forStatement = dynamicDowncast<AST::ForStatement>(statement)) {
        lowerForStatement(m_module, *forStatement);
        return;
    }
    auto& whileStatement = downcast<AST::WhileStatement>(statement);
    auto& builder = m_module.astBuilder();
    auto& forStatement = builder.construct<AST::ForStatement>(whileStatement.span(), AST::ReferenceWrapperVector<AST::Attribute>(whileStatement.attributes()), nullptr, &whileStatement.test(), nullptr, whileStatement.body());
    forStatement.diagnostics() = whileStatement.diagnostics();
    forStatement.setBehaviors(whileStatement.behaviors());
    lowerForStatement(m_module, forStatement);
    static_assert(sizeof(AST::CompoundStatement) <= sizeof(AST::WhileStatement), "the block must fit the while statement's storage");
    m_module.replace(whileStatement, downcast<AST::CompoundStatement>(static_cast<AST::Statement&>(forStatement)));
}

void EvaluationOrderRewriter::orderStatement(AST::Statement& statement)
{
    AST::Expression* loopTest = nullptr;
    AST::Statement* update = nullptr;
    if (auto* whileStatement = dynamicDowncast<AST::WhileStatement>(statement))
        loopTest = &whileStatement->test();
    else if (auto* forStatement = dynamicDowncast<AST::ForStatement>(statement)) {
        if (auto* variable = dynamicDowncast<AST::VariableStatement>(forStatement->maybeInitializer()))
            declare(variable->variable());
        loopTest = forStatement->maybeTest();
        update = forStatement->maybeUpdate();
    }
    bool lower = loopTest && needsOrdering(*loopTest);
    // An update runs on every iteration too; lowered, it is the continuing block's statement.
    if (!lower && update) {
        m_inForHeader = true;
        lower = statementNeedsOrdering(*update);
        m_inForHeader = false;
    }
    if (lower) {
        lowerLoop(statement);
        return;
    }

    // Most statements hold nothing that Metal could order otherwise: one walk tells.
    if (!statementNeedsOrdering(statement))
        return;
    moveParts([&] { walkStatement(statement); });

    if (auto* compound = m_compound; compound && m_compoundTargetValue) {
        // The target's old value is fixed before the right-hand side runs: what is left is an assignment.
        auto& builder = m_module.astBuilder();
        const Type* valueType = m_compoundTargetValue->storeType();
        auto& oldValue = makeUse(*m_compoundTargetValue);
        auto& combined = builder.construct<AST::BinaryExpression>(compound->span(), oldValue, compound->rhs(), compound->operation());
        combined.setInferredType(valueType);
        auto& assignment = builder.construct<AST::AssignmentStatement>(compound->span(), compound->lhs(), combined);
        assignment.setBehaviors(compound->behaviors());
        m_module.replace(*compound, assignment);
    }
}

void EvaluationOrderRewriter::walkStatement(AST::Statement& statement)
{
    switch (statement.kind()) {
    case AST::NodeKind::AssignmentStatement: {
        auto& assignment = downcast<AST::AssignmentStatement>(statement);
        m_forcing = m_inForHeader ? Forcing::None : Forcing::SideEffectingValues;
        reference(assignment.lhs());
        m_forcing = Forcing::None;
        value(assignment.rhs(), { });
        break;
    }
    case AST::NodeKind::CompoundAssignmentStatement: {
        // Metal is given `target = target op value`: the target is read before the value is computed.
        auto& assignment = downcast<AST::CompoundAssignmentStatement>(statement);
        m_compound = &assignment;
        m_forcing = m_inForHeader ? Forcing::None : Forcing::SideEffects;
        uint32_t firstRead = m_reads;
        reference(assignment.lhs());
        m_forcing = Forcing::None;
        if (auto memory = memoryRoot(assignment.lhs()))
            read(assignment.lhs(), { }, *memory, firstRead, true);
        value(assignment.rhs(), { });
        break;
    }
    case AST::NodeKind::DecrementIncrementStatement:
        // Metal evaluates the target of `++`, `--` and `+= 1u` once.
        reference(downcast<AST::DecrementIncrementStatement>(statement).expression());
        break;
    case AST::NodeKind::VariableStatement: {
        auto& variable = downcast<AST::VariableStatement>(statement).variable();
        if (auto* initializer = variable.maybeInitializer()) {
            // In valid WGSL only a let can hold a pointer.
            if (isPointer(initializer->inferredType()))
                m_forcing = Forcing::SideEffectsAndMemoryReads;
            value(*initializer, { });
        }
        if (!m_rewriting)
            declare(variable);
        break;
    }
    case AST::NodeKind::PhonyAssignmentStatement: {
        // Pointer rewriting drops a phony assignment of a pointer; the calls in its indices must still run.
        auto& rhs = downcast<AST::PhonyAssignmentStatement>(statement).rhs();
        if (isPointer(rhs.inferredType()))
            m_forcing = Forcing::SideEffects;
        value(rhs, { });
        break;
    }
    case AST::NodeKind::CallStatement:
        value(downcast<AST::CallStatement>(statement).call(), { });
        break;
    case AST::NodeKind::ReturnStatement:
        if (auto* expression = downcast<AST::ReturnStatement>(statement).maybeExpression())
            value(*expression, { });
        break;
    case AST::NodeKind::IfStatement:
        value(downcast<AST::IfStatement>(statement).test(), { });
        break;
    case AST::NodeKind::SwitchStatement:
        value(downcast<AST::SwitchStatement>(statement).value(), { });
        break;
    case AST::NodeKind::ForStatement:
        // The initializer runs once, before the loop: its lets go before the loop. A pointer let there is
        // substituted into the test, update and body, which run again and again: its indices are taken
        // once, there.
        if (auto* initializer = downcast<AST::ForStatement>(statement).maybeInitializer()) {
            // Only a pointer's indices move out of the header whatever the rest holds: the lowering of
            // the header itself takes care of a target evaluated twice.
            m_inForHeader = true;
            walkStatement(*initializer);
            m_inForHeader = false;
        }
        break;
    default:
        break;
    }
}

std::optional<MemorySet> EvaluationOrderRewriter::memoryRoot(AST::Expression& expression)
{
    auto* node = &expression;
    while (true) {
        switch (node->kind()) {
        case AST::NodeKind::IdentityExpression:
            node = &downcast<AST::IdentityExpression>(*node).expression();
            continue;
        case AST::NodeKind::IndexAccessExpression:
        case AST::NodeKind::FieldAccessExpression: {
            auto& base = node->kind() == AST::NodeKind::IndexAccessExpression ? downcast<AST::IndexAccessExpression>(*node).base() : downcast<AST::FieldAccessExpression>(*node).base();
            // An access through a pointer reads what it points to.
            if (isPointer(base.inferredType()))
                return memoryOfPointer(base.inferredType());
            node = &base;
            continue;
        }
        case AST::NodeKind::UnaryExpression: {
            auto& unary = downcast<AST::UnaryExpression>(*node);
            if (unary.operation() != AST::UnaryOperation::Dereference)
                return std::nullopt;
            return memoryOfPointer(unary.expression().inferredType());
        }
        case AST::NodeKind::IdentifierExpression: {
            auto entry = m_variables.find(downcast<AST::IdentifierExpression>(*node).identifier().id());
            if (entry == m_variables.end())
                return std::nullopt;
            return MemorySet::fromRaw(entry->value);
        }
        default:
            return std::nullopt;
        }
    }
}

void EvaluationOrderRewriter::value(AST::Expression& expression, Slot slot)
{
    switch (expression.kind()) {
    case AST::NodeKind::IdentityExpression:
        value(downcast<AST::IdentityExpression>(expression).expression(), { &expression, 0 });
        break;
    case AST::NodeKind::IdentifierExpression:
    case AST::NodeKind::IndexAccessExpression:
    case AST::NodeKind::FieldAccessExpression:
        if (auto memory = memoryRoot(expression)) {
            uint32_t firstRead = m_reads;
            reference(expression);
            read(expression, slot, *memory, firstRead);
            break;
        }
        valuePart(expression, slot);
        break;
    case AST::NodeKind::UnaryExpression: {
        auto& unary = downcast<AST::UnaryExpression>(expression);
        if (unary.operation() == AST::UnaryOperation::AddressOf)
            reference(unary.expression());
        else if (unary.operation() == AST::UnaryOperation::Dereference) {
            uint32_t firstRead = m_reads;
            reference(expression);
            read(expression, slot, memoryOfPointer(unary.expression().inferredType()), firstRead);
        } else
            value(unary.expression(), { &expression, 0 });
        break;
    }
    case AST::NodeKind::BinaryExpression: {
        auto& binary = downcast<AST::BinaryExpression>(expression);
        if (binary.operation() == AST::BinaryOperation::ShortCircuitAnd || binary.operation() == AST::BinaryOperation::ShortCircuitOr) {
            shortCircuit(binary, slot);
            break;
        }
        value(binary.left(), { &expression, 0 });
        value(binary.right(), { &expression, 1 });
        break;
    }
    case AST::NodeKind::CallExpression:
        call(downcast<AST::CallExpression>(expression), slot);
        break;
    default:
        // Literals and type expressions.
        break;
    }
}

void EvaluationOrderRewriter::valuePart(AST::Expression& expression, Slot slot)
{
    // A part of a value (a call's result, a let, a parameter or a constant), walked down once: the base
    // first, then the indices from the innermost out.
    Orrin::Vector<AST::IndexAccessExpression*, 4> accesses;
    auto* node = &expression;
    while (true) {
        Slot base { node, 0 };
        if (auto* access = dynamicDowncast<AST::IndexAccessExpression>(*node)) {
            accesses.append(access);
            node = &access->base();
        } else if (auto* field = dynamicDowncast<AST::FieldAccessExpression>(*node))
            node = &field->base();
        else if (auto* identity = dynamicDowncast<AST::IdentityExpression>(*node))
            node = &identity->expression();
        else
            break;
        slot = base;
    }
    if (node != &expression)
        value(*node, slot);
    for (size_t i = accesses.size(); i--;)
        value(accesses[i]->index(), { accesses[i], 1 });
}

void EvaluationOrderRewriter::reference(AST::Expression& expression)
{
    switch (expression.kind()) {
    case AST::NodeKind::IdentityExpression:
        reference(downcast<AST::IdentityExpression>(expression).expression());
        break;
    case AST::NodeKind::IdentifierExpression:
        break;
    case AST::NodeKind::IndexAccessExpression: {
        auto& access = downcast<AST::IndexAccessExpression>(expression);
        if (isPointer(access.base().inferredType()))
            value(access.base(), { &expression, 0 });
        else
            reference(access.base());
        index(access);
        break;
    }
    case AST::NodeKind::FieldAccessExpression: {
        auto& base = downcast<AST::FieldAccessExpression>(expression).base();
        if (isPointer(base.inferredType()))
            value(base, { &expression, 0 });
        else
            reference(base);
        break;
    }
    case AST::NodeKind::UnaryExpression: {
        auto& unary = downcast<AST::UnaryExpression>(expression);
        if (unary.operation() == AST::UnaryOperation::Dereference)
            value(unary.expression(), { &expression, 0 });
        else
            value(expression, { });
        break;
    }
    default:
        value(expression, { });
        break;
    }
}

void EvaluationOrderRewriter::index(AST::IndexAccessExpression& access)
{
    auto& index = access.index();
    auto forcing = std::exchange(m_forcing, Forcing::None);
    uint32_t firstRead = m_reads;
    uint32_t firstEffect = m_rewriting ? m_effectsDone : m_sequence.mustMove.size();
    bool constant = index.constantValue() || !index.inferredType();
    bool valueComputed = !isReferenceOrPointer(index.inferredType());
    uint32_t callsBefore = m_calls;
    uint32_t readsBefore = m_reads;
    value(index, { &access, 1 });
    m_forcing = forcing;
    if (m_rewriting) {
        if (m_movingIndices.contains(&access))
            effect(access, { }, { }, firstRead, firstEffect, true);
        return;
    }
    if (constant)
        return;
    bool hasEffect = m_calls > callsBefore;
    bool hasRead = m_reads > readsBefore;
    bool forced = false;
    switch (forcing) {
    case Forcing::None:
        break;
    case Forcing::SideEffectingValues:
        forced = hasEffect && valueComputed;
        break;
    case Forcing::SideEffects:
        forced = hasEffect;
        break;
    case Forcing::SideEffectsAndMemoryReads:
        forced = hasEffect || hasRead;
        break;
    }
    if (forced) {
        m_movingIndices.add(&access);
        effect(access, { }, { }, firstRead, firstEffect, true);
    }
}

void EvaluationOrderRewriter::call(AST::CallExpression& call, Slot slot)
{
    uint32_t firstRead = m_reads;
    size_t firstArgumentUse = m_argumentUses.size();
    uint32_t firstEffect = m_rewriting ? m_effectsDone : m_sequence.mustMove.size();
    MemorySet readsBefore = m_sequence.readsSoFar;
    bool passesPointer = false;
    if (m_rewriting)
        m_openCalls.append(&call);
    for (unsigned position = 0; position < call.arguments().size(); ++position) {
        auto& argument = call.arguments()[position];
        value(argument.get(), { &call, position });
        passesPointer = passesPointer || isPointer(argument.get().inferredType());
    }
    if (m_rewriting) {
        m_openCalls.removeLast();
        if (m_argumentUses.size() > firstArgumentUse)
            replaceArguments(call, firstArgumentUse);
    }
    MemorySet writes;
    auto effect = effectOf(call);
    if (effect != CallEffect::None)
        ++m_calls;
    switch (effect) {
    case CallEffect::None:
        if (readsWritableTexture(call))
            read(call, slot, Memory::Module, firstRead);
        return;
    case CallEffect::UserFunctionChangingNothing:
        return;
    case CallEffect::UserFunctionReadingModule:
        // Its arguments are evaluated before its body reads: the read ends with the call.
        read(call, slot, Memory::Module, firstRead);
        return;
    case CallEffect::Builtin: {
        // An atomic changes only an atomic, which nothing reads but another atomic; past a barrier (that of
        // workgroupUniformLoad too) the module's memory may hold what other invocations wrote.
        auto kind = call.builtinDeclaration()->traits.uniformity;
        if (kind == UniformityBuiltinKind::Barrier || kind == UniformityBuiltinKind::WorkgroupUniformLoad)
            writes = Memory::Module;
        break;
    }
    case CallEffect::UserFunction:
        // A function reaches the caller's variables only through the pointers it is given.
        writes = passesPointer ? MemorySet { Memory::Local, Memory::Module } : MemorySet { Memory::Module };
        break;
    }
    if (!m_rewriting && readsBefore.containsAny(writes))
        m_sequence.conflict = true;
    this->effect(call, slot, writes, firstRead, firstEffect, false);
}

void EvaluationOrderRewriter::shortCircuit(AST::BinaryExpression& binary, Slot slot)
{
    // C++ sequences the operands as WGSL does, and runs the right one only when needed: if it has a side
    // effect, the whole operation counts as one, and its reads run inside it.
    uint32_t firstRead = m_reads;
    uint32_t firstEffect = m_rewriting ? m_effectsDone : m_sequence.mustMove.size();
    MemorySet readsBefore = m_sequence.readsSoFar;
    value(binary.left(), { &binary, 0 });
    if (!m_rewriting) {
        auto outer = std::exchange(m_sequence, { });
        value(binary.right(), { &binary, 1 });
        bool hasEffect = !m_sequence.mustMove.isEmpty();
        auto inner = std::exchange(m_sequence, std::move(outer));
        if (!hasEffect) {
            // Only reads (and calls of functions that change nothing): they count as the statement's own.
            readAll(inner.readsSoFar);
            return;
        }
        RightOperand right { inner.needsOrdering(), inner.writes, std::move(inner.mustMove) };
        if (right.needsOrdering || readsBefore.containsAny(right.writes))
            m_sequence.conflict = true;
        m_sequence.readsSoFar.add(inner.readsSoFar);
        auto writes = right.writes;
        m_rightOperands.set(&binary, std::move(right));
        effect(binary, slot, writes, firstRead, firstEffect, false);
        return;
    }
    auto entry = m_rightOperands.find(&binary);
    if (entry == m_rightOperands.end()) {
        value(binary.right(), { &binary, 1 });
        return;
    }
    auto& right = entry->value;
    if (!right.needsOrdering) {
        effect(binary, slot, right.writes, firstRead, firstEffect, false);
        return;
    }
    // The right operand needs lets of its own, which must run only when it does:
    //     var t = left; if (t) { lets; t = right; }    (if (!t) for ||)
    flushReads(firstRead, right.writes);
    ++m_effectsDone;
    auto& builder = m_module.astBuilder();
    auto& types = m_module.types();
    const Type* boolType = types.boolType();
    auto& result = makeLet(binary.left(), boolType, AST::VariableFlavor::Var);

    auto pending = std::exchange(m_pending, { });
    auto pendingReads = std::exchange(m_pendingReads, { });
    auto effectsDone = std::exchange(m_effectsDone, 0);
    auto moves = std::exchange(m_moves, std::move(right.moves));
    value(binary.right(), { &binary, 1 });
    auto lets = std::exchange(m_pending, std::move(pending));
    m_pendingReads = std::move(pendingReads);
    m_effectsDone = effectsDone;
    m_moves = std::move(moves);

    auto& target = makeUse(result);
    target.setInferredType(types.referenceType(AddressSpace::Function, boolType, AccessMode::ReadWrite));
    auto& assignment = builder.construct<AST::AssignmentStatement>(SourceSpan::empty(), target, binary.right());
    assignment.setBehaviors(Behavior::Next);
    lets.append(assignment);
    auto& body = builder.construct<AST::CompoundStatement>(SourceSpan::empty(), AST::ReferenceWrapperVector<AST::Attribute> { }, std::move(lets));
    body.setBehaviors(Behavior::Next);
    AST::Expression* test = &makeUse(result);
    if (binary.operation() == AST::BinaryOperation::ShortCircuitOr) {
        auto& negation = builder.construct<AST::UnaryExpression>(SourceSpan::empty(), *test, AST::UnaryOperation::Not);
        negation.setInferredType(boolType);
        test = &negation;
    }
    auto& check = builder.construct<AST::IfStatement>(SourceSpan::empty(), *test, body, nullptr, AST::ReferenceWrapperVector<AST::Attribute> { });
    check.setBehaviors(Behavior::Next);
    m_pending.append(check);
    // The operation itself is gone: its place, wherever it is, takes the result.
    m_module.replace(binary, makeUse(result));
}

void EvaluationOrderRewriter::readAll(MemorySet memory)
{
    // The effects that ended before and may change what is read are unsequenced with the read.
    m_sequence.readsSoFar.add(memory);
    auto force = [&](Orrin::Vector<uint32_t>& changing) {
        for (auto index : changing) {
            if (index >= m_sequence.firstFree)
                m_sequence.mustMove[index] = true;
        }
        changing.shrink(0);
    };
    if (memory.contains(Memory::Local))
        force(m_sequence.changingLocal);
    if (memory.contains(Memory::Module))
        force(m_sequence.changingModule);
}

void EvaluationOrderRewriter::read(AST::Expression& expression, Slot slot, MemorySet memory, uint32_t firstRead, bool compoundTarget)
{
    if (memory.isEmpty())
        return;
    ++m_reads;
    if (!m_rewriting) {
        readAll(memory);
        return;
    }
    m_pendingReads.reads.append({ compoundTarget ? nullptr : &expression, slot, memory, m_reads - 1, firstRead });
}

void EvaluationOrderRewriter::effect(AST::Expression& expression, Slot slot, MemorySet writes, uint32_t firstRead, uint32_t firstEffect, bool forced)
{
    if (!m_rewriting) {
        auto& sequence = m_sequence;
        // What ended before this began is unsequenced with it (what ended inside it is its arguments').
        sequence.forceBefore(firstEffect);
        if (forced) {
            // The index's let fixes what it holds before anything after it runs.
            sequence.forcedIndex = true;
            sequence.firstFree = sequence.mustMove.size();
            sequence.changingLocal.shrink(0);
            sequence.changingModule.shrink(0);
            return;
        }
        uint32_t index = sequence.mustMove.size();
        sequence.mustMove.append(false);
        sequence.writes.add(writes);
        if (writes.contains(Memory::Local))
            sequence.changingLocal.append(index);
        if (writes.contains(Memory::Module))
            sequence.changingModule.append(index);
        return;
    }
    flushReads(firstRead, writes);
    if (forced) {
        auto& access = downcast<AST::IndexAccessExpression>(expression);
        // An index that is one call already moved out is not moved again.
        if (&access.index() != m_lastUse)
            hoistIndex(access);
        return;
    }
    uint32_t index = m_effectsDone++;
    if (index < m_moves.size() && m_moves[index])
        hoistNode(expression, slot);
}

void EvaluationOrderRewriter::flushReads(uint32_t firstRead, MemorySet writes)
{
    // The reads inside run with it, wherever it ends up (some may have moved out already).
    auto& reads = m_pendingReads.reads;
    while (!reads.isEmpty() && reads.last().sequence >= firstRead)
        reads.removeLast();
    m_pendingReads.noLocalBefore = std::min(m_pendingReads.noLocalBefore, reads.size());
    m_pendingReads.noModuleBefore = std::min(m_pendingReads.noModuleBefore, reads.size());
    // The reads before it that it may change are fixed first, in their order.
    if (!writes.isEmpty()) {
        size_t start = reads.size();
        if (writes.contains(Memory::Local))
            start = m_pendingReads.noLocalBefore;
        if (writes.contains(Memory::Module))
            start = std::min(start, m_pendingReads.noModuleBefore);
        size_t kept = start;
        for (size_t i = start; i < reads.size(); ++i) {
            auto pending = reads[i];
            if (!pending.memory.containsAny(writes)) {
                reads[kept++] = pending;
                continue;
            }
            if (pending.expression) {
                // The reads inside it are taken in its let.
                while (kept && reads[kept - 1].sequence >= pending.firstRead)
                    --kept;
                hoistNode(*pending.expression, pending.slot);
                if (m_compoundTargetValue && pending.sequence < m_targetReadsEnd) {
                    // A read in the compound target, which the store evaluates again after the value: fixed
                    // now, it is still taken before the target's old value.
                    auto let = m_pending.takeLast();
                    m_pending.insert(m_oldValuePosition++, let);
                }
            } else {
                // The old value of a compound assignment's target. The target stays the assignment's too:
                // the let reads it behind an identity, so that a later rewrite of the read in place (packed
                // memory wraps it in an unpack) leaves the target as it is.
                auto& target = m_compound->lhs();
                auto& read = m_module.astBuilder().construct<AST::IdentityExpression>(target.span(), target);
                read.setInferredType(target.inferredType());
                m_compoundTargetValue = &makeLet(read, withoutReference(target.inferredType()));
                // The target's own reads stay pending: the store evaluates them again.
                m_targetReadsEnd = pending.sequence;
                m_oldValuePosition = m_pending.size() - 1;
            }
        }
        reads.shrink(kept);
        // What is left reads none of what was written: only the other memory, which a flush of it looks over.
        m_pendingReads.noLocalBefore = writes.contains(Memory::Local) ? kept : 0;
        m_pendingReads.noModuleBefore = writes.contains(Memory::Module) ? kept : 0;
    }
}

AST::Variable& EvaluationOrderRewriter::makeLet(AST::Expression& initializer, const Type* valueType, AST::VariableFlavor flavor)
{
    auto& builder = m_module.astBuilder();
    auto name = Orrin::makeString("__evalOrder"_s, m_counter++);
    auto& variable = builder.construct<AST::Variable>(SourceSpan::empty(), flavor, AST::Identifier::make(name), nullptr, nullptr, &initializer, AST::ReferenceWrapperVector<AST::Attribute> { });
    variable.setStoreType(valueType);
    auto& statement = builder.construct<AST::VariableStatement>(SourceSpan::empty(), variable);
    statement.setBehaviors(Behavior::Next);
    m_pending.append(statement);
    return variable;
}

AST::IdentifierExpression& EvaluationOrderRewriter::makeUse(AST::Variable& variable)
{
    auto& use = m_module.astBuilder().construct<AST::IdentifierExpression>(SourceSpan::empty(), AST::Identifier::make(variable.name().id()));
    use.setInferredType(variable.storeType());
    return use;
}

void EvaluationOrderRewriter::hoistNode(AST::Expression& expression, Slot slot)
{
    // Only a part of an expression moves: what a statement holds directly runs last, after every part.
    ORRIN_RELEASE_ASSERT(slot.parent);
    auto& use = makeUse(makeLet(expression, withoutReference(expression.inferredType())));
    replaceOperand(slot, use);
    m_lastUse = &use;
}

void EvaluationOrderRewriter::replaceArguments(AST::CallExpression& call, size_t first)
{
    AST::ReferenceWrapperVector<AST::Expression> replaced;
    replaced.appendVector(call.arguments());
    // Those of calls still open (moved out of an enclosing call's arguments while walking this one's) stay.
    size_t kept = first;
    for (size_t i = first; i < m_argumentUses.size(); ++i) {
        auto entry = m_argumentUses[i];
        if (entry.call == &call)
            replaced[entry.position] = *entry.use;
        else
            m_argumentUses[kept++] = entry;
    }
    m_argumentUses.shrink(kept);
    m_module.replaceElements(call.arguments(), std::move(replaced));
}

void EvaluationOrderRewriter::replaceOperand(Slot slot, AST::Expression& use)
{
    auto& builder = m_module.astBuilder();
    auto& parent = *slot.parent;
    auto rebuilt = [&](auto& replacement) {
        replacement.setInferredType(parent.inferredType());
        replacement.setEvaluation(parent.evaluation());
        m_module.replace(downcast<std::remove_reference_t<decltype(replacement)>>(parent), replacement);
    };
    switch (parent.kind()) {
    case AST::NodeKind::BinaryExpression: {
        auto& binary = downcast<AST::BinaryExpression>(parent);
        rebuilt(builder.construct<AST::BinaryExpression>(binary.span(), slot.position ? binary.left() : use, slot.position ? use : binary.right(), binary.operation()));
        break;
    }
    case AST::NodeKind::UnaryExpression: {
        auto& unary = downcast<AST::UnaryExpression>(parent);
        rebuilt(builder.construct<AST::UnaryExpression>(unary.span(), use, unary.operation()));
        break;
    }
    case AST::NodeKind::IndexAccessExpression: {
        auto& access = downcast<AST::IndexAccessExpression>(parent);
        rebuilt(builder.construct<AST::IndexAccessExpression>(access.span(), slot.position ? access.base() : use, slot.position ? use : access.index()));
        break;
    }
    case AST::NodeKind::FieldAccessExpression: {
        auto& access = downcast<AST::FieldAccessExpression>(parent);
        auto& replacement = builder.construct<AST::FieldAccessExpression>(access.span(), use, AST::Identifier(access.unmangledFieldName()));
        replacement.fieldName() = access.fieldName();
        rebuilt(replacement);
        break;
    }
    case AST::NodeKind::IdentityExpression:
        rebuilt(builder.construct<AST::IdentityExpression>(parent.span(), use));
        break;
    case AST::NodeKind::CallExpression: {
        // The call stays the same node (the call graph knows its sites by them), and the list of a call whose
        // walk is open is rebuilt once, when the walk ends, however many of its arguments move.
        auto& call = downcast<AST::CallExpression>(parent);
        m_argumentUses.append({ &call, slot.position, &use });
        if (std::find(m_openCalls.begin(), m_openCalls.end(), &call) == m_openCalls.end())
            replaceArguments(call, m_argumentUses.size() - 1);
        break;
    }
    default:
        ORRIN_RELEASE_ASSERT_NOT_REACHED();
    }
}

void EvaluationOrderRewriter::hoistIndex(AST::IndexAccessExpression& access)
{
    auto& index = access.index();
    // The let holds the value: an index that reads memory is loaded once, here.
    auto& use = makeUse(makeLet(index, withoutReference(index.inferredType())));
    auto& replacement = m_module.astBuilder().construct<AST::IndexAccessExpression>(access.span(), access.base(), use);
    replacement.setInferredType(access.inferredType());
    m_module.replace(access, replacement);
}

} // namespace

bool holdsCallWithSideEffect(AST::Expression& expression)
{
    SideEffectFinder finder;
    finder.visit(expression);
    return finder.found();
}

void rewriteEvaluationOrder(ShaderModule& module)
{
    checkBodyFacts(module, { BodyFact::CallsUserFunction, BodyFact::HoldsPointerOrHandle });
    EvaluationOrderRewriter rewriter(module);
    rewriter.run();
}

} // namespace WGSL
