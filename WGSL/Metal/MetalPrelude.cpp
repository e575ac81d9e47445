/*
 * Holds Metal source fragments as string literals, one per function, for the types and helpers
 * that generated shaders use. The functions keep no state and can be called in any order, but
 * their texts build on one another and must be written with declarations before uses. The packing
 * traits come before their array specializations, and PackedVec3 before the matrix and array
 * conversions that name it. The HDR functions must precede the external texture, whose color
 * conversion calls them. Helpers for arithmetic and bit operations pin down results where the
 * plain Metal operation would be undefined or differ from WGSL.
 */
#include "WGSL/Metal/MetalPrelude.h"

namespace WGSL::Metal {

// Each text is written as is, behind the header and at indentation level 0.

Orrin::ASCIILiteral preludePackingTraits()
{
    // The two Impl templates are declared without a body on purpose: they have no Type until a
    // specialization supplies one. An element type without a specialization thus drops the generic
    // array overload of __pack or __unpack from overload resolution instead of yielding a wrong
    // layout.
    return R"METAL(template<typename T>
struct __UnpackedTypeImpl;

template<typename T>
struct __PackedTypeImpl;

template<typename T>
using __UnpackedType = typename __UnpackedTypeImpl<T>::Type;

template<typename T>
using __PackedType = typename __PackedTypeImpl<T>::Type;

)METAL"_s;
}

// Three components plus one component of padding give the array stride that WGSL prescribes for
// vec3: 16 bytes for float, where packed_vec takes 12. The padding must stay, or arrays shared
// with the host shift from the second element on. PackedMatrix builds on this, so three float
// columns take 48 bytes.
Orrin::ASCIILiteral preludePackedVec3()
{
    // The conversions are repeated per address space because a Metal member function applies to
    // objects in its own address space. The subscript maps 0 to x and 2 to z, and whatever else is
    // passed lands on y, so an index has to be limited to 0 to 2 beforehand if that matters.
    return R"METAL(template<typename T>
struct PackedVec3 {
    union {
        T x;
        T r;
    };
    union {
        T y;
        T g;
    };
    union {
        T z;
        T b;
    };
    uint8_t __padding[sizeof(T)];

    PackedVec3() = default;

    PackedVec3(packed_vec<T, 3> value)
        : x(value.x)
        , y(value.y)
        , z(value.z)
    { }

    operator vec<T, 3>() thread { return vec<T, 3>(x, y, z); }
    operator vec<T, 3>() device { return vec<T, 3>(x, y, z); }
    operator vec<T, 3>() constant { return vec<T, 3>(x, y, z); }
    operator vec<T, 3>() threadgroup { return vec<T, 3>(x, y, z); }

    operator packed_vec<T, 3>() thread { return packed_vec<T, 3>(x, y, z); }
    operator packed_vec<T, 3>() device { return packed_vec<T, 3>(x, y, z); }
    operator packed_vec<T, 3>() constant { return packed_vec<T, 3>(x, y, z); }
    operator packed_vec<T, 3>() threadgroup { return packed_vec<T, 3>(x, y, z); }

    T operator[](int i) const { return i ? i == 2 ? z : y : x; }
    T operator[](int i) const device { return i ? i == 2 ? z : y : x; }
    device T& operator[](int i) device { return i ? i == 2 ? z : y : x; }
    constant T& operator[](int i) constant { return i ? i == 2 ? z : y : x; }
    thread T& operator[](int i) thread { return i ? i == 2 ? z : y : x; }
    threadgroup T& operator[](int i) threadgroup { return i ? i == 2 ? z : y : x; }
};

template<typename T, int C>
struct PackedMatrix {
    PackedVec3<T> columns[C];
};

)METAL"_s;
}

// The three functions run in the order decode, tone map, encode, with the conversion of primaries
// between the last two. The tone mapper weighs luminance with BT.2020 coefficients, so it has to
// see the light before the primaries change.
Orrin::ASCIILiteral hdrToSDRMetalSource()
{
    // With a headroom of 4 the knee is 2 and the range is 2: a luminance of 4 has an excess of 2
    // and maps to 2 + 2 * 2 / 4 = 3, and larger values approach 4. Scaling the whole color by one
    // factor keeps the ratios of its channels. The early return at the knee also keeps a zero
    // luminance out of the division. The encoder works on magnitudes and restores the sign, since
    // pow is undefined for negative bases.
    return R"METAL(// Decodes PQ (SMPTE ST 2084) or HLG (ITU-R BT.2100) encoded light into linear light, in which 1.0 is the
// reference white of the display: 203 nits, brighter as the display has less headroom above it.
static float3 __wgslDecodeHDR(float3 encoded, bool isHLG, float targetHeadroom)
{
    float referenceWhiteNits = targetHeadroom > 0 ? 203.0 + 237.0 / targetHeadroom : 203.0;
    if (!isHLG) {
        const float m1 = 0.1593017578125;
        const float m2 = 78.84375;
        const float c1 = 0.8359375;
        const float c2 = 18.8515625;
        const float c3 = 18.6875;
        float3 p = pow(encoded, 1.0 / m2);
        return pow(max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1) * 10000.0 / referenceWhiteNits;
    }
    const float a = 0.17883277;
    const float b = 0.28466892;
    const float c = 0.55991073;
    float3 scene = select((exp((encoded - c) / a) + b) / 12.0, encoded * encoded / 3.0, encoded <= 0.5);
    float luminance = dot(scene, float3(0.2627, 0.6780, 0.0593));
    // The HLG system gamma of 1.2 for a 1000-nit display.
    return scene * pow(max(luminance, 1e-6), 0.2) * 1000.0 / referenceWhiteNits;
}

// Compresses the luminance above the knee (half the headroom) so that it stays within the headroom.
static float3 __wgslToneMapHDR(float3 linearLight, float targetHeadroom)
{
    if (targetHeadroom <= 0)
        return linearLight;
    float knee = 0.5 * targetHeadroom;
    float luminance = dot(linearLight, float3(0.2627, 0.6780, 0.0593));
    if (luminance <= knee)
        return linearLight;
    float excess = luminance - knee;
    float range = targetHeadroom - knee;
    float mapped = knee + range * excess / (excess + range);
    return linearLight * mapped / luminance;
}

// Encodes linear light for the display: a pure 2.4 gamma at a headroom of 1, the sRGB curve from a headroom
// of 2 (or without headroom), blended in between.
static float3 __wgslEncodeHDR(float3 linearLight, float targetHeadroom)
{
    float3 magnitude = abs(linearLight);
    float3 gamma = pow(magnitude, 1.0 / 2.4);
    float3 srgb = select(1.055 * gamma - 0.055, magnitude * 12.92, magnitude <= 0.0031308);
    float blend = targetHeadroom > 0 ? saturate(targetHeadroom - 1.0) : 1.0;
    return sign(linearLight) * mix(gamma, srgb, blend);
}
)METAL"_s;
}

// The fields are filled by position from the function writer, so their order is fixed. The fourth
// row of PrimariesConversionMatrix carries settings: column 0 the transfer (0 for none, 2 for HLG,
// other values for PQ), column 1 a linear destination, column 2 the headroom. A zero in its first
// element means that the primaries stay as they are. A zero VisibleSize falls back to the size of
// the first plane, and otherwise the size is returned whatever the lod.
Orrin::ASCIILiteral preludeExternalTexture()
{
    // The result is premultiplied on each path. The shortcut multiplies by alpha unless the input
    // already is: straight 0.8 at alpha 0.5 becomes 0.4, premultiplied 0.4 stays 0.4. The long
    // path first divides alpha out, because the transfer curves are not linear and would bend
    // premultiplied values. At alpha 0 it skips the division, and the final multiplication gives
    // zero anyway. HDR input is clamped to 0 to 1 before it is decoded.
    return R"METAL(struct texture_external {
    texture2d<float> FirstPlane;
    texture2d<float> SecondPlane;
    float3x2 UVRemapMatrix;
    float4x3 ColorSpaceConversionMatrix;
    float3x4 PrimariesConversionMatrix;
    uint2 VisibleSize;

    uint get_width(uint lod = 0) const
    {
        return VisibleSize.x ? VisibleSize.x : FirstPlane.get_width(lod);
    }

    uint get_height(uint lod = 0) const
    {
        return VisibleSize.y ? VisibleSize.y : FirstPlane.get_height(lod);
    }

    float4 to_destination_color_space(float3 rgb, float alpha, float premultiplied) const
    {
        float transfer = PrimariesConversionMatrix[0][3];
        bool isHDR = transfer != 0;
        bool isLinearDestination = PrimariesConversionMatrix[1][3] != 0;
        float targetHeadroom = PrimariesConversionMatrix[2][3];
        bool keepsPrimaries = PrimariesConversionMatrix[0][0] == 0;
        if (keepsPrimaries && !isHDR && !isLinearDestination)
            return float4(rgb * mix(alpha, 1.0, premultiplied), alpha);
        float3 straight = rgb;
        if (premultiplied != 0 && alpha > 0)
            straight = rgb / alpha;
        float3 linearLight;
        if (isHDR)
            linearLight = __wgslToneMapHDR(__wgslDecodeHDR(clamp(straight, 0.0, 1.0), transfer == 2, targetHeadroom), targetHeadroom);
        else {
            float3 magnitude = abs(straight);
            linearLight = sign(straight) * select(pow((magnitude + 0.055) / 1.055, 2.4), magnitude / 12.92, magnitude <= 0.04045);
        }
        float3x3 primaries = float3x3(1.0);
        if (!keepsPrimaries)
            primaries = float3x3(PrimariesConversionMatrix[0].xyz, PrimariesConversionMatrix[1].xyz, PrimariesConversionMatrix[2].xyz);
        float3 converted = primaries * linearLight;
        if (isLinearDestination)
            return float4(converted * alpha, alpha);
        float3 encoded;
        if (isHDR)
            encoded = __wgslEncodeHDR(converted, targetHeadroom);
        else {
            float3 magnitude = abs(converted);
            encoded = sign(converted) * select(1.055 * pow(magnitude, 1.0 / 2.4) - 0.055, magnitude * 12.92, magnitude <= 0.0031308);
        }
        return float4(encoded * alpha, alpha);
    }
};

)METAL"_s;
}

// Relies on Metal's implicit conversion to packed_vec, which drops the fourth component's space:
// 12 bytes instead of 16 for float.
Orrin::ASCIILiteral preludePackVector()
{
    return R"METAL(template<typename T>
static __attribute__((always_inline)) packed_vec<T, 3> __pack(vec<T, 3> unpacked) { return unpacked; }

)METAL"_s;
}

// Handles matrices with three rows, whose columns need the padded form. The step through
// packed_vec is there because that is what the constructor of PackedVec3 takes. The text needs
// PackedVec3 and PackedMatrix in front of it.
Orrin::ASCIILiteral preludePackMatrix()
{
    return R"METAL(template<typename T, int C>
static __attribute__((always_inline)) PackedMatrix<T, C> __pack(matrix<T, C, 3> unpacked)
{
    PackedMatrix<T, C> packed;
    for (int i = 0; i < C; ++i)
        packed.columns[i] = PackedVec3<T>(packed_vec<T, 3>(unpacked[i]));
    return packed;
}

)METAL"_s;
}

// The reverse of the vector __pack, again through Metal's implicit conversion.
Orrin::ASCIILiteral preludeUnpackVector()
{
    return R"METAL(template<typename T>
static __attribute__((always_inline)) vec<T, 3> __unpack(packed_vec<T, 3> packed) { return packed; }

)METAL"_s;
}

// The argument is taken by value, so a value from device or constant memory is first copied to
// thread memory and the thread conversion operator applies. The matrix overload converts column by
// column.
Orrin::ASCIILiteral preludeUnpackPackedVec3()
{
    return R"METAL(template<typename T>
static vec<T, 3> __unpack(PackedVec3<T> packed) { return packed; }

template<typename T, int C>
static matrix<T, C, 3> __unpack(PackedMatrix<T, C> packed)
{
    matrix<T, C, 3> unpacked;
    for (int i = 0; i < C; ++i)
        unpacked[i] = vec<T, 3>(packed.columns[i]);
    return unpacked;
}

)METAL"_s;
}

// Recurses through the element type, so nested arrays are packed at their innermost level. An
// array of 2 arrays of 4 vec3 becomes an array of 2 arrays of 4 PackedVec3, given the vec3
// specialization as the end of the recursion.
Orrin::ASCIILiteral preludePackArrayTrait()
{
    return R"METAL(template<typename T, size_t N>
struct __PackedTypeImpl<array<T, N>> {
    using Type = array<__PackedType<T>, N>;
};

)METAL"_s;
}

// More specialized than the general array trait, so it wins for vec3 elements. The separate __pack
// is needed because packing a lone vec3 gives packed_vec without padding, and an array of those
// would have a stride of 12 instead of 16 for float.
Orrin::ASCIILiteral preludePackArrayOfVec3()
{
    return R"METAL(template<typename T, size_t N>
struct __PackedTypeImpl<array<vec<T, 3>, N>> {
    using Type = array<PackedVec3<T>, N>;
};

template<typename T, int C>
struct __PackedTypeImpl<matrix<T, C, 3>> {
    using Type = PackedMatrix<T, C>;
};

template<typename T, size_t N>
static __attribute__((always_inline)) array<PackedVec3<T>, N> __pack(array<vec<T, 3>, N> unpacked)
{
    array<PackedVec3<T>, N> packed;
    for (size_t i = 0; i < N; ++i)
        packed[i] = PackedVec3<T>(packed_vec<T, 3>(unpacked[i]));
    return packed;
}

)METAL"_s;
}

// Packs element by element with whichever __pack fits the element. The return type goes through
// __PackedType, so an element type without a trait never reaches the loop.
Orrin::ASCIILiteral preludePackArray()
{
    return R"METAL(template<typename T, size_t N>
static __attribute__((always_inline)) array<__PackedType<T>, N> __pack(array<T, N> unpacked)
{
    array<__PackedType<T>, N> packed;
    for (size_t i = 0; i < N; ++i)
        packed[i] = __pack(unpacked[i]);
    return packed;
}

)METAL"_s;
}

// Mirrors the packing trait, with the same recursion through nested arrays.
Orrin::ASCIILiteral preludeUnpackArrayTrait()
{
    return R"METAL(template<typename T, size_t N>
struct __UnpackedTypeImpl<array<T, N>> {
    using Type = array<__UnpackedType<T>, N>;
};

)METAL"_s;
}

// Ends the recursion for padded vectors and matrices and, like its packing counterpart, is
// preferred to the general array forms by being more specialized.
Orrin::ASCIILiteral preludeUnpackArrayOfVec3()
{
    return R"METAL(template<typename T, size_t N>
struct __UnpackedTypeImpl<array<PackedVec3<T>, N>> {
    using Type = array<vec<T, 3>, N>;
};

template<typename T, int C>
struct __UnpackedTypeImpl<PackedMatrix<T, C>> {
    using Type = matrix<T, C, 3>;
};

template<typename T, size_t N>
static __attribute__((always_inline)) array<vec<T, 3>, N> __unpack(array<PackedVec3<T>, N> packed)
{
    array<vec<T, 3>, N> unpacked;
    for (size_t i = 0; i < N; ++i)
        unpacked[i] = vec<T, 3>(packed[i]);
    return unpacked;
}

)METAL"_s;
}

// The element calls pick the matching __unpack, so nested arrays are unwound level by level. Like
// packing, this copies the whole array.
Orrin::ASCIILiteral preludeUnpackArray()
{
    return R"METAL(template<typename T, size_t N>
static __attribute__((always_inline)) array<__UnpackedType<T>, N> __unpack(array<T, N> packed)
{
    array<__UnpackedType<T>, N> unpacked;
    for (size_t i = 0; i < N; ++i)
        unpacked[i] = __unpack(packed[i]);
    return unpacked;
}

)METAL"_s;
}

// The first barrier makes earlier writes of the threadgroup visible to this read. The second keeps
// writes that follow from overtaking the read in another thread, so the threads of the group get
// the same value.
Orrin::ASCIILiteral preludeWorkgroupUniformLoad()
{
    return R"METAL(static T __workgroup_uniform_load(threadgroup T* const ptr)
{
    threadgroup_barrier(mem_flags::mem_threadgroup);
    auto result = *ptr;
    threadgroup_barrier(mem_flags::mem_threadgroup);
    return result;
}

)METAL"_s;
}

// An atomic cannot be read by plain assignment, hence the explicit load. Relaxed order is enough
// because the two barriers do the ordering.
Orrin::ASCIILiteral preludeAtomicWorkgroupUniformLoad()
{
    return R"METAL(static T __workgroup_uniform_load(threadgroup atomic<T>* const ptr)
{
    threadgroup_barrier(mem_flags::mem_threadgroup);
    auto result = atomic_load_explicit(ptr, memory_order_relaxed);
    threadgroup_barrier(mem_flags::mem_threadgroup);
    return result;
}

)METAL"_s;
}

// V is the wider operand type, so a scalar may be combined with a vector on either side. For int,
// the shifted and inverted mask gives -2147483648. In both flagged cases the divisor becomes 1 and
// the left side comes back: 7 / 0 gives 7, and -2147483648 / -1 gives -2147483648, as WGSL defines
// it.
Orrin::ASCIILiteral preludeDivision()
{
    return R"METAL(template<typename T, typename U, typename V = conditional_t<is_scalar_v<U>, T, U>>
static V __wgslDiv(T lhs, U rhs)
{
    auto predicate = V(rhs) == V(0);
    // For a signed divisor also the lowest value divided by -1; the test is always false for unsigned types.
    V lowest = V(~(make_unsigned_t<V>(V(-1)) >> 1));
    predicate = predicate | ((V(-1) < V(0)) & (V(lhs) == lowest) & (V(rhs) == V(-1)));
    return lhs / select(V(rhs), V(1), predicate);
}

)METAL"_s;
}

// The flagged cases give 0: 7 % 0 is 0, and so is -2147483648 % -1. Both arms of select are
// evaluated, so the outer select alone would not keep the undefined remainder from being computed.
Orrin::ASCIILiteral preludeModulo()
{
    return R"METAL(template<typename T, typename U, typename V = conditional_t<is_scalar_v<U>, T, U>>
static V __wgslMod(T lhs, U rhs)
{
    auto predicate = V(rhs) == V(0);
    // For a signed divisor also the lowest value divided by -1; the test is always false for unsigned types.
    V lowest = V(~(make_unsigned_t<V>(V(-1)) >> 1));
    predicate = predicate | ((V(-1) < V(0)) & (V(lhs) == lowest) & (V(rhs) == V(-1)));
    // The divisor is guarded before the remainder is taken: x % 0 and the lowest value % -1 are undefined.
    return select(lhs % select(V(rhs), V(1), predicate), V(0), predicate);
}

)METAL"_s;
}

// Metal returns the exponent through a reference, WGSL in a structure. 8.0 gives 0.5 and 4. The
// fallback to 2 elements matters for scalars: conditional_t names both of its types, and a vector
// of 0 elements would not compile even though it is not chosen.
Orrin::ASCIILiteral preludeFrexp()
{
    return R"METAL(template<typename T, typename U>
struct __frexp_result {
    T fract;
    U exp;
};

template<typename T, typename U = conditional_t<is_vector_v<T>, vec<int, vec_elements<T>::value ?: 2>, int>>
static __frexp_result<T, U> __wgslFrexp(T value)
{
    __frexp_result<T, U> result;
    result.fract = frexp(value, result.exp);
    return result;
}

)METAL"_s;
}

// Both parts have the argument's type and carry its sign: -1.25 gives a fract of -0.25 and a whole
// of -1.
Orrin::ASCIILiteral preludeModf()
{
    return R"METAL(template<typename T, typename U>
struct __modf_result {
    T fract;
    U whole;
};

template<typename T>
static __modf_result<T, T> __wgslModf(T value)
{
    __modf_result<T, T> result;
    result.fract = modf(value, result.whole);
    return result;
}

)METAL"_s;
}

// The comparison value is copied because Metal writes the value it found into it on failure. On
// success the copy still equals the old value, so old_value is right both ways. The weak form may
// fail spuriously, so exchanged can be false although old_value equals compare.
Orrin::ASCIILiteral preludeAtomicCompareExchange()
{
    return R"METAL(template<typename T, typename U = bool>
struct __atomic_compare_exchange_result {
    T old_value;
    U exchanged;
};

template<typename T, typename S, typename V> __atomic_compare_exchange_result<S> __wgslAtomicCompareExchangeWeak(T atomic1, S compare, V value) {
    auto innerCompare = compare;
    bool exchanged = atomic_compare_exchange_weak_explicit(atomic1, &innerCompare, value, memory_order_relaxed, memory_order_relaxed);
    return { innerCompare, exchanged };
}

)METAL"_s;
}

// Metal's dot takes floating-point vectors alone, so integers are summed by hand. The sum is
// formed in the unsigned type because it has to wrap and signed overflow is undefined: for int,
// 2147483647 * 2 wraps to -2 once the bits are read back as signed.
Orrin::ASCIILiteral preludeDot()
{
    return R"METAL(template<typename T, unsigned N>
static T __wgslDot(vec<T, N> lhs, vec<T, N> rhs)
{
    if constexpr (is_floating_point_v<T>)
        return dot(lhs, rhs);
    else if constexpr (is_integral_v<T>) {
        using U = make_unsigned_t<T>;
        U result = U(lhs[0]) * U(rhs[0]);
        for (unsigned i = 1; i < N; ++i)
            result += U(lhs[i]) * U(rhs[i]);
        return as_type<T>(result);
    } else {
        T result = lhs[0] * rhs[0];
        for (unsigned i = 1; i < N; ++i)
            result += lhs[i] * rhs[i];
        return result;
    }
}

)METAL"_s;
}

// Reads four signed bytes from each word, so 0xFF counts as -1 and times 2 gives -2. The products
// are formed as int, and their sum is at most 65536, far from overflow.
Orrin::ASCIILiteral preludeDot4I8Packed()
{
    return R"METAL(static int __wgslDot4I8Packed(uint lhs, uint rhs)
{
    auto vec1 = as_type<packed_char4>(lhs);
    auto vec2 = as_type<packed_char4>(rhs);
    return vec1[0] * vec2[0] + vec1[1] * vec2[1] + vec1[2] * vec2[2] + vec1[3] * vec2[3];
}

)METAL"_s;
}

// Here 0xFF counts as 255 and times 2 gives 510. The largest sum, 4 * 255 * 255 = 260100, fits
// easily.
Orrin::ASCIILiteral preludeDot4U8Packed()
{
    return R"METAL(static uint __wgslDot4U8Packed(uint lhs, uint rhs)
{
    auto vec1 = as_type<packed_uchar4>(lhs);
    auto vec2 = as_type<packed_uchar4>(rhs);
    return vec1[0] * vec2[0] + vec1[1] * vec2[1] + vec1[2] * vec2[2] + vec1[3] * vec2[3];
}

)METAL"_s;
}

// For a negative value the highest bit that differs from the sign is wanted, so it is inverted
// first: -8 becomes 7, and 31 - 29 leading zeros gives 2. Neither 0 nor -1 has such a bit, and
// both give -1. The constant 31 assumes 32-bit components.
Orrin::ASCIILiteral preludeFirstLeadingBit()
{
    return R"METAL(template<typename T>
static T __wgslFirstLeadingBit(T e)
{
    if constexpr (is_signed_v<T>)
        return select(T(31) - clz(select(e, ~e, e < T(0))), T(-1), (e == T(0)) | (e == T(-1)));
    else
        return select(T(31) - clz(e), T(-1), e == T(0));
}

)METAL"_s;
}

// For 12 the result is 2. Zero has no set bit and needs its own case, where T(-1) is all ones for
// an unsigned type.
Orrin::ASCIILiteral preludeFirstTrailingBit()
{
    return R"METAL(template<typename T>
static T __wgslFirstTrailingBit(T e)
{
    return select(ctz(e), T(-1), e == T(0));
}

)METAL"_s;
}

// The inner select gives -1 for zero as well, so the outer one has to correct it.
Orrin::ASCIILiteral preludeSign()
{
    return R"METAL(template<typename T>
static T __wgslSign(T e)
{
    return select(select(T(-1), T(1), e > 0), T(0), e == 0);
}

)METAL"_s;
}

// Clamps the range to the 32 bits of the value: offset 28 with count 8 reads 4 bits. Offset 40
// becomes 32, which leaves a count of 0, and the early return answers 0 without calling
// extract_bits.
Orrin::ASCIILiteral preludeExtractBits()
{
    return R"METAL(template<typename T>
static T __wgslExtractBits(T e, uint offset, uint count)
{
    auto o = min(offset, 32u);
    auto c = min(count, 32u - o);
    if (!c)
        return T(0);
    return extract_bits(e, min(o, 31u), c);
}

)METAL"_s;
}

// The fixed uint signature converts mixed integer arguments, where the overloaded min could be
// ambiguous.
Orrin::ASCIILiteral preludeMin()
{
    return R"METAL(static uint __attribute__((always_inline)) __wgslMin(uint a, uint b)
{
    return min(a, b);
}

)METAL"_s;
}

// Vector conversions (vec<unsigned, 3>(v) of a vec3<f32>) come here too: a vector is converted component by
// component, since NaN tests and numeric limits only have scalar forms.
Orrin::ASCIILiteral preludeFtoi()
{
    // Saturates instead of overflowing, and NaN gives 0. The upper limit is the largest float
    // below the integer range's end: 2147483647 - 127 = 2147483520 for int and 4294967295 - 255 =
    // 4294967040 for uint, since the maximum itself would round up out of range. Half reaches just
    // 65504, so there its own limits bound the value. The unary plus turns the element reference
    // into a plain scalar type for the recursive call.
    return R"METAL(template <typename T, typename S>
static T __wgslFtoi(S value)
{
    if constexpr (vec_elements<T>::value) {
        T result;
        for (int i = 0; i < int(vec_elements<T>::value); ++i)
            result[i] = __wgslFtoi<decltype(+result[0])>(value[i]);
        return result;
    } else {
        if (isnan(value))
            return T(0);
        if constexpr (is_same_v<S, half>)
            return T(clamp(value, max(S(numeric_limits<T>::lowest()), numeric_limits<S>::lowest()), numeric_limits<S>::max()));
        else
            return T(clamp(value, S(numeric_limits<T>::lowest()), S(numeric_limits<T>::max() - ((128 << (!is_signed_v<T> ? 1 : 0)) - 1))));
    }
}

)METAL"_s;
}

// The width w is that of one component. A three-component vector occupies the space of four, so
// int3 gives 8 * (16 / 4) = 32, and a scalar counts as one element. Offset 40 with count 8 becomes
// offset 32 and count 0. The call then gets offset 31, which keeps it in range, and inserting 0
// bits leaves e unchanged.
Orrin::ASCIILiteral preludeInsertBits()
{
    return R"METAL(template <typename T>
static T __wgslInsertBits(T e, T newBits, unsigned offset, unsigned count)
{
    const unsigned w = 8 * (sizeof(T) / (vec_elements<T>::value == 3 ? 4 : (vec_elements<T>::value ?: 1)));
    auto o = min(offset, w);
    auto c = min(count, w - o);
    return insert_bits(e, newBits, min(o, w - 1), c);
}

)METAL"_s;
}

// Clears byte by byte because T may contain atomics or nested arrays that cannot simply be
// assigned. Padding is cleared too. The loop has no synchronization of its own, so other threads
// need a barrier before they use the variable.
Orrin::ASCIILiteral preludeZeroInitializeWorkgroupMemory()
{
    return R"METAL(template<typename T>
static void __wgslZeroWorkgroupVar(threadgroup T& v)
{
    threadgroup char* bytes = reinterpret_cast<threadgroup char*>(&v);
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = 0;
}

)METAL"_s;
}

} // namespace WGSL::Metal
