#pragma once

#include "WGSL/PipelineLayout.h"
#include "orrin/HashMap.h"
#include "orrin/text/String.h"
#include <cstdint>
#include <optional>
#include <variant>

namespace WGSL {

namespace AST {
class Expression;
}

namespace Reflection {

// Plain records handed to the caller of prepare; pointers into the syntax tree live as long as the module.

enum class SpecializationConstantType : uint8_t {
    Bool = 0,
    F32 = 1,
    I32 = 2,
    U32 = 3,
    F16 = 4,
};

struct SpecializationConstant {
    Orrin::String mangledName;
    SpecializationConstantType type { SpecializationConstantType::Bool };
    const AST::Expression* initializer { nullptr };
};

struct WorkgroupSize {
    const AST::Expression* x { nullptr };
    const AST::Expression* y { nullptr };
    const AST::Expression* z { nullptr };
};

struct VertexInformation {
    // Always left false by the compiler.
    bool isInvariant { false };
};

struct FragmentInformation { };

struct ComputeInformation {
    WorkgroupSize workgroupSize;
};

struct EntryPointInformation {
    Orrin::String originalName;
    Orrin::String mangledName;
    std::optional<PipelineLayout> defaultLayout;
    Orrin::HashMap<Orrin::String, SpecializationConstant> specializationConstants;
    std::variant<VertexInformation, FragmentInformation, ComputeInformation> stageInformation;
    uint64_t workgroupMemorySize { 0 };
    uint64_t argumentBufferMemberCount { 0 };
    bool positionInvariant { false };
    bool usesWorkgroupIndex { false };
    bool usesGlobalInvocationIndex { false };
};

} // namespace Reflection

} // namespace WGSL
