// Packing of nested arrays: arrays of arrays of three-element vectors and of structures holding them,
// copied whole and by element between storage (packed) and function variables (unpacked).
struct Cell {
    position: vec3f,
    weights: array<vec3u, 2>,
}

struct Grid {
    rows: array<array<vec3f, 3>, 2>,
    cells: array<array<Cell, 2>, 2>,
}

@group(0) @binding(0) var<storage, read_write> grid: Grid;
@group(0) @binding(1) var<storage, read_write> other: Grid;
@group(0) @binding(2) var<storage, read_write> matrix: array<array<vec3f, 2>, 2>;

@compute @workgroup_size(1)
fn main(@builtin(local_invocation_index) index: u32) {
    var rows = grid.rows;
    var row = grid.rows[index & 1u];
    var cells = grid.cells;
    var cell = grid.cells[1][index & 1u];
    rows[0][1] = row[2] + cell.position;
    cells[0][0].weights[1] = cell.weights[0] * 2u;
    grid.rows = rows;
    grid.rows[1] = row;
    grid.cells = cells;
    grid.cells[0][1] = cell;
    other = grid;
    other.cells[1] = grid.cells[0];
    var nested = matrix;
    nested[1][0] = -nested[0][1];
    matrix = nested;
    matrix[0] = nested[1];
}
