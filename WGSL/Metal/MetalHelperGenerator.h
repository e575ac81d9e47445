#pragma once

#include "orrin/text/StringBuilder.h"

namespace WGSL::Metal {

// Writes the run-time helpers that a call needs, each on its first use, straight into the output text (in front
// of every function, since functions are appended to the output only at the end). One flag per helper records
// that it has been written. The helpers and their flags belong to the call writer.
class HelperGenerator {
public:
    explicit HelperGenerator(Orrin::StringBuilder& output)
        : m_output(output)
    {
    }

    Orrin::StringBuilder& output() { return m_output; }

    // Set once the helper of that name has been written.
    bool acos { false };
    bool asin { false };
    bool acosh { false };
    bool atanh { false };
    bool inverseSqrt { false };
    bool log { false };
    bool log2 { false };
    bool sqrt { false };
    // The scalar type of a scalar or vector, which the limits in the helpers above need.
    bool scalarOf { false };
    bool packFloatToSnorm2x16 { false };
    bool packFloatToUnorm2x16 { false };
    bool packFloatToSnorm4x8 { false };
    bool packFloatToUnorm4x8 { false };
    bool textureSampleBaseClampToEdge2d { false };
    bool textureSampleBaseClampToEdgeExternal { false };
    bool textureSampleBiasWithOffset2d { false };
    bool textureSampleBiasWithOffset2dArray { false };
    bool textureSampleBiasWithOffset3d { false };
    bool negateInt { false };
    bool addInt { false };
    bool subInt { false };
    bool mulInt { false };

private:
    Orrin::StringBuilder& m_output;
};

} // namespace WGSL::Metal
