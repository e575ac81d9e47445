// Pointers to packed storage values (structures, three-element vector members, arrays of structures) passed
// to functions that read and write through them.
struct Body {
    position: vec3f,
    velocity: vec3f,
    mass: f32,
}

@group(0) @binding(0) var<storage, read_write> bodies: array<Body, 4>;

fn advance(body: ptr<storage, Body, read_write>, time: f32) {
    (*body).position += (*body).velocity * time;
}

fn nudge(v: ptr<storage, vec3f, read_write>, by: vec3f) {
    *v = *v + by;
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
    var local = bodies[1];
    bodies[2] = copyOut(&local);
}
