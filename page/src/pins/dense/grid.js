// Uniform grids over the plane: a static one of points (the pins, built once per layer) and one of boxes
// that grows as labels are placed. A cell is a square of `cell` units; a box is listed in every cell it touches.

// Points (xs[i], ys[i]) bucketed once, cells stored as one flat list (counts, then ids by cell).
export class PointGrid {
  constructor(xs, ys, cell) {
    this.cell = cell;
    const n = xs.length;
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < n; i++) {
      if (xs[i] < x0) x0 = xs[i];
      if (xs[i] > x1) x1 = xs[i];
      if (ys[i] < y0) y0 = ys[i];
      if (ys[i] > y1) y1 = ys[i];
    }
    if (!n) x0 = y0 = x1 = y1 = 0;
    this.x0 = x0;
    this.y0 = y0;
    this.cols = Math.floor((x1 - x0) / cell) + 1;
    this.rows = Math.floor((y1 - y0) / cell) + 1;
    const cells = this.cols * this.rows;
    const start = new Uint32Array(cells + 1);
    const of = new Uint32Array(n);
    for (let i = 0; i < n; i++) {
      of[i] = this.cellOf(xs[i], ys[i]);
      start[of[i] + 1]++;
    }
    for (let c = 0; c < cells; c++) start[c + 1] += start[c];
    const ids = new Uint32Array(n);
    const fill = start.slice(0, cells);
    for (let i = 0; i < n; i++) ids[fill[of[i]]++] = i; // ids ascend within a cell
    this.start = start;
    this.ids = ids;
  }

  cellOf(x, y) {
    return Math.floor((y - this.y0) / this.cell) * this.cols + Math.floor((x - this.x0) / this.cell);
  }

  // Calls fn(id) for every point in [x0, x1] × [y0, y1] (and a few near it: callers test exactly).
  near(x0, y0, x1, y1, fn) {
    const c0 = Math.max(0, Math.floor((x0 - this.x0) / this.cell));
    const c1 = Math.min(this.cols - 1, Math.floor((x1 - this.x0) / this.cell));
    const r0 = Math.max(0, Math.floor((y0 - this.y0) / this.cell));
    const r1 = Math.min(this.rows - 1, Math.floor((y1 - this.y0) / this.cell));
    for (let r = r0; r <= r1; r++) {
      for (let c = c0; c <= c1; c++) {
        const k = r * this.cols + c;
        for (let j = this.start[k]; j < this.start[k + 1]; j++) fn(this.ids[j]);
      }
    }
  }
}

// Boxes added one by one; asks whether a new box would overlap one already in.
export class BoxGrid {
  constructor(cell) {
    this.cell = cell;
    this.cells = new Map(); // row * 2^26 + col -> [x0, y0, x1, y1, x0, y0, …]
  }

  // Boxes that only touch along an edge do not overlap.
  overlaps(x0, y0, x1, y1) {
    let hit = false;
    this.eachCell(x0, y0, x1, y1, (key) => {
      const list = this.cells.get(key);
      if (!list) return false;
      for (let j = 0; j < list.length; j += 4) {
        if (x0 < list[j + 2] && list[j] < x1 && y0 < list[j + 3] && list[j + 1] < y1) return (hit = true);
      }
      return false;
    });
    return hit;
  }

  add(x0, y0, x1, y1) {
    this.eachCell(x0, y0, x1, y1, (key) => {
      let list = this.cells.get(key);
      if (!list) this.cells.set(key, (list = []));
      list.push(x0, y0, x1, y1);
      return false;
    });
  }

  // Stops when fn returns true.
  eachCell(x0, y0, x1, y1, fn) {
    const c0 = Math.floor(x0 / this.cell);
    const c1 = Math.floor(x1 / this.cell);
    const r0 = Math.floor(y0 / this.cell);
    const r1 = Math.floor(y1 / this.cell);
    for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) if (fn(r * 67108864 + c)) return;
  }
}
