// The world of the frame-time cases (bench/window/frames.mjs), written once from a seeded layout into a cache
// directory and reused while its version matches. Pictures are cheap generated PNGs of the right size.
//   1000  the start map, 320 x 240, nothing on it: every case is opened from here
//   1001  bare    640 x 480, no pins: the baseline
//   1002  gates   8192 x 6144, 3000 labelled gates on a 60 x 50 grid
//   1003  npc20k  6000 x 4500, 20 000 NPCs
//   1004  city    4096 x 3072, 300 NPCs, 40 gates, 20 encounter and 20 gathering zones, 5 dungeons
//   1200  npc100k 8192 x 6144, 100 000 NPCs (a bucket of its own, so the other cases never parse it)
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { solidPng, terrainPng } from '../page/png.mjs';
import { chineseName, rng } from '../page/world.mjs';

const VERSION = '1';
export const START_MAP = 1000;

// Case name -> map id, picture size and the layers shown.
export const FRAME_CASES = {
  bare: { id: 1001, size: [640, 480], layers: [] },
  gates3000: { id: 1002, size: [8192, 6144], layers: ['warps'] },
  npc20k: { id: 1003, size: [6000, 4500], layers: ['npcs'] },
  city: { id: 1004, size: [4096, 3072], layers: ['warps', 'npcs', 'enc', 'gath', 'dung'] },
  npc100k: { id: 1200, size: [8192, 6144], layers: ['npcs'] },
};

function record(id, n, img, [w, h], extra = {}) {
  // The projection covers the picture: tile (x, y) lies at u = x + y in 0..w/32, v = y - x in -h/48..h/48.
  return { id, n, c: '帧测', img, mx: 0, my: -h / 2, cw: w, ch: h, warps: [], npcs: [], enc: [], gath: [], dung: [], ...extra };
}

// Tiles (u, v) a margin inside the picture; u + v even so that x and y are whole.
const tile = (u, v) => {
  if ((u + v) % 2) u += 1;
  return { x: (u - v) / 2, y: (u + v) / 2 };
};
const uRange = ([w]) => [4, Math.floor(w / 32) - 5];
const vRange = ([, h]) => [-(Math.floor(h / 48) - 4), Math.floor(h / 48) - 4];

function randomTile(rand, size) {
  const [u0, u1] = uRange(size), [v0, v1] = vRange(size);
  return tile(u0 + Math.floor(rand() * (u1 - u0)), v0 + Math.floor(rand() * (v1 - v0)));
}

function gridGates(rand, size, cols, rows) {
  const [u0, u1] = uRange(size), [v0, v1] = vRange(size);
  const out = [];
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const at = tile(Math.round(u0 + ((u1 - u0) * i) / (cols - 1)), Math.round(v0 + ((v1 - v0) * j) / (rows - 1)));
      out.push({ ...at, name: chineseName(rand, 2, 5), to: START_MAP, tx: 1, ty: 1, has: 1 });
    }
  }
  return out;
}

const npcs = (rand, size, count) =>
  Array.from({ length: count }, (_, i) => ({ n: chineseName(rand, 2, 4) + i, ...randomTile(rand, size) }));

function zone(rand, size) {
  const a = randomTile(rand, size);
  return { x1: a.x, y1: a.y, x2: a.x + 4 + Math.floor(rand() * 8), y2: a.y + 4 + Math.floor(rand() * 8) };
}

function city(rand, size) {
  return {
    npcs: npcs(rand, size, 300),
    warps: Array.from({ length: 40 }, () => ({ ...randomTile(rand, size), name: chineseName(rand), to: START_MAP, tx: 1, ty: 1, has: 1 })),
    enc: Array.from({ length: 20 }, (_, i) => ({
      ...zone(rand, size), lv1: i % 5 === 0 ? 1 : 0,
      m: Array.from({ length: 1 + (i % 4) }, () => ({ n: chineseName(rand, 2, 4), lv1: 1 + (i % 9), lv2: 10 + (i % 9) })),
    })),
    gath: Array.from({ length: 20 }, (_, i) => ({
      ...zone(rand, size), t: ['钓鱼', '伐木', '采矿', '采药'][i % 4],
      it: Array.from({ length: 1 + (i % 3) }, () => ({ n: chineseName(rand, 2, 3) })),
    })),
    dung: Array.from({ length: 5 }, () => ({ ...randomTile(rand, size), n: chineseName(rand, 3, 5), fl: '1-10层', tn: chineseName(rand), to: START_MAP, has: 1 })),
  };
}

export function framesWorld(dir = join(tmpdir(), 'kelvarin-bench-frames')) {
  const stamp = join(dir, '.bench-version');
  if (existsSync(stamp) && readFileSync(stamp, 'utf8') === VERSION) return dir;
  const put = (rel, data) => {
    mkdirSync(dirname(join(dir, rel)), { recursive: true });
    writeFileSync(join(dir, rel), data);
  };
  const rand = rng(20);
  const c = FRAME_CASES;
  const records = {
    [START_MAP]: record(START_MAP, '起点', 'pack30/map/start.png', [320, 240]),
    [c.bare.id]: record(c.bare.id, '小空图', 'pack30/map/bare.png', c.bare.size),
    [c.gates3000.id]: record(c.gates3000.id, '三千门', 'pack30/map/gates.png', c.gates3000.size, { warps: gridGates(rand, c.gates3000.size, 60, 50) }),
    [c.npc20k.id]: record(c.npc20k.id, '两万人', 'pack30/map/npc20k.png', c.npc20k.size, { npcs: npcs(rand, c.npc20k.size, 20000) }),
    [c.city.id]: record(c.city.id, '繁华都城', 'pack30/map/city.png', c.city.size, city(rand, c.city.size)),
    [c.npc100k.id]: record(c.npc100k.id, '十万人', 'pack30/map/npc100k.png', c.npc100k.size, { npcs: npcs(rand, c.npc100k.size, 100000) }),
  };
  put('pack30/map/start.png', solidPng(320, 240, [30, 60, 90]));
  put('pack30/map/bare.png', terrainPng(640, 480, 1));
  put('pack30/map/gates.png', terrainPng(...c.gates3000.size, 2));
  put('pack30/map/npc20k.png', terrainPng(...c.npc20k.size, 3));
  put('pack30/map/city.png', terrainPng(...c.city.size, 4));
  put('pack30/map/npc100k.png', terrainPng(...c.npc100k.size, 5));
  const index = Object.values(records).map((r) => ({
    id: r.id, n: r.n, c: r.c, nc: r.npcs.length, wc: r.warps.length, ec: r.enc.length, gc: r.gath.length, dc: r.dung.length,
  }));
  put('pack30/data/index.enc', JSON.stringify({ index, bgmList: [] }));
  const bucket = (lo, hi) => Object.fromEntries(Object.entries(records).filter(([id]) => id >= lo && id < hi));
  put('pack30/data/b_5.enc', JSON.stringify(bucket(1000, 1200)));
  put('pack30/data/b_6.enc', JSON.stringify(bucket(1200, 1400)));
  put('pack60/data/index.enc', JSON.stringify({ index: [] }));
  writeFileSync(stamp, VERSION);
  return dir;
}
