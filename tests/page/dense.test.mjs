// Dense records: the drawer builds long sections' rows as they scroll into view; from a few dozen pins the
// pins are drawn on one canvas (pins/dense/), clickable, with tooltips, labels the same as the DOM pins'.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();
const NPCS = 12000;
const SIZE = [4000, 3000];
// Spread over the map in a grid of 120 x 100 tiles; names carry the index.
const npc = (i) => ({ n: `卫兵${String(i).padStart(5, '0')}`, x: 5 + (i % 120), y: (i / 120) | 0, a: '' });
const world = () =>
  buildWorld({
    maps: [{ id: 1000, n: '大营', size: SIZE, cw: 8000, ch: 6000, mx: 0, my: -3000, npcs: Array.from({ length: NPCS }, (_, i) => npc(i)) }],
  });

const rowsShown = (s) => s.ev(() => [...document.querySelectorAll('#dr-body .dr-item .dr-name')].map((e) => e.textContent));

test('a long drawer section: its count and first rows at once, later rows as they scroll into view, a far row focuses', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.page.click('.dr-tab[data-t="npcs"]');
  assert.equal(await s.text('#dr-body .dr-sec-t'), `地图 NPC (${NPCS})`);
  const first = await rowsShown(s);
  assert.ok(first.length < 1000, `${first.length} rows built at first`);
  assert.deepEqual(first.slice(0, 3), [npc(0).n, npc(1).n, npc(2).n]);
  assert.equal(await s.text('#dr-body .dr-item .dr-sub'), '坐标 (5, 0)');

  // Half-way down: the rows there are built, in order, with their texts.
  await s.ev(() => {
    const b = document.getElementById('dr-body');
    b.scrollTop = b.scrollHeight / 2;
  });
  await s.until(async () => (await rowsShown(s)).length > first.length, 'rows built half-way down');
  const mid = await rowsShown(s);
  const idx = mid.map((n) => Number(n.slice(2)));
  assert.deepEqual(idx, [...idx].sort((a, b) => a - b), 'rows in record order');
  assert.ok(idx.some((i) => i > NPCS / 3 && i < (2 * NPCS) / 3), `a middle row: ${idx.slice(-3)}`);

  // A far row, clicked, focuses its NPC.
  const far = idx.find((i) => i > NPCS / 3);
  await s.page.locator('#dr-body .dr-item', { hasText: npc(far).n }).click();
  const v = await s.view();
  const p = await s.ev((n) => gameToImgPx(n.x, n.y, curMap), npc(far));
  assert.ok(Math.abs(v.panX + p[0] * v.scale - v.vw / 2) < 1 && Math.abs(v.panY + p[1] * v.scale - v.vh / 2) < 1, JSON.stringify(v));
  assert.deepEqual(s.errors, []);
});

// A map of n gates on a grid of tiles ten apart; gate 7 leads to map 2000 (arrival (3, 4)).
const GATE_MAP = { id: 1000, n: '关隘', size: [4000, 3000], cw: 8000, ch: 6000, mx: 0, my: -3000 };
const gate = (i) => ({ x: 5 + (i % 6) * 10, y: 5 + ((i / 6) | 0) * 10, name: `关${i}`, to: i === 7 ? 2000 : 7777, tx: 3, ty: 4, has: i === 7 ? 1 : 0 });
const gateWorld = (n, more = {}) => buildWorld({ maps: [{ ...GATE_MAP, warps: Array.from({ length: n }, (_, i) => gate(i)), ...more }, { id: 2000, n: '彼岸' }] });

// The dense layer (pins/dense-pins.js), drawn and done painting its labels.
const denseDrawn = (s) =>
  s.page.waitForFunction(async () => {
    const layer = (await import('./pins/dense-pins.js')).denseLayer();
    return !!layer && layer.frames() > 0 && !layer.busy();
  });
const pinsShown = (s) => s.ev(async () => ({
  dom: document.querySelectorAll('#pins > .pin').length,
  canvas: document.querySelectorAll('#viewport > canvas.dense-pins').length,
  layer: !!(await import('./pins/dense-pins.js')).denseLayer(),
}));
// Where gate i's dot is in the window: 3.5 CSS px of the pin above its point, scaled as the pins are.
async function dotPoint(s, i) {
  const p = await s.tilePoint(gate(i).x, gate(i).y);
  const k = await s.ev(() => scale * Number(pinScaleText(scale)));
  return { x: p.x, y: p.y - 3.5 * k, k };
}

test('the threshold: below it DOM pins as before, from it one canvas, and a toggle crosses it both ways', async () => {
  const DENSE_FROM = 20;
  for (const [n, shown] of [[DENSE_FROM - 1, { dom: DENSE_FROM - 1, canvas: 0, layer: false }], [DENSE_FROM, { dom: 0, canvas: 1, layer: true }]]) {
    const s = await suite.open(gateWorld(n), { waitFor: 1000 });
    assert.deepEqual(await pinsShown(s), shown, `${n} gates`);
    await s.close();
  }
  // 15 gates and 10 NPCs: the NPC toggle takes the map over, and back.
  const npcs = Array.from({ length: 10 }, (_, i) => ({ n: `兵${i}`, x: 8 + i, y: 3, a: '' }));
  const s = await suite.open(gateWorld(15, { npcs }), { waitFor: 1000 });
  assert.deepEqual(await pinsShown(s), { dom: 15, canvas: 0, layer: false });
  await s.page.click('.tog[data-k="npcs"]');
  assert.deepEqual(await pinsShown(s), { dom: 0, canvas: 1, layer: true });
  await s.page.click('.tog[data-k="npcs"]');
  assert.deepEqual(await pinsShown(s), { dom: 15, canvas: 0, layer: false });
  assert.deepEqual(s.errors, []);
});

test('a dense gate: a click on its dot walks through it, beside it nothing opens, a drag from it pans', async () => {
  const s = await suite.open(gateWorld(30), { waitFor: 1000 });
  await s.ev(() => setView({ scale: 1, panX: -300, panY: -900 }));
  await denseDrawn(s);
  await s.spy('openMap');
  // Every gate's dot in the view is drawn where it stands.
  const alpha = await s.ev(async (pts) => {
    const layer = (await import('./pins/dense-pins.js')).denseLayer();
    const b = document.getElementById('viewport').getBoundingClientRect();
    const g = layer.canvas.getContext('2d');
    const d = window.devicePixelRatio;
    const inView = pts.filter((p) => p.x > b.left + 5 && p.x < b.right - 5 && p.y > b.top + 5 && p.y < b.bottom - 5);
    return inView.map((p) => g.getImageData(Math.round((p.x - b.left) * d), Math.round((p.y - b.top) * d), 1, 1).data[3]);
  }, await Promise.all(Array.from({ length: 30 }, (_, i) => dotPoint(s, i))));
  assert.ok(alpha.length >= 10 && alpha.every((a) => a > 200), `dots in view: ${alpha}`);

  // Beside gate 7 (between it and its neighbours): nothing opens.
  const p = await dotPoint(s, 7);
  await s.page.mouse.click(p.x + 30 * p.k, p.y + 40 * p.k);
  assert.deepEqual(await s.calls('openMap'), []);
  // A drag that starts on it pans and opens nothing.
  const before = await s.view();
  await s.page.mouse.move(p.x, p.y);
  await s.page.mouse.down();
  await s.page.mouse.move(p.x + 40, p.y + 30, { steps: 5 });
  await s.page.mouse.up();
  const v = await s.view();
  assert.deepEqual([v.panX, v.panY], [before.panX + 40, before.panY + 30]);
  assert.deepEqual(await s.calls('openMap'), []);
  // Its tooltip on hover, then a click on its dot walks to 2000, centred on the arrival point.
  const q = await dotPoint(s, 7);
  await new Promise((r) => setTimeout(r, 400)); // past the click suppression after the drag
  await s.page.mouse.move(q.x, q.y);
  assert.equal(await s.ev(() => document.getElementById('viewport').getAttribute('title')), '点击进入 关7 (3,4)');
  await s.page.mouse.click(q.x, q.y);
  await s.waitForMap(2000);
  assert.deepEqual(await s.ev(() => historyStack.slice()), [1000]);
  assert.equal(await s.text('#pins .pin.highlight .pin-lbl'), '📍 (3, 4)');
  // The new map has one pin: DOM again, the canvas gone, the tooltip with it.
  assert.deepEqual(await pinsShown(s), { dom: 1, canvas: 0, layer: false });
  assert.equal(await s.ev(() => document.getElementById('viewport').getAttribute('title')), null);
  assert.deepEqual(s.dialogs, []);
  assert.deepEqual(s.errors, []);
});

test('a dense label reads as the DOM label of the same record, every kind and the empty values', async () => {
  const s = await suite.open(gateWorld(1), { waitFor: 1000 });
  const recs = {
    warps: [{ x: 1, y: 2, name: '<东门>', to: 2 }, { x: 0, y: 0, name: 0, to: 2 }],
    npcs: [{ n: '商人', x: 3, y: 4, a: 'sprite/a.png' }, { n: '', x: '7', y: null }],
    enc: [
      { x1: 10, y1: 10, x2: 13, y2: 13, lv1: 1, m: [{ n: '狼', lv1: 3, lv2: 3, a: 'icon/w.png' }, { n: '熊', lv1: 2, lv2: 5 }, { n: '鹰', lv1: 1, lv2: 1 }] },
      { x1: 0, y1: 0, x2: 1, y2: 1, m: [] },
    ],
    gath: [{ x1: 1, y1: 1, x2: 2, y2: 2, t: '伐木', it: [{ n: '木材', i: 'icon/t.png' }, { n: '树枝' }, { n: '叶' }] }],
    dung: [{ n: '深渊', fl: '1-5F', x: 12, y: 2, tn: '底', has: 1, to: 3 }, { n: '浅', fl: 0, x: 1, y: 1 }],
  };
  const seen = await s.ev(async (recs) => {
    const m = await import('./pins/pin-markup.js');
    const out = [];
    for (const [key, list] of Object.entries(recs)) {
      for (const r of list) {
        const [node] = m.makePins([{ key, r, p: [0, 0] }]);
        const d = m.densePin(key, r, [0, 0]);
        const ico = node.querySelector('.pin-lbl .pin-ico');
        out.push({
          key,
          dom: [node.querySelector('.pin-lbl').textContent, node.getAttribute('title') ?? undefined, !!ico, !!node.querySelector('.sp')],
          dense: [d.text, d.title, !!d.icon, !!d.sprite],
        });
      }
    }
    return out;
  }, recs);
  for (const c of seen) assert.deepEqual(c.dense, c.dom, c.key);
  assert.equal(seen.length, 9);
});
