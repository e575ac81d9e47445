/*
 * Hands the contended paths to the shared LockAlgorithm, instantiated for a 64-bit word.
 */
#include "orrin/WordLock.h"

#include "orrin/LockAlgorithm.h"

namespace Orrin {

void WordLock::lockSlow()
{
    LockAlgorithm<uint64_t>::lockSlow(m_word);
}

void WordLock::unlockSlow()
{
    LockAlgorithm<uint64_t>::unlockSlow(m_word);
}

} // namespace Orrin
