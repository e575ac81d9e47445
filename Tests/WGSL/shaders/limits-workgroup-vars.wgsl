// Workgroup variables of 17408 bytes together, beyond the 16384 bytes of workgroup storage.
@group(0) @binding(0) var<storage, read_write> output: f32;

var<workgroup> w0: array<f32, 256>;
var<workgroup> w1: array<f32, 256>;
var<workgroup> w2: array<f32, 256>;
var<workgroup> w3: array<f32, 256>;
var<workgroup> w4: array<f32, 256>;
var<workgroup> w5: array<f32, 256>;
var<workgroup> w6: array<f32, 256>;
var<workgroup> w7: array<f32, 256>;
var<workgroup> w8: array<f32, 256>;
var<workgroup> w9: array<f32, 256>;
var<workgroup> w10: array<f32, 256>;
var<workgroup> w11: array<f32, 256>;
var<workgroup> w12: array<f32, 256>;
var<workgroup> w13: array<f32, 256>;
var<workgroup> w14: array<f32, 256>;
var<workgroup> w15: array<f32, 256>;
var<workgroup> w16: array<f32, 256>;

@compute @workgroup_size(1)
fn main() {
    w0[0] = f32(0);
    w1[1] = f32(1);
    w2[2] = f32(2);
    w3[3] = f32(3);
    w4[4] = f32(4);
    w5[5] = f32(5);
    w6[6] = f32(6);
    w7[7] = f32(7);
    w8[8] = f32(8);
    w9[9] = f32(9);
    w10[10] = f32(10);
    w11[11] = f32(11);
    w12[12] = f32(12);
    w13[13] = f32(13);
    w14[14] = f32(14);
    w15[15] = f32(15);
    w16[16] = f32(16);
    output = w0[0] + w1[1] + w2[2] + w3[3] + w4[4] + w5[5] + w6[6] + w7[7] + w8[8] + w9[9] + w10[10] + w11[11] + w12[12] + w13[13] + w14[14] + w15[15] + w16[16];
}
