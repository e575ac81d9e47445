/*
 * Turns signature text into the process-wide table of WGSL operators, value constructors and
 * builtin functions, keyed by spelling. Each registration row pairs a spelling with its stages,
 * evaluation and validation functions, traits and a builder for one signature list. Building the
 * table copies the rows into declarations, then runs each builder against the sealed shared type
 * store to fill in the candidates. After that the table is read-only, and lookups hand out
 * pointers into it that modules share. A malformed list or a repeated spelling stops the process
 * during the build, whichever name was asked for.
 */
#include "WGSL/OverloadedDeclaration.h"

#include "WGSL/BuiltinSignature.h"
#include "WGSL/TypeStore.h"
#include "WGSL/WGSLShaderModule.h"
#include "orrin/Assertions.h"
#include "orrin/NeverDestroyed.h"
#include "orrin/text/StringImpl.h"
#include <atomic>
#include <string_view>

namespace WGSL {

namespace {

// The candidate lists, in the written form that BuiltinSignature reads: one candidate per line, in
// preference order. Entries that share a list name it once here.

// Operators.
static constexpr char logicalNot[] =
    "(bool) -> bool\n"
    "<N> (vecN<bool>) -> vecN<bool>\n";

// Shared by || and &&. There is no vecN<bool> line, so two vec2<bool> operands match nothing here,
// while | and & accept them through bitwiseOrAnd.
static constexpr char shortCircuit[] =
    "(bool, bool) -> bool\n";

// Shared by | and &. The bool lines stand apart because the Integer constraint does not cover
// bool. Both operands bind the same T and N, so a vec2 with a vec3 would need N to be 2 and 3 at
// once and is rejected.
static constexpr char bitwiseOrAnd[] =
    "(bool, bool) -> bool\n"
    "<N> (vecN<bool>, vecN<bool>) -> vecN<bool>\n"
    "<T: Integer> (T, T) -> T\n"
    "<T: Integer, N> (vecN<T>, vecN<T>) -> vecN<T>\n";

// Unlike bitwiseOrAnd this has no bool lines, so true ^ false finds no candidate. Adding them here
// would also need constantBitwiseXor to handle bool values.
static constexpr char bitwiseXor[] =
    "<T: Integer> (T, T) -> T\n"
    "<T: Integer, N> (vecN<T>, vecN<T>) -> vecN<T>\n";

// Integers only: negating a bool or a vecN<bool> goes through ! and the logicalNot list.
static constexpr char bitwiseNot[] =
    "<T: Integer> (T) -> T\n"
    "<T: Integer, N> (vecN<T>) -> vecN<T>\n";

// The shift amount is u32 whatever T is, and the result keeps the type of the left operand: i32 <<
// u32 gives i32. In the vector line both sides share N, so vec3<i32> << vec3<u32> matches, but
// vec3<i32> << u32 fits neither line.
static constexpr char shift[] =
    "<T: Integer> (T, u32) -> T\n"
    "<T: Integer, N> (vecN<T>, vecN<u32>) -> vecN<T>\n";

// Negation and subtraction share this list because the table holds one entry per spelling. The
// number of operands tells them apart: the first two lines take one, the rest take two. Negation
// asks for SignedNumber and subtraction for Number, so with u32 values a - b matches the third
// line while -a matches nothing.
static constexpr char minus[] =
    "<T: SignedNumber> (T) -> T\n"
    "<T: SignedNumber, N> (vecN<T>) -> vecN<T>\n"
    "<T: Number> (T, T) -> T\n"
    "<T: Number, N> (vecN<T>, T) -> vecN<T>\n"
    "<T: Number, N> (T, vecN<T>) -> vecN<T>\n"
    "<T: Number, N> (vecN<T>, vecN<T>) -> vecN<T>\n"
    "<T: Float, C, R> (matCxR<T>, matCxR<T>) -> matCxR<T>\n";

// The two-operand lines of minus, without negation. In the matrix line both operands bind the same
// C and R, so mat2x3 + mat2x3 matches and mat2x3 + mat3x2 does not. A matrix and a scalar cannot
// be added, although multiply accepts that pair.
static constexpr char add[] =
    "<T: Number> (T, T) -> T\n"
    "<T: Number, N> (vecN<T>, T) -> vecN<T>\n"
    "<T: Number, N> (T, vecN<T>) -> vecN<T>\n"
    "<T: Number, N> (vecN<T>, vecN<T>) -> vecN<T>\n"
    "<T: Float, C, R> (matCxR<T>, matCxR<T>) -> matCxR<T>\n";

// In matCxR, C counts columns and R counts rows, and the last three lines follow the rules of
// linear algebra. mat2x3 * vec2 binds C=2 and R=3 and gives vec3; vec3 * mat2x3 gives vec2. For
// two matrices K is the shared inner size: mat2x3 * mat4x2 binds K=2, R=3 and C=4 and gives
// mat4x3. Swapping C and R in one of these lines would still accept square matrices, so test a
// change with unequal sizes.
static constexpr char multiply[] =
    "<T: Number> (T, T) -> T\n"
    "<T: Number, N> (vecN<T>, T) -> vecN<T>\n"
    "<T: Number, N> (T, vecN<T>) -> vecN<T>\n"
    "<T: Number, N> (vecN<T>, vecN<T>) -> vecN<T>\n"
    "<T: Number, C, R> (matCxR<T>, T) -> matCxR<T>\n"
    "<T: Number, C, R> (T, matCxR<T>) -> matCxR<T>\n"
    "<T: Float, C, R> (matCxR<T>, vecC<T>) -> vecR<T>\n"
    "<T: Float, C, R> (vecR<T>, matCxR<T>) -> vecC<T>\n"
    "<T: Float, C, R, K> (matKxR<T>, matCxK<T>) -> matCxR<T>\n";

// Shared by / and %. These are the scalar and vector lines of multiply; there is no matrix line,
// so dividing a matrix by a scalar matches nothing.
static constexpr char divideModulo[] =
    "<T: Number> (T, T) -> T\n"
    "<T: Number, N> (vecN<T>, T) -> vecN<T>\n"
    "<T: Number, N> (T, vecN<T>) -> vecN<T>\n"
    "<T: Number, N> (vecN<T>, vecN<T>) -> vecN<T>\n";

// Shared by == and !=. Scalar takes in bool as well as the numeric types. Two vectors compare
// component by component and give vecN<bool>, not one bool: comparing two vec3<f32> yields
// vec3<bool>, which a shader can reduce with all or any.
static constexpr char equality[] =
    "<T: Scalar> (T, T) -> bool\n"
    "<T: Scalar, N> (vecN<T>, vecN<T>) -> vecN<bool>\n";

// Shared by <, <=, > and >=. Number in place of the Scalar of equality leaves bool out, since bool
// values have no order. Vectors again give one bool per component.
static constexpr char ordering[] =
    "<T: Number> (T, T) -> bool\n"
    "<T: Number, N> (vecN<T>, vecN<T>) -> vecN<bool>\n";

// Value constructors. A zero-argument form whose result uses T matches only with an explicit element type;
// the last vector form answers a call with neither.
static constexpr char boolConstructor[] =
    "() -> bool\n"
    "<T: Scalar> (T) -> bool\n";

// The result names no type variable, so i32() matches as written, without an explicit element
// type. The second line is the conversion from another scalar, bool and abstract values included.
// The u32, f32 and f16 lists have the same two forms.
static constexpr char i32Constructor[] =
    "() -> i32\n"
    "<T: Scalar> (T) -> i32\n";

static constexpr char u32Constructor[] =
    "() -> u32\n"
    "<T: Scalar> (T) -> u32\n";

static constexpr char f32Constructor[] =
    "() -> f32\n"
    "<T: Scalar> (T) -> f32\n";

static constexpr char f16Constructor[] =
    "() -> f16\n"
    "<T: Scalar> (T) -> f16\n";

// In the third line no parameter mentions T, so T has to come from an explicit argument:
// vec2<f32>(v) with v a vec2<i32> sets T to f32 and reads S=i32 from v. T is declared before S
// because explicit arguments bind by position; in the other order f32 would land on S. A plain
// vec2(v) takes the fourth line and keeps the element type of v.
static constexpr char vec2Constructor[] =
    "<T: ConcreteScalar> () -> vec2<T>\n"
    "<T: Scalar> (T) -> vec2<T>\n"
    "<T: ConcreteScalar, S: Scalar> (vec2<S>) -> vec2<T>\n"
    "<T: Scalar> (vec2<T>) -> vec2<T>\n"
    "<T: Scalar> (T, T) -> vec2<T>\n"
    "() -> vec2<AbstractInt>\n";

// After the zero, splat, conversion and copy lines come the ways to fill three components from
// scalars and a vec2: 1+1+1, 2+1 and 1+2. The parts share one T, so a vec2<f32> and an i32 cannot
// be combined.
static constexpr char vec3Constructor[] =
    "<T: ConcreteScalar> () -> vec3<T>\n"
    "<T: Scalar> (T) -> vec3<T>\n"
    "<T: ConcreteScalar, S: Scalar> (vec3<S>) -> vec3<T>\n"
    "<T: Scalar> (vec3<T>) -> vec3<T>\n"
    "<T: Scalar> (T, T, T) -> vec3<T>\n"
    "<T: Scalar> (vec2<T>, T) -> vec3<T>\n"
    "<T: Scalar> (T, vec2<T>) -> vec3<T>\n"
    "() -> vec3<AbstractInt>\n";

// Seven lines cover the ordered ways to reach four components from smaller parts: 1+1+1+1, 1+2+1,
// 1+1+2, 2+1+1, 2+2, 3+1 and 1+3. Each order needs a line of its own because parameters match by
// position; without the 1+2+1 line, vec4(x, yz, w) would be rejected.
static constexpr char vec4Constructor[] =
    "<T: ConcreteScalar> () -> vec4<T>\n"
    "<T: Scalar> (T) -> vec4<T>\n"
    "<T: ConcreteScalar, S: Scalar> (vec4<S>) -> vec4<T>\n"
    "<T: Scalar> (vec4<T>) -> vec4<T>\n"
    "<T: Scalar> (T, T, T, T) -> vec4<T>\n"
    "<T: Scalar> (T, vec2<T>, T) -> vec4<T>\n"
    "<T: Scalar> (T, T, vec2<T>) -> vec4<T>\n"
    "<T: Scalar> (vec2<T>, T, T) -> vec4<T>\n"
    "<T: Scalar> (vec2<T>, vec2<T>) -> vec4<T>\n"
    "<T: Scalar> (vec3<T>, T) -> vec4<T>\n"
    "<T: Scalar> (T, vec3<T>) -> vec4<T>\n"
    "() -> vec4<AbstractInt>\n";

// The nine matrix lists follow one pattern: zero value, conversion from another element type,
// copy, C times R scalars, and C column vectors of R components. Here that is 2 times 2, so four
// scalars or two vec2. The conversion line needs an explicit T, as in the vector lists, and
// elements are floats throughout.
static constexpr char mat2x2Constructor[] =
    "<T: ConcreteFloat> () -> mat2x2<T>\n"
    "<T: ConcreteFloat, S: Float> (mat2x2<S>) -> mat2x2<T>\n"
    "<T: Float> (mat2x2<T>) -> mat2x2<T>\n"
    "<T: Float> (T, T, T, T) -> mat2x2<T>\n"
    "<T: Float> (vec2<T>, vec2<T>) -> mat2x2<T>\n";

// Two columns of three rows: six scalars or two vec3. The first number in the name is the column
// count, which is the number of vectors in the last line.
static constexpr char mat2x3Constructor[] =
    "<T: ConcreteFloat> () -> mat2x3<T>\n"
    "<T: ConcreteFloat, S: Float> (mat2x3<S>) -> mat2x3<T>\n"
    "<T: Float> (mat2x3<T>) -> mat2x3<T>\n"
    "<T: Float> (T, T, T, T, T, T) -> mat2x3<T>\n"
    "<T: Float> (vec3<T>, vec3<T>) -> mat2x3<T>\n";

// Two columns of four rows, so eight scalars or two vec4.
static constexpr char mat2x4Constructor[] =
    "<T: ConcreteFloat> () -> mat2x4<T>\n"
    "<T: ConcreteFloat, S: Float> (mat2x4<S>) -> mat2x4<T>\n"
    "<T: Float> (mat2x4<T>) -> mat2x4<T>\n"
    "<T: Float> (T, T, T, T, T, T, T, T) -> mat2x4<T>\n"
    "<T: Float> (vec4<T>, vec4<T>) -> mat2x4<T>\n";

// Takes six scalars like mat2x3, but the vector form is three vec2 instead of two vec3. The scalar
// count alone does not tell the two shapes apart, so keep each result type matched to its own name
// when editing.
static constexpr char mat3x2Constructor[] =
    "<T: ConcreteFloat> () -> mat3x2<T>\n"
    "<T: ConcreteFloat, S: Float> (mat3x2<S>) -> mat3x2<T>\n"
    "<T: Float> (mat3x2<T>) -> mat3x2<T>\n"
    "<T: Float> (T, T, T, T, T, T) -> mat3x2<T>\n"
    "<T: Float> (vec2<T>, vec2<T>, vec2<T>) -> mat3x2<T>\n";

// Three columns of three rows: nine scalars or three vec3.
static constexpr char mat3x3Constructor[] =
    "<T: ConcreteFloat> () -> mat3x3<T>\n"
    "<T: ConcreteFloat, S: Float> (mat3x3<S>) -> mat3x3<T>\n"
    "<T: Float> (mat3x3<T>) -> mat3x3<T>\n"
    "<T: Float> (T, T, T, T, T, T, T, T, T) -> mat3x3<T>\n"
    "<T: Float> (vec3<T>, vec3<T>, vec3<T>) -> mat3x3<T>\n";

// Three columns of four rows: twelve scalars or three vec4. The mat4x3 list also takes twelve
// scalars but groups them as four vec3.
static constexpr char mat3x4Constructor[] =
    "<T: ConcreteFloat> () -> mat3x4<T>\n"
    "<T: ConcreteFloat, S: Float> (mat3x4<S>) -> mat3x4<T>\n"
    "<T: Float> (mat3x4<T>) -> mat3x4<T>\n"
    "<T: Float> (T, T, T, T, T, T, T, T, T, T, T, T) -> mat3x4<T>\n"
    "<T: Float> (vec4<T>, vec4<T>, vec4<T>) -> mat3x4<T>\n";

// Four columns of two rows: eight scalars, the same count as mat2x4, or four vec2.
static constexpr char mat4x2Constructor[] =
    "<T: ConcreteFloat> () -> mat4x2<T>\n"
    "<T: ConcreteFloat, S: Float> (mat4x2<S>) -> mat4x2<T>\n"
    "<T: Float> (mat4x2<T>) -> mat4x2<T>\n"
    "<T: Float> (T, T, T, T, T, T, T, T) -> mat4x2<T>\n"
    "<T: Float> (vec2<T>, vec2<T>, vec2<T>, vec2<T>) -> mat4x2<T>\n";

// Four columns of three rows: twelve scalars or four vec3.
static constexpr char mat4x3Constructor[] =
    "<T: ConcreteFloat> () -> mat4x3<T>\n"
    "<T: ConcreteFloat, S: Float> (mat4x3<S>) -> mat4x3<T>\n"
    "<T: Float> (mat4x3<T>) -> mat4x3<T>\n"
    "<T: Float> (T, T, T, T, T, T, T, T, T, T, T, T) -> mat4x3<T>\n"
    "<T: Float> (vec3<T>, vec3<T>, vec3<T>, vec3<T>) -> mat4x3<T>\n";

// Four columns of four rows: sixteen scalars, the longest parameter list in the table, or four
// vec4.
static constexpr char mat4x4Constructor[] =
    "<T: ConcreteFloat> () -> mat4x4<T>\n"
    "<T: ConcreteFloat, S: Float> (mat4x4<S>) -> mat4x4<T>\n"
    "<T: Float> (mat4x4<T>) -> mat4x4<T>\n"
    "<T: Float> (T, T, T, T, T, T, T, T, T, T, T, T, T, T, T, T) -> mat4x4<T>\n"
    "<T: Float> (vec4<T>, vec4<T>, vec4<T>, vec4<T>) -> mat4x4<T>\n";

// Numeric builtins.
static constexpr char booleanReduction[] =
    "<N> (vecN<bool>) -> bool\n"
    "(bool) -> bool\n";

// The condition is the last parameter. With vector values it may be one bool that picks a whole
// vector, or a vecN<bool> that picks per component. N is shared, so two vec3 values with a
// vec2<bool> do not match. A scalar pair takes a single bool only.
static constexpr char select[] =
    "<T: Scalar> (T, T, bool) -> T\n"
    "<T: Scalar, N> (vecN<T>, vecN<T>, bool) -> vecN<T>\n"
    "<T: Scalar, N> (vecN<T>, vecN<T>, vecN<bool>) -> vecN<T>\n";

// The array has no element count, which in WGSL is the runtime-sized form, and the pointer must be
// in storage space. The two accepted access modes are written out instead of using an AM variable,
// so a pointer with another mode matches neither line. The result is u32 whatever T is.
static constexpr char arrayLength[] =
    "<T> (ptr<storage, array<T>, read>) -> u32\n"
    "<T> (ptr<storage, array<T>, read_write>) -> u32\n";

// The most widely shared list, used by the one-argument float functions from acos to trunc. The
// argument type is also the result type: vec3<f16> in gives vec3<f16> out. An i32 argument fits
// neither line, because a concrete integer does not convert to a float in WGSL. A change here
// affects every row that names this list.
static constexpr char elementWiseFloat[] =
    "<T: Float> (T) -> T\n"
    "<T: Float, N> (vecN<T>) -> vecN<T>\n";

// The shape of elementWiseFloat with Number in place of Float, so integers are taken as well, u32
// among them.
static constexpr char abs[] =
    "<T: Number> (T) -> T\n"
    "<T: Number, N> (vecN<T>) -> vecN<T>\n";

// For functions that count, find or reverse bits, whose answer depends on the width of the value.
// The constraint admits no abstract integer as T, so a literal has to settle on a concrete type
// before the function sees it.
static constexpr char concreteInteger[] =
    "<T: ConcreteInteger> (T) -> T\n"
    "<T: ConcreteInteger, N> (vecN<T>) -> vecN<T>\n";

// Shared by atan2, pow and step. Both operands bind one T and one N, so step with a scalar edge
// and a vec3 value finds no candidate; the shader has to splat the edge first.
static constexpr char twoOperandFloat[] =
    "<T: Float> (T, T) -> T\n"
    "<T: Float, N> (vecN<T>, vecN<T>) -> vecN<T>\n";

// Shared by fma and smoothstep. The three operands have one type, so smoothstep with scalar edges
// needs a scalar value too.
static constexpr char threeOperandFloat[] =
    "<T: Float> (T, T, T) -> T\n"
    "<T: Float, N> (vecN<T>, vecN<T>, vecN<T>) -> vecN<T>\n";

// The shape of threeOperandFloat, but with Number, so integers can be clamped. Bounds for a vector
// are vectors of the same size and not scalars.
static constexpr char clamp[] =
    "<T: Number> (T, T, T) -> T\n"
    "<T: Number, N> (vecN<T>, vecN<T>, vecN<T>) -> vecN<T>\n";

// The size 3 is written out instead of N, because the cross product is defined for three
// components.
static constexpr char cross[] =
    "<T: Float> (vec3<T>, vec3<T>) -> vec3<T>\n";

// Using C for both dimensions restricts this to square matrices: mat3x3 binds C=3, while mat2x3
// would need C to be 2 and 3 and fails. The result is the element type.
static constexpr char determinant[] =
    "<T: Float, C> (matCxC<T>) -> T\n";

// The result is the scalar T for vectors too: two vec3<f32> points give one f32.
static constexpr char distance[] =
    "<T: Float> (T, T) -> T\n"
    "<T: Float, N> (vecN<T>, vecN<T>) -> T\n";

// Number lets integer vectors in, where distance and length ask for Float. There is no scalar
// line, so two plain numbers do not match.
static constexpr char dot[] =
    "<T: Number, N> (vecN<T>, vecN<T>) -> T\n";

// Each u32 operand carries four packed 8-bit values, so the vector size does not show in the
// signature.
static constexpr char dot4U8Packed[] =
    "(u32, u32) -> u32\n";

// The operands are u32 even though the packed bytes are read as signed; the sign shows only in the
// i32 result.
static constexpr char dot4I8Packed[] =
    "(u32, u32) -> i32\n";

// The second and third parameters stay single u32 values in the vector lines, so one offset and
// one count apply to all components. The result repeats the type of the first argument, which
// matters because extraction from i32 extends the sign and extraction from u32 does not.
static constexpr char extractBits[] =
    "(i32, u32, u32) -> i32\n"
    "<N> (vecN<i32>, u32, u32) -> vecN<i32>\n"
    "(u32, u32, u32) -> u32\n"
    "<N> (vecN<u32>, u32, u32) -> vecN<u32>\n";

// Vector only: the three arguments share T and N, and a scalar call finds no candidate.
static constexpr char faceForward[] =
    "<T: Float, N> (vecN<T>, vecN<T>, vecN<T>) -> vecN<T>\n";

// Signed and unsigned values have separate lines, with the result in the argument type. For i32
// the search is for the highest bit that differs from the sign bit, for u32 the highest set bit,
// so an argument must not be moved from one type to the other.
static constexpr char firstLeadingBit[] =
    "(i32) -> i32\n"
    "<N> (vecN<i32>) -> vecN<i32>\n"
    "(u32) -> u32\n"
    "<N> (vecN<u32>) -> vecN<u32>\n";

// Twelve lines: three element types times four shapes (scalar, vec2, vec3, vec4). The exponent
// member has the shape of the fraction but is i32 for both f32 and f16, and AbstractInt for
// AbstractFloat. A further element type would need four more lines, and each result type must be
// one the sealed store already holds.
static constexpr char frexp[] =
    "(f32) -> __frexp_result(f32, i32)\n"
    "(f16) -> __frexp_result(f16, i32)\n"
    "(AbstractFloat) -> __frexp_result(AbstractFloat, AbstractInt)\n"
    "(vec2<f32>) -> __frexp_result(vec2<f32>, vec2<i32>)\n"
    "(vec2<f16>) -> __frexp_result(vec2<f16>, vec2<i32>)\n"
    "(vec2<AbstractFloat>) -> __frexp_result(vec2<AbstractFloat>, vec2<AbstractInt>)\n"
    "(vec3<f32>) -> __frexp_result(vec3<f32>, vec3<i32>)\n"
    "(vec3<f16>) -> __frexp_result(vec3<f16>, vec3<i32>)\n"
    "(vec3<AbstractFloat>) -> __frexp_result(vec3<AbstractFloat>, vec3<AbstractInt>)\n"
    "(vec4<f32>) -> __frexp_result(vec4<f32>, vec4<i32>)\n"
    "(vec4<f16>) -> __frexp_result(vec4<f16>, vec4<i32>)\n"
    "(vec4<AbstractFloat>) -> __frexp_result(vec4<AbstractFloat>, vec4<AbstractInt>)\n";

// The value and the bits to insert share one type, while offset and count are single u32 values,
// also for vectors, as in extractBits.
static constexpr char insertBits[] =
    "<T: ConcreteInteger> (T, T, u32, u32) -> T\n"
    "<T: ConcreteInteger, N> (vecN<T>, vecN<T>, u32, u32) -> vecN<T>\n";

// The result follows the first operand in every line. A concrete value takes an i32 exponent, so
// f16 and f32 share one line per shape. AbstractFloat has separate lines for an AbstractInt and
// for an i32 exponent. In the vector lines the exponent is a vector of the same N, so one scalar
// exponent for a whole vector does not match.
static constexpr char ldexp[] =
    "<T: ConcreteFloat> (T, i32) -> T\n"
    "(AbstractFloat, AbstractInt) -> AbstractFloat\n"
    "(AbstractFloat, i32) -> AbstractFloat\n"
    "<T: ConcreteFloat, N> (vecN<T>, vecN<i32>) -> vecN<T>\n"
    "<N> (vecN<AbstractFloat>, vecN<AbstractInt>) -> vecN<AbstractFloat>\n"
    "<N> (vecN<AbstractFloat>, vecN<i32>) -> vecN<AbstractFloat>\n";

// A vector gives its element type, so vec4<f16> gives f16. The scalar line lets the function take
// a plain number, which normalize does not allow.
static constexpr char length[] =
    "<T: Float> (T) -> T\n"
    "<T: Float, N> (vecN<T>) -> T\n";

// Shared by max and min: the shape of twoOperandFloat with Number, so integers match too. A vector
// cannot be compared with a scalar bound.
static constexpr char minMax[] =
    "<T: Number> (T, T) -> T\n"
    "<T: Number, N> (vecN<T>, vecN<T>) -> vecN<T>\n";

// The third line takes one blend factor for the whole vector: vec3<f32>, vec3<f32>, f32 matches it
// with T=f32 and N=3. The factor must have the element type of the vectors, since it shares T with
// them.
static constexpr char mix[] =
    "<T: Float> (T, T, T) -> T\n"
    "<T: Float, N> (vecN<T>, vecN<T>, vecN<T>) -> vecN<T>\n"
    "<T: Float, N> (vecN<T>, vecN<T>, T) -> vecN<T>\n";

// The same twelve element and shape pairs as frexp, but both result members have the type of the
// argument, because the whole part stays a float and does not become an integer.
static constexpr char modf[] =
    "(f32) -> __modf_result(f32, f32)\n"
    "(f16) -> __modf_result(f16, f16)\n"
    "(AbstractFloat) -> __modf_result(AbstractFloat, AbstractFloat)\n"
    "(vec2<f32>) -> __modf_result(vec2<f32>, vec2<f32>)\n"
    "(vec2<f16>) -> __modf_result(vec2<f16>, vec2<f16>)\n"
    "(vec2<AbstractFloat>) -> __modf_result(vec2<AbstractFloat>, vec2<AbstractFloat>)\n"
    "(vec3<f32>) -> __modf_result(vec3<f32>, vec3<f32>)\n"
    "(vec3<f16>) -> __modf_result(vec3<f16>, vec3<f16>)\n"
    "(vec3<AbstractFloat>) -> __modf_result(vec3<AbstractFloat>, vec3<AbstractFloat>)\n"
    "(vec4<f32>) -> __modf_result(vec4<f32>, vec4<f32>)\n"
    "(vec4<f16>) -> __modf_result(vec4<f16>, vec4<f16>)\n"
    "(vec4<AbstractFloat>) -> __modf_result(vec4<AbstractFloat>, vec4<AbstractFloat>)\n";

// No scalar line, unlike length, so normalizing a single f32 is rejected by the overload match.
static constexpr char normalize[] =
    "<T: Float, N> (vecN<T>) -> vecN<T>\n";

// Takes and returns f32: the value is rounded to what f16 can represent, but the type does not
// change. An f16 argument matches neither line.
static constexpr char quantizeToF16[] =
    "(f32) -> f32\n"
    "<N> (vecN<f32>) -> vecN<f32>\n";

// The incident vector and the normal share T and N, and the result has that same type.
static constexpr char reflect[] =
    "<T: Float, N> (vecN<T>, vecN<T>) -> vecN<T>\n";

// The last parameter is the scalar T and not a vector: with vec3<f32> operands it is one f32
// ratio.
static constexpr char refract[] =
    "<T: Float, N> (vecN<T>, vecN<T>, T) -> vecN<T>\n";

// SignedNumber leaves u32 out, whereas abs, with Number, accepts it. Integers with a sign match as
// well as floats.
static constexpr char sign[] =
    "<T: SignedNumber> (T) -> T\n"
    "<T: SignedNumber, N> (vecN<T>) -> vecN<T>\n";

// Swapping C and R in the result is the whole signature: mat2x3 binds C=2 and R=3 and gives
// mat3x2.
static constexpr char transpose[] =
    "<T: Float, C, R> (matCxR<T>) -> matRxC<T>\n";

// Derivatives: f32 only, abstract arguments convert.
static constexpr char derivative[] =
    "(f32) -> f32\n"
    "<N> (vecN<f32>) -> vecN<f32>\n";

// Texture queries.
static constexpr char textureDimensions[] =
    "<T: Concrete32BitNumber> (texture_1d<T>) -> u32\n"
    "<F, AM> (texture_storage_1d<F, AM>) -> u32\n"
    "<T: Concrete32BitNumber, S: ConcreteInteger> (texture_1d<T>, S) -> u32\n"
    "<T: Concrete32BitNumber> (texture_2d<T>) -> vec2<u32>\n"
    "<T: Concrete32BitNumber> (texture_2d_array<T>) -> vec2<u32>\n"
    "<T: Concrete32BitNumber> (texture_cube<T>) -> vec2<u32>\n"
    "<T: Concrete32BitNumber> (texture_cube_array<T>) -> vec2<u32>\n"
    "<T: Concrete32BitNumber> (texture_multisampled_2d<T>) -> vec2<u32>\n"
    "(texture_depth_2d) -> vec2<u32>\n"
    "(texture_depth_2d_array) -> vec2<u32>\n"
    "(texture_depth_cube) -> vec2<u32>\n"
    "(texture_depth_cube_array) -> vec2<u32>\n"
    "(texture_depth_multisampled_2d) -> vec2<u32>\n"
    "<F, AM> (texture_storage_2d<F, AM>) -> vec2<u32>\n"
    "<F, AM> (texture_storage_2d_array<F, AM>) -> vec2<u32>\n"
    "(texture_external) -> vec2<u32>\n"
    "<T: Concrete32BitNumber, S: ConcreteInteger> (texture_2d<T>, S) -> vec2<u32>\n"
    "<T: Concrete32BitNumber, S: ConcreteInteger> (texture_2d_array<T>, S) -> vec2<u32>\n"
    "<T: Concrete32BitNumber, S: ConcreteInteger> (texture_cube<T>, S) -> vec2<u32>\n"
    "<T: Concrete32BitNumber, S: ConcreteInteger> (texture_cube_array<T>, S) -> vec2<u32>\n"
    "<T: ConcreteInteger> (texture_depth_2d, T) -> vec2<u32>\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, T) -> vec2<u32>\n"
    "<T: ConcreteInteger> (texture_depth_cube, T) -> vec2<u32>\n"
    "<T: ConcreteInteger> (texture_depth_cube_array, T) -> vec2<u32>\n"
    "<T: Concrete32BitNumber> (texture_3d<T>) -> vec3<u32>\n"
    "<F, AM> (texture_storage_3d<F, AM>) -> vec3<u32>\n"
    "<T: Concrete32BitNumber, S: ConcreteInteger> (texture_3d<T>, S) -> vec3<u32>\n";

// Only layered textures appear: the array forms of sampled, depth and storage textures. A plain 2D
// or cube texture finds no candidate.
static constexpr char textureNumLayers[] =
    "<T: Concrete32BitNumber> (texture_2d_array<T>) -> u32\n"
    "<T: Concrete32BitNumber> (texture_cube_array<T>) -> u32\n"
    "(texture_depth_2d_array) -> u32\n"
    "(texture_depth_cube_array) -> u32\n"
    "<F, AM> (texture_storage_2d_array<F, AM>) -> u32\n";

// Covers sampled and depth textures with mip levels. Multisampled, storage and external textures
// have no line, so asking for their level count fails in the overload match.
static constexpr char textureNumLevels[] =
    "<T: Concrete32BitNumber> (texture_1d<T>) -> u32\n"
    "<T: Concrete32BitNumber> (texture_2d<T>) -> u32\n"
    "<T: Concrete32BitNumber> (texture_2d_array<T>) -> u32\n"
    "<T: Concrete32BitNumber> (texture_3d<T>) -> u32\n"
    "<T: Concrete32BitNumber> (texture_cube<T>) -> u32\n"
    "<T: Concrete32BitNumber> (texture_cube_array<T>) -> u32\n"
    "(texture_depth_2d) -> u32\n"
    "(texture_depth_2d_array) -> u32\n"
    "(texture_depth_cube) -> u32\n"
    "(texture_depth_cube_array) -> u32\n";

// The two multisampled types, one with an element type and one for depth.
static constexpr char textureNumSamples[] =
    "<T: Concrete32BitNumber> (texture_multisampled_2d<T>) -> u32\n"
    "(texture_depth_multisampled_2d) -> u32\n";

// Texture loads and stores. The coordinate variable comes first, then the index and level variables in
// parameter order, then the texel variable; explicit template arguments bind by that position, which is why
// candidates 2 and 3 of textureLoad declare S and T2 without using them.
static constexpr char textureLoad[] =
    "<T: ConcreteInteger, S: ConcreteInteger, T2: Concrete32BitNumber> (texture_1d<T2>, T, S) -> vec4<T2>\n"
    "<T: ConcreteInteger, S: ConcreteInteger, T2: Concrete32BitNumber, F> (texture_storage_1d<F, read>, T) -> vec4<channel(F)>\n"
    "<T: ConcreteInteger, S: ConcreteInteger, T2: Concrete32BitNumber, F> (texture_storage_1d<F, read_write>, T) -> vec4<channel(F)>\n"
    "<T: ConcreteInteger, S: ConcreteInteger, T2: Concrete32BitNumber> (texture_2d<T2>, vec2<T>, S) -> vec4<T2>\n"
    "<T: ConcreteInteger, S: ConcreteInteger, T2: ConcreteInteger, T3: Concrete32BitNumber> (texture_2d_array<T3>, vec2<T>, S, T2) -> vec4<T3>\n"
    "<T: ConcreteInteger, S: ConcreteInteger, T2: Concrete32BitNumber> (texture_3d<T2>, vec3<T>, S) -> vec4<T2>\n"
    "<T: ConcreteInteger, S: ConcreteInteger, T2: Concrete32BitNumber> (texture_multisampled_2d<T2>, vec2<T>, S) -> vec4<T2>\n"
    "<T: ConcreteInteger, S: ConcreteInteger> (texture_depth_2d, vec2<T>, S) -> f32\n"
    "<T: ConcreteInteger, S: ConcreteInteger, T2: ConcreteInteger> (texture_depth_2d_array, vec2<T>, S, T2) -> f32\n"
    "<T: ConcreteInteger, S: ConcreteInteger> (texture_depth_multisampled_2d, vec2<T>, S) -> f32\n"
    "<T: ConcreteInteger> (texture_external, vec2<T>) -> vec4<f32>\n"
    "<T: ConcreteInteger, F> (texture_storage_2d<F, read>, vec2<T>) -> vec4<channel(F)>\n"
    "<T: ConcreteInteger, F> (texture_storage_2d<F, read_write>, vec2<T>) -> vec4<channel(F)>\n"
    "<T: ConcreteInteger, S: ConcreteInteger, F> (texture_storage_2d_array<F, read>, vec2<T>, S) -> vec4<channel(F)>\n"
    "<T: ConcreteInteger, S: ConcreteInteger, F> (texture_storage_2d_array<F, read_write>, vec2<T>, S) -> vec4<channel(F)>\n"
    "<T: ConcreteInteger, F> (texture_storage_3d<F, read>, vec3<T>) -> vec4<channel(F)>\n"
    "<T: ConcreteInteger, F> (texture_storage_3d<F, read_write>, vec3<T>) -> vec4<channel(F)>\n";

// Each texture shape has one line for write and one for read_write; a read texture matches none.
// The texel type comes from the format through channel(F), so a format with u32 channels takes
// vec4<u32>, and vec4<f32> is refused. The index parameter S of the array forms stands between the
// coordinates and the texel. The result is void, which is why the row is marked mayDiscard.
static constexpr char textureStore[] =
    "<T: ConcreteInteger, F> (texture_storage_1d<F, write>, T, vec4<channel(F)>) -> void\n"
    "<T: ConcreteInteger, F> (texture_storage_1d<F, read_write>, T, vec4<channel(F)>) -> void\n"
    "<T: ConcreteInteger, F> (texture_storage_2d<F, write>, vec2<T>, vec4<channel(F)>) -> void\n"
    "<T: ConcreteInteger, F> (texture_storage_2d<F, read_write>, vec2<T>, vec4<channel(F)>) -> void\n"
    "<T: ConcreteInteger, S: ConcreteInteger, F> (texture_storage_2d_array<F, write>, vec2<T>, S, vec4<channel(F)>) -> void\n"
    "<T: ConcreteInteger, S: ConcreteInteger, F> (texture_storage_2d_array<F, read_write>, vec2<T>, S, vec4<channel(F)>) -> void\n"
    "<T: ConcreteInteger, F> (texture_storage_3d<F, write>, vec3<T>, vec4<channel(F)>) -> void\n"
    "<T: ConcreteInteger, F> (texture_storage_3d<F, read_write>, vec3<T>, vec4<channel(F)>) -> void\n";

// Sampling and gathering. The offset is always the last parameter: the type checker looks for it there.
static constexpr char textureGather[] =
    "<T: ConcreteInteger, S: Concrete32BitNumber> (T, texture_2d<S>, sampler, vec2<f32>) -> vec4<S>\n"
    "<T: ConcreteInteger, S: Concrete32BitNumber> (T, texture_2d<S>, sampler, vec2<f32>, vec2<i32>) -> vec4<S>\n"
    "<T: ConcreteInteger, S: Concrete32BitNumber, T2: ConcreteInteger> (T, texture_2d_array<S>, sampler, vec2<f32>, T2) -> vec4<S>\n"
    "<T: ConcreteInteger, S: Concrete32BitNumber, T2: ConcreteInteger> (T, texture_2d_array<S>, sampler, vec2<f32>, T2, vec2<i32>) -> vec4<S>\n"
    "<T: ConcreteInteger, S: Concrete32BitNumber> (T, texture_cube<S>, sampler, vec3<f32>) -> vec4<S>\n"
    "<T: ConcreteInteger, S: Concrete32BitNumber, T2: ConcreteInteger> (T, texture_cube_array<S>, sampler, vec3<f32>, T2) -> vec4<S>\n"
    "(texture_depth_2d, sampler, vec2<f32>) -> vec4<f32>\n"
    "(texture_depth_2d, sampler, vec2<f32>, vec2<i32>) -> vec4<f32>\n"
    "(texture_depth_cube, sampler, vec3<f32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, sampler, vec2<f32>, T) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, sampler, vec2<f32>, T, vec2<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_depth_cube_array, sampler, vec3<f32>, T) -> vec4<f32>\n";

// Depth textures with a comparison sampler. There is no leading component argument as in
// textureGather, since a depth texture has one channel. The f32 reference follows the array index
// when there is one, and the offset comes after it. Cube forms have no offset.
static constexpr char textureGatherCompare[] =
    "(texture_depth_2d, sampler_comparison, vec2<f32>, f32) -> vec4<f32>\n"
    "(texture_depth_2d, sampler_comparison, vec2<f32>, f32, vec2<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, sampler_comparison, vec2<f32>, T, f32) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, sampler_comparison, vec2<f32>, T, f32, vec2<i32>) -> vec4<f32>\n"
    "(texture_depth_cube, sampler_comparison, vec3<f32>, f32) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_depth_cube_array, sampler_comparison, vec3<f32>, T, f32) -> vec4<f32>\n";

// Sampled textures must hold f32 and give vec4<f32>; depth textures give a single f32. The offset
// has the dimension of the texture, vec2<i32> for 2D and vec3<i32> for 3D, and the 1D and cube
// forms take none. In the array forms the index T follows the coordinates and comes before the
// offset.
static constexpr char textureSample[] =
    "(texture_1d<f32>, sampler, f32) -> vec4<f32>\n"
    "(texture_2d<f32>, sampler, vec2<f32>) -> vec4<f32>\n"
    "(texture_2d<f32>, sampler, vec2<f32>, vec2<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_2d_array<f32>, sampler, vec2<f32>, T) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_2d_array<f32>, sampler, vec2<f32>, T, vec2<i32>) -> vec4<f32>\n"
    "(texture_3d<f32>, sampler, vec3<f32>) -> vec4<f32>\n"
    "(texture_cube<f32>, sampler, vec3<f32>) -> vec4<f32>\n"
    "(texture_3d<f32>, sampler, vec3<f32>, vec3<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_cube_array<f32>, sampler, vec3<f32>, T) -> vec4<f32>\n"
    "(texture_depth_2d, sampler, vec2<f32>) -> f32\n"
    "(texture_depth_2d, sampler, vec2<f32>, vec2<i32>) -> f32\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, sampler, vec2<f32>, T) -> f32\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, sampler, vec2<f32>, T, vec2<i32>) -> f32\n"
    "(texture_depth_cube, sampler, vec3<f32>) -> f32\n"
    "<T: ConcreteInteger> (texture_depth_cube_array, sampler, vec3<f32>, T) -> f32\n";

// The f32 bias comes after the array index and before the offset. There are no 1D and no depth
// lines, so the list is shorter than textureSample.
static constexpr char textureSampleBias[] =
    "(texture_2d<f32>, sampler, vec2<f32>, f32) -> vec4<f32>\n"
    "(texture_2d<f32>, sampler, vec2<f32>, f32, vec2<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_2d_array<f32>, sampler, vec2<f32>, T, f32) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_2d_array<f32>, sampler, vec2<f32>, T, f32, vec2<i32>) -> vec4<f32>\n"
    "(texture_3d<f32>, sampler, vec3<f32>, f32) -> vec4<f32>\n"
    "(texture_cube<f32>, sampler, vec3<f32>, f32) -> vec4<f32>\n"
    "(texture_3d<f32>, sampler, vec3<f32>, f32, vec3<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_cube_array<f32>, sampler, vec3<f32>, T, f32) -> vec4<f32>\n";

// Shared by textureSampleCompare and textureSampleCompareLevel. The signatures are equal, and the
// rows differ in their facts: the first is limited to fragment shaders and has derivative
// uniformity, the second is visible in all stages.
static constexpr char textureSampleCompare[] =
    "(texture_depth_2d, sampler_comparison, vec2<f32>, f32) -> f32\n"
    "(texture_depth_2d, sampler_comparison, vec2<f32>, f32, vec2<i32>) -> f32\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, sampler_comparison, vec2<f32>, T, f32) -> f32\n"
    "<T: ConcreteInteger> (texture_depth_2d_array, sampler_comparison, vec2<f32>, T, f32, vec2<i32>) -> f32\n"
    "(texture_depth_cube, sampler_comparison, vec3<f32>, f32) -> f32\n"
    "<T: ConcreteInteger> (texture_depth_cube_array, sampler_comparison, vec3<f32>, T, f32) -> f32\n";

// The two gradients have the dimension of the coordinates: vec2<f32> for 2D, vec3<f32> for 3D and
// cube. They follow the array index and come before the offset. With explicit gradients no
// implicit derivative is needed, so the row allows all stages.
static constexpr char textureSampleGrad[] =
    "(texture_2d<f32>, sampler, vec2<f32>, vec2<f32>, vec2<f32>) -> vec4<f32>\n"
    "(texture_2d<f32>, sampler, vec2<f32>, vec2<f32>, vec2<f32>, vec2<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_2d_array<f32>, sampler, vec2<f32>, T, vec2<f32>, vec2<f32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_2d_array<f32>, sampler, vec2<f32>, T, vec2<f32>, vec2<f32>, vec2<i32>) -> vec4<f32>\n"
    "(texture_3d<f32>, sampler, vec3<f32>, vec3<f32>, vec3<f32>) -> vec4<f32>\n"
    "(texture_cube<f32>, sampler, vec3<f32>, vec3<f32>, vec3<f32>) -> vec4<f32>\n"
    "(texture_3d<f32>, sampler, vec3<f32>, vec3<f32>, vec3<f32>, vec3<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_cube_array<f32>, sampler, vec3<f32>, T, vec3<f32>, vec3<f32>) -> vec4<f32>\n";

// For f32 textures the level is an f32, so it may be fractional. For depth textures it is an
// integer variable: T where there is no array index, and S in the array forms, where T is the
// index. Keep that order, because the two neighbouring integers have the same constraint and the
// match would not notice a swap.
static constexpr char textureSampleLevel[] =
    "(texture_1d<f32>, sampler, f32, f32) -> vec4<f32>\n"
    "(texture_2d<f32>, sampler, vec2<f32>, f32) -> vec4<f32>\n"
    "(texture_2d<f32>, sampler, vec2<f32>, f32, vec2<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_2d_array<f32>, sampler, vec2<f32>, T, f32) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_2d_array<f32>, sampler, vec2<f32>, T, f32, vec2<i32>) -> vec4<f32>\n"
    "(texture_3d<f32>, sampler, vec3<f32>, f32) -> vec4<f32>\n"
    "(texture_cube<f32>, sampler, vec3<f32>, f32) -> vec4<f32>\n"
    "(texture_3d<f32>, sampler, vec3<f32>, f32, vec3<i32>) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_cube_array<f32>, sampler, vec3<f32>, T, f32) -> vec4<f32>\n"
    "<T: ConcreteInteger> (texture_depth_2d, sampler, vec2<f32>, T) -> f32\n"
    "<T: ConcreteInteger> (texture_depth_2d, sampler, vec2<f32>, T, vec2<i32>) -> f32\n"
    "<T: ConcreteInteger, S: ConcreteInteger> (texture_depth_2d_array, sampler, vec2<f32>, T, S) -> f32\n"
    "<T: ConcreteInteger, S: ConcreteInteger> (texture_depth_2d_array, sampler, vec2<f32>, T, S, vec2<i32>) -> f32\n"
    "<T: ConcreteInteger> (texture_depth_cube, sampler, vec3<f32>, T) -> f32\n"
    "<T: ConcreteInteger, S: ConcreteInteger> (texture_depth_cube_array, sampler, vec3<f32>, T, S) -> f32\n";

// Takes an external texture or a plain 2D f32 texture, with no offset form; its row therefore sets
// samplesTexture without constantTextureArguments.
static constexpr char textureSampleBaseClampToEdge[] =
    "(texture_external, sampler, vec2<f32>) -> vec4<f32>\n"
    "(texture_2d<f32>, sampler, vec2<f32>) -> vec4<f32>\n";

// Atomics. The pointer must be read_write in every form.
static constexpr char atomicLoad[] =
    "<T, AS> (ptr<AS, atomic<T>, read_write>) -> T\n";

// The value shares T with the atomic, so an atomic<u32> takes a u32. AS is bound by the pointer,
// which lets one line serve each address space that can hold atomics.
static constexpr char atomicStore[] =
    "<T, AS> (ptr<AS, atomic<T>, read_write>, T) -> void\n";

// Shared by eight rows, from atomicAdd to atomicXor and atomicExchange. The result is the plain T
// and not atomic<T>, and the rows let the caller drop it.
static constexpr char atomicReadModifyWrite[] =
    "<T, AS> (ptr<AS, atomic<T>, read_write>, T) -> T\n";

// The element types are written out, one line for i32 and one for u32, because the result
// structure is built per element type and has to exist in the sealed store. The two value
// parameters have the element type of the atomic.
static constexpr char atomicCompareExchangeWeak[] =
    "<AS> (ptr<AS, atomic<i32>, read_write>, i32, i32) -> __atomic_compare_exchange_result(i32)\n"
    "<AS> (ptr<AS, atomic<u32>, read_write>, u32, u32) -> __atomic_compare_exchange_result(u32)\n";

// Packing and unpacking.
static constexpr char pack4xFloat[] =
    "(vec4<f32>) -> u32\n";

// Shared by the plain and the clamping form; the difference between them lies in their constant
// functions and not in the types.
static constexpr char pack4xI8[] =
    "(vec4<i32>) -> u32\n";

// The unsigned counterpart, also shared with its clamping form. Both lists give u32, as the result
// is a bit pattern and not a number with a sign.
static constexpr char pack4xU8[] =
    "(vec4<u32>) -> u32\n";

// Shared by the snorm, unorm and float forms: two f32 values become two 16-bit halves of one u32.
static constexpr char pack2x16[] =
    "(vec2<f32>) -> u32\n";

// The reverse of pack4xFloat, shared by the snorm and unorm forms.
static constexpr char unpack4xFloat[] =
    "(u32) -> vec4<f32>\n";

// The input is u32, and the sign appears in the vec4<i32> result.
static constexpr char unpack4xI8[] =
    "(u32) -> vec4<i32>\n";

// Gives vec4<u32>. The types match pack4xU8 in reverse, so the result of one can be passed to the
// other.
static constexpr char unpack4xU8[] =
    "(u32) -> vec4<u32>\n";

// The reverse of pack2x16, shared by the same three encodings.
static constexpr char unpack2x16[] =
    "(u32) -> vec2<f32>\n";

// Barriers and workgroupUniformLoad. The atomic form comes first so that a pointer to an atomic loads its
// element type, not the atomic. Workgroup pointers are read_write, which is also that space's default.
static constexpr char barrier[] =
    "() -> void\n";

static constexpr char workgroupUniformLoad[] =
    "<T> (ptr<workgroup, atomic<T>, read_write>) -> T\n"
    "<T> (ptr<workgroup, T, read_write>) -> T\n";

// Subgroup and quad builtins: concrete types only.
static constexpr char subgroupNumeric[] =
    "<T: ConcreteNumber> (T) -> T\n"
    "<T: ConcreteNumber, N> (vecN<T>) -> vecN<T>\n";

// For the bitwise reductions subgroupAnd, subgroupOr and subgroupXor, which have no meaning for
// floats; the arithmetic ones use subgroupNumeric.
static constexpr char subgroupInteger[] =
    "<T: ConcreteInteger> (T) -> T\n"
    "<T: ConcreteInteger, N> (vecN<T>) -> vecN<T>\n";

// Shared by subgroupAll and subgroupAny. A vecN<bool> does not match; a shader reduces it with all
// or any first.
static constexpr char subgroupVote[] =
    "(bool) -> bool\n";

// The result has four 32-bit words, which gives 128 bits, one for each invocation of the subgroup.
static constexpr char subgroupBallot[] =
    "(bool) -> vec4<u32>\n";

// Takes no argument: the answer depends on the invocation and not on a value passed in.
static constexpr char subgroupElect[] =
    "() -> bool\n";

// The lane index S may be i32 or u32 and does not depend on T. T is declared first, so an explicit
// template argument binds to the value and not to the index. One index serves the whole vector in
// the second line.
static constexpr char typedLane[] =
    "<T: ConcreteNumber, S: ConcreteInteger> (T, S) -> T\n"
    "<T: ConcreteNumber, S: ConcreteInteger, N> (vecN<T>, S) -> vecN<T>\n";

// For the shuffles by a distance or a mask. The second operand is fixed as u32, so an i32 variable
// that typedLane would take as an index is refused here.
static constexpr char u32Lane[] =
    "<T: ConcreteNumber> (T, u32) -> T\n"
    "<T: ConcreteNumber, N> (vecN<T>, u32) -> vecN<T>\n";

// One builder per distinct list: a plain function, as the entry record wants, that reads its list.
template<const char* signatures>
Orrin::Vector<OverloadCandidate> buildCandidates(TypeStore& store)
{
    // The list is a template argument, so each list yields its own function, and rows that name
    // the same list share one. The array decays to a pointer and becomes a string_view that ends
    // at the first zero byte, so a list must not contain one. The parser stops the process on a
    // malformed or empty list, so the result has at least one candidate.
    return parseCandidateSignatures(store, signatures);
}

using Kind = OverloadedDeclaration::Kind;
using Uniformity = UniformityBuiltinKind;
using Stages = Orrin::OptionSet<ShaderStage>;

// The stage sets the rows choose from. This one puts no limit on where a builtin may be called.
static constexpr Stages allStages { ShaderStage::Vertex, ShaderStage::Fragment, ShaderStage::Compute };
// For derivatives and for the sampling functions that derive their level from them: these compare
// neighbouring fragments, which other stages do not have.
static constexpr Stages fragment { ShaderStage::Fragment };
// Leaves out vertex shaders; used by the atomic and the subgroup and quad rows.
static constexpr Stages fragmentAndCompute { ShaderStage::Fragment, ShaderStage::Compute };
// Used by the three barriers and workgroupUniformLoad, which work on the invocations of a
// workgroup.
static constexpr Stages compute { ShaderStage::Compute };

// Names for the third value of a row, so that it reads as a word and not as a bare true or false.
// The field in Registration has the same name, but rows are written outside that structure, where
// the name means this constant.
static constexpr bool mustUse = true;
// Chosen by textureStore, the atomics and the three barriers, which a shader may call as a
// statement for their effect. workgroupUniformLoad has a side effect as well but is still mustUse.
static constexpr bool mayDiscard = false;

// The constant form of a table entry. It holds views, flags and function pointers, so the whole
// array can be a compile-time constant, while an OverloadedDeclaration also owns the candidate
// vector that is filled at run time. Rows give their values by position, so a field inserted in
// the middle shifts the values in each row.
struct Registration {
    // Must view a string literal or other storage that lives as long as the process: the table key
    // built from it refers to these characters and owns no copy. It must not be empty either, as
    // the key is created by a function for non-empty text.
    std::string_view spelling;
    // Separates operators, value constructors and functions. Spelling alone is the key, so a
    // constructor and a function cannot share a name.
    Kind kind;
    // When true, the result of a call has to be used by the shader.
    bool mustUse;
    // The shader stages in which the builtin may be called.
    Stages visibility;
    // Null when the builtin has no constant evaluation, as for arrayLength, derivatives, textures,
    // atomics, barriers and subgroup functions. A user of the declaration has to test it before
    // calling.
    ConstantFunction constantFunction;
    // Null when matching the types is the whole check. It does not depend on constantFunction:
    // clamp has both, ceil has just the constant one, subgroupBroadcast has just this one, and
    // textureLoad has neither.
    ValidateFunction validateFunction;
    // An instantiation of buildCandidates. It is stored here and not run, so the parsing waits
    // until the table is built.
    CandidateBuilder candidateBuilder;
    // Empty braces leave the defaults. Rows name the members they set, and C++ requires those
    // names in the order in which BuiltinTraits declares them: uniformity, for example, comes
    // before preludeFlags, and writesFirstArgument before hasSideEffect.
    BuiltinTraits traits;
};

// Every entry, in registration order. The order is only for the reader: lookups go by spelling. A row is
// the one place a builtin's facts are written: the checker, the uniformity analysis, the interface
// validation, the alias analysis and the evaluation-order rewriting read them through the declaration rather
// than keeping name lists of their own.
static constexpr Registration registrations[] = {
    // Operators.
    { "!", Kind::Operator, mustUse, allStages, constantNot, nullptr, buildCandidates<logicalNot>, { } },
    { "||", Kind::Operator, mustUse, allStages, constantOr, nullptr, buildCandidates<shortCircuit>, { } },
    { "&&", Kind::Operator, mustUse, allStages, constantAnd, nullptr, buildCandidates<shortCircuit>, { } },
    { "|", Kind::Operator, mustUse, allStages, constantBitwiseOr, nullptr, buildCandidates<bitwiseOrAnd>, { } },
    { "&", Kind::Operator, mustUse, allStages, constantBitwiseAnd, nullptr, buildCandidates<bitwiseOrAnd>, { } },
    { "-", Kind::Operator, mustUse, allStages, constantMinus, validateMinus, buildCandidates<minus>, { } },
    { "+", Kind::Operator, mustUse, allStages, constantAdd, validateAdd, buildCandidates<add>, { } },
    { "*", Kind::Operator, mustUse, allStages, constantMultiply, validateMultiply, buildCandidates<multiply>, { } },
    { "/", Kind::Operator, mustUse, allStages, constantDivide, validateDivide, buildCandidates<divideModulo>, { } },
    { "%", Kind::Operator, mustUse, allStages, constantModulo, validateModulo, buildCandidates<divideModulo>, { } },
    { "==", Kind::Operator, mustUse, allStages, constantEqual, nullptr, buildCandidates<equality>, { } },
    { "!=", Kind::Operator, mustUse, allStages, constantNotEqual, nullptr, buildCandidates<equality>, { } },
    { "<", Kind::Operator, mustUse, allStages, constantLt, nullptr, buildCandidates<ordering>, { } },
    { "<=", Kind::Operator, mustUse, allStages, constantLtEq, nullptr, buildCandidates<ordering>, { } },
    { ">", Kind::Operator, mustUse, allStages, constantGt, nullptr, buildCandidates<ordering>, { } },
    { ">=", Kind::Operator, mustUse, allStages, constantGtEq, nullptr, buildCandidates<ordering>, { } },
    { "~", Kind::Operator, mustUse, allStages, constantBitwiseNot, nullptr, buildCandidates<bitwiseNot>, { } },
    { "^", Kind::Operator, mustUse, allStages, constantBitwiseXor, nullptr, buildCandidates<bitwiseXor>, { } },
    { "<<", Kind::Operator, mustUse, allStages, constantBitwiseShiftLeft, validateBitwiseShiftLeft, buildCandidates<shift>, { } },
    { ">>", Kind::Operator, mustUse, allStages, constantBitwiseShiftRight, validateBitwiseShiftRight, buildCandidates<shift>, { } },

    // Value constructors.
    { "bool", Kind::Constructor, mustUse, allStages, constantBool, nullptr, buildCandidates<boolConstructor>, { } },
    { "i32", Kind::Constructor, mustUse, allStages, constantI32, nullptr, buildCandidates<i32Constructor>, { } },
    { "u32", Kind::Constructor, mustUse, allStages, constantU32, nullptr, buildCandidates<u32Constructor>, { } },
    { "f32", Kind::Constructor, mustUse, allStages, constantF32, nullptr, buildCandidates<f32Constructor>, { } },
    { "f16", Kind::Constructor, mustUse, allStages, constantF16, nullptr, buildCandidates<f16Constructor>, { } },
    { "vec2", Kind::Constructor, mustUse, allStages, constantVec2, nullptr, buildCandidates<vec2Constructor>, { } },
    { "vec3", Kind::Constructor, mustUse, allStages, constantVec3, nullptr, buildCandidates<vec3Constructor>, { } },
    { "vec4", Kind::Constructor, mustUse, allStages, constantVec4, nullptr, buildCandidates<vec4Constructor>, { } },
    { "mat2x2", Kind::Constructor, mustUse, allStages, constantMat2x2, nullptr, buildCandidates<mat2x2Constructor>, { } },
    { "mat2x3", Kind::Constructor, mustUse, allStages, constantMat2x3, nullptr, buildCandidates<mat2x3Constructor>, { } },
    { "mat2x4", Kind::Constructor, mustUse, allStages, constantMat2x4, nullptr, buildCandidates<mat2x4Constructor>, { } },
    { "mat3x2", Kind::Constructor, mustUse, allStages, constantMat3x2, nullptr, buildCandidates<mat3x2Constructor>, { } },
    { "mat3x3", Kind::Constructor, mustUse, allStages, constantMat3x3, nullptr, buildCandidates<mat3x3Constructor>, { } },
    { "mat3x4", Kind::Constructor, mustUse, allStages, constantMat3x4, nullptr, buildCandidates<mat3x4Constructor>, { } },
    { "mat4x2", Kind::Constructor, mustUse, allStages, constantMat4x2, nullptr, buildCandidates<mat4x2Constructor>, { } },
    { "mat4x3", Kind::Constructor, mustUse, allStages, constantMat4x3, nullptr, buildCandidates<mat4x3Constructor>, { } },
    { "mat4x4", Kind::Constructor, mustUse, allStages, constantMat4x4, nullptr, buildCandidates<mat4x4Constructor>, { } },

    // Numeric builtins, all to extractBits.
    { "all", Kind::Function, mustUse, allStages, constantAll, nullptr, buildCandidates<booleanReduction>, { } },
    { "any", Kind::Function, mustUse, allStages, constantAny, nullptr, buildCandidates<booleanReduction>, { } },
    { "select", Kind::Function, mustUse, allStages, constantSelect, nullptr, buildCandidates<select>, { } },
    { "arrayLength", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<arrayLength>, { } },
    { "acos", Kind::Function, mustUse, allStages, constantAcos, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "asin", Kind::Function, mustUse, allStages, constantAsin, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "atan", Kind::Function, mustUse, allStages, constantAtan, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "cos", Kind::Function, mustUse, allStages, constantCos, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "sin", Kind::Function, mustUse, allStages, constantSin, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "tan", Kind::Function, mustUse, allStages, constantTan, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "acosh", Kind::Function, mustUse, allStages, constantAcosh, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "asinh", Kind::Function, mustUse, allStages, constantAsinh, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "atanh", Kind::Function, mustUse, allStages, constantAtanh, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "cosh", Kind::Function, mustUse, allStages, constantCosh, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "sinh", Kind::Function, mustUse, allStages, constantSinh, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "tanh", Kind::Function, mustUse, allStages, constantTanh, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "abs", Kind::Function, mustUse, allStages, constantAbs, nullptr, buildCandidates<abs>, { } },
    { "atan2", Kind::Function, mustUse, allStages, constantAtan2, nullptr, buildCandidates<twoOperandFloat>, { } },
    { "ceil", Kind::Function, mustUse, allStages, constantCeil, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "clamp", Kind::Function, mustUse, allStages, constantClamp, validateClamp, buildCandidates<clamp>, { } },
    { "countLeadingZeros", Kind::Function, mustUse, allStages, constantCountLeadingZeros, nullptr, buildCandidates<concreteInteger>, { } },
    { "countOneBits", Kind::Function, mustUse, allStages, constantCountOneBits, nullptr, buildCandidates<concreteInteger>, { } },
    { "countTrailingZeros", Kind::Function, mustUse, allStages, constantCountTrailingZeros, nullptr, buildCandidates<concreteInteger>, { } },
    { "cross", Kind::Function, mustUse, allStages, constantCross, nullptr, buildCandidates<cross>, { } },
    { "degrees", Kind::Function, mustUse, allStages, constantDegrees, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "determinant", Kind::Function, mustUse, allStages, constantDeterminant, nullptr, buildCandidates<determinant>, { } },
    { "distance", Kind::Function, mustUse, allStages, constantDistance, nullptr, buildCandidates<distance>, { } },
    { "dot", Kind::Function, mustUse, allStages, constantDot, nullptr, buildCandidates<dot>, { .preludeFlags = UsageFlag::Dot } },
    { "dot4U8Packed", Kind::Function, mustUse, allStages, constantDot4U8Packed, nullptr, buildCandidates<dot4U8Packed>, { .preludeFlags = UsageFlag::Dot4U8Packed } },
    { "dot4I8Packed", Kind::Function, mustUse, allStages, constantDot4I8Packed, nullptr, buildCandidates<dot4I8Packed>, { .preludeFlags = UsageFlag::Dot4I8Packed } },
    { "exp", Kind::Function, mustUse, allStages, constantExp, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "exp2", Kind::Function, mustUse, allStages, constantExp2, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "extractBits", Kind::Function, mustUse, allStages, constantExtractBits, validateExtractBits, buildCandidates<extractBits>, { .preludeFlags = UsageFlag::ExtractBits } },

    // Numeric builtins, faceForward to trunc.
    { "faceForward", Kind::Function, mustUse, allStages, constantFaceForward, nullptr, buildCandidates<faceForward>, { } },
    { "firstLeadingBit", Kind::Function, mustUse, allStages, constantFirstLeadingBit, nullptr, buildCandidates<firstLeadingBit>, { .preludeFlags = UsageFlag::FirstLeadingBit } },
    { "firstTrailingBit", Kind::Function, mustUse, allStages, constantFirstTrailingBit, nullptr, buildCandidates<concreteInteger>, { .preludeFlags = UsageFlag::FirstTrailingBit } },
    { "floor", Kind::Function, mustUse, allStages, constantFloor, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "fma", Kind::Function, mustUse, allStages, constantFma, nullptr, buildCandidates<threeOperandFloat>, { } },
    { "fract", Kind::Function, mustUse, allStages, constantFract, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "frexp", Kind::Function, mustUse, allStages, constantFrexp, nullptr, buildCandidates<frexp>, { .preludeFlags = UsageFlag::Frexp } },
    { "insertBits", Kind::Function, mustUse, allStages, constantInsertBits, validateInsertBits, buildCandidates<insertBits>, { .preludeFlags = UsageFlag::InsertBits } },
    { "inverseSqrt", Kind::Function, mustUse, allStages, constantInverseSqrt, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "ldexp", Kind::Function, mustUse, allStages, constantLdexp, validateLdexp, buildCandidates<ldexp>, { } },
    { "length", Kind::Function, mustUse, allStages, constantLength, nullptr, buildCandidates<length>, { } },
    { "log", Kind::Function, mustUse, allStages, constantLog, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "log2", Kind::Function, mustUse, allStages, constantLog2, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "max", Kind::Function, mustUse, allStages, constantMax, nullptr, buildCandidates<minMax>, { } },
    { "min", Kind::Function, mustUse, allStages, constantMin, nullptr, buildCandidates<minMax>, { } },
    { "mix", Kind::Function, mustUse, allStages, constantMix, nullptr, buildCandidates<mix>, { } },
    { "modf", Kind::Function, mustUse, allStages, constantModf, nullptr, buildCandidates<modf>, { .preludeFlags = UsageFlag::Modf } },
    { "normalize", Kind::Function, mustUse, allStages, constantNormalize, nullptr, buildCandidates<normalize>, { } },
    { "pow", Kind::Function, mustUse, allStages, constantPow, nullptr, buildCandidates<twoOperandFloat>, { } },
    { "quantizeToF16", Kind::Function, mustUse, allStages, constantQuantizeToF16, nullptr, buildCandidates<quantizeToF16>, { } },
    { "radians", Kind::Function, mustUse, allStages, constantRadians, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "reflect", Kind::Function, mustUse, allStages, constantReflect, nullptr, buildCandidates<reflect>, { } },
    { "refract", Kind::Function, mustUse, allStages, constantRefract, nullptr, buildCandidates<refract>, { } },
    { "reverseBits", Kind::Function, mustUse, allStages, constantReverseBits, nullptr, buildCandidates<concreteInteger>, { } },
    { "round", Kind::Function, mustUse, allStages, constantRound, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "saturate", Kind::Function, mustUse, allStages, constantSaturate, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "sign", Kind::Function, mustUse, allStages, constantSign, nullptr, buildCandidates<sign>, { .preludeFlags = UsageFlag::Sign } },
    { "smoothstep", Kind::Function, mustUse, allStages, constantSmoothstep, validateSmoothstep, buildCandidates<threeOperandFloat>, { } },
    { "sqrt", Kind::Function, mustUse, allStages, constantSqrt, nullptr, buildCandidates<elementWiseFloat>, { } },
    { "step", Kind::Function, mustUse, allStages, constantStep, nullptr, buildCandidates<twoOperandFloat>, { } },
    { "transpose", Kind::Function, mustUse, allStages, constantTranspose, nullptr, buildCandidates<transpose>, { } },
    { "trunc", Kind::Function, mustUse, allStages, constantTrunc, nullptr, buildCandidates<elementWiseFloat>, { } },

    // Derivatives: fragment only, never constant.
    { "dpdx", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },
    { "dpdxCoarse", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },
    { "dpdxFine", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },
    { "dpdy", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },
    { "dpdyCoarse", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },
    { "dpdyFine", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },
    { "fwidth", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },
    { "fwidthCoarse", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },
    { "fwidthFine", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<derivative>, { .uniformity = Uniformity::Derivative } },

    // Textures.
    { "textureDimensions", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureDimensions>, { } },
    { "textureGather", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureGather>, { .constantTextureArguments = true, .samplesTexture = true } },
    { "textureGatherCompare", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureGatherCompare>, { .constantTextureArguments = true, .samplesTexture = true } },
    { "textureLoad", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureLoad>, { .uniformity = Uniformity::TextureLoad } },
    { "textureNumLayers", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureNumLayers>, { } },
    { "textureNumLevels", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureNumLevels>, { } },
    { "textureNumSamples", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureNumSamples>, { } },
    { "textureSample", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<textureSample>, { .uniformity = Uniformity::Derivative, .constantTextureArguments = true, .samplesTexture = true } },
    { "textureSampleBias", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<textureSampleBias>, { .uniformity = Uniformity::Derivative, .constantTextureArguments = true, .samplesTexture = true } },
    { "textureSampleCompare", Kind::Function, mustUse, fragment, nullptr, nullptr, buildCandidates<textureSampleCompare>, { .uniformity = Uniformity::Derivative, .constantTextureArguments = true, .samplesTexture = true } },
    { "textureSampleCompareLevel", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureSampleCompare>, { .constantTextureArguments = true, .samplesTexture = true } },
    { "textureSampleGrad", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureSampleGrad>, { .constantTextureArguments = true, .samplesTexture = true } },
    { "textureSampleLevel", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureSampleLevel>, { .constantTextureArguments = true, .samplesTexture = true } },
    { "textureSampleBaseClampToEdge", Kind::Function, mustUse, allStages, nullptr, nullptr, buildCandidates<textureSampleBaseClampToEdge>, { .samplesTexture = true } },
    { "textureStore", Kind::Function, mayDiscard, allStages, nullptr, nullptr, buildCandidates<textureStore>, { } },

    // Atomics: their values may be dropped; not in vertex shaders.
    { "atomicLoad", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicLoad>, { .uniformity = Uniformity::Atomic, .hasSideEffect = true } },
    { "atomicStore", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicStore>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicAdd", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicReadModifyWrite>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicSub", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicReadModifyWrite>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicMax", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicReadModifyWrite>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicMin", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicReadModifyWrite>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicAnd", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicReadModifyWrite>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicOr", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicReadModifyWrite>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicXor", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicReadModifyWrite>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicExchange", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicReadModifyWrite>, { .uniformity = Uniformity::Atomic, .writesFirstArgument = true, .hasSideEffect = true } },
    { "atomicCompareExchangeWeak", Kind::Function, mayDiscard, fragmentAndCompute, nullptr, nullptr, buildCandidates<atomicCompareExchangeWeak>, { .uniformity = Uniformity::Atomic, .preludeFlags = UsageFlag::AtomicCompareExchange, .writesFirstArgument = true, .hasSideEffect = true } },

    // Packing and unpacking.
    { "pack4x8snorm", Kind::Function, mustUse, allStages, constantPack4x8snorm, nullptr, buildCandidates<pack4xFloat>, { } },
    { "pack4x8unorm", Kind::Function, mustUse, allStages, constantPack4x8unorm, nullptr, buildCandidates<pack4xFloat>, { } },
    { "pack4xI8", Kind::Function, mustUse, allStages, constantPack4xI8, nullptr, buildCandidates<pack4xI8>, { } },
    { "pack4xU8", Kind::Function, mustUse, allStages, constantPack4xU8, nullptr, buildCandidates<pack4xU8>, { } },
    { "pack4xI8Clamp", Kind::Function, mustUse, allStages, constantPack4xI8Clamp, nullptr, buildCandidates<pack4xI8>, { } },
    { "pack4xU8Clamp", Kind::Function, mustUse, allStages, constantPack4xU8Clamp, nullptr, buildCandidates<pack4xU8>, { } },
    { "pack2x16snorm", Kind::Function, mustUse, allStages, constantPack2x16snorm, nullptr, buildCandidates<pack2x16>, { } },
    { "pack2x16unorm", Kind::Function, mustUse, allStages, constantPack2x16unorm, nullptr, buildCandidates<pack2x16>, { } },
    { "pack2x16float", Kind::Function, mustUse, allStages, constantPack2x16float, nullptr, buildCandidates<pack2x16>, { } },
    { "unpack4x8snorm", Kind::Function, mustUse, allStages, constantUnpack4x8snorm, nullptr, buildCandidates<unpack4xFloat>, { } },
    { "unpack4x8unorm", Kind::Function, mustUse, allStages, constantUnpack4x8unorm, nullptr, buildCandidates<unpack4xFloat>, { } },
    { "unpack4xI8", Kind::Function, mustUse, allStages, constantUnpack4xI8, nullptr, buildCandidates<unpack4xI8>, { } },
    { "unpack4xU8", Kind::Function, mustUse, allStages, constantUnpack4xU8, nullptr, buildCandidates<unpack4xU8>, { } },
    { "unpack2x16snorm", Kind::Function, mustUse, allStages, constantUnpack2x16snorm, nullptr, buildCandidates<unpack2x16>, { } },
    { "unpack2x16unorm", Kind::Function, mustUse, allStages, constantUnpack2x16unorm, nullptr, buildCandidates<unpack2x16>, { } },
    { "unpack2x16float", Kind::Function, mustUse, allStages, constantUnpack2x16float, nullptr, buildCandidates<unpack2x16>, { } },

    // Barriers and workgroupUniformLoad: compute only.
    { "storageBarrier", Kind::Function, mayDiscard, compute, nullptr, nullptr, buildCandidates<barrier>, { .uniformity = Uniformity::Barrier, .hasSideEffect = true } },
    { "textureBarrier", Kind::Function, mayDiscard, compute, nullptr, nullptr, buildCandidates<barrier>, { .uniformity = Uniformity::Barrier, .hasSideEffect = true } },
    { "workgroupBarrier", Kind::Function, mayDiscard, compute, nullptr, nullptr, buildCandidates<barrier>, { .uniformity = Uniformity::Barrier, .hasSideEffect = true } },
    { "workgroupUniformLoad", Kind::Function, mustUse, compute, nullptr, validateWorkgroupUniformLoad, buildCandidates<workgroupUniformLoad>, { .uniformity = Uniformity::WorkgroupUniformLoad, .hasSideEffect = true } },

    // Subgroup and quad builtins.
    { "subgroupAdd", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupExclusiveAdd", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "subgroupInclusiveAdd", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "subgroupMul", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupExclusiveMul", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "subgroupInclusiveMul", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "subgroupMax", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupMin", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupBroadcastFirst", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupAnd", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupInteger>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupOr", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupInteger>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupXor", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupInteger>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupAll", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupVote>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupAny", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupVote>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupBallot", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupBallot>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupElect", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupElect>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "subgroupBroadcast", Kind::Function, mustUse, fragmentAndCompute, nullptr, validateSubgroupBroadcast, buildCandidates<typedLane>, { .uniformity = Uniformity::SubgroupUniformResult, .needsSubgroups = true } },
    { "subgroupShuffle", Kind::Function, mustUse, fragmentAndCompute, nullptr, validateSubgroupShuffle, buildCandidates<typedLane>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "subgroupShuffleDown", Kind::Function, mustUse, fragmentAndCompute, nullptr, validateSubgroupShuffle, buildCandidates<u32Lane>, { .uniformity = Uniformity::SubgroupShuffle, .needsSubgroups = true } },
    { "subgroupShuffleUp", Kind::Function, mustUse, fragmentAndCompute, nullptr, validateSubgroupShuffle, buildCandidates<u32Lane>, { .uniformity = Uniformity::SubgroupShuffle, .needsSubgroups = true } },
    { "subgroupShuffleXor", Kind::Function, mustUse, fragmentAndCompute, nullptr, validateSubgroupShuffle, buildCandidates<u32Lane>, { .uniformity = Uniformity::SubgroupShuffle, .needsSubgroups = true } },
    { "quadBroadcast", Kind::Function, mustUse, fragmentAndCompute, nullptr, validateQuadBroadcast, buildCandidates<typedLane>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "quadSwapDiagonal", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "quadSwapX", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
    { "quadSwapY", Kind::Function, mustUse, fragmentAndCompute, nullptr, nullptr, buildCandidates<subgroupNumeric>, { .uniformity = Uniformity::Subgroup, .needsSubgroups = true } },
};

// Makes a lost or added row a compile error until the number is changed on purpose. By group: 20
// operators, 17 constructors, 33 and 32 numeric functions, 9 derivatives, 15 texture functions, 11
// atomics, 16 packing functions, 4 barrier rows and 25 subgroup and quad functions, which makes
// 182. It counts rows and does not see a repeated spelling; buildTable checks for that.
static_assert(std::size(registrations) == 182);

// Counts finished table builds. It is atomic because one thread may read it while another is
// building.
static std::atomic<unsigned> s_constructionCount { 0 };

// Works in two passes. The first turns each row into a declaration under its spelling; the second
// parses the candidate lists into the entries. The table is a local value until it is returned, so
// no reader can see an entry whose candidates are still empty. Every check is a release assertion,
// so a broken row ends the process in shipping builds too.
static OverloadedOperations buildTable()
{
    OverloadedOperations table;
    for (auto& registration : registrations) {
        // Looks at the bytes of the spelling as Latin-1 characters, which works because the
        // spellings are ASCII and mean the same in both. The length comes from the view and leaves
        // out the closing zero: "vec2" gives four characters.
        auto characters = std::span<const Orrin::Latin1Character>(reinterpret_cast<const Orrin::Latin1Character*>(registration.spelling.data()), registration.spelling.size());
        // The key refers to the static spelling without copying it.
        String key = String::adopt(Orrin::StringImpl::createWithoutCopyingNonEmpty(characters));
        // Made afresh for each row, so nothing carries over from the row before. Its overloads
        // stay empty until the second pass.
        OverloadedDeclaration declaration;
        // The row is copied field by field. A field added to Registration needs its own line here;
        // otherwise the declaration silently keeps its default.
        declaration.kind = registration.kind;
        declaration.mustUse = registration.mustUse;
        declaration.constantFunction = registration.constantFunction;
        declaration.validateFunction = registration.validateFunction;
        declaration.visibility = registration.visibility;
        // Kept in the declaration because the second pass walks the table and no longer has the
        // row at hand.
        declaration.candidateBuilder = registration.candidateBuilder;
        declaration.traits = registration.traits;
        // Key and declaration are moved into the table, so neither may be used after this line;
        // the check below reads just the result.
        auto result = table.add(std::move(key), std::move(declaration));
        // A spelling registered twice would silently lose its second record.
        ORRIN_RELEASE_ASSERT(result.inserted);
    }

    // Builders read only the sealed shared store, so the order of this walk has no effect.
    TypeStore& store = TypeStore::sharedBuiltinTypes();
    // Changes only the values and leaves the keys as they are, so the entries keep their places
    // while the loop runs.
    for (auto& entry : table) {
        // Parses the lists of all builtins at once and not when a name is first used. A mistake in
        // one signature therefore shows as soon as the table is built, even for a shader that does
        // not call that builtin.
        entry.value.overloads = entry.value.candidateBuilder(store);
        // The parser already refuses an empty list; this holds the same rule for the declaration
        // itself, so users of a table entry can count on at least one candidate.
        ORRIN_RELEASE_ASSERT(!entry.value.overloads.isEmpty());
    }
    // Placed after both passes, so it counts completed builds. Relaxed order is enough because no
    // other data is published through the counter.
    s_constructionCount.fetch_add(1, std::memory_order_relaxed);
    return table;
}

} // namespace

// The single way to the table. The build runs inside Orrin::buildOnce, and callers get a const
// reference to the shared result, so they can keep pointers into it and cannot alter it. The call
// that triggers the build pays for parsing every candidate list; later calls just return the
// reference.
const OverloadedOperations& sharedOverloadedOperations()
{
    return Orrin::buildOnce([] { return buildTable(); });
}

// Returns the declaration for an exact spelling, or nullptr when the name is no builtin. The
// pointer leads into the shared table: the caller does not own it, and it stays valid as long as
// the table does. Asking for "saturate" gives its declaration, while a name the registrations do
// not list gives nullptr. The first lookup may trigger the build of the table.
const OverloadedDeclaration* lookupBuiltinDeclaration(const String& name)
{
    // A null string is a mistake of the caller and not an unknown name, so it stops the process
    // here and is neither passed to the hash lookup nor answered with nullptr.
    ORRIN_RELEASE_ASSERT(!name.isNull());
    auto& table = sharedOverloadedOperations();
    auto iterator = table.find(name);
    // An unknown name is an ordinary answer, as a shader also calls functions of its own; the
    // caller decides whether it is an error.
    if (iterator == table.end())
        return nullptr;
    // The address stays good because the finished table is const: nothing is added later that
    // could move its entries.
    return &iterator->value;
}

// Reports how often the table has been built, without building it: the value is 0 until a first
// build has finished. A value above 1 would mean that the table is not being shared.
unsigned builtinTableConstructionCount()
{
    // The relaxed load gives a count and no ordering, so do not use it to decide whether another
    // thread has the table ready.
    return s_constructionCount.load(std::memory_order_relaxed);
}

// Reads no state of the module, so two modules that ask for the same name get the same pointer.
const OverloadedDeclaration* ShaderModule::lookupOverload(const String& name) const
{
    return lookupBuiltinDeclaration(name);
}

// Returns the vector inside the declaration by reference, so the reference lives as long as the
// declaration does. The module is not consulted: for a table entry the candidates are those parsed
// against the shared type store, and they are the same for each module.
const Orrin::Vector<OverloadCandidate>& ShaderModule::overloadCandidates(const OverloadedDeclaration& declaration) const
{
    return declaration.overloads;
}

} // namespace WGSL
