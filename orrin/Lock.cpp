/*
 * Sends the one-byte lock's contended paths to the shared parking algorithm.
 */
#include "orrin/Lock.h"

#include "orrin/LockAlgorithm.h"

namespace Orrin {

void Lock::lockSlow()
{
    LockAlgorithm<uint8_t>::lockSlow(m_byte);
}

void Lock::unlockSlow()
{
    LockAlgorithm<uint8_t>::unlockSlow(m_byte);
}

} // namespace Orrin
