#include "PrepareTestSupport.h"

#include "WGSL/DeviceState.h"

#include <pthread.h>

#include <chrono>
#include <string>

using namespace PrepareTestSupport;

namespace {

constexpr unsigned longChain = 50000;

std::string callChain(unsigned length)
{
    std::string source = "fn f0() {}\n";
    for (unsigned k = 1; k <= length; ++k)
        source += "fn f" + std::to_string(k) + "() { f" + std::to_string(k - 1) + "(); }\n";
    source += "@compute @workgroup_size(1) fn main() { f" + std::to_string(length) + "(); }\n";
    return source;
}

std::string overrideChain(unsigned length)
{
    std::string source = "override o0: i32 = 1;\n";
    for (unsigned k = 1; k < length; ++k)
        source += "override o" + std::to_string(k) + ": i32 = o" + std::to_string(k - 1) + " + 1;\n";
    source += "@compute @workgroup_size(1) fn main() { _ = o" + std::to_string(length - 1) + "; }\n";
    return source;
}

// Where the compilation of one entry point named main stopped, and with what message.
struct Compilation {
    std::string source;
    std::string stage;
    std::string message;
    size_t textLength { 0 };
};

void compile(Compilation& run)
{
    CheckedModule checked(run.source, deviceConfiguration());
    if (!checked.succeeded()) {
        run.stage = "staticCheck";
        run.message = checked.error();
        return;
    }
    auto outcome = prepareAll(checked.module(), { "main" });
    if (auto* error = std::get_if<WGSL::Error>(&outcome)) {
        run.stage = "prepare";
        run.message = text(error->message());
        return;
    }
    // The newer family also chooses the functions to inline, with a walk of its own along the call graph.
    for (uint32_t family : { 4u, 9u }) {
        WGSL::OverrideValues values;
        auto generated = WGSL::generate(checked.module(), std::get<WGSL::PrepareResult>(outcome), values, WGSL::DeviceState { family, false, false });
        if (auto* error = std::get_if<WGSL::Error>(&generated)) {
            run.stage = "generate";
            run.message = text(error->message());
            return;
        }
        run.textLength = std::get<Orrin::String>(generated).length();
    }
    run.stage = "done";
}

void* compileOnThread(void* argument)
{
    compile(*static_cast<Compilation*>(argument));
    return nullptr;
}

Compilation compileOnStack(std::string source, size_t stackSize)
{
    Compilation run { std::move(source), { }, { }, 0 };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackSize);
    pthread_t thread;
    EXPECT_EQ(pthread_create(&thread, &attributes, compileOnThread, &run), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return run;
}

// A walk along the call graph that recursed once per call level would outgrow these stacks many times over.
TEST(DeepChains, LongCallChainCompilesOnAWorkerThreadStack)
{
    struct Case {
        unsigned length;
        size_t stackSize;
    };
    for (auto [length, stackSize] : { Case { 3000, 256 * 1024 }, Case { longChain, 1024 * 1024 } }) {
        SCOPED_TRACE(length);
        auto run = compileOnStack(callChain(length), stackSize);
        EXPECT_EQ(run.stage, "done") << run.message;
        EXPECT_GT(run.textLength, length * 10);
    }
}

// Each override reads the one before; the rewriting that threads what a function reads walks the chain of
// initializers, and generate evaluates it.
TEST(DeepChains, LongOverrideChainCompilesOnAWorkerThreadStack)
{
    struct Case {
        unsigned length;
        size_t stackSize;
    };
    for (auto [length, stackSize] : { Case { 100, 256 * 1024 }, Case { 3000, 256 * 1024 }, Case { longChain, 1024 * 1024 } }) {
        SCOPED_TRACE(length);
        auto run = compileOnStack(overrideChain(length), stackSize);
        EXPECT_EQ(run.stage, "done") << run.message;
    }
}

// The initializers of a module-scope variable are walked depth first, a read inside them before the rest of
// them: the parameters threaded into a function come in that order.
TEST(DeepChains, NestedOverrideReadsAreThreadedDepthFirst)
{
    CheckedModule checked("override x: i32 = 1;\noverride a: i32 = x * 2;\noverride b: i32 = 3;\noverride c: i32 = a + b;\n"
        "fn f() -> i32 { return c; }\n@compute @workgroup_size(1) fn main() { _ = f(); }\n", deviceConfiguration());
    ASSERT_TRUE(checked.succeeded()) << checked.error();
    auto outcome = prepareAll(checked.module(), { "main" });
    ASSERT_EQ(prepareError(outcome), "");
    // Mangled in declaration order: x, a, b, c are global0 to global3.
    auto dumped = dump(checked.module());
    EXPECT_NE(dumped.find("    global3: i32\n    global1: i32\n    global0: i32\n    global2: i32\n"), std::string::npos) << dumped;
}

} // namespace
