// The page's keys in the real window, sent as WebDriver input actions (pan, zoom and fit, layers, search, back
// and forward, the overview map), and the mouse's back and forward buttons from the display.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { after } from 'node:test';
import { ARTIFACTS, hostSuite, startXvfb } from './lib/host.mjs';

// A display of its own: the X click below lands on whatever window lies under the pointer, and the windows
// of the files running beside this one share the suite's display.
const display = await startXvfb();
after(async () => {
  await display.stop();
});
const suite = hostSuite({ env: display.env });

const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '青岚镇', size: [1600, 1200] },
      { id: 2000, n: '银月城' },
      { id: 3000, n: '赤岩城' },
    ],
  });

const view = (h) =>
  h.js(() => ({
    map: curMap && curMap.id,
    scale,
    panX,
    panY,
    vw: viewportEl.clientWidth,
    vh: viewportEl.clientHeight,
    active: document.activeElement ? document.activeElement.id : '',
  }));
const fit = (h) => h.js(() => fitView());
const keys = (h, ...k) => h.driver.actions().sendKeys(...k).perform();
// WebKitWebDriver sends no button past the right one, so the back button (X button 8) and the forward one (9)
// come from the display.
function mouseBackButton(h, button = '8') {
  const x11 = (...args) =>
    execFileSync('xdotool', args, { encoding: 'utf8', timeout: 5000, env: { ...process.env, ...display.env } }).trim();
  const window = x11('search', '--onlyvisible', '--pid', String(h.pid()), '--name', '^Kelvarin$').split('\n')[0];
  assert.ok(window, 'the window on the display');
  x11('windowraise', window, 'mousemove', '--window', window, '600', '400', 'click', button);
}
const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

test('keys pan, zoom, fit and toggle layers in the window', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  await fit(h);
  const f = await view(h);
  await keys(h, Key.ARROW_RIGHT);
  let v = await view(h);
  // A press moves a tenth at once; a slow driver may hold the key into the smooth pan, which only adds to it.
  assert.ok(v.panX <= f.panX - f.vw * 0.1 + 1e-6 && v.panX > f.panX - f.vw * 0.3, `one press: ${f.panX} -> ${v.panX}`);
  assert.equal(v.panY, f.panY);

  await fit(h);
  await h.js(() => {
    window.__held = { down: 0, up: 0, frames: 0 };
    addEventListener('keydown', (e) => e.key === 's' && !__held.down && (__held.down = performance.now()));
    addEventListener('keyup', (e) => e.key === 's' && (__held.up = performance.now()));
    // The frames drawn while the smooth pan runs: a starved page draws too few to show its pace.
    const count = (now) => {
      if (__held.down && now - __held.down >= KEY_PAN_HOLD_MS) __held.frames++;
      if (!__held.up) requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
  await h.driver.actions().keyDown('s').pause(700).keyUp('s').perform();
  v = await view(h);
  const { held, frames } = await h.js(() => ({ held: __held.up - __held.down, frames: __held.frames }));
  // A loaded machine may deliver the driver's press and release together; judge by the hold the page saw.
  // Past the start of the smooth pan, it moves on by at least a quarter of its speed (slow software frames),
  // given the frames to do it in.
  const smooth = frames >= 5 ? Math.max(0, held - 220 - 100) / 1000 : 0;
  assert.ok(v.panY <= f.panY - f.vh * (0.1 + 0.25 * 1.1 * smooth) + 1e-6,
    `held S for ${held.toFixed(0)} ms, ${frames} frames: ${f.panY} -> ${v.panY} (viewport ${f.vh})`);

  await fit(h);
  await keys(h, '+');
  near((await view(h)).scale, f.scale * 1.35, '+');
  await keys(h, '-', '-');
  near((await view(h)).scale, f.scale / 1.35, '-');
  await keys(h, Key.ARROW_LEFT, '0');
  v = await view(h);
  assert.deepEqual([v.scale, v.panX, v.panY], [f.scale, f.panX, f.panY], '0 fits');

  await keys(h, '2', '5');
  assert.deepEqual(await h.js(() => [layers.npcs, layers.dung, document.querySelector('.tog[data-k="npcs"]').getAttribute('aria-pressed')]), [true, true, 'true']);
  await keys(h, '2');
  assert.equal(await h.js(() => layers.npcs), false);
});

test('search with / and the keyboard, then back with Backspace, Alt+Left and the mouse back button', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  const href = await h.js(() => location.href);
  await keys(h, '/');
  assert.equal((await view(h)).active, 'search');
  await keys(h, '赤');
  await h.until(() => h.js(() => document.querySelectorAll('#map-list .map-row').length === 1), 'one row for 赤');
  await keys(h, Key.ENTER);
  await h.waitForMap(3000);
  await keys(h, Key.ESCAPE);
  assert.equal(await h.js(() => searchEl.value), '');
  await keys(h, Key.ARROW_DOWN, Key.ARROW_DOWN, Key.ENTER);
  await h.waitForMap(2000);
  await h.js(() => document.activeElement.blur());

  await keys(h, Key.BACK_SPACE);
  await h.waitForMap(3000);
  await h.driver.actions().keyDown(Key.ALT).sendKeys(Key.ARROW_LEFT).keyUp(Key.ALT).perform();
  await h.waitForMap(1000);

  await h.js(() => openMap(2000, true));
  await h.waitForMap(2000);
  await mouseBackButton(h);
  await h.waitForMap(1000);
  assert.deepEqual(await h.js(() => [historyStack.length, location.href]), [0, href], 'the engine did not navigate');
});

test('the world views by keys: the 全图 tab, a result opened from the search box, a route walked with N', async () => {
  const h = await suite.open({
    world: buildWorld({
      maps: [
        { id: 1000, n: '青岚镇', warps: [{ name: '青岚原野', x: 10, y: 10, to: 2000, tx: 3, ty: 4, has: 1 }] },
        { id: 2000, n: '青岚原野', warps: [{ name: '银月城', x: 8, y: 3, to: 3000, tx: 5, ty: 6, has: 1 }] },
        { id: 3000, n: '银月城', npcs: [{ n: '铁匠·赫拉', x: 6, y: 9 }] },
      ],
    }),
  });
  await h.waitForMap(1000);
  const seen = () => h.js(() => [typeof worldState !== 'undefined' && worldState && worldState.state, worldQ, !!worldAnswer]);
  await h.until(async () => (await seen())[0] === 'ready', async () => `the index; seen ${JSON.stringify(await seen())}`, 30000);
  await h.js(() => document.getElementById('sb-tab-maps').focus());
  await keys(h, Key.ARROW_RIGHT);
  assert.deepEqual(await h.js(() => [listView, document.activeElement.id]), ['world', 'sb-tab-world']);

  await keys(h, '/', '铁匠');
  await h.until(
    () => h.js(() => worldQ === '铁匠' && !!worldAnswer && document.querySelectorAll('#world-list .wr-row').length === 1),
    async () => `one result for 铁匠; seen ${JSON.stringify(await seen())}`,
  );
  await keys(h, Key.ARROW_DOWN);
  assert.equal(await h.js(() => document.activeElement.querySelector('.wr-name').textContent), '铁匠·赫拉');
  await keys(h, Key.ENTER);
  await h.waitForMap(3000);

  // Back home, then the result's 带我去 from the keyboard and the way walked with N.
  await h.js(() => document.activeElement.blur());
  await keys(h, Key.BACK_SPACE);
  await h.waitForMap(1000);
  await h.js(() => document.querySelector('#world-list .wr-row .route-go').focus());
  await keys(h, Key.ENTER);
  await h.until(() => h.js(() => !!route && !route.pending), 'the route');
  assert.equal(await h.js(() => document.querySelector('#route-panel .rt-note').textContent), '共 2 步');
  await h.js(() => document.activeElement.blur());
  await keys(h, 'n');
  await h.waitForMap(2000);
  await keys(h, 'n');
  await h.waitForMap(3000);
  await h.until(
    () => h.js(() => document.getElementById('map-announce').textContent.endsWith('已到达')),
    async () => `the arrival said; seen ${await h.js(() => document.getElementById('map-announce').textContent)}`,
  );
  assert.equal(await h.js(() => document.querySelector('#route-panel .rt-note').textContent), '已到达');
});

test('forward after back: "前进 →", Alt+→ and the mouse\'s forward button, until another map is opened', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  const href = await h.js(() => location.href);
  await h.js(() => openMap(2000, true));
  await h.waitForMap(2000);
  await h.js(() => openMap(3000, true));
  await h.waitForMap(3000);
  await keys(h, Key.BACK_SPACE);
  await h.waitForMap(2000);
  await keys(h, Key.BACK_SPACE);
  await h.waitForMap(1000);
  const forwardOff = () => h.js(() => document.getElementById('btn-forward').disabled);
  assert.equal(await forwardOff(), false);

  await h.driver.actions().keyDown(Key.ALT).sendKeys(Key.ARROW_RIGHT).keyUp(Key.ALT).perform();
  await h.waitForMap(2000);
  await mouseBackButton(h, '9');
  await h.waitForMap(3000);
  assert.equal(await forwardOff(), true, 'nothing left ahead');
  assert.deepEqual(await h.js(() => [historyStack.slice(), location.href.replace(/#.*/, '')]), [[1000, 2000], href.replace(/#.*/, '')], 'the engine did not navigate');
  await h.driver.findElement({ id: 'btn-back' }).click();
  await h.waitForMap(2000);
  await h.driver.findElement({ id: 'btn-forward' }).click();
  await h.waitForMap(3000);
  // Back, then another map: the way ahead is gone.
  await keys(h, Key.BACK_SPACE);
  await h.waitForMap(2000);
  await h.js(() => openMap(1000, true));
  await h.waitForMap(1000);
  assert.equal(await forwardOff(), true);
  assert.equal(await h.js(() => document.title), 'Kelvarin');
});

test('the overview map of a big map: shown zoomed in, hidden with M, and so after a restart', async () => {
  const h = await suite.open({ world: world() });
  await h.waitForMap(1000);
  const shown = () => h.js(() => !document.getElementById('minimap').hidden);
  await h.js(() => setView({ scale: 1, panX: -300, panY: -200 }));
  await h.until(shown, 'the overview map', 10000);
  await h.frames();
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, 'e2e-minimap.png'), Buffer.from(await h.driver.takeScreenshot(), 'base64'));
  // A click on it centres the view there.
  const box = await h.js(() => {
    const r = document.querySelector('#minimap canvas').getBoundingClientRect();
    return { w: r.width, h: r.height };
  });
  await h.driver.actions().move({ origin: h.driver.findElement({ css: '#minimap canvas' }), x: Math.round(box.w / 4), y: 0 }).click().perform();
  const v = await view(h);
  near((v.vw / 2 - v.panX) / v.scale, 1600 * 0.75, 'centre x after the click', 10);
  near((v.vh / 2 - v.panY) / v.scale, 1200 * 0.5, 'centre y after the click', 10);
  await keys(h, 'm');
  await h.until(async () => !(await shown()), 'the overview map hidden by M', 5000);
  assert.equal(await h.quit(), 0);
  const again = await suite.open({ dataDir: h.dataDir });
  await again.waitForMap(1000);
  await again.js(() => setView({ scale: 1, panX: -300, panY: -200 }));
  await again.frames();
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await again.js(() => !document.getElementById('minimap').hidden), false, 'still hidden after a restart');
});
