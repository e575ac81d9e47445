#include "orrin/CryptographicallyRandomNumber.h"

#include "orrin/Assertions.h"

#include <cerrno>
#include <sys/random.h>

namespace Orrin {

void cryptographicallyRandomValues(void* buffer, size_t length)
{
    auto* cursor = static_cast<uint8_t*>(buffer);
    while (length) {
        ssize_t count = getrandom(cursor, length, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Without a random source nothing that relies on unpredictability may go on.
            ORRIN_RELEASE_ASSERT_NOT_REACHED();
        }
        cursor += count;
        length -= static_cast<size_t>(count);
    }
}

uint32_t cryptographicallyRandomNumber()
{
    return cryptographicallyRandomNumber<uint32_t>();
}

double cryptographicallyRandomUnitInterval()
{
    // 53 random bits fill a double's significand exactly.
    return static_cast<double>(cryptographicallyRandomNumber<uint64_t>() >> 11) / 9007199254740992.0;
}

} // namespace Orrin
