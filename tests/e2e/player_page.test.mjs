// The player's own layer in the real window, on one data folder across restarts: the last place offered and
// restored, a bookmark made with B kept and opened from the panel, our context menu. Screenshots of the offer,
// the panel and the menu go to build/artifacts/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key, Origin } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { ARTIFACTS, hostSuite } from './lib/host.mjs';

const suite = hostSuite();

const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '青岚镇', warps: [{ x: 12, y: 8, name: '王城', to: 2000, tx: 5, ty: 5, has: 1 }] },
      { id: 2000, n: '王城', npcs: [{ n: '卫兵', x: 8, y: 10, a: '' }] },
    ],
  });

async function call(h, name, args = {}) {
  const r = await h.jsAsync(
    (name, args, done) => {
      window.__KELVARIN__.invoke(name, args).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));
    },
    name,
    args,
  );
  if (!r.ok) throw new Error(`${name}: ${r.e}`);
  return JSON.parse(r.v);
}

const keys = (h, ...k) => h.driver.actions().sendKeys(...k).perform();

async function shot(h, name) {
  await h.frames();
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), Buffer.from(await h.driver.takeScreenshot(), 'base64'));
}

// The game tile at the view's centre, the scale and the layers shown.
const place = (h) =>
  h.js(() => {
    const vp = document.getElementById('viewport');
    return {
      map: curMapId,
      at: imgPxToGame((vp.clientWidth / 2 - panX) / scale, (vp.clientHeight / 2 - panY) / scale, curMap),
      scale: Math.round(scale * 100) / 100,
      npcs: layers.npcs,
    };
  });

test('restart: the last place is offered and restored with R; a bookmark made with B opens its place', async () => {
  const dataDir = suite.dataDir({ world: world() });
  const first = await suite.open({ dataDir });
  await first.waitForMap(1000);
  await first.js(() => openMap(2000, true));
  await first.waitForMap(2000);
  await first.js(() => {
    document.querySelector('.tog[data-k="npcs"]').click();
    scale = 1.5;
    applyTransform();
    focusGameCoord(8, 10);
  });
  const here = await place(first);
  assert.deepEqual(here, { map: 2000, at: [8, 10], scale: 1.5, npcs: true });
  await keys(first, 'b');
  await first.until(async () => (await call(first, 'player_marks_list')).bookmarks.length === 1, 'the bookmark in the database');
  await first.until(async () => {
    const s = (await call(first, 'player_state_get')).state;
    return s && s.map === 2000 && s.view.scale === 1.5 && s.layers.npcs;
  }, 'the last place written');
  assert.equal(await first.quit(), 0);

  const again = await suite.open({ dataDir });
  await again.waitForMap(1000);
  await again.until(() => again.js(() => document.querySelector('#resume-offer .pn-act')?.textContent), 'the offer');
  assert.equal(await again.js(() => document.querySelector('#resume-offer .pn-act').textContent), '回到上次: 王城R');
  assert.equal((await place(again)).npcs, false, 'the window starts as it always has');
  await shot(again, 'player-offer.png');
  await keys(again, 'r');
  await again.waitForMap(2000);
  await again.until(async () => (await place(again)).scale === 1.5, 'the view restored');
  assert.deepEqual(await place(again), here);

  // The bookmark, from the panel, on another map.
  await again.js(() => openMap(1000, true));
  await again.waitForMap(1000);
  await keys(again, 'k');
  await again.until(() => again.js(() => document.querySelectorAll('#marks-panel .mp-row').length === 1), 'the panel row');
  assert.deepEqual(await again.js(() => [...document.querySelectorAll('#marks-panel .mp-group-t, #marks-panel .mp-name')].map((e) => e.textContent)),
    ['🗺️ 王城 (1)', '🔖 王城 (8, 10)']);
  await shot(again, 'player-panel.png');
  await again.js(() => document.querySelector('#marks-panel .mp-row').click());
  await again.waitForMap(2000);
  await again.until(async () => (await place(again)).scale === 1.5, 'the bookmark view');
  assert.deepEqual((await place(again)).at, [8, 10]);

  // Our menu over a pin: the engine's items nowhere, ours in Chinese; Esc closes it.
  await again.js(() => document.getElementById('marks-panel').querySelector('#marks-close').click());
  // NPC pins let the pointer through to the map: the click goes to the window point over the label.
  const at = await again.js(() => {
    const r = document.querySelector('.pin-npc .pin-lbl').getBoundingClientRect();
    return { x: Math.round(r.left + 6), y: Math.round(r.top + r.height / 2) };
  });
  await again.driver.actions().move({ origin: Origin.VIEWPORT, x: at.x, y: at.y }).contextClick().perform();
  await again.until(() => again.js(() => !document.getElementById('ctx-menu').hidden), 'the menu');
  assert.deepEqual(await again.js(() => [...document.querySelectorAll('#ctx-menu .ctx-item')].map((b) => b.textContent)),
    ['复制坐标', '复制链接', '添加书签', '加星标', '备注', '标记完成', '在此处居中']);
  await shot(again, 'player-menu.png');
  await keys(again, Key.ARROW_DOWN, Key.ESCAPE);
  assert.equal(await again.js(() => document.getElementById('ctx-menu').hidden), true);
  // Enter takes the first item: the coordinates reach the clipboard, and the window says so. The label is
  // looked up again: on a loaded machine the view may still have moved since.
  const at2 = await again.js(() => {
    const r = document.querySelector('.pin-npc .pin-lbl').getBoundingClientRect();
    return { x: Math.round(r.left + 6), y: Math.round(r.top + r.height / 2) };
  });
  await again.driver.actions().move({ origin: Origin.VIEWPORT, x: at2.x, y: at2.y }).contextClick().perform();
  await again.until(() => again.js(() => !document.getElementById('ctx-menu').hidden), 'the menu again');
  await keys(again, Key.ENTER);
  await again.until(() => again.js(() => [...document.querySelectorAll('.player-notice .pn-text')].map((e) => e.textContent).join('|')),
    'the copy notice');
  assert.match(await again.js(() => [...document.querySelectorAll('.player-notice .pn-text')].map((e) => e.textContent).join('|')), /已复制: \(8, 10\)/);
  assert.equal(await again.quit(), 0);

  // A start on a link opens the link and offers nothing.
  const linked = await suite.open({ dataDir, args: ['kelvarin:map/1000?x=12&y=8'] });
  await linked.waitForMap(1000);
  await linked.until(() => linked.js(() => document.documentElement.getAttribute('data-last-place')), 'the start to settle');
  assert.equal(await linked.js(() => document.documentElement.getAttribute('data-last-place')), 'link');
  assert.equal(await linked.js(() => document.getElementById('resume-offer')), null);
  assert.equal(await linked.quit(), 0);
});
