/*
 * Fails a release assertion if the literal check is reached at run time.
 */
#include "orrin/text/ASCIILiteral.h"

#include "orrin/Assertions.h"

namespace Orrin {

void literalIsNotASCII()
{
    ORRIN_RELEASE_ASSERT_NOT_REACHED();
}

} // namespace Orrin
