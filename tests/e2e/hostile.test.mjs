// Markup in pack texts in the real window: the demo world's maps whose texts hold "<", "&" and quotes, and a pack
// whose texts hold script, show every text literally in WebKitGTK and run nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { DEMO_WORLD, hostSuite } from './lib/host.mjs';

const suite = hostSuite();

const readDoc = (rel) => JSON.parse(readFileSync(join(DEMO_WORLD, rel), 'utf8'));
const MARKUP = /[<>&"']/;
function markupTexts(v) {
  if (typeof v === 'string') return MARKUP.test(v) ? [v] : [];
  return v && typeof v === 'object' ? Object.values(v).flatMap(markupTexts) : [];
}

// Everything the page shows of the current map, every layer on and every drawer tab opened once.
// Pins as elements, or as the dense layer's canvas draws them (its label texts and tooltips).
const DENSE_KIND = { warps: 'pin-warp', npcs: 'pin-npc', enc: 'pin-enc', gath: 'pin-gath', dung: 'pin-dung' };

async function collectShown(denseKind, done) {
  const dense = (await import('./pins/dense-pins.js')).denseLayer();
  const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
  const drawer = {};
  for (const tab of document.querySelectorAll('.dr-tab')) {
    tab.click();
    drawer[tab.getAttribute('data-t')] = texts('#dr-body .dr-name');
  }
  document.querySelector('.dr-tab[data-t="warps"]').click();
  const withHandlers = [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => /^on/i.test(a.name)));
  done({
    title: document.getElementById('cur-title').textContent,
    titleTip: document.getElementById('cur-title').title,
    sub: document.getElementById('cur-sub').textContent,
    pins: [
      ...[...document.querySelectorAll('#pins .pin:not(.highlight)')].map((p) => ({
        kind: p.className,
        label: p.querySelector('.pin-lbl').textContent,
        tip: p.title,
      })),
      ...(dense ? dense.pins.map((p) => ({ kind: denseKind[p.kind], label: p.text, tip: p.title ?? '' })) : []),
    ],
    drawer,
    tracks: texts('#bgm-sel option'),
    pwned: window.__pwned ?? null,
    injected: document.querySelectorAll('img[src="x"], svg, iframe, textarea').length + withHandlers.length,
    scripts: document.scripts.length,
  });
}

async function showMap(h, id) {
  await h.js((id) => {
    openMap(id, true);
  }, id);
  await h.waitForMap(id);
  return h.jsAsync(collectShown, DENSE_KIND);
}

// The list row of a map, found by typing its id into the search box.
function listRow(h, id) {
  return h.js((id) => {
    const box = document.getElementById('search');
    box.value = String(id);
    box.dispatchEvent(new Event('input'));
    const row = document.querySelector('#map-list .map-row');
    const shown = { name: row.querySelector('.mr-name').textContent, badge: row.querySelector('.badge').textContent };
    box.value = '';
    box.dispatchEvent(new Event('input'));
    return shown;
  }, id);
}

const levels = (m) => `Lv${m.lv1}${m.lv2 > m.lv1 ? `-${m.lv2}` : ''}`;

// Drawer name lines of a record, written from the display formats.
function drawerNames(rec) {
  const list = (v) => (Array.isArray(v) ? v : []);
  return {
    warps: [...list(rec.warps).map((w) => `🚪 ${w.name}`), ...list(rec.inw).map((r) => `↩️ ${r.name}`)],
    npcs: list(rec.npcs).map((n) => n.n),
    enc: list(rec.enc).map((z) => (z.lv1 ? '⭐ ' : '') + list(z.m).map((m) => `${m.n} ${levels(m)}`).join('、')),
    gath: [
      ...list(rec.gath).map((z) => `[${z.t}] ${list(z.it).map((i) => i.n).join(' / ')}`),
      ...list(rec.dung).map((d) => `🌀 ${d.n} (${d.fl})`),
    ],
  };
}

function assertNothingRan(shown, where) {
  assert.equal(shown.pwned, null, `${where}: script ran`);
  assert.equal(shown.injected, 0, `${where}: markup became elements`);
  assert.equal(shown.scripts, 1, `${where}: the page's entry module only`);
}

test('the demo world maps with markup characters in their texts show them literally', async () => {
  const index = new Map(
    ['pack30', 'pack60'].flatMap((p) => readDoc(`${p}/data/index.enc`).index.map((e) => [e.id, e])),
  );
  const h = await suite.open({ demo: true });
  await h.waitForMap(1000, 30000);
  await h.js(() => {
    for (const t of document.querySelectorAll('.tog:not(.on)')) t.click();
  });
  let hostile = 0;
  for (const id of [1000, 1004, 1040, 1041, 1050, 2102]) {
    const rec = readDoc(`pack30/data/b_${Math.floor(id / 200)}.enc`)[String(id)];
    const entry = index.get(id);
    const where = `map ${id}`;
    const shown = await showMap(h, id);
    assertNothingRan(shown, where);
    assert.equal(shown.title, rec.n, where);
    assert.equal(shown.titleTip, rec.n, where);
    assert.ok(shown.sub.startsWith(`${rec.c} · NPC `), `${where}: ${shown.sub}`);
    assert.ok(shown.sub.endsWith(`🎵 ${rec.bgmn || rec.bgm || ''}`), `${where}: ${shown.sub}`);
    assert.deepEqual(await listRow(h, id), { name: entry.n, badge: entry.c }, where);
    assert.deepEqual(shown.drawer, drawerNames(rec), where);
    // Gate, NPC and dungeon pins begin with their record's text; gate tooltips carry the destination's name.
    const pinsOf = (kind) => shown.pins.filter((p) => p.kind.includes(kind));
    rec.warps.forEach((w, i) => {
      assert.equal(pinsOf('pin-warp')[i].label, `🚪 ${w.name} (${w.x},${w.y})`, where);
      assert.equal(pinsOf('pin-warp')[i].tip, `点击进入 ${w.name} (${w.tx},${w.ty})`, where);
    });
    rec.npcs.forEach((n, i) => assert.equal(pinsOf('pin-npc')[i].label, `${n.n} (${n.x},${n.y})`, where));
    rec.dung.forEach((d, i) => assert.equal(pinsOf('pin-dung')[i].label, `🌀 ${d.n} [${d.fl}] (${d.x},${d.y})`, where));
    hostile += markupTexts([rec, entry]).length;
  }
  assert.ok(hostile >= 8, `${hostile} texts with markup characters seen`);
});

// One map whose every text holds script, in the real window.
const PWN = 'window.__pwned=(window.__pwned||0)+1';
const H = `"><img src=x onerror="${PWN}"><script>${PWN}</script>&amp;'`;

test('a pack whose texts hold script shows them literally in the real window and runs nothing', async () => {
  const world = buildWorld({
    maps: [
      {
        id: 1000,
        n: H,
        c: H,
        bgm: 't.wav',
        bgmn: H,
        warps: [{ x: 10, y: 10, name: H, to: 7777, tx: 3, ty: 4 }],
        npcs: [{ n: H, x: 6, y: 9, a: 'pack30/icon/npc.png' }],
        enc: [{ x1: 2, y1: 4, x2: 6, y2: 8, m: [{ n: H, lv1: 1, lv2: 2, a: 'pack30/icon/mon.png' }] }],
        gath: [{ t: H, x1: 1, y1: 1, x2: 2, y2: 2, it: [{ n: H, i: 'pack30/icon/item.png' }] }],
        dung: [{ n: H, fl: H, tn: H, x: 12, y: 2 }],
        inw: [{ name: H, from: 1000, fx: 1, fy: 1 }],
      },
    ],
    bgm: { 30: [{ file: 't.wav', name: H }] },
    tracks: ['pack30/bgm/t.enc'],
  });
  const h = await suite.open({ world });
  await h.waitForMap(1000);
  await h.js(() => {
    for (const t of document.querySelectorAll('.tog:not(.on)')) t.click();
  });
  // The sprite comes through the real scheme beside the markup text (pin labels this long reach out of view, where
  // lazy icons wait, so the drawer's is checked).
  await h.js(() => document.querySelector('.dr-tab[data-t="npcs"]').click());
  await h.until(
    () => h.js(() => [...document.querySelectorAll('#dr-body img')].some((i) => i.complete && i.naturalWidth > 0)),
    'the NPC sprite in the drawer to load',
  );
  const shown = await h.jsAsync(collectShown, DENSE_KIND);
  assertNothingRan(shown, 'map 1000');
  assert.equal(shown.title, H);
  assert.equal(shown.sub, `${H} · NPC 1 · 门 1 · 遇敌 1 · 🎵 ${H}`);
  assert.deepEqual(await listRow(h, 1000), { name: H, badge: H });
  assert.deepEqual(shown.tracks, [`🎵 ${H} (t)`]);
  assert.deepEqual(
    shown.pins.map((p) => [p.label, p.tip]),
    [
      [`🚪 ${H} (10,10)`, `点击进入 ${H} (3,4)`],
      [`${H} (6,9)`, ''],
      [`${H}(Lv1-2) (4,6)`, `遇敌区 (2,4)~(6,8)\n${H} Lv1~2`],
      [`${H}: ${H} (2,2)`, `${H}区 (1,1)~(2,2)\n产出: ${H}`],
      [`🌀 ${H} [${H}] (12,2)`, `随机迷宫: ${H} (${H}) → 出口/底层: ${H}`],
    ],
  );
  assert.deepEqual(shown.drawer, drawerNames(world.map(1000).record));
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await h.js(() => window.__pwned ?? null), null, 'no late script either');
  assert.equal(await h.quit(), 0);
});

// The engine asks for the percent-escaped path and the host looks paths up literally (escapes are not decoded),
// so such a file is never found: the page shows the background and goes on; `kelvarin-pack check` reports these.
test('asset paths that a URL escapes are looked up as escaped, answer 404 and break nothing', async () => {
  const names = ['a b', '青岚'];
  const world = buildWorld({
    maps: names.map((name, i) => ({ id: 1000 + i, img: `pack30/map/${name}.png` })),
  });
  const h = await suite.open({ world });
  // The page's names exist once its modules have run, which may be after the session starts.
  await h.until(() => h.js(() => typeof openMap === 'function'), "the page's modules to run");
  for (let i = 0; i < names.length; i++) {
    await h.js((id) => {
      openMap(id, false);
    }, 1000 + i);
    const settled = (id) => curMap && curMap.id === id && getComputedStyle(document.getElementById('loading')).display === 'none';
    await h.until(() => h.js(settled, 1000 + i), `map ${1000 + i} to settle`);
    assert.equal(await h.js(() => mapImg), null, `map ${1000 + i} has no picture`);
  }
  const asked = h.trace().filter((l) => l.startsWith('qzasset 404 pack30/map/'));
  assert.ok(asked.includes('qzasset 404 pack30/map/a%20b.png -'), asked.join('\n'));
  assert.ok(asked.includes('qzasset 404 pack30/map/%E9%9D%92%E5%B2%9A.png -'), asked.join('\n'));
  assert.equal(await h.js(() => typeof openMap), 'function');
});
