#include "WGSL/GlobalSorting.h"

#include "WGSL/WGSL.h"
#include "WGSL/WGSLShaderModule.h"

namespace WGSL {

std::optional<FailedCheck> reorderGlobals(ShaderModule&)
{
    return std::nullopt;
}

} // namespace WGSL
