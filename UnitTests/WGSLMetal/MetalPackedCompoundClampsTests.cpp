// A compound assignment to a packed element of a storage array is written `target = __unpack(target) op value`:
// the target appears twice in the Metal text, and both must carry the clamps of its indices (those of a
// fixed-size array are placed only at generate). Every subscript of a binding in the text is checked: its index
// is a literal or a call of __wgslMin around the whole of it. The same texts compile on the Metal stand-in.

#include "CompilerTestSupport.h"
#include "MetalStandInCompile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using CompilerTest::compile;

struct Row {
    const char* name;
    const char* declarations;
    const char* statements;
    // Whole statements of the Metal text, each expected on a line of its own.
    std::vector<std::string> expected;
    // Fragments that must appear nowhere in the text.
    std::vector<std::string> absent { };
};

// Globals are numbered in declaration order: `vs` is global0, `us` global1, `s` global2 and `nn` global3 in every
// row, and a row's own binding global4.
const char* const bindings = R"(
@group(0) @binding(0) var<storage, read_write> vs: array<vec3f, 4>;
@group(0) @binding(1) var<storage, read_write> us: array<vec3u, 4>;
struct S { ms: array<mat3x3f, 4>, n: u32 }
@group(0) @binding(2) var<storage, read_write> s: S;
@group(0) @binding(3) var<storage, read_write> nn: array<array<vec3f, 3>, 4>;
)";

std::string shader(const Row& row)
{
    bool half = std::string(row.declarations).find("3h") != std::string::npos;
    std::string source = std::string(half ? "enable f16;\n" : "") + bindings + row.declarations;
    source += "\n@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {\n";
    return source + row.statements + "\n}\n";
}

const Row rows[] = {
    { "Vec3fElement", "", "  vs[i] += vec3f(1.0);",
        { "global0[__wgslMin(parameter0, (4u - 1u))] = (__unpack(global0[__wgslMin(parameter0, (4u - 1u))]) + vec<float, 3>(1., 1., 1.));" } },
    { "Vec3fElementEachOperation", "",
        "  vs[i] -= vec3f(1.0);\n  vs[i] *= 2.0;\n  vs[i] /= vec3f(3.0);\n  us[i] <<= vec3u(1u);\n  us[i] |= vec3u(2u);\n  us[i] %= vec3u(5u);",
        { "global0[__wgslMin(parameter0, (4u - 1u))] = (__unpack(global0[__wgslMin(parameter0, (4u - 1u))]) - vec<float, 3>(1., 1., 1.));",
            "global0[__wgslMin(parameter0, (4u - 1u))] = (__unpack(global0[__wgslMin(parameter0, (4u - 1u))]) * 2.);",
            "global1[__wgslMin(parameter0, (4u - 1u))] = (__unpack(global1[__wgslMin(parameter0, (4u - 1u))]) << vec<unsigned, 3>(1u, 1u, 1u));",
            "global1[__wgslMin(parameter0, (4u - 1u))] = (__unpack(global1[__wgslMin(parameter0, (4u - 1u))]) | vec<unsigned, 3>(2u, 2u, 2u));" } },
    { "Vec3hElement", "@group(1) @binding(0) var<storage, read_write> vh: array<vec3h, 4>;", "  vh[i] *= vec3h(2.0h);",
        { "global4[__wgslMin(parameter0, (4u - 1u))] = (__unpack(global4[__wgslMin(parameter0, (4u - 1u))]) * vec<half, 3>(2.h, 2.h, 2.h));" } },
    { "Mat3x3hInAStructure", "struct H { ms: array<mat3x3h, 2> }\n@group(1) @binding(0) var<storage, read_write> h: H;",
        "  h.ms[i] -= h.ms[0];",
        { "global4.field2[__wgslMin(parameter0, (2u - 1u))] = __pack((__unpack(global4.field2[__wgslMin(parameter0, (2u - 1u))]) - __unpack(global4.field2[0])));" } },
    { "Mat3x3fInAStructure", "", "  s.ms[i] *= 2.0;\n  s.ms[i] += s.ms[i + 1u];",
        { "global2.field0[__wgslMin(parameter0, (4u - 1u))] = __pack((__unpack(global2.field0[__wgslMin(parameter0, (4u - 1u))]) * 2.));",
            "global2.field0[__wgslMin(parameter0, (4u - 1u))] = __pack((__unpack(global2.field0[__wgslMin(parameter0, (4u - 1u))]) + __unpack(global2.field0[__wgslMin((parameter0 + 1u), (4u - 1u))])));" } },
    { "ColumnOfAMatrixInAStructure", "", "  s.ms[i][i + 1u] += vec3f(1.0);\n  s.ms[s.n][2] -= vec3f(1.0);",
        { "global2.field0[__wgslMin(parameter0, (4u - 1u))].columns[__wgslMin((parameter0 + 1u), (3u - 1u))] = (__unpack(global2.field0[__wgslMin(parameter0, (4u - 1u))].columns[__wgslMin((parameter0 + 1u), (3u - 1u))]) + vec<float, 3>(1., 1., 1.));",
            "global2.field0[__wgslMin(unsigned(global2.field1), (4u - 1u))].columns[__wgslMin(unsigned(2), (3u - 1u))] = (__unpack(global2.field0[__wgslMin(unsigned(global2.field1), (4u - 1u))].columns[__wgslMin(unsigned(2), (3u - 1u))]) - vec<float, 3>(1., 1., 1.));" } },
    { "ThroughAPointerParameter", "fn f(p: ptr<storage, array<vec3f, 4>, read_write>, j: u32) { (*p)[j] -= vec3f(1.0); }", "  f(&vs, i);",
        { "(*parameter0)[__wgslMin(parameter1, (4u - 1u))] = (__unpack((*parameter0)[__wgslMin(parameter1, (4u - 1u))]) - vec<float, 3>(1., 1., 1.));" } },
    { "ThroughAPointerLet", "", "  let p = &vs[i];\n  *p += vec3f(1.0);",
        { "global0[__wgslMin(parameter0, (4u - 1u))] = (__unpack(global0[__wgslMin(parameter0, (4u - 1u))]) + vec<float, 3>(1., 1., 1.));" } },
    { "NestedArrays", "", "  nn[i][i + 1u] += vec3f(2.0);\n  nn[1][i] *= 3.0;",
        { "global3[__wgslMin(parameter0, (4u - 1u))][__wgslMin((parameter0 + 1u), (3u - 1u))] = (__unpack(global3[__wgslMin(parameter0, (4u - 1u))][__wgslMin((parameter0 + 1u), (3u - 1u))]) + vec<float, 3>(2., 2., 2.));",
            "global3[1][__wgslMin(parameter0, (3u - 1u))] = (__unpack(global3[1][__wgslMin(parameter0, (3u - 1u))]) * 3.);" } },
    // The index itself reads packed memory: it is walked once, so its own read is unpacked once.
    { "IndexReadFromPackedMemory", "", "  vs[us[i].x] += vec3f(1.0);\n  vs[dot(us[i], us[i])] += vec3f(1.0);",
        { "global0[__wgslMin(unsigned(global1[__wgslMin(parameter0, (4u - 1u))].x), (4u - 1u))] = (__unpack(global0[__wgslMin(unsigned(global1[__wgslMin(parameter0, (4u - 1u))].x), (4u - 1u))]) + vec<float, 3>(1., 1., 1.));",
        },
        { "__unpack(__unpack(" } },
    // Components of packed elements are updated in place; they are written once.
    { "IncrementAndComponent", "", "  us[i].y++;\n  us[i][i + 1u]--;\n  vs[i].x += 1.0;\n  nn[i][i].z *= 2.0;",
        { "global1[__wgslMin(parameter0, (4u - 1u))].y++;",
            "global1[__wgslMin(parameter0, (4u - 1u))][__wgslMin((parameter0 + 1u), (3u - 1u))]--;",
            "global0[__wgslMin(parameter0, (4u - 1u))].x = (global0[__wgslMin(parameter0, (4u - 1u))].x + 1.);" } },
    { "ForUpdate", "", "  for (var k = 0u; k < 2u; vs[i] += vec3f(1.0)) { k++; }\n  for (var k = 0u; k < 2u; s.ms[i] *= 2.0) { k++; }\n  for (var k = 0u; k < 2u; us[i].x++) { k++; }",
        { } },
    // An index that an override makes known is left as its value; one that still depends on the invocation is
    // clamped at generate.
    { "OverrideIndex", "override o: u32 = 2u;", "  vs[o] += vec3f(1.0);\n  vs[o + i] -= vec3f(1.0);",
        { "global0[2u] = (__unpack(global0[2u]) + vec<float, 3>(1., 1., 1.));",
            "global0[__wgslMin((2u + parameter0), (4u - 1u))] = (__unpack(global0[__wgslMin((2u + parameter0), (4u - 1u))]) - vec<float, 3>(1., 1., 1.));" } },
    // A runtime-sized array is clamped at once by its length rather than at generate.
    { "RuntimeSizedArray", "struct R { n: u32, rt: array<vec3f> }\n@group(1) @binding(0) var<storage, read_write> r: R;",
        "  r.rt[i] += vec3f(1.0);\n  r.rt[r.n].y *= 2.0;", { } },
    { "ConstantIndexKeepsItsText", "", "  vs[1] += vec3f(1.0);\n  s.ms[3] *= 2.0;",
        { "global0[1] = (__unpack(global0[1]) + vec<float, 3>(1., 1., 1.));",
            "global2.field0[3] = __pack((__unpack(global2.field0[3]) * 2.));" } },
};

size_t matching(const std::string& text, size_t open, char opening, char closing)
{
    int depth = 0;
    for (size_t position = open; position < text.size(); ++position) {
        if (text[position] == opening)
            ++depth;
        else if (text[position] == closing && !--depth)
            return position;
    }
    return std::string::npos;
}

// Whether an index of the text is a literal or one call of the clamp helper as a whole.
bool isClamped(const std::string& index)
{
    static const std::regex literal("[0-9]+u?");
    if (std::regex_match(index, literal))
        return true;
    static const std::string helper = "__wgslMin(";
    return index.rfind(helper, 0) == 0 && matching(index, helper.size() - 1, '(', ')') == index.size() - 1;
}

// Every subscript of an access chain rooted at a binding (a global, or a dereferenced pointer parameter): the
// indices of those that are not clamped, and the number of subscripts seen.
std::vector<std::string> unclampedSubscripts(const std::string& text, size_t& subscripts)
{
    static const std::regex root("\\bglobal[0-9]+\\b|\\(\\*parameter[0-9]+\\)");
    std::vector<std::string> unclamped;
    subscripts = 0;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), root); match != std::sregex_iterator(); ++match) {
        size_t position = static_cast<size_t>(match->position() + match->length());
        while (position < text.size()) {
            if (text[position] == '.') {
                ++position;
                while (position < text.size() && (std::isalnum(static_cast<unsigned char>(text[position])) || text[position] == '_'))
                    ++position;
                continue;
            }
            if (text[position] != '[')
                break;
            size_t close = matching(text, position, '[', ']');
            if (close == std::string::npos) {
                unclamped.push_back(text.substr(position));
                break;
            }
            ++subscripts;
            auto index = text.substr(position + 1, close - position - 1);
            if (!isClamped(index))
                unclamped.push_back(index);
            position = close + 1;
        }
    }
    return unclamped;
}

bool hasLine(const std::string& text, const std::string& statement)
{
    for (size_t found = text.find(statement); found != std::string::npos; found = text.find(statement, found + 1)) {
        size_t lineStart = text.rfind('\n', found);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        bool indented = text.find_first_not_of(' ', lineStart) == found;
        if (indented && (found + statement.size() == text.size() || text[found + statement.size()] == '\n'))
            return true;
    }
    return false;
}

void PrintTo(const Row& row, std::ostream* stream)
{
    *stream << row.name;
}

class PackedCompoundClamps : public testing::TestWithParam<Row> { };

TEST_P(PackedCompoundClamps, EverySubscriptOfABindingIsClamped)
{
    auto source = shader(GetParam());
    SCOPED_TRACE(source);
    auto compiled = compile(source);
    ASSERT_TRUE(compiled.text) << compiled.error;
    auto& text = *compiled.text;
    for (auto& statement : GetParam().expected)
        EXPECT_TRUE(hasLine(text, statement)) << statement << "\nin\n" << text;
    for (auto& fragment : GetParam().absent)
        EXPECT_EQ(text.find(fragment), std::string::npos) << fragment << "\nin\n" << text;
    size_t subscripts = 0;
    auto unclamped = unclampedSubscripts(text, subscripts);
    EXPECT_GT(subscripts, 0u) << text;
    for (auto& index : unclamped)
        ADD_FAILURE() << "unclamped index [" << index << "] in\n" << text;
}

TEST_P(PackedCompoundClamps, CompilesOnTheStandInAtFamilies8And9)
{
    CompilerTest::expectCompilesOnStandIn(shader(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Forms, PackedCompoundClamps, testing::ValuesIn(rows), [](const testing::TestParamInfo<Row>& info) {
    return std::string(info.param.name);
});

// The rewritten operation still gets the operator's check of generate: a divisor that an override makes zero is
// refused at the operator, for a packed target as for `target = target / value`.
TEST(PackedCompoundClampsOperation, KeepsTheOperatorCheckOfGenerate)
{
    for (const char* statement : { "us[i] /= vec3u(k);", "us[i] %= vec3u(k);", "s.ms[i] *= f32(k);" }) {
        std::string source = std::string("override k: u32 = 0u;\n") + bindings + "@compute @workgroup_size(1) fn main(@builtin(local_invocation_index) i: u32) {\n  " + statement + "\n}\n";
        SCOPED_TRACE(source);
        auto compiled = compile(source);
        if (std::string(statement).find("ms") != std::string::npos) {
            EXPECT_TRUE(compiled.text) << compiled.error;
            continue;
        }
        EXPECT_FALSE(compiled.text);
        EXPECT_EQ(compiled.error, std::string("generate: 9:8: invalid ") + (std::string(statement).find('%') != std::string::npos ? "modulo" : "division") + " by zero");
    }
}

// The checker itself: the text the copy of the target used to give is refused, a clamped one accepted.
TEST(PackedCompoundClampsChecker, FindsTheUnclampedReadOfACopiedTarget)
{
    size_t subscripts = 0;
    auto unclamped = unclampedSubscripts("    global0[__wgslMin(parameter0, (4u - 1u))] = (__unpack(global0[parameter0]) + v);\n", subscripts);
    EXPECT_EQ(subscripts, 2u);
    ASSERT_EQ(unclamped.size(), 1u);
    EXPECT_EQ(unclamped[0], "parameter0");
    EXPECT_TRUE(unclampedSubscripts("(*parameter0)[__wgslMin(parameter1, (4u - 1u))].columns[2u] = global1.field0[3][__wgslMin(x, 2u)];", subscripts).empty());
    EXPECT_EQ(subscripts, 4u);
    unclamped = unclampedSubscripts("global2.field0[__wgslMin(i, 3u) + 1u] = (*parameter3)[j];", subscripts);
    ASSERT_EQ(unclamped.size(), 2u);
    EXPECT_EQ(unclamped[0], "__wgslMin(i, 3u) + 1u");
    EXPECT_EQ(unclamped[1], "j");
}

} // namespace
