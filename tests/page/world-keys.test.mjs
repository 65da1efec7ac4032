// The world views from the keyboard (hosted, with the stand-in index): the list's tabs, the search box and the
// world results' rows, N for the route's next step, and the narrow layout's "下一步" over the map.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();

// 1000 → 1001 → 1002, a smith on the first two.
const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '青岚镇', warps: [{ name: '青岚原野', x: 10, y: 10, to: 1001, tx: 3, ty: 4, has: 1 }], npcs: [{ n: '铁匠·赫拉', x: 6, y: 9 }] },
      { id: 1001, n: '青岚原野', warps: [{ name: '银月城', x: 8, y: 3, to: 1002, tx: 5, ty: 6, has: 1 }], npcs: [{ n: '铁匠学徒', x: 3, y: 3 }] },
      { id: 1002, n: '银月城' },
    ],
  });

const open = (options = {}) => suite.open(world(), { mode: 'hosted', waitFor: 1000, ...options });

async function search(s, q) {
  await s.page.fill('#search', q);
  await s.page.waitForFunction((q) => worldQ === q && worldAnswer !== null, q);
}

async function startRouteTo(s, id) {
  await s.ev((id) => startRoute(id), id);
  await s.page.waitForFunction(() => route && !route.pending);
}

// The focused element, named by its id, or a row by its name.
const focused = (s) =>
  s.ev(() => {
    const el = document.activeElement;
    const row = el && el.closest('.wr-row, .map-row');
    return row ? row.querySelector('.wr-name, .mr-name').textContent : el && el.id;
  });

test("the list's tabs: Left and Right select the other tab and keep one tab in the tab order", async () => {
  const s = await open();
  const tabs = () =>
    s.ev(() => [listView, ...[...document.querySelectorAll('#list-tabs .sb-tab')].map((t) => `${t.getAttribute('aria-selected')}/${t.tabIndex}`)]);
  assert.deepEqual(await tabs(), ['maps', 'true/0', 'false/-1']);
  await s.page.focus('#sb-tab-maps');
  for (const [key, want, at] of [
    ['ArrowRight', ['world', 'false/-1', 'true/0'], 'sb-tab-world'],
    ['ArrowRight', ['maps', 'true/0', 'false/-1'], 'sb-tab-maps'],
    ['ArrowLeft', ['world', 'false/-1', 'true/0'], 'sb-tab-world'],
    ['Home', ['maps', 'true/0', 'false/-1'], 'sb-tab-maps'],
  ]) {
    await s.page.keyboard.press(key);
    assert.deepEqual(await tabs(), want, key);
    assert.equal(await s.ev(() => document.activeElement.id), at, key);
  }
  assert.equal(await s.page.isVisible('#world-list'), false);
});

test('on the 全图 tab the search box goes down into the results; the arrows move, Enter opens one as a click', async () => {
  const s = await open();
  await s.page.click('#sb-tab-world');
  await search(s, '铁匠');
  await s.page.focus('#search');
  const steps = [
    ['ArrowDown', '铁匠·赫拉'],
    ['ArrowDown', '铁匠学徒'],
    ['ArrowDown', '铁匠学徒'],
    ['ArrowUp', '铁匠·赫拉'],
    ['End', '铁匠学徒'],
    ['Home', '铁匠·赫拉'],
    ['ArrowUp', 'search'],
    ['ArrowDown', '铁匠·赫拉'],
    ['ArrowDown', '铁匠学徒'],
  ];
  for (const [key, want] of steps) {
    await s.page.keyboard.press(key);
    assert.equal(await focused(s), want, key);
  }
  await s.page.keyboard.press('Enter');
  await s.waitForMap(1001);
  assert.equal(await s.text('#pins .pin.highlight .pin-lbl'), '📍 (3, 3)');
  assert.equal(await s.ev(() => listView), 'world', 'the tab stays');
  // Enter in the box opens the first result; a row's 带我去 keeps its own Enter.
  await s.page.focus('#search');
  await s.page.keyboard.press('Enter');
  await s.waitForMap(1000);
  await s.page.focus('#world-list .wr-row[data-i="1"] .route-go');
  await s.page.keyboard.press('Enter');
  await s.page.waitForFunction(() => route && !route.pending);
  assert.deepEqual(await s.ev(() => [curMapId, route.target.id]), [1000, 1001]);
  assert.equal(await s.page.getAttribute('#search', 'aria-controls'), 'world-list');
  // On the 地图 tab the box goes down into the map list as before.
  await s.page.click('#sb-tab-maps');
  assert.equal(await s.page.getAttribute('#search', 'aria-controls'), 'map-list');
  await s.page.fill('#search', '青岚');
  await s.page.focus('#search');
  await s.page.keyboard.press('ArrowDown');
  assert.equal(await focused(s), '青岚镇');
});

// The row holding the focus (itself or its 带我去): its outline, and whether it differs from a row without it.
const marks = (s, sel) =>
  s.ev((sel) => [...document.querySelectorAll(sel)].map((r) => {
    const st = getComputedStyle(r);
    return `${r.contains(document.activeElement) ? 'F' : '-'}:${st.outlineStyle}:${st.backgroundColor}`;
  }), sel);

function assertOneMarked(got, what) {
  const focused = got.filter((m) => m.startsWith('F'));
  assert.equal(focused.length, 1, `${what}: ${got}`);
  assert.match(focused[0], /^F:solid:/, what);
  for (const m of got.filter((m) => !m.startsWith('F'))) assert.notEqual(m.slice(2), focused[0].slice(2), `${what}: ${got}`);
}

test('in both lists Tab enters on a row, the arrows move from a row or its 带我去, and the focused row is marked', async () => {
  const s = await open();
  const view = () => s.ev(() => [panX, panY, scale]);
  const v0 = await view();
  await s.page.click('#sb-tab-world');
  await search(s, '铁匠');
  await s.page.focus('#search');
  await s.page.keyboard.press('ArrowDown');
  assert.equal(await focused(s), '铁匠·赫拉');
  assertOneMarked(await marks(s, '#world-list .wr-row'), 'Down from the box');
  await s.page.keyboard.press('Tab');
  assert.equal(await s.ev(() => document.activeElement.className), 'route-go', 'Tab from a row: its 带我去');
  assertOneMarked(await marks(s, '#world-list .wr-row'), 'on the row\'s 带我去');
  await s.page.keyboard.press('ArrowDown');
  assert.equal(await focused(s), '铁匠学徒', 'Down from 带我去');
  assertOneMarked(await marks(s, '#world-list .wr-row'), 'the next row');
  // Results replaced under the keyboard (a finished build completes them): the focus keeps its place.
  await s.ev(() => renderWorldList());
  assert.equal(await focused(s), '铁匠学徒', 'after the results were rebuilt');
  assertOneMarked(await marks(s, '#world-list .wr-row'), 'after the results were rebuilt');
  await s.page.keyboard.press('Tab');
  await s.page.keyboard.press('ArrowUp');
  assert.equal(await focused(s), '铁匠·赫拉', 'Up from 带我去');
  assert.deepEqual(await view(), v0, 'the arrows moved in the list, not the map');
  // Only the row with the focus has its 带我去 in the tab order.
  assert.deepEqual(await s.page.$$eval('#world-list .route-go', (bs) => bs.map((b) => b.tabIndex)), [0, -1]);

  // The map list: from the last category button Tab lands on the shown map's row, not on a 带我去.
  await s.page.click('#sb-tab-maps');
  await s.page.fill('#search', '');
  await s.openMap(1002);
  await s.page.focus('#cats .cat-btn:last-child');
  const v1 = await view();
  await s.page.keyboard.press('Tab');
  assert.equal(await focused(s), '银月城');
  assertOneMarked(await marks(s, '#map-list .map-row'), 'Tab into the map list');
  await s.page.keyboard.press('ArrowUp');
  assert.equal(await focused(s), '青岚原野');
  await s.page.keyboard.press('Tab');
  assert.equal(await s.ev(() => document.activeElement.className), 'route-go');
  assert.equal(await s.page.isVisible('#map-list .map-row[data-i="1"] .route-go'), true);
  assert.equal(await s.ev(() => getComputedStyle(document.activeElement).opacity), '1', 'the focused 带我去 shows');
  await s.page.keyboard.press('ArrowUp');
  assert.equal(await focused(s), '青岚镇');
  assertOneMarked(await marks(s, '#map-list .map-row'), 'Up from 带我去');
  assert.deepEqual(await view(), v1, 'the map did not move');
  assert.equal(await s.ev(() => curMapId), 1002);
});

test('N takes the route\'s next step as 下一步 does; with no step to take, or while typing, it does nothing', async () => {
  const s = await open();
  await s.page.keyboard.press('n');
  assert.equal(await s.ev(() => curMapId), 1000, 'no route');
  await startRouteTo(s, 1002);
  await s.page.focus('#search');
  await s.page.keyboard.press('n');
  assert.deepEqual(await s.ev(() => [curMapId, searchEl.value]), [1000, 'n'], 'typing stays typing');
  await s.page.fill('#search', '');
  await s.ev(() => document.activeElement.blur());
  await s.page.keyboard.press('n');
  await s.waitForMap(1001);
  const steps = () => s.page.$$eval('#route-panel .rt-step', (ls) => ls.map((l) => [l.tabIndex, l.getAttribute('aria-current')]));
  assert.deepEqual(await steps(), [[0, null], [0, 'step']]);
  // A step is shown from the keyboard as by a click: the first one's map opens at its gate.
  await s.page.focus('#route-panel .rt-step[data-i="0"]');
  await s.page.keyboard.press('Enter');
  await s.waitForMap(1000);
  assert.deepEqual(await steps(), [[0, 'step'], [0, null]]);
  await s.ev(() => document.activeElement.blur());
  await s.page.keyboard.press('n');
  await s.waitForMap(1001);
  await s.page.keyboard.press('N');
  await s.waitForMap(1002);
  assert.equal(await s.text('#route-panel .rt-note'), '已到达');
  await s.page.keyboard.press('n');
  await s.page.waitForTimeout(200);
  assert.deepEqual(await s.ev(() => [curMapId, historyStack]), [1002, [1000, 1001, 1000, 1001]], 'arrived: nothing more to take');
  assert.match(await s.text('#help'), /N路线的下一步/);
});

test('narrow layout: a 下一步 over the map while the list is closed walks the route without opening it', async () => {
  const s = await open({ viewport: { width: 600, height: 800 } });
  const float = () =>
    s.ev(() => {
      const b = document.getElementById('route-next-float');
      return b.hidden ? null : [b.textContent, b.getAttribute('aria-label')];
    });
  assert.equal(await float(), null, 'no route');
  await startRouteTo(s, 1002);
  assert.deepEqual(await float(), ['🧭 下一步 → 青岚原野', '下一步 → 青岚原野']);
  await s.page.click('#btn-menu');
  assert.equal(await float(), null, 'the open list has its own');
  await s.page.click('#btn-close-sb');
  await s.page.click('#btn-drawer');
  assert.equal(await float(), null, 'the open drawer covers the map');
  await s.page.click('#btn-close-dr');
  await s.page.click('#route-next-float');
  await s.waitForMap(1001);
  assert.equal(await s.ev(() => sidebarEl.classList.contains('open')), false, 'the list stays closed');
  assert.deepEqual(await float(), ['🧭 下一步 → 银月城', '下一步 → 银月城']);
  // Over the map and the HUD, never under them.
  const box = await s.page.locator('#route-next-float').boundingBox();
  const hud = await s.page.locator('#hud').boundingBox();
  assert.ok(box.y + box.height <= hud.y, `above the HUD: ${JSON.stringify([box, hud])}`);
  assert.equal(await s.ev(() => {
    const b = document.getElementById('route-next-float').getBoundingClientRect();
    return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2).id;
  }), 'route-next-float');
  await s.page.click('#route-next-float');
  await s.waitForMap(1002);
  assert.equal(await float(), null, 'arrived');
  // The wide layout keeps it in the panel.
  await startRouteTo(s, 1000);
  await s.page.setViewportSize({ width: 1400, height: 900 });
  await s.until(() => s.ev(() => document.getElementById('route-next-float').hidden), 'the floating 下一步 to go in the wide layout');
});
