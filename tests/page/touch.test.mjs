// Touch input on the viewport: one-finger pan with its threshold, pinch zoom, pinch to pan, taps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld, tileToImg } from './lib/fixtures.mjs';

const suite = pageSuite();
const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);
const narrow = { viewport: { width: 800, height: 900 }, hasTouch: true };

const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '海港', warps: [{ x: 10, y: 10, name: 'B城', to: 2000, tx: 3, ty: 4, has: 1 }] },
      { id: 2000, n: 'B城' },
    ],
  });

// Synthetic touch events straight to the viewport: exact coordinates, no touch slop of the browser in between.
// `down` are the fingers still down after the event, `changed` the ones that moved, started or ended.
const fire = (s, type, down, changed = down) =>
  s.ev(
    ([type, down, changed]) => {
      const vp = document.getElementById('viewport');
      const mk = ([x, y, id]) => new Touch({ identifier: id, target: vp, clientX: x, clientY: y });
      const touches = down.map(mk);
      const ev = new TouchEvent(type, {
        touches,
        targetTouches: touches,
        changedTouches: changed.map(mk),
        bubbles: true,
        cancelable: true,
      });
      vp.dispatchEvent(ev);
      return ev.defaultPrevented;
    },
    [type, down, changed],
  );

const origin = (s) => s.ev(() => {
  const r = document.getElementById('viewport').getBoundingClientRect();
  return { x: r.left, y: r.top };
});

test('one finger pans only beyond 6 px, then follows the finger from its start', async () => {
  const s = await suite.open(world(), { ...narrow, waitFor: 1000 });
  const v0 = await s.view();
  const o = await origin(s);
  const f = (dx, dy) => [o.x + 100 + dx, o.y + 400 + dy, 1];
  assert.equal(await fire(s, 'touchstart', [f(0, 0)]), false, 'one finger: default left alone');
  assert.equal(await fire(s, 'touchmove', [f(6, 0)]), false, 'within 6 px the default stays');
  let v = await s.view();
  assert.deepEqual([v.panX, v.panY], [v0.panX, v0.panY], '6 px: nothing moves');
  assert.equal(await fire(s, 'touchmove', [f(7, 2)]), true);
  v = await s.view();
  assert.deepEqual([v.panX, v.panY], [v0.panX + 7, v0.panY + 2]);
  await fire(s, 'touchmove', [f(3, 1)]);
  v = await s.view();
  assert.deepEqual([v.panX, v.panY], [v0.panX + 3, v0.panY + 1], 'no threshold once moving');
  await fire(s, 'touchend', [], [f(3, 1)]);
  assert.ok((await s.ev(() => Date.now() - lastDragAt)) < 1000, 'a moved pan suppresses the next click');
});

test('pinch zooms about the moving midpoint; lifting a finger pans on at once', async () => {
  const s = await suite.open(world(), { ...narrow, waitFor: 1000 });
  const v0 = await s.view();
  const o = await origin(s);
  const a = (dx, dy) => [o.x + 200 + dx, o.y + 300 + dy, 1];
  const b = (dx, dy) => [o.x + 300 + dx, o.y + 300 + dy, 2];
  await fire(s, 'touchstart', [a(0, 0)]);
  assert.equal(await fire(s, 'touchstart', [a(0, 0), b(0, 0)], [b(0, 0)]), true, 'two fingers: default prevented');
  // Spread to twice the distance and move the midpoint by (10, 20).
  await fire(s, 'touchmove', [a(-40, 20), b(60, 20)]);
  let v = await s.view();
  const m0 = [250, 300];
  const m = [260, 320];
  near(v.scale, v0.scale * 2, 'scale');
  near(v.panX, m[0] - (m0[0] - v0.panX) * 2, 'panX');
  near(v.panY, m[1] - (m0[1] - v0.panY) * 2, 'panY');
  // Three fingers change nothing.
  await fire(s, 'touchstart', [a(-40, 20), b(60, 20), [o.x + 10, o.y + 10, 3]], [[o.x + 10, o.y + 10, 3]]);
  await fire(s, 'touchend', [a(-40, 20), b(60, 20)], [[o.x + 10, o.y + 10, 3]]);
  // Lift the second finger: the first one pans from where it is, without threshold.
  await fire(s, 'touchend', [a(-40, 20)], [b(60, 20)]);
  const after = await s.view();
  await fire(s, 'touchmove', [a(-38, 23)]);
  v = await s.view();
  assert.deepEqual([v.panX, v.panY, v.scale], [after.panX + 2, after.panY + 3, after.scale]);
  await fire(s, 'touchend', [], [a(-38, 23)]);
  assert.ok((await s.ev(() => Date.now() - lastDragAt)) < 1000, 'a pinch suppresses the next click');
});

test('pinch scale is kept within 5 % and 600 %', async () => {
  const s = await suite.open(world(), { ...narrow, waitFor: 1000 });
  const o = await origin(s);
  const a = (x) => [o.x + x, o.y + 300, 1];
  const b = (x) => [o.x + x, o.y + 300, 2];
  await fire(s, 'touchstart', [a(200), b(202)]);
  await fire(s, 'touchmove', [a(10), b(700)]);
  assert.equal((await s.view()).scale, 6);
  await fire(s, 'touchmove', [a(200), b(200)]);
  assert.equal((await s.view()).scale, 0.05);
  await fire(s, 'touchcancel', []);
});

test('a tap shows the tapped tile in the HUD and a tap on a gate opens it', async () => {
  const w = world();
  const s = await suite.open(w, { ...narrow, waitFor: 1000 });
  const v = await s.view();
  const o = await origin(s);
  const [rx, ry] = tileToImg(4, 7, w.map(1000).record, 400, 300);
  const p = [o.x + v.panX + rx * v.scale, o.y + v.panY + ry * v.scale, 1];
  // Touch events alone (no emulated mouse): the tap itself updates the HUD.
  await fire(s, 'touchstart', [p]);
  await fire(s, 'touchend', [], [p]);
  assert.equal(await s.text('#hud'), `坐标: (4, 7) | 海港 | 缩放 ${Math.floor(v.scale * 100 + 0.5)}%`);
  const dot = await s.page.locator('.pin-warp .pin-dot').boundingBox();
  await s.page.touchscreen.tap(dot.x + dot.width / 2, dot.y + dot.height / 2);
  await s.waitForMap(2000);
});

test('the click derived from a touch pan that ends on a gate does not open it', async () => {
  const s = await suite.open(world(), { ...narrow, waitFor: 1000 });
  await s.spy('openMap');
  const before = await s.view();
  const dot = await s.page.locator('.pin-warp .pin-dot').boundingBox();
  const x = dot.x + dot.width / 2;
  const y = dot.y + dot.height / 2;
  await s.touch('touchStart', [[x, y]]);
  await s.touch('touchMove', [[x + 20, y]]);
  await s.touch('touchEnd', []);
  // The click the engine may derive from it (dispatched in the page, right after the gesture).
  const elapsed = await s.ev(([x, y]) => {
    document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
    return Date.now() - lastDragAt;
  }, [x + 20, y]);
  assert.ok(elapsed < 350, `clicked ${elapsed} ms after the pan`);
  assert.equal((await s.view()).panX, before.panX + 20, 'the gesture panned');
  assert.deepEqual(await s.calls('openMap'), []);
});
