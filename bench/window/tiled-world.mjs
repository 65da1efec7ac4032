// The world of the tiled-map cases, written once into a cache directory and reused while its version matches:
//   1000         the start map, small and without gates (nothing is built ahead before a case asks)
//   1100-1111    the 8064 x 6140 island, each under a path of its own (hard links: one file, twelve pyramids)
//   1200         a generated 20000 x 16000 map, streamed out row by row (no whole image in memory)
//   1300         an 8192 x 8192 map with 3000 gate pins;  1301 the same picture under another path
//   1400         a record with 50 000 NPCs on a picture of its own (8192 x 8192, hard link)
import { createWriteStream, existsSync, linkSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { once } from 'node:events';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createDeflate, crc32 } from 'node:zlib';
import { noisyPng, solidPng, terrainPng } from '../page/png.mjs';
import { chineseName, rng } from '../page/world.mjs';

const VERSION = '5';
export const ISLAND = [8064, 6140];
export const ISLANDS = Array.from({ length: 12 }, (_, i) => 1100 + i);
export const HUGE = 1200;
export const HUGE_SIZE = [20000, 16000];
export const DENSE_MAP = 1300;
export const DENSE_BARE = 1301;
export const NPC_MAP = 1400;
export const NPC_COUNT = 50000;


function record(id, n, img, [w, h], extra = {}) {
  // The projection covers the picture: tiles (u, v) with u = x + y in 0..w/32, v = y - x in -h/48..h/48.
  return { id, n, c: '主岛', img, mx: 0, my: -h / 2, cw: w, ch: h, warps: [], npcs: [], enc: [], gath: [], dung: [], ...extra };
}

// A point of the picture as a tile (x, y) on an even lattice.
function spot(rand, [w, h]) {
  for (;;) {
    const u = 4 + Math.floor(rand() * (w / 32 - 8));
    const v = Math.floor((rand() - 0.5) * (h / 24 - 8));
    if ((u + v) % 2 === 0) return { x: (u - v) / 2, y: (u + v) / 2 };
  }
}

// 8-bit RGB PNG written as it is deflated: memory stays a few rows whatever the size.
async function streamPng(path, w, h, row) {
  const out = createWriteStream(path);
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(data, crc32(Buffer.from(type, 'latin1'))) >>> 0, 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header[8] = 8;
  header[9] = 2;
  out.write(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  out.write(chunk('IHDR', header));
  const deflate = createDeflate({ level: 1 });
  deflate.on('data', (d) => out.write(chunk('IDAT', d)));
  const line = Buffer.alloc(1 + w * 3);
  for (let y = 0; y < h; y++) {
    row(y, line.subarray(1));
    if (!deflate.write(Buffer.from(line))) await once(deflate, 'drain');
  }
  deflate.end();
  await once(deflate, 'end');
  out.end(chunk('IEND', Buffer.alloc(0)));
  await once(out, 'finish');
}

export async function tiledWorld(dir = join(tmpdir(), 'kelvarin-bench-tiled')) {
  const stamp = join(dir, '.bench-version');
  if (existsSync(stamp) && readFileSync(stamp, 'utf8') === VERSION) return dir;
  const put = (rel, data) => {
    mkdirSync(dirname(join(dir, rel)), { recursive: true });
    writeFileSync(join(dir, rel), data);
  };
  const link = (from, to) => {
    if (!existsSync(join(dir, to))) linkSync(join(dir, from), join(dir, to));
  };
  const rand = rng(5);
  const records = {};
  records[1000] = record(1000, '起点', 'pack30/map/start.png', [1024, 768]);
  put('pack30/map/start.png', solidPng(1024, 768, [30, 60, 90]));
  // Noise in the low bits, so the file and its decode are of a painted map's kind (a smooth synthetic picture
  // compresses tenfold better and decodes several times faster than real map art).
  put('pack30/map/island.png', noisyPng(ISLAND[0], ISLAND[1], 3, 3));
  for (const id of ISLANDS) {
    link('pack30/map/island.png', `pack30/map/island-${id}.png`);
    records[id] = record(id, '苍澜主岛' + id, `pack30/map/island-${id}.png`, ISLAND);
  }
  mkdirSync(join(dir, 'pack30/map'), { recursive: true });
  await streamPng(join(dir, 'pack30/map/huge.png'), HUGE_SIZE[0], HUGE_SIZE[1], (y, out) => {
    for (let x = 0, i = 0; x < HUGE_SIZE[0]; x++, i += 3) {
      const v = ((x >> 3) * 7 + (y >> 3) * 3 + (((x ^ y) >> 4) & 63)) & 255;
      out[i] = 40 + (v >> 2);
      out[i + 1] = 70 + ((v * 3) & 127);
      out[i + 2] = 50 + ((y >> 5) & 63);
    }
  });
  records[HUGE] = record(HUGE, '巨幅生成图', 'pack30/map/huge.png', HUGE_SIZE);
  const square = [8192, 8192];
  put('pack30/map/plain.png', terrainPng(8192, 8192, 1));
  link('pack30/map/plain.png', 'pack30/map/plain-bare.png');
  link('pack30/map/plain.png', 'pack30/map/plain-npc.png');
  const gates = Array.from({ length: 3000 }, () => ({ ...spot(rand, square), name: chineseName(rand, 2, 5), to: 1000, tx: 1, ty: 1, has: 1 }));
  records[DENSE_MAP] = record(DENSE_MAP, '平原大地图', 'pack30/map/plain.png', square, { warps: gates });
  records[DENSE_BARE] = record(DENSE_BARE, '平原大地图(无门)', 'pack30/map/plain-bare.png', square);
  const npcs = Array.from({ length: NPC_COUNT }, (_, i) => ({ n: chineseName(rand, 2, 5) + i, ...spot(rand, square), a: '' }));
  records[NPC_MAP] = record(NPC_MAP, '万人集市', 'pack30/map/plain-npc.png', square, { npcs });
  const index = Object.values(records).map((r) => ({ id: r.id, n: r.n, c: r.c }));
  put('pack30/data/index.enc', JSON.stringify({ index, bgmList: [] }));
  put('pack30/data/b_5.enc', JSON.stringify(Object.fromEntries(Object.entries(records).filter(([id]) => id < 1200))));
  put('pack30/data/b_6.enc', JSON.stringify({ [HUGE]: records[HUGE], [DENSE_MAP]: records[DENSE_MAP], [DENSE_BARE]: records[DENSE_BARE] }));
  put('pack30/data/b_7.enc', JSON.stringify({ [NPC_MAP]: records[NPC_MAP] }));
  put('pack60/data/index.enc', JSON.stringify({ index: [] }));
  writeFileSync(stamp, VERSION);
  return dir;
}
