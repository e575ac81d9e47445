// A type nested one level deeper than composite types may be.
var<private> nested: array<array<array<array<array<array<array<array<array<array<array<array<array<array<array<array<f32, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>, 1>;
