// Accessibility: axe-core over the page in its layouts, the roles and states that follow the page's own
// classes, closed panels out of the focus order, and map changes announced once (the HUD never).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

const world = () =>
  buildWorld({
    maps: [
      {
        id: 1000, n: '青岚镇',
        warps: [{ name: '去银月城', x: 10, y: 10, to: 2000, tx: 5, ty: 5, has: 1 }],
        npcs: [{ n: '村长', x: 12, y: 8, a: 'pack30/icons/npc.png' }],
      },
      { id: 2000, n: '银月城' },
    ],
    bgm: { 30: [{ file: 'qzbgm_m1.wav', name: '城镇' }] },
  });

// The serious and critical violations axe finds, each with its rule and the first places it names.
async function axeProblems(s) {
  await s.page.addScriptTag({ path: AXE });
  const found = await s.ev(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

const LAYOUTS = [
  { name: 'wide, drawer open', viewport: { width: 1400, height: 900 }, open: [] },
  { name: 'wide, every layer and the NPC tab', viewport: { width: 1400, height: 900 }, open: ['.tog[data-k="npcs"]', '.dr-tab[data-t="npcs"]'] },
  { name: 'narrow, drawer open', viewport: { width: 600, height: 800 }, open: ['#btn-drawer'] },
  { name: 'narrow, list open', viewport: { width: 600, height: 800 }, open: ['#btn-menu'] },
  { name: 'help open', viewport: { width: 1400, height: 900 }, open: ['#btn-help'] },
];

test('axe finds no serious or critical violation in any layout', async () => {
  for (const layout of LAYOUTS) {
    const s = await suite.open(world(), { waitFor: 1000, viewport: layout.viewport });
    for (const sel of layout.open) await s.page.click(sel);
    await s.page.waitForTimeout(300); // the panels' slide
    assert.deepEqual(await axeProblems(s), [], layout.name);
    await s.close();
  }
});

test('axe finds none in the empty world either', async () => {
  const s = await suite.open(buildWorld({ docs: { 'pack30/data/index.enc': null } }), { mode: 'hosted' });
  await s.page.waitForSelector('#empty-world');
  assert.deepEqual(await axeProblems(s), []);
});

test('states follow the page: pressed toggles, the selected tab, the current row, headed sections', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const read = () =>
    s.ev(() => ({
      toggles: [...document.querySelectorAll('.tog')].map((b) => b.getAttribute('aria-pressed')),
      tabs: [...document.querySelectorAll('#drawer [role="tablist"] [role="tab"]')].map((t) => [t.getAttribute('aria-selected'), t.tabIndex]),
      panel: document.getElementById('dr-body').getAttribute('aria-labelledby'),
      list: document.getElementById('map-list').getAttribute('role'),
      rows: [...document.querySelectorAll('#map-list .map-row')].map((r) => [r.getAttribute('role'), r.getAttribute('aria-current'), r.tabIndex]),
      headings: [...document.querySelectorAll('#dr-body [role="heading"][aria-level="3"]')].map((h) => h.textContent),
      items: [...document.querySelectorAll('#dr-body .dr-item')].map((i) => [i.getAttribute('role'), i.tabIndex]),
    }));
  assert.deepEqual(await read(), {
    toggles: ['true', 'false', 'false', 'false', 'false'],
    tabs: [['true', 0], ['false', -1], ['false', -1], ['false', -1]],
    panel: 'dr-tab-warps',
    list: 'list',
    rows: [['listitem', 'true', 0], ['listitem', null, -1]],
    headings: ['出口 / 门 / 楼梯 (1)'],
    items: [['button', 0]],
  });
  await s.page.click('.tog[data-k="npcs"]');
  await s.page.click('.dr-tab[data-t="npcs"]');
  await s.openMap(2000);
  const after = await read();
  assert.deepEqual(after.toggles, ['true', 'true', 'false', 'false', 'false']);
  assert.deepEqual(after.tabs, [['false', -1], ['true', 0], ['false', -1], ['false', -1]]);
  assert.equal(after.panel, 'dr-tab-npcs');
  assert.deepEqual(after.rows, [['listitem', null, -1], ['listitem', 'true', 0]]);
  assert.deepEqual(after.headings, ['地图 NPC (0)']);
});

test('the keyboard reaches the drawer: Left and Right move between tabs, Enter opens a row', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.page.focus('.dr-tab[data-t="warps"]');
  await s.page.keyboard.press('ArrowRight');
  assert.deepEqual(await s.ev(() => [curTab, document.activeElement.id]), ['npcs', 'dr-tab-npcs']);
  await s.page.keyboard.press('ArrowLeft');
  await s.page.keyboard.press('ArrowLeft');
  assert.deepEqual(await s.ev(() => [curTab, document.activeElement.id]), ['gath', 'dr-tab-gath']);
  await s.page.click('.dr-tab[data-t="warps"]');
  await s.page.focus('#dr-body .dr-item');
  await s.page.keyboard.press('Enter');
  await s.waitForMap(2000);
});

test("closed panels are out of the focus order; the drawer's button says whether it is open", async () => {
  const s = await suite.open(world(), { waitFor: 1000, viewport: { width: 600, height: 800 } });
  const inert = () => s.ev(() => [sidebarEl.inert, drawerEl.inert, document.getElementById('btn-menu').getAttribute('aria-expanded')]);
  assert.deepEqual(await inert(), [true, true, 'false']);
  await s.page.click('#btn-menu');
  assert.deepEqual(await inert(), [false, true, 'true']);
  await s.page.keyboard.press('Escape');
  await s.page.setViewportSize({ width: 1400, height: 900 });
  await s.until(() => s.ev(() => !sidebarEl.inert), 'the wide list to come back into reach');
  assert.deepEqual(await s.ev(() => [drawerEl.inert, document.getElementById('btn-drawer').getAttribute('aria-expanded')]), [true, 'false']);
  await s.page.click('#btn-drawer');
  assert.deepEqual(await s.ev(() => [drawerEl.inert, document.getElementById('btn-drawer').getAttribute('aria-expanded')]), [false, 'true']);
});

test('a map change is announced once, politely; the HUD is no live region', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.ev(() => {
    window.__said = [];
    const el = document.getElementById('map-announce');
    new MutationObserver(() => window.__said.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  const region = await s.ev(() => {
    const el = document.getElementById('map-announce');
    return [el.getAttribute('aria-live'), el.getAttribute('role'), el.textContent];
  });
  assert.deepEqual(region, ['polite', 'status', '已打开地图: 青岚镇']);
  await s.openMap(2000);
  for (let x = 300; x < 900; x += 50) await s.page.mouse.move(x, 400);
  const hud = await s.ev(() => {
    const el = document.getElementById('hud');
    return { text: el.textContent, live: el.closest('[aria-live], [role="status"], [role="log"], [role="alert"]') };
  });
  assert.match(hud.text, /^坐标: \(/);
  assert.equal(hud.live, null);
  assert.deepEqual(await s.ev(() => window.__said), ['已打开地图: 银月城']);
});

// The world views (hosted, with the stand-in index): 1000 → 1001 → 1002, an NPC on each map.
const worldViews = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '青岚镇', warps: [{ name: '青岚原野', x: 10, y: 10, to: 1001, tx: 3, ty: 4, has: 1 }], npcs: [{ n: '铁匠·赫拉', x: 6, y: 9 }] },
      { id: 1001, n: '青岚原野', warps: [{ name: '银月城', x: 8, y: 3, to: 1002, tx: 5, ty: 6, has: 1 }], npcs: [{ n: '铁匠学徒', x: 3, y: 3 }] },
      { id: 1002, n: '银月城', npcs: [{ n: '银月守卫', x: 2, y: 2 }] },
    ],
  });

// The 全图 tab with results for q, a route to 1002 and the index still building.
async function openWorldViews(viewport, q = '铁匠') {
  const s = await suite.open(worldViews(), { mode: 'hosted', waitFor: 1000, viewport, setup: (s) => s.worldIndex.building(37, 150) });
  await s.page.waitForFunction(() => !document.getElementById('world-progress').hidden);
  if (viewport.width <= 900) await s.page.click('#btn-menu');
  await s.page.click('#list-tabs .sb-tab[data-v="world"]');
  await s.page.fill('#search', q);
  await s.page.waitForFunction((q) => worldQ === q && worldAnswer !== null, q);
  await s.ev(() => startRoute(1002));
  await s.page.waitForFunction(() => route && !route.pending);
  await s.page.waitForTimeout(300); // the list's slide
  return s;
}

test('axe finds none in the world views: results, the route panel and the progress bar, wide and narrow', async () => {
  const cases = [
    ['wide', { width: 1400, height: 900 }, '铁匠'],
    ['narrow', { width: 600, height: 800 }, '铁匠'],
    ['wide, no match', { width: 1400, height: 900 }, '无此名'],
  ];
  for (const [name, viewport, q] of cases) {
    const s = await openWorldViews(viewport, q);
    assert.deepEqual(await axeProblems(s), [], name);
    if (viewport.width <= 900) {
      await s.page.click('#btn-close-sb'); // the list closed: the floating 下一步 over the map
      await s.page.waitForSelector('#route-next-float:not([hidden])');
      assert.deepEqual(await axeProblems(s), [], `${name}, list closed`);
    }
    await s.close();
  }
});

test('the world views carry their roles: tab list, headed groups of rows, the route region, the progress bar', async () => {
  const s = await openWorldViews({ width: 1400, height: 900 });
  const read = () =>
    s.ev(() => {
      const attrs = (el, names) => names.map((n) => el.getAttribute(n));
      const bar = document.getElementById('world-progress');
      const panel = document.getElementById('route-panel');
      return {
        tablist: document.getElementById('list-tabs').getAttribute('role'),
        tabs: [...document.querySelectorAll('#list-tabs .sb-tab')].map((t) => [...attrs(t, ['role', 'aria-selected', 'aria-controls']), t.tabIndex]),
        panel: attrs(document.getElementById('world-list'), ['role', 'aria-labelledby']),
        groups: [...document.querySelectorAll('#world-list [role="heading"]')].map((h) => [
          h.getAttribute('aria-level'),
          h.textContent,
          [...document.querySelectorAll(`[role="list"][aria-labelledby="${h.id}"] > [role="listitem"]`)].map((r) => [r.tabIndex, r.querySelector('.route-go').getAttribute('aria-label')]),
        ]),
        bar: attrs(bar, ['role', 'aria-label', 'aria-valuemin', 'aria-valuemax', 'aria-valuenow', 'aria-valuetext']),
        barLive: !!bar.closest('[aria-live], [role="status"]'),
        region: [panel.tagName, document.getElementById(panel.getAttribute('aria-labelledby')).textContent],
        heading: panel.querySelector('h2') && panel.querySelector('h2').id,
        steps: [panel.querySelector('ol').getAttribute('role'), panel.querySelectorAll('ol > li').length],
        buttons: [...panel.querySelectorAll('button')].map((b) => [b.className, b.getAttribute('aria-label')]),
      };
    });
  assert.deepEqual(await read(), {
    tablist: 'tablist',
    tabs: [['tab', 'false', 'map-list', -1], ['tab', 'true', 'world-list', 0]],
    panel: ['tabpanel', 'sb-tab-world'],
    groups: [['3', '👤 NPC (2)', [[0, '带我去 铁匠·赫拉'], [-1, '带我去 铁匠学徒']]]],
    bar: ['progressbar', '全图索引', '0', '150', '37', '37/150'],
    barLive: false,
    region: ['SECTION', '🧭 前往 银月城'],
    heading: 'route-title',
    steps: ['list', 2],
    buttons: [['rt-close', '结束路线'], ['rt-next', '下一步']],
  });
  // The map rows' buttons name their map too.
  await s.page.fill('#search', '');
  await s.page.click('#list-tabs .sb-tab[data-v="maps"]');
  assert.deepEqual(
    await s.ev(() => [...document.querySelectorAll('#map-list .route-go')].map((b) => b.getAttribute('aria-label'))),
    ['带我去 青岚镇', '带我去 青岚原野', '带我去 银月城'],
  );
});

test('a route is said once through the polite region: found, then arrived; the progress polls say nothing', async () => {
  const s = await suite.open(worldViews(), { mode: 'hosted', waitFor: 1000, setup: (s) => s.worldIndex.building(37, 150) });
  await s.page.waitForFunction(() => !document.getElementById('world-progress').hidden);
  await s.ev(() => {
    window.__said = [];
    const el = document.getElementById('map-announce');
    new MutationObserver(() => window.__said.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  s.worldIndex.ready();
  await s.page.waitForFunction(() => document.getElementById('world-progress').hidden);
  await s.ev(() => startRoute(1002));
  await s.page.waitForFunction(() => route && !route.pending);
  await s.page.click('#route-panel .rt-next');
  await s.waitForMap(1001);
  await s.page.click('#route-panel .rt-next');
  await s.waitForMap(1002);
  await s.page.waitForTimeout(200);
  assert.deepEqual(await s.ev(() => window.__said), [
    '路线: 共 2 步',
    '已打开地图: 青岚原野',
    '已打开地图: 银月城，已到达',
  ]);
});
