/*
 * Checks that an empty module passes the static check.
 */
#include "TypeCheckTestSupport.h"

using namespace TypeCheckTestSupport;

TEST(TypeCheckFrame, EmptyModuleChecks)
{
    EXPECT_TRUE(runStaticCheck("").succeeded);
}
