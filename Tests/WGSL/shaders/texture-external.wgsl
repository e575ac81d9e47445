// An external texture sampled, loaded and measured, passed to a helper, in a fragment shader.
@group(0) @binding(0) var video: texture_external;
@group(0) @binding(1) var linearSampler: sampler;
@group(0) @binding(2) var<uniform> region: vec4f;

fn sampleVideo(t: texture_external, s: sampler, coordinates: vec2f) -> vec4f {
    return textureSampleBaseClampToEdge(t, s, coordinates);
}

@fragment
fn main(@builtin(position) position: vec4f) -> @location(0) vec4f {
    let size = textureDimensions(video);
    let texel = textureLoad(video, vec2u(position.xy) % size);
    let coordinates = region.xy + position.xy / vec2f(size) * region.zw;
    return mix(texel, sampleVideo(video, linearSampler, coordinates), 0.5);
}
