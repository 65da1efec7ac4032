// The dense pin layer's pure parts under Node: the grids, the label placement, the pin geometry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PointGrid, BoxGrid } from '../../page/src/pins/dense/grid.js';
import { placeLabels, priorityOrder, stepScale, zoomStep, LABEL_MARGIN, STEPS_PER_DOUBLING } from '../../page/src/pins/dense/labels.js';
import { hitBox, labelBox, labelSize, LABEL_BOTTOM } from '../../page/src/pins/dense/geometry.js';
import { rasterScale } from '../../page/src/pins/dense/layer.js';

// A seeded generator, so a failing case can be replayed.
function rng(seed) {
  return () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
}

test('the point grid finds every point of a rectangle, whatever the cell, across cell edges and outside the points', () => {
  const r = rng(7);
  const xs = Array.from({ length: 500 }, () => r() * 3000 - 500);
  const ys = Array.from({ length: 500 }, () => r() * 2000);
  for (const cell of [64, 256, 5000]) {
    const g = new PointGrid(xs, ys, cell);
    for (const [x0, y0, x1, y1] of [[0, 0, 100, 100], [-1000, -1000, 4000, 4000], [255, 255, 257, 257], [3000, 0, 4000, 100], [-600, 1900, -400, 2100]]) {
      const found = new Set();
      g.near(x0, y0, x1, y1, (i) => found.add(i));
      for (let i = 0; i < xs.length; i++) {
        if (xs[i] >= x0 && xs[i] <= x1 && ys[i] >= y0 && ys[i] <= y1) assert.ok(found.has(i), `cell ${cell}: point ${i} in [${x0},${y0},${x1},${y1}]`);
      }
    }
  }
  // No points: no cells, no calls.
  new PointGrid([], [], 10).near(-1e9, -1e9, 1e9, 1e9, () => assert.fail('a point in an empty grid'));
});

test('the box grid: overlap across cells and at negative coordinates; boxes that only touch do not overlap', () => {
  const g = new BoxGrid(10);
  g.add(-25, -5, 25, 5);
  for (const [box, hit] of [
    [[20, 0, 40, 2], true],
    [[-40, -40, -24, -4], true],
    [[25, -5, 30, 5], false], // touches its right edge
    [[-25, 5, 25, 9], false], // touches its bottom edge
    [[100, 100, 110, 110], false],
    [[-100, -100, 100, 100], true], // holds it whole
  ]) {
    assert.equal(g.overlaps(...box), hit, JSON.stringify(box));
  }
});

// Pins as the layer gives them to the placement: point (image px), label size (CSS px), kind.
function layout(list) {
  return {
    xs: list.map((p) => p.x),
    ys: list.map((p) => p.y),
    ws: list.map((p) => p.w ?? 100),
    hs: list.map((p) => p.h ?? 20),
    kinds: list.map((p) => p.kind),
  };
}

test('label placement: higher priority wins an overlap (gates, dungeons, then by layer and record order); labels return with room', () => {
  // k is image px per CSS px of a pin: 1 at scale 1 with pin scale 1; smaller when zoomed in.
  const cases = [
    { name: 'two NPCs apart', k: 1, pins: [{ kind: 'npcs', x: 0, y: 0 }, { kind: 'npcs', x: 300, y: 0 }], shown: [1, 1] },
    { name: 'two NPCs overlapping: the earlier record', k: 1, pins: [{ kind: 'npcs', x: 0, y: 0 }, { kind: 'npcs', x: 50, y: 5 }], shown: [1, 0] },
    { name: 'the same, zoomed in far enough', k: 0.4, pins: [{ kind: 'npcs', x: 0, y: 0 }, { kind: 'npcs', x: 50, y: 5 }], shown: [1, 1] },
    { name: 'a gate after an NPC still wins', k: 1, pins: [{ kind: 'npcs', x: 0, y: 0 }, { kind: 'warps', x: 50, y: 0 }], shown: [0, 1] },
    { name: 'a dungeon beats an NPC, a gate beats the dungeon', k: 1,
      pins: [{ kind: 'npcs', x: 0, y: 0 }, { kind: 'dung', x: 60, y: 0 }, { kind: 'warps', x: 150, y: 0 }], shown: [1, 0, 1] },
    { name: 'a dungeon beats an NPC it overlaps', k: 1, pins: [{ kind: 'npcs', x: 0, y: 0 }, { kind: 'dung', x: 60, y: 0 }], shown: [0, 1] },
    { name: 'NPC, encounter, gathering: by layer', k: 1,
      pins: [{ kind: 'gath', x: 0, y: 0 }, { kind: 'enc', x: 10, y: 0 }, { kind: 'npcs', x: 500, y: 0 }, { kind: 'enc', x: 520, y: 0 }], shown: [0, 1, 1, 0] },
    { name: 'a dropped label blocks nothing', k: 1,
      pins: [{ kind: 'warps', x: 0, y: 0 }, { kind: 'warps', x: 90, y: 0 }, { kind: 'warps', x: 180, y: 0 }], shown: [1, 0, 1] },
    { name: 'labels stacked a label height apart (plus the margin) both stay', k: 1,
      pins: [{ kind: 'npcs', x: 0, y: 0 }, { kind: 'npcs', x: 0, y: 25 }], shown: [1, 1] },
    { name: 'a pin without a label places nothing', k: 1, pins: [{ kind: 'warps', x: 0, y: 0, w: 0 }, { kind: 'npcs', x: 10, y: 0 }], shown: [0, 1] },
    { name: 'zoomed out, a wide label covers a far one', k: 8, pins: [{ kind: 'npcs', x: 0, y: 0 }, { kind: 'npcs', x: 600, y: 0 }], shown: [1, 0] },
  ];
  for (const c of cases) {
    const l = layout(c.pins);
    assert.deepEqual([...placeLabels(l, priorityOrder(l.kinds), c.k)], c.shown, c.name);
  }
});

test('over 40 zoom steps: placed labels never overlap within their step, each left-out one overlaps a higher-priority one', () => {
  const r = rng(3);
  const pins = Array.from({ length: 400 }, (_, i) => ({ kind: ['warps', 'npcs', 'dung', 'enc'][i % 4], x: r() * 4000, y: r() * 3000, w: 40 + r() * 120 }));
  const l = layout(pins);
  const order = priorityOrder(l.kinds);
  const rank = new Map([...order].map((i, j) => [i, j]));
  const pinScale = (s) => Math.min(4.2, Math.max(0.7, 1 / Math.pow(s, 0.65)));
  const box = (i, k, m = 0) => [l.xs[i] - (l.ws[i] / 2 + m) * k, l.ys[i] + (LABEL_BOTTOM - l.hs[i] - m) * k, l.xs[i] + (l.ws[i] / 2 + m) * k, l.ys[i] + (LABEL_BOTTOM + m) * k];
  const overlap = (p, q) => p[0] < q[2] && q[0] < p[2] && p[1] < q[3] && q[1] < p[3];
  let shown = null;
  const counts = [];
  for (let step = -24; step <= 16; step++) {
    const s0 = stepScale(step);
    assert.equal(zoomStep(s0), step);
    assert.equal(zoomStep(stepScale(step + 1) * 0.9999), step);
    shown = placeLabels(l, order, pinScale(s0) / s0);
    // Drawn at the step's largest scale, the placed labels still do not overlap (boxes shrink as the scale grows).
    const s = s0 * Math.pow(2, 0.99 / STEPS_PER_DOUBLING);
    const placed = [...shown.keys()].filter((i) => shown[i]);
    for (const a of placed) for (const b of placed) if (a < b) assert.ok(!overlap(box(a, pinScale(s) / s), box(b, pinScale(s) / s)), `step ${step}: ${a} and ${b} overlap`);
    counts.push(placed.length);
    const k0 = pinScale(s0) / s0;
    for (let i = 0; i < pins.length; i++) {
      if (shown[i]) continue;
      assert.ok(placed.some((j) => rank.get(j) < rank.get(i) && overlap(box(i, k0, LABEL_MARGIN), box(j, k0))), `step ${step}: ${i} left out with room`);
    }
  }
  assert.ok(counts[0] < 20 && counts.at(-1) > 350, `labels from the farthest to the closest zoom: ${counts}`);
});

test('pin geometry: label and dot above the point, the hit box with and without the label, raster scales', () => {
  assert.deepEqual(labelSize(50, false), { w: 66, h: 11 * 1.35 + 6 });
  assert.deepEqual(labelSize(50, true), { w: 50 + 16 + 21, h: 24 });
  // The label's lower edge lies above the dot (7 px) and its gap (2 px).
  assert.deepEqual(labelBox(66, 20), [-33, -29, 33, -9]);
  assert.deepEqual(hitBox(66, 20, true), [-33, -29, 33, 0]);
  assert.deepEqual(hitBox(66, 20, false), [-6.5, -10, 6.5, 3]);
  // The raster scale is the next of the quarter-octave steps at or above the device scale.
  for (const [d, r] of [[1, 1], [2, 2], [1.1, Math.pow(2, 0.25)], [0.5, 0.5], [3, Math.pow(2, 1.75)]]) {
    assert.ok(Math.abs(rasterScale(d) - r) < 1e-9, `${d} -> ${rasterScale(d)}`);
    assert.ok(rasterScale(d) >= d - 1e-9);
  }
});
