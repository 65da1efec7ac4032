// Dense records: the drawer builds long sections' rows as they scroll into view, and pins beyond a few
// thousand are made only for the tiles of the image that come into view, in record order.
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

test('a dense layer makes only the pins that can be seen, nearest first, in record order, more as the view moves', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.ev(() => setView({ scale: 2, panX: -3000, panY: -2400 }));
  await s.page.click('.tog[data-k="npcs"]');
  // A few hundred a frame, until the view's are made.
  await s.page.waitForFunction(() => !pinMakeRaf);
  const made = () => s.ev(() => {
    const pins = [...document.querySelectorAll('#pins > .pin-npc')];
    return { count: pins.length, names: pins.map((p) => p.textContent) };
  });
  const a = await made();
  assert.ok(a.count > 0 && a.count < NPCS / 4, `${a.count} pins made`);
  // Every NPC whose point lies in the view has its pin.
  const inView = await s.ev(() => {
    const vp = document.getElementById('viewport');
    return curMap.npcs.filter((n) => {
      const p = gameToImgPx(n.x, n.y, curMap);
      const x = panX + p[0] * scale;
      const y = panY + p[1] * scale;
      return x >= 0 && y >= 0 && x <= vp.clientWidth && y <= vp.clientHeight;
    }).map((n) => n.n);
  });
  assert.ok(inView.length > 0);
  for (const n of inView) assert.ok(a.names.some((t) => t.startsWith(n + ' ')), `pin of ${n}`);

  // Far away, more are made, and all stay in record order.
  await s.ev(() => setView({ scale: 2, panX: -400, panY: -1000 }));
  await s.until(async () => (await made()).count > a.count, 'pins made for the new view');
  const b = await made();
  const idx = b.names.map((t) => Number(t.slice(2, 7)));
  assert.deepEqual(idx, [...idx].sort((x, y) => x - y));
  // Fitted, all of them are made. Only the count is polled: reading every pin's text while they are being made
  // would take the page's own frames away on a slow machine. The pace a frame is the benchmarks' business: here
  // a larger budget keeps 12 000 pins from taking minutes on two slow cores.
  await s.ev(() => {
    PIN_MAKE_BUDGET = 1000;
    fitView();
  });
  const count = () => s.ev(() => document.querySelectorAll('#pins > .pin-npc').length);
  await s.until(async () => (await count()) === NPCS, async () => `every pin made when the map is seen whole (saw ${await count()})`, 120000);
  assert.deepEqual(s.errors, []);
});
