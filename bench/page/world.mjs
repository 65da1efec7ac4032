// The benchmark worlds, written once into a cache directory and reused while their version matches.
//   benchWorld(): map 1000, an 8192 x 8192 image with 3000 gates (the pan case); maps 1001-1012, 4096 x 3072
//   images of their own (openMap); maps 1020-1028, 4096 x 4096 images of about 20 MB each (the real window).
//   startupWorld(): one map, 1000, whose image is a single colour, so its first paint can be seen on screen.
//   indexWorld(maps): two Pack index documents of that many maps in all, for boot and list cases when the
//   pack tool is not built.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { noisyPng, solidPng, terrainPng } from './png.mjs';

const VERSION = '5';
export const PAN_MAP = 1000;
export const OPEN_MAPS = Array.from({ length: 12 }, (_, i) => 1001 + i);
export const BIG_MAPS = [1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028];
export const BIG_MAP = BIG_MAPS[0];
export const PAN_PINS = 3000;

export function rng(seed) {
  let s = seed >>> 0 || 1;
  return () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
}

const SYLLABLES = '青石古林风雪烈焰沙漠龙城海港山谷幽暗神殿迷宫地下水晶王都村庄荒野冰原火山遗迹天空之塔黑森林'.split('');
export function chineseName(rand, min = 2, max = 6) {
  const n = min + Math.floor(rand() * (max - min + 1));
  let s = '';
  for (let i = 0; i < n; i++) s += SYLLABLES[Math.floor(rand() * SYLLABLES.length)];
  return s;
}

function write(dir, rel, data) {
  const path = join(dir, rel);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
}

function fresh(dir) {
  const stamp = join(dir, '.bench-version');
  return existsSync(stamp) && readFileSync(stamp, 'utf8') === VERSION;
}

function record(id, name, img, { cw, ch, mx, my, warps = [] }) {
  return { id, n: name, c: '野外与迷宫', img, mx, my, cw, ch, warps, npcs: [], enc: [], gath: [], dung: [] };
}

// Gates spread over the whole image: tile (x, y) lies at ((x + y) * 32, (y - x) * 24) projected pixels.
function gates(rand, count) {
  const out = [];
  while (out.length < count) {
    const u = 8 + Math.floor(rand() * 240);
    const v = -160 + Math.floor(rand() * 320);
    if ((u + v) % 2) continue;
    out.push({ x: (u - v) / 2, y: (u + v) / 2, name: chineseName(rand), to: 1001, tx: 10, ty: 10, has: 1 });
  }
  return out;
}

export function benchWorld(dir = join(tmpdir(), 'kelvarin-bench-world')) {
  if (fresh(dir)) return dir;
  const rand = rng(7);
  const square = { cw: 8192, ch: 8192, mx: 0, my: -4096 };
  const records = {};
  records[PAN_MAP] = record(PAN_MAP, '平原大地图', `pack30/map/${PAN_MAP}.png`, { ...square, warps: gates(rand, PAN_PINS) });
  write(dir, `pack30/map/${PAN_MAP}.png`, terrainPng(8192, 8192, 1));
  for (const id of OPEN_MAPS) {
    records[id] = record(id, chineseName(rand), `pack30/map/${id}.png`, square);
    write(dir, `pack30/map/${id}.png`, terrainPng(4096, 3072, id));
  }
  for (const id of BIG_MAPS) {
    records[id] = record(id, '巨幅地图' + id, `pack30/map/${id}.png`, square);
    write(dir, `pack30/map/${id}.png`, noisyPng(4096, 4096, id, 1));
  }

  const index = Object.values(records).map((r) => ({ id: r.id, n: r.n, c: r.c, wc: r.warps.length }));
  write(dir, 'pack30/data/index.enc', JSON.stringify({ index, bgmList: [] }));
  write(dir, 'pack30/data/b_5.enc', JSON.stringify(records));
  write(dir, 'pack60/data/index.enc', JSON.stringify({ index: [] }));
  write(dir, '.bench-version', VERSION);
  return dir;
}

const CATS = ['主岛', '主城', '村镇', '野外与迷宫', '室内与其他'];

export function indexWorld(maps, dir = join(tmpdir(), `kelvarin-bench-index-${maps}`)) {
  if (fresh(dir)) return dir;
  const rand = rng(11);
  const packs = { 30: [], 60: [] };
  for (let i = 0; i < maps; i++) {
    const pk = i < maps / 2 ? '30' : '60';
    const id = pk === '30' ? 1000 + i : 50000 + i;
    const e = { id, n: chineseName(rand), c: CATS[Math.floor(rand() * CATS.length)], nc: Math.floor(rand() * 30) };
    if (pk === '60') e.pk = '60';
    if (rand() < 0.5) e.wc = 1 + Math.floor(rand() * 12);
    if (rand() < 0.3) e.ec = 1 + Math.floor(rand() * 8);
    if (rand() < 0.05) e.lv1 = 1;
    packs[pk].push(e);
  }
  const first = packs[30][0];
  write(dir, 'pack30/data/index.enc', JSON.stringify({ index: packs[30], bgmList: [] }));
  write(dir, 'pack60/data/index.enc', JSON.stringify({ index: packs[60] }));
  write(dir, 'pack30/data/b_5.enc', JSON.stringify({
    [first.id]: record(first.id, first.n, 'pack30/map/small.png', { cw: 512, ch: 512, mx: 0, my: -256 }),
  }));
  write(dir, 'pack30/map/small.png', terrainPng(512, 512, 1));
  write(dir, '.bench-version', VERSION);
  return dir;
}

export const STARTUP_COLOUR = [0xff, 0x00, 0xff];

export function startupWorld(dir = join(tmpdir(), 'kelvarin-bench-startup')) {
  if (fresh(dir)) return dir;
  const rec = record(1000, '起点', 'pack30/map/1000.png', { cw: 1024, ch: 768, mx: 0, my: -384 });
  write(dir, 'pack30/map/1000.png', solidPng(1024, 768, STARTUP_COLOUR));
  write(dir, 'pack30/data/index.enc', JSON.stringify({ index: [{ id: 1000, n: rec.n, c: rec.c }], bgmList: [] }));
  write(dir, 'pack30/data/b_5.enc', JSON.stringify({ 1000: rec }));
  write(dir, 'pack60/data/index.enc', JSON.stringify({ index: [] }));
  write(dir, '.bench-version', VERSION);
  return dir;
}
