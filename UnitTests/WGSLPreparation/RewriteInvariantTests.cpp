/*
 * Runs small WGSL programs through the static check and inspects the tree it leaves. One test
 * walks the tree of each sample program with a visitor that gathers violations as strings, then
 * looks at how the variables are named. The other compares the full printed tree of one program
 * with a literal text, which pins the names and the order of the rewritten statements. Both give
 * up at a program that fails the check, since the tree is only worth judging after a success.
 */
#include "CompilerTestSupport.h"

#include "WGSL/Types.h"

using namespace CompilerTest;

namespace {

// Programs that mix the rewrites with every kind of statement list and scope.
const char* programs[] = {
    "struct S { a: array<i32, 4>, b: vec3f }\n"
    "fn f() -> i32 { return 1; }\n"
    "fn t(q: ptr<function, S>) { var s: S; let p = &s.a; let r = &(*p)[f()]; *r = 1; (*q).a[f()] = (*p)[2]; let b = &q.b; b.x = 2.0; }",

    "var<private> g: array<vec4f, 8>;\n"
    "fn f() -> u32 { return 1u; }\n"
    "fn t() { var i = 0u; loop { let p = &g[i]; if i > 3u { break; } switch i { case 1u: { let q = p; q.y = 1.0; } default: { g[f()] = vec4f(); } } continuing { let w = &g[f()]; *w = *p; i++; break if i > 6u; } } }",

    "@group(0) @binding(0) var tex: texture_2d<f32>;\n"
    "@group(0) @binding(1) var smp: sampler;\n"
    "@fragment fn main(@location(0) uv: vec2f) -> @location(0) vec4f { var c = vec4f(); for (var i = 0; i < 2; i++) { let t = tex; let s = smp; c += textureSample(t, s, uv); } while c.x > 1.0 { let t2 = tex; c -= textureLoad(t2, vec2i(), 0); } return c; }",

    "var<workgroup> counters: array<atomic<u32>, 4>;\n"
    "@compute @workgroup_size(4) fn main(@builtin(local_invocation_index) i: u32) { let p = &counters[i]; atomicAdd(p, 1u); let q = &counters[atomicLoad(&counters[0])]; atomicStore(q, 2u); _ = atomicLoad(&counters[atomicAdd(&counters[1], 1u)]); }",

    "struct Inner { v: array<f32, 3> }\nstruct Outer { inner: array<Inner, 2> }\n"
    "fn f() -> i32 { return 0; }\n"
    "fn t() -> f32 { var o: Outer; var k = 1; let p = &o.inner[k].v[f()]; k = 0; *p = 3.0; let x = *&o.inner[0].v[1]; return *p + x; }",

    "fn t() { var x = 1; { let x = &x; *x = 2; { var x = 3; x = 4; } } x = 5; }",
};

// After the check no pointer let stays in a statement list, and no `*&` stays anywhere.
class InvariantChecker final : public WGSL::AST::Visitor {
public:
    using WGSL::AST::Visitor::visit;

    // The visitor appends here instead of asserting, so the walk goes on after a violation and one
    // run can report several.
    std::vector<std::string> problems;

    void visit(WGSL::AST::CompoundStatement& statement) override
    {
        // The list is judged before the base visit goes down into its statements. That descent is
        // what reaches nested blocks and the expressions inside them, so an override that drops it
        // would leave them unchecked.
        checkList(statement.statements());
        WGSL::AST::Visitor::visit(statement);
    }

    void visit(WGSL::AST::LoopStatement& statement) override
    {
        // A loop holds its body as a bare statement list and not as a compound statement, so the
        // override above would not see it. The continuing list is optional and is checked in the
        // same way.
        checkList(statement.body());
        if (auto& continuing = statement.continuing())
            checkList(continuing->body);
        WGSL::AST::Visitor::visit(statement);
    }

    void visit(WGSL::AST::UnaryExpression& expression) override
    {
        if (expression.operation() == WGSL::AST::UnaryOperation::Dereference) {
            WGSL::AST::Expression* operand = &expression.expression();
            // Identity wrappers between the two operators are peeled off first, however many there
            // are, so a wrapped address-of counts like a bare one.
            while (auto* identity = Orrin::dynamicDowncast<WGSL::AST::IdentityExpression>(*operand))
                operand = &identity->expression();
            auto* unary = Orrin::dynamicDowncast<WGSL::AST::UnaryExpression>(*operand);
            if (unary && unary->operation() == WGSL::AST::UnaryOperation::AddressOf)
                problems.push_back("a dereference of an address-of");
        }
        WGSL::AST::Visitor::visit(expression);
    }

private:
    void checkList(const WGSL::AST::ReferenceWrapperVector<WGSL::AST::Statement>& statements)
    {
        for (auto& statement : statements) {
            auto* variable = Orrin::dynamicDowncast<WGSL::AST::VariableStatement>(statement.get());
            // The type is read from the initializer, so a declaration such as `var s: S;` has
            // nothing to judge and is passed over.
            if (!variable || !variable->variable().maybeInitializer())
                continue;
            auto* type = variable->variable().maybeInitializer()->inferredType();
            // The code does not ask whether this is a let or a var. WGSL lets no function variable
            // store a pointer, texture or sampler, so a hit has to be a let.
            if (type && (std::holds_alternative<WGSL::Types::Pointer>(*type) || type->isTexture() || type->isSampler()))
                problems.push_back("a pointer, texture or sampler let: " + text(variable->variable().name().id()));
        }
    }
};

} // namespace

TEST(Rewrites, LeaveNoPointerLetsAndNoFoldableDereferences)
{
    for (auto* program : programs) {
        SCOPED_TRACE(program);
        CheckedModule checked(program);
        ASSERT_TRUE(checked.succeeded()) << checked.outcome();
        // This second trace adds the rewritten tree to the failures below, next to the source text
        // from the first trace.
        SCOPED_TRACE(checked.dump());
        InvariantChecker checker;
        checker.visit(checked.module());
        for (auto& problem : checker.problems)
            ADD_FAILURE() << problem;
        // Every user name is mangled; only the hoisted lets have names of their own.
        for (auto* variable : collect<WGSL::AST::Variable>(checked.module())) {
            auto name = text(variable->name().id());
            EXPECT_TRUE(name.starts_with("local") || name.starts_with("global") || name.starts_with("__evalOrder")) << name;
        }
    }
}

// The whole road at once: mangled names, a hoisted index, a removed pointer let and a folded `*&`.
TEST(Rewrites, TreeAfterTheStaticCheck)
{
    // pick() has to run once, at the place where p was declared, so its result goes into
    // __evalOrder0 and the later use of p becomes global0[__evalOrder0]. The index 0 is a constant
    // and stays in place.
    CheckedModule checked("struct Particle { position: vec2f, weight: f32 }\n"
                         "var<private> particles: array<Particle, 8>;\n"
                         "fn pick() -> i32 { return 3; }\n"
                         "fn update(scale: f32) {\n"
                         "  let p = &particles[pick()];\n"
                         "  (*p).weight = scale;\n"
                         "  *&particles[0].position = vec2f();\n"
                         "}\n");
    ASSERT_TRUE(checked.succeeded()) << checked.outcome();
    // The comparison is exact to the character, including the two spaces after the arrow of
    // function0, so a change in the printer breaks this test as well as a change in the rewrites.
    EXPECT_EQ(checked.dump(),
        "struct type0 {\n    field0: vec2f,\n    field1: f32\n}\n\n"
        "var<private,read_write> global0: array<type0, 8>;\n"
        "fn function0() ->  i32\n{\n    return 3;\n}\n\n"
        "fn function1(\n    parameter0: f32\n)\n{\n"
        "    var __evalOrder0 = function0();\n"
        "    global0[__evalOrder0].field1 = parameter0;\n"
        "    global0[0].field0 = vec2f();\n"
        "}\n\n");
}
