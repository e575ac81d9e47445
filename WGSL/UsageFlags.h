#pragma once

// What a module's code uses that the Metal text must define before it: a helper of the prelude, a packed
// type, the workgroup zero-initialisation. The passes that find or create a use set its flag on the module;
// the writer reads them. One list, so that the module's accessors, its storage and the writer's own copy
// cannot disagree.

#include "orrin/OptionSet.h"

#include <cstdint>

#define WGSL_FOR_EACH_USAGE_FLAG(macro)  \
    macro(ExternalTextures)              \
    macro(PackArray)                     \
    macro(UnpackArray)                   \
    macro(PackVector)                    \
    macro(UnpackVector)                  \
    macro(WorkgroupUniformLoad)          \
    macro(AtomicWorkgroupUniformLoad)    \
    macro(Division)                      \
    macro(Modulo)                        \
    macro(Frexp)                         \
    macro(Modf)                          \
    macro(AtomicCompareExchange)         \
    macro(FragDepth)                     \
    macro(Dot)                           \
    macro(FirstLeadingBit)               \
    macro(FirstTrailingBit)              \
    macro(Sign)                          \
    macro(SampleMask)                    \
    macro(FrontFacing)                   \
    macro(SampleIndex)                   \
    macro(Dot4I8Packed)                  \
    macro(Dot4U8Packed)                  \
    macro(ExtractBits)                   \
    macro(PackedVec3)                    \
    macro(Min)                           \
    macro(Ftoi)                          \
    macro(InsertBits)                    \
    macro(ZeroInitializeWorkgroupMemory)

namespace WGSL {

namespace Detail {
enum class UsageFlagIndex : uint8_t {
#define WGSL_USAGE_FLAG_INDEX(name) name,
    WGSL_FOR_EACH_USAGE_FLAG(WGSL_USAGE_FLAG_INDEX)
#undef WGSL_USAGE_FLAG_INDEX
    Count
};
static_assert(static_cast<unsigned>(UsageFlagIndex::Count) <= 32);
}

enum class UsageFlag : uint32_t {
#define WGSL_USAGE_FLAG_BIT(name) name = 1u << static_cast<unsigned>(Detail::UsageFlagIndex::name),
    WGSL_FOR_EACH_USAGE_FLAG(WGSL_USAGE_FLAG_BIT)
#undef WGSL_USAGE_FLAG_BIT
};

using UsageFlags = Orrin::OptionSet<UsageFlag>;

} // namespace WGSL
