// const_assert at module scope and in functions, over constants, builtins and overrides-free expressions.
const limit = 16;
const half = limit / 2;

const_assert limit > 0;
const_assert half * 2 == limit;
const_assert all(vec3(1, 2, 3) < vec3(2, 3, 4));
const_assert countOneBits(0xffu) == 8u;

@compute @workgroup_size(1)
fn main() {
    const local = 4;
    const_assert local < limit;
    const_assert (local & (local - 1)) == 0;
    {
        const_assert true;
    }
    var x = local;
    x += 1;
}
