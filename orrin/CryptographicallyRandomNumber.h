#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Orrin {

// Random bytes from the operating system's cryptographic source.
void cryptographicallyRandomValues(void* buffer, size_t length);

uint32_t cryptographicallyRandomNumber();

template<typename IntegerType>
    requires std::is_unsigned_v<IntegerType>
IntegerType cryptographicallyRandomNumber()
{
    IntegerType result;
    cryptographicallyRandomValues(&result, sizeof(result));
    return result;
}

// A double in [0, 1).
double cryptographicallyRandomUnitInterval();

} // namespace Orrin

using Orrin::cryptographicallyRandomNumber;
using Orrin::cryptographicallyRandomValues;
