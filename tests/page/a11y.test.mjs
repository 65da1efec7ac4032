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
