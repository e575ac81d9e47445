// Pointers to packed storage values (structures, three-element vectors, arrays of them) passed to
// functions that read and write through them.
enable f16;

struct Body {
    position: vec3f,
    velocity: vec3f,
    mass: f32,
}

@group(0) @binding(0) var<storage, read_write> bodies: array<Body, 4>;
@group(0) @binding(1) var<storage, read_write> offsets: array<vec3f, 4>;
@group(0) @binding(2) var<storage, read_write> steps: array<vec3i, 4>;
@group(0) @binding(3) var<storage, read_write> counts: array<vec3u>;
@group(0) @binding(4) var<storage, read_write> weights: array<vec3h, 4>;

fn advance(body: ptr<storage, Body, read_write>, time: f32) {
    (*body).position += (*body).velocity * time;
}

fn nudge(v: ptr<storage, vec3f, read_write>, by: vec3f) {
    *v = *v + by;
}

fn step(v: ptr<storage, vec3i, read_write>) {
    (*v).y += 1;
}

fn count(v: ptr<storage, vec3u, read_write>) {
    *v = *v + vec3u(1u);
}

fn weigh(v: ptr<storage, vec3h, read_write>, by: f16) {
    *v = *v * by;
}

fn total(all: ptr<storage, array<Body, 4>, read_write>) -> vec3f {
    var sum = vec3f();
    for (var i = 0; i < 4; i++) {
        sum += (*all)[i].position * (*all)[i].mass;
    }
    return sum;
}

fn copyOut(body: ptr<function, Body>) -> Body {
    return *body;
}

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    advance(&bodies[index & 3u], 0.5);
    nudge(&bodies[0].velocity, vec3f(1.0));
    nudge(&bodies[index & 3u].position, total(&bodies));
    nudge(&offsets[index & 3u], total(&bodies));
    step(&steps[index & 3u]);
    count(&counts[index]);
    weigh(&weights[2], 0.5h);
    var local = bodies[1];
    bodies[2] = copyOut(&local);
}
