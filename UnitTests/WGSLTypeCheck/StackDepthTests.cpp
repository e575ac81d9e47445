/*
 * Checks one deeply nested expression on threads with stacks of 128 KiB, 256 KiB and 1 MiB, where
 * each run has to end in success or in the nesting message instead of overrunning the stack.
 */
#include "TypeCheckTestSupport.h"

#include <pthread.h>

#include <string>

using namespace TypeCheckTestSupport;

namespace {

struct SmallStackRun {
    std::string source;
    Outcome outcome;
};

void* runOnSmallStack(void* argument)
{
    auto* run = static_cast<SmallStackRun*>(argument);
    run->outcome = outcomeOf(run->source);
    return nullptr;
}

// A left-associative chain nests the tree as deep as the ordering pass allows (512 levels), far beyond
// the parser's own nesting limit.
std::string deepExpression(unsigned terms)
{
    std::string text = "1";
    for (unsigned i = 1; i < terms; ++i)
        text += " + 1";
    return "fn f() -> i32 { return " + text + "; }";
}

TEST(TypeCheckStack, DeepestAcceptedExpressionOnASmallStackEndsInAMessage)
{
    for (size_t stackSize : { 128u * 1024, 256u * 1024, 1024u * 1024 }) {
        SCOPED_TRACE(stackSize);
        // 510 terms give 509 nested additions, just under the limit of 512 levels.
        SmallStackRun run { deepExpression(510), { } };
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stackSize);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, runOnSmallStack, &run), 0);
        // The join keeps run alive until the thread is done with it and makes the outcome it wrote
        // visible here.
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        if (!run.outcome.succeeded) {
            EXPECT_EQ(run.outcome.message, "program is nested too deeply for the stack");
        }
    }
}

} // namespace
