// Builds small content packs in memory (pack index documents, bucket documents, images, tracks, icons) from plain
// map descriptions, so each test states exactly the world it needs.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { encodePng, encodeWav } from './media.mjs';

// Default geometry: a 400x300 image covering 800x600 projected pixels from (0, -300), so tile (x, y) lies at image
// pixel (16 (x + y), 12 (y - x) + 150); tile (10, 10) is at (320, 150).
export const GEOM = Object.freeze({ mx: 0, my: -300, cw: 800, ch: 600, w: 400, h: 300 });

const COUNT_OF = { nc: 'npcs', wc: 'warps', ec: 'enc', gc: 'gath', dc: 'dung' };

function colourFor(id) {
  return [(id * 37) % 200 + 30, (id * 61) % 200 + 30, (id * 97) % 200 + 30];
}

// One map, as index entry plus detail record plus image. Fields of the description:
//   id, n, c, tags, pk, lv1              index entry (and n/c of the record)
//   entry: false | {...}                 no index entry | members merged into the entry (override counts)
//   entryPack                            which pack index document lists it (default pk or "30")
//   detail: false                        no detail record; detailPack: which bucket pack holds it
//   record: {...}                        members merged into the record (undefined deletes)
//   size: [w, h], colour, image: false   the map image (default 400x300; false: no file)
//   img, imgMime, mx, my, cw, ch, bgm, bgmn, warps, npcs, enc, gath, dung, inw   record members
export function resolveMap(desc) {
  const id = desc.id;
  const n = desc.n ?? `地图${id}`;
  const c = desc.c ?? '主城';
  const hasEntry = desc.entry !== false;
  const entryPack = desc.entryPack ?? desc.pk ?? '30';
  const detailPack = desc.detailPack ?? (hasEntry ? desc.pk ?? '30' : id >= 50000 ? '60' : '30');
  const lists = {};
  for (const k of ['warps', 'npcs', 'enc', 'gath', 'dung']) lists[k] = desc[k] ?? [];

  let entry = null;
  if (hasEntry) {
    entry = { id, n, c };
    if (desc.tags !== undefined) entry.tags = desc.tags;
    if (desc.pk !== undefined) entry.pk = desc.pk;
    if (desc.lv1 !== undefined) entry.lv1 = desc.lv1;
    for (const [k, list] of Object.entries(COUNT_OF)) if (lists[list].length) entry[k] = lists[list].length;
    Object.assign(entry, typeof desc.entry === 'object' ? desc.entry : {});
  }

  const size = desc.size ?? [GEOM.w, GEOM.h];
  let record = null;
  if (desc.detail !== false) {
    record = {
      id,
      n,
      c,
      img: desc.img ?? `pack${detailPack}/map/${id}.png`,
      mx: desc.mx ?? GEOM.mx,
      my: desc.my ?? GEOM.my,
      cw: desc.cw ?? GEOM.cw,
      ch: desc.ch ?? GEOM.ch,
      ...lists,
    };
    for (const k of ['imgMime', 'bgm', 'bgmn', 'inw']) if (desc[k] !== undefined) record[k] = desc[k];
    for (const [k, v] of Object.entries(desc.record ?? {})) {
      if (v === undefined) delete record[k];
      else record[k] = v;
    }
  }
  return { id, entry, entryPack, record, detailPack, size, colour: desc.colour ?? colourFor(id), image: desc.image };
}

// Asset paths named by records (sprites, monster and item icons) get a tiny icon unless the world says otherwise.
function referencedIcons(record) {
  const out = [];
  for (const npc of record.npcs ?? []) if (npc && npc.a) out.push(npc.a);
  for (const z of record.enc ?? []) for (const m of z?.m ?? []) if (m && m.a) out.push(m.a);
  for (const z of record.gath ?? []) for (const it of z?.it ?? []) if (it && it.i) out.push(it.i);
  return out.filter((p) => typeof p === 'string');
}

// world description:
//   maps: [map description...]
//   bgm: { "30": [{file, name}...], "60": [...] }   bgmList of each pack index document (absent key: no bgmList)
//   tracks: ["pack30/bgm/x.enc", ...]               WAV files to write
//   files: { relPath: Buffer | string }              extra files
//   docs: { relPath: string | null }                 raw overrides applied last (null removes the file)
//   missingIcons: [relPath...]                       referenced icons left out
export function buildWorld({ maps = [], bgm = {}, tracks = [], files = {}, docs = {}, missingIcons = [] } = {}) {
  const out = new Map();
  const resolved = maps.map(resolveMap);
  const index = { 30: [], 60: [] };
  const buckets = new Map();
  const pngCache = new Map();
  const png = (w, h, rgb) => {
    const key = `${w}x${h}:${rgb}`;
    if (!pngCache.has(key)) pngCache.set(key, encodePng(w, h, rgb));
    return pngCache.get(key);
  };

  for (const m of resolved) {
    if (m.entry) index[m.entryPack].push(m.entry);
    if (m.record) {
      const key = `pack${m.detailPack}/data/b_${Math.floor(m.id / 200)}.enc`;
      if (!buckets.has(key)) buckets.set(key, {});
      buckets.get(key)[String(m.id)] = m.record;
      if (m.image !== false && typeof m.record.img === 'string' && m.record.img) {
        out.set(m.record.img, png(m.size[0], m.size[1], m.colour));
      }
      for (const icon of referencedIcons(m.record)) if (!missingIcons.includes(icon)) out.set(icon, png(16, 16, [240, 200, 60]));
    }
  }
  for (const pack of ['30', '60']) {
    const doc = { index: index[pack] };
    if (bgm[pack] !== undefined) doc.bgmList = bgm[pack];
    out.set(`pack${pack}/data/index.enc`, Buffer.from(JSON.stringify(doc)));
  }
  for (const [key, doc] of buckets) out.set(key, Buffer.from(JSON.stringify(doc)));
  const wav = tracks.length ? encodeWav({ seconds: 8 }) : null;
  for (const t of tracks) out.set(t, wav);
  for (const [k, v] of Object.entries(files)) out.set(k, Buffer.isBuffer(v) ? v : Buffer.from(v));
  for (const [k, v] of Object.entries(docs)) {
    if (v === null) out.delete(k);
    else out.set(k, Buffer.from(v));
  }

  const byId = new Map(resolved.map((m) => [m.id, m]));
  return {
    files: out,
    map: (id) => byId.get(id),
    // Writes the packs under dir (dir/pack30/..., dir/pack60/...), e.g. as a pack root for the real host.
    writeTo(dir) {
      for (const [rel, bytes] of out) {
        const p = join(dir, rel);
        mkdirSync(dirname(p), { recursive: true });
        writeFileSync(p, bytes);
      }
    },
  };
}

// Image pixel of tile (x, y) on a record whose image is w x h pixels (the projection, computed independently).
export function tileToImg(x, y, rec, w, h) {
  const px = (x + y) * 32;
  const py = (y - x) * 24;
  return [((px - rec.mx) / rec.cw) * w, ((py - rec.my) / rec.ch) * h];
}

// Rounding of display coordinates: nearest integer, halves upwards.
export const roundHalfUp = (v) => Math.floor(v + 0.5);
