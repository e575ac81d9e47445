// The shifts the writer emits, run on the host: the texts below are both the expected Metal and the bodies of
// host functions, so the sanitizers see exactly what a Metal compiler would get, and the results are compared
// with WGSL's (the count taken modulo 32, i32 shifted left as its bits, shifted right with its sign).

#include "CompilerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

using CompilerTest::compile;

// Metal's bit cast, for the host.
template<typename T, typename U>
T as_type(U value)
{
    static_assert(sizeof(T) == sizeof(U));
    T result;
    std::memcpy(&result, &value, sizeof(T));
    return result;
}

#define KESTRIN_SHIFT_LEFT_I32 as_type<int>((as_type<unsigned>(parameter0) << (parameter1 & 31u)))
#define KESTRIN_SHIFT_RIGHT_I32 (parameter0 >> (parameter1 & 31u))
#define KESTRIN_SHIFT_LEFT_U32 (parameter0 << (parameter1 & 31u))
#define KESTRIN_SHIFT_RIGHT_U32 (parameter0 >> (parameter1 & 31u))
#define KESTRIN_TEXT(expression) #expression
#define KESTRIN_EXPANDED_TEXT(expression) KESTRIN_TEXT(expression)

int shiftLeftI32(int parameter0, unsigned parameter1) { return KESTRIN_SHIFT_LEFT_I32; }
int shiftRightI32(int parameter0, unsigned parameter1) { return KESTRIN_SHIFT_RIGHT_I32; }
unsigned shiftLeftU32(unsigned parameter0, unsigned parameter1) { return KESTRIN_SHIFT_LEFT_U32; }
unsigned shiftRightU32(unsigned parameter0, unsigned parameter1) { return KESTRIN_SHIFT_RIGHT_U32; }

struct EmittedShift {
    const char* type;
    const char* operation;
    const char* text;
};

TEST(MetalShiftSemantics, RunTimeCountsAreMaskedAndSignedLeftShiftsAreDoneUnsigned)
{
    const EmittedShift shifts[] = {
        { "i32", "<<", KESTRIN_EXPANDED_TEXT(KESTRIN_SHIFT_LEFT_I32) },
        { "i32", ">>", KESTRIN_EXPANDED_TEXT(KESTRIN_SHIFT_RIGHT_I32) },
        { "u32", "<<", KESTRIN_EXPANDED_TEXT(KESTRIN_SHIFT_LEFT_U32) },
        { "u32", ">>", KESTRIN_EXPANDED_TEXT(KESTRIN_SHIFT_RIGHT_U32) },
    };
    for (auto& shift : shifts) {
        std::string type = shift.type;
        std::string source = "@group(0) @binding(0) var<storage, read_write> o: " + type + ";\n"
            "fn f(a: " + type + ", b: u32) -> " + type + " { return a " + shift.operation + " b; }\n"
            "@compute @workgroup_size(1) fn main() { o = f(o, 3u); }\n";
        SCOPED_TRACE(source);
        auto compiled = compile(source);
        ASSERT_TRUE(compiled.text) << compiled.error;
        EXPECT_NE(compiled.text->find(std::string("return ") + shift.text + ";"), std::string::npos) << *compiled.text;
    }
}

TEST(MetalShiftSemantics, EmittedShiftsGiveWGSLResults)
{
    const unsigned counts[] = { 0, 1, 31, 32, 33, 63, 64, 4294967295u };
    const int signedValues[] = { 0, 1, -1, -5, 7, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() };
    for (unsigned count : counts) {
        unsigned amount = count % 32;
        for (int value : signedValues) {
            SCOPED_TRACE(std::to_string(value) + " by " + std::to_string(count));
            auto bits = static_cast<uint32_t>(value);
            EXPECT_EQ(shiftLeftI32(value, count), static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(bits) << amount)));
            // An arithmetic shift: the floor of the value divided by 2 to the amount.
            int64_t divisor = int64_t(1) << amount;
            int64_t quotient = value / divisor;
            if (value % divisor && value < 0)
                --quotient;
            EXPECT_EQ(shiftRightI32(value, count), quotient);
            EXPECT_EQ(shiftLeftU32(bits, count), static_cast<uint32_t>(static_cast<uint64_t>(bits) << amount));
            EXPECT_EQ(shiftRightU32(bits, count), static_cast<uint32_t>(static_cast<uint64_t>(bits) >> amount));
        }
    }
}

} // namespace
