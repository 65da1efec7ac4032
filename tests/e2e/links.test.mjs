// Links to a place: a window started on a link gets it in its start address; a second start on the same data
// directory hands its link to the window that runs (a kelvarin-link event in the page) and ends with 0 at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { ARTIFACTS, PLAIN_PROGRAM, PROGRAM, hostSuite, startPlain } from './lib/host.mjs';

const suite = hostSuite();

const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '王城', warps: [{ x: 10, y: 10, name: '港口', to: 2000, tx: 3, ty: 4, has: 1 }] },
      { id: 2000, n: '港口', warps: [{ x: 10, y: 10, name: '王城', to: 1000, tx: 5, ty: 5, has: 1 }] },
    ],
  });

// The start address's link, as the page reads it (the page rewrites the address once it opens a map; the
// navigation entry keeps the address it was started on).
const startLink = (h) =>
  h.js(() => {
    const hash = new URL(performance.getEntriesByType('navigation')[0].name).hash;
    return hash.startsWith('#link=') ? JSON.parse(decodeURIComponent(hash.slice('#link='.length))) : hash;
  });

// The map shown, the game coordinate at the view's centre, the focus markers and the notice over the map.
const place = (h) =>
  h.js(() => {
    const vp = document.getElementById('viewport');
    const at = imgPxToGame((vp.clientWidth / 2 - panX) / scale, (vp.clientHeight / 2 - panY) / scale, curMap);
    const n = document.getElementById('map-notice');
    return {
      map: curMap.id,
      at: at.map((v) => Math.round(v)),
      markers: [...document.querySelectorAll('#pins .pin.highlight .pin-lbl')].map((m) => m.textContent),
      notice: n.hidden ? null : n.querySelector('.mn-text').textContent,
    };
  });

// What the window shows, kept for a look (build/artifacts/).
async function keepScreenshot(h, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), Buffer.from(await h.driver.takeScreenshot(), 'base64'));
}

const listen = (h) =>
  h.js(() => {
    window.__links = [];
    addEventListener('kelvarin-link', (e) => __links.push(e.detail));
  });

test('a window started on a link opens its map centred on its place; an unknown map or a malformed link opens the start map and says why', async () => {
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'a session bus (run under scripts/with-xvfb.sh)');
  const good = await suite.open({ world: world(), args: ['kelvarin:map/2000?x=3&y=4'] });
  await good.waitForMap(2000);
  assert.deepEqual(await startLink(good), { link: 'kelvarin:map/2000?x=3&y=4', map: 2000, x: 3, y: 4 });
  assert.deepEqual(await place(good), { map: 2000, at: [3, 4], markers: ['📍 (3, 4)'], notice: null });
  assert.equal(await good.js(() => document.title), 'Kelvarin');
  assert.equal(await good.quit(), 0);

  for (const [link, detail, notice] of [
    ['kelvarin:map/2000?x=3', { link: 'kelvarin:map/2000?x=3', error: '链接中的坐标无效，应为 ?x={x}&y={y}' },
      '无法打开链接 kelvarin:map/2000?x=3：链接中的坐标无效，应为 ?x={x}&y={y}，已打开起始地图'],
    ['kelvarin:map/7777?x=1&y=2', { link: 'kelvarin:map/7777?x=1&y=2', map: 7777, x: 1, y: 2 },
      '无法打开链接 kelvarin:map/7777?x=1&y=2：未找到地图 #7777，已打开起始地图'],
  ]) {
    const bad = await suite.open({ world: world(), args: [link] });
    await bad.waitForMap(1000);
    assert.deepEqual(await startLink(bad), detail);
    const shown = await place(bad);
    assert.deepEqual([shown.map, shown.markers, shown.notice], [1000, [], notice], link);
    if (detail.map) await keepScreenshot(bad, 'e2e-link-notice.png');
    assert.equal(await bad.quit(), 0);
  }
});

test('a second start on the same data directory hands its link to the running window and ends with 0', async () => {
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, 'a session bus (run under scripts/with-xvfb.sh)');
  // Named as the plain program's data directory under XDG_DATA_HOME, so that program can be the second start.
  const home = mkdtempSync(join(tmpdir(), 'kelvarin-e2e-home-'));
  const dataDir = join(home, 'org.kelvarin.Kelvarin');
  mkdirSync(dataDir);
  world().writeTo(dataDir);
  const h = await suite.open({ dataDir });
  await h.waitForMap(1000);
  await listen(h);

  // The automation build, its link last; then the program itself, with a malformed link among ignored arguments.
  const second = startPlain({ program: PROGRAM, args: ['--data-dir', dataDir, 'kelvarin:map/2000?x=85&y=46'] });
  assert.deepEqual(await second.exit(10000), { code: 0, signal: null }, second.stderr());
  const third = startPlain({ program: PLAIN_PROGRAM, args: ['--verbose', 'kelvarin:map/x', 'extra'], env: { XDG_DATA_HOME: home } });
  assert.deepEqual(await third.exit(10000), { code: 0, signal: null }, third.stderr());
  // Without a link the second start only brings the window forward.
  const fourth = startPlain({ program: PLAIN_PROGRAM, env: { XDG_DATA_HOME: home } });
  assert.deepEqual(await fourth.exit(10000), { code: 0, signal: null }, fourth.stderr());

  await h.until(async () => (await h.js(() => __links.length)) >= 2, async () => `two links in the page (saw ${JSON.stringify(await h.js(() => __links))})`, 10000);
  assert.deepEqual(await h.js(() => __links), [
    { link: 'kelvarin:map/2000?x=85&y=46', map: 2000, x: 85, y: 46 },
    { link: 'kelvarin:map/x', error: '链接中的地图编号无效' },
  ]);
  // The window opened the good one, centred on its place, and said why not for the other.
  await h.waitForMap(2000);
  await h.until(async () => (await place(h)).notice !== null, 'the notice for the malformed link', 10000);
  const shown = await place(h);
  assert.deepEqual([shown.map, shown.at, shown.notice], [2000, [85, 46], '无法打开链接 kelvarin:map/x：链接中的地图编号无效']);
  assert.deepEqual(await h.js(() => historyStack.slice()), [1000]);
  // A start on another data directory is a window of its own: it keeps running.
  const other = startPlain({ program: PROGRAM, args: ['--data-dir', suite.dataDir({ world: world() }), 'kelvarin:map/1000'] });
  assert.equal((await other.exit(3000)).signal, 'timeout', other.stderr());
  other.kill();
  assert.equal((await h.js(() => __links)).length, 2);
  assert.equal(await h.quit(), 0);
  rmSync(home, { recursive: true, force: true });
});
