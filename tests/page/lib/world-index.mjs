// A stand-in for the host's world index, computed from a fixture world: it answers world_status, world_search
// and world_route as the host does (the answers' JSON text), so the page's world views can be tested in
// Chromium. The build's progress is scripted by the test:
//
//   s.worldIndex.building(37, 150)   // answers say "building" with these counts, and partial: true
//   s.worldIndex.ready()             // the build has finished
//   s.worldIndex.fail(name, message) // that command rejects with the message from now on
const KINDS = ['map', 'npc', 'monster', 'item', 'dungeon'];
const RANKS = ['exact', 'prefix', 'substring'];

const json = (bytes) => {
  try {
    return JSON.parse(bytes.toString('utf8'));
  } catch {
    return null;
  }
};
const arr = (v) => (Array.isArray(v) ? v.filter((r) => r && typeof r === 'object') : []);
const centre = (z) => ({ x: Math.floor((z.x1 + z.x2) / 2), y: Math.floor((z.y1 + z.y2) / 2) });
const zoneOf = (z) => ({ x1: z.x1, y1: z.y1, x2: z.x2, y2: z.y2 });

// Every map of both pack indexes (first entry of an id wins), with the record the page would read for it.
function loadMaps(world) {
  const maps = new Map();
  for (const pack of ['30', '60']) {
    const doc = json(world.files.get(`pack${pack}/data/index.enc`) ?? Buffer.from(''));
    for (const e of arr(doc?.index)) if (typeof e.id === 'number' && !maps.has(e.id)) maps.set(e.id, e);
  }
  const out = [];
  for (const [id, e] of maps) {
    const pack = e.pk || '30';
    const bucket = json(world.files.get(`pack${pack}/data/b_${Math.floor(id / 200)}.enc`) ?? Buffer.from(''));
    const rec = bucket && bucket[String(id)];
    if (rec && typeof rec === 'object') out.push({ id, name: String(rec.n ?? e.n ?? ''), pack, cat: String(e.c ?? ''), rec });
  }
  return out.sort((a, b) => a.id - b.id);
}

// The searchable records: [{kind, keys: [text...], hit}] in map order, then document order.
function loadEntries(maps) {
  const entries = [];
  for (const m of maps) {
    const map = { id: m.id, name: m.name, pack: m.pack };
    entries.push({ kind: 'map', keys: [m.name, String(m.id)], hit: { kind: 'map', name: m.name, map, detail: m.cat, category: m.cat } });
    for (const n of arr(m.rec.npcs)) {
      const hit = { kind: 'npc', name: String(n.n), map, at: { x: n.x, y: n.y }, detail: '' };
      if (n.a) hit.icon = n.a;
      entries.push({ kind: 'npc', keys: [String(n.n)], hit });
    }
    for (const z of arr(m.rec.enc)) {
      const pet = !!z.lv1;
      for (const mon of arr(z.m)) {
        const lv = mon.lv2 > mon.lv1 ? `Lv.${mon.lv1}-${mon.lv2}` : `Lv.${mon.lv1}`;
        const hit = { kind: 'monster', name: String(mon.n), map, at: centre(z), zone: zoneOf(z), detail: lv + (pet ? ' · 1级宠' : '') };
        if (mon.a) hit.icon = mon.a;
        Object.assign(hit, { lv1: mon.lv1, lv2: mon.lv2, pet });
        entries.push({ kind: 'monster', keys: [String(mon.n)], hit });
      }
    }
    for (const z of arr(m.rec.gath)) {
      const items = arr(z.it);
      const t = String(z.t ?? '');
      for (const it of items) {
        const hit = { kind: 'item', name: String(it.n), map, at: centre(z), zone: zoneOf(z), detail: t, gather: t };
        if (it.i) hit.icon = it.i;
        entries.push({ kind: 'item', keys: [String(it.n)], hit });
      }
      // The zone itself is found by its kind: named by it, its items as the detail.
      const zone = { kind: 'item', name: t, map, at: centre(z), zone: zoneOf(z), detail: items.map((it) => String(it.n)).join('、'), gather: t };
      if (items.length && items[0].i) zone.icon = items[0].i;
      if (t) entries.push({ kind: 'item', keys: [t], hit: zone });
    }
    for (const d of arr(m.rec.dung)) {
      const hit = { kind: 'dungeon', name: String(d.n), map, at: { x: d.x, y: d.y }, detail: String(d.fl ?? '') + (d.tn ? ` → ${d.tn}` : '') };
      hit.floors = String(d.fl ?? '');
      if (d.has && typeof d.to === 'number') hit.to = d.to;
      entries.push({ kind: 'dungeon', keys: [String(d.n)], hit });
    }
  }
  return entries;
}

function rankOf(keys, q) {
  let best = -1;
  for (const k of keys) {
    const t = k.toLowerCase();
    const r = t === q ? 0 : t.startsWith(q) ? 1 : t.includes(q) ? 2 : -1;
    if (r >= 0 && (best < 0 || r < best)) best = r;
  }
  return best;
}

// Fewest steps, then the shortest walk, through openable gates and dungeon entrances with a `to`.
function findRoute(maps, from, to) {
  const byId = new Map(maps.map((m) => [m.id, m]));
  if (!byId.has(from) || !byId.has(to)) return null;
  const best = new Map([[from, { steps: 0, walk: 0, arrive: null, prev: null }]]);
  let frontier = [from];
  while (frontier.length && !best.has(to)) {
    const next = new Map();
    for (const id of frontier) {
      const m = byId.get(id);
      const here = best.get(id);
      const exits = [
        ...arr(m.rec.warps).filter((w) => w.has).map((w) => ({ via: 'gate', w, to: w.to, name: w.name, tx: w.tx, ty: w.ty })),
        ...arr(m.rec.dung).filter((d) => d.has && typeof d.to === 'number').map((d) => ({ via: 'dungeon', w: d, to: d.to, name: d.n })),
      ];
      for (const x of exits) {
        if (!byId.has(x.to) || best.has(x.to)) continue;
        const walk = here.walk + (here.arrive ? Math.hypot(x.w.x - here.arrive.x, x.w.y - here.arrive.y) : 0);
        const old = next.get(x.to);
        if (old && old.walk <= walk) continue;
        const arrive = x.via === 'gate' ? { x: x.tx, y: x.ty } : null;
        next.set(x.to, { steps: here.steps + 1, walk, arrive, prev: { id, x } });
      }
    }
    for (const [id, v] of next) best.set(id, v);
    frontier = [...next.keys()];
  }
  if (!best.has(to)) return null;
  const steps = [];
  for (let id = to; best.get(id).prev; id = best.get(id).prev.id) {
    const { id: fromId, x } = best.get(id).prev;
    const ref = (m) => ({ id: m.id, name: m.name, pack: m.pack });
    const step = { map: ref(byId.get(fromId)), via: x.via, gate: { name: String(x.name), x: x.w.x, y: x.w.y }, to: ref(byId.get(x.to)) };
    if (x.via === 'gate') Object.assign(step, { tx: x.tx, ty: x.ty });
    steps.unshift(step);
  }
  return steps;
}

export function fakeWorldIndex(world) {
  // Read on the first search or route only: most sessions just ask for the status.
  let loaded = null;
  const load = () => {
    if (!loaded) {
      const maps = loadMaps(world);
      loaded = { maps, entries: loadEntries(maps) };
    }
    return loaded;
  };
  const documents = [...world.files.keys()].filter((k) => /^pack(30|60)\/data\/b_\d+\.enc$/.test(k)).length;
  let status = { state: 'ready', done: documents, total: documents, skipped: 0 };
  const failures = new Map();
  const partial = () => status.state === 'building';
  const withPartial = (a) => (partial() ? { ...a, partial: true } : a);

  const commands = {
    world_status: () => status,
    world_search(args) {
      if (!args || typeof args.q !== 'string') throw 'invalid args `q` for command `world_search`: expected a string';
      const limit = args.limit ?? 200;
      const offset = args.offset ?? 0;
      const q = args.q.trim().toLowerCase();
      if (!q) return { total: 0, results: [] };
      const hits = [];
      load().entries.forEach((e, order) => {
        const r = rankOf(e.keys, q);
        if (r >= 0) hits.push({ r, order, e });
      });
      hits.sort((a, b) => a.r - b.r || KINDS.indexOf(a.e.kind) - KINDS.indexOf(b.e.kind) || a.e.hit.map.id - b.e.hit.map.id || a.order - b.order);
      const results = hits.slice(offset, offset + limit).map(({ r, e }) => ({ ...e.hit, match: RANKS[r] }));
      return withPartial({ total: hits.length, results });
    },
    world_route(args) {
      for (const k of ['from', 'to']) {
        if (!args || !Number.isInteger(args[k])) throw `invalid args \`${k}\` for command \`world_route\`: expected an integer map id`;
      }
      const steps = args.from === args.to ? [] : findRoute(load().maps, args.from, args.to);
      return withPartial(steps ? { steps } : { unreachable: true });
    },
  };

  return {
    calls: [],
    building(done, total) {
      status = { state: 'building', done, total, skipped: 0 };
    },
    ready() {
      status = { state: 'ready', done: documents, total: documents, skipped: 0 };
    },
    fail(name, message) {
      failures.set(name, message);
    },
    // The bridge's answer: {ok, value} with value the JSON text or the rejection message.
    answer(name, args) {
      this.calls.push({ name, args });
      if (failures.has(name)) return { ok: false, value: failures.get(name) };
      if (!commands[name]) return { ok: false, value: `unknown command: ${name}` };
      try {
        return { ok: true, value: JSON.stringify(commands[name](args)) };
      } catch (message) {
        return { ok: false, value: String(message) };
      }
    },
  };
}
