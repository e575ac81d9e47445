#include "TypeCheckTestSupport.h"

using namespace TypeCheckTestSupport;

namespace {

// A value declared after a `continue` may not be used by the continuing block of that loop only: the
// continuing block of a loop nested after the declaration runs after the value exists.
TEST(TypeCheckContinuing, DeclarationAfterContinueConcernsOnlyItsOwnLoop)
{
    EXPECT_TRUE(outcomeOf("fn f() { var j = 0; loop { if (j == 2) { continue; } var k = 0; loop { k++; continuing { break if k >= j; } } continuing { j++; break if j > 4; } } }").succeeded);

    auto outer = outcomeOf("fn f() { var j = 0; loop { if (j == 2) { continue; } var k = 0; continuing { j = k; break if j > 4; } } }");
    EXPECT_EQ(outer.message, "the 'continuing' clause cannot use 'k', which is declared after a 'continue' statement in the loop body");

    // Inside the outer continuing block, a nested loop's continuing still may not use the outer value.
    auto nested = outcomeOf("fn f() { var j = 0; loop { if (j == 2) { continue; } var k = 0; continuing { loop { continuing { break if k > 0; } } break if j > 4; } } }");
    EXPECT_EQ(nested.message, "the 'continuing' clause cannot use 'k', which is declared after a 'continue' statement in the loop body");
}

} // namespace
