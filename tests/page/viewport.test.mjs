// The map viewport: fitting, zoom limits and anchors, pin scale, projection, HUD, mouse pan and click suppression,
// focus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, pair, INITIAL_HUD, NARROW_HUD } from './lib/harness.mjs';
import { buildWorld, tileToImg, GEOM } from './lib/fixtures.mjs';

const suite = pageSuite();
const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

// Sets the view state through the page's own variables.
const setView = (s, v) =>
  s.ev((v) => {
    scale = v.scale;
    panX = v.panX ?? 0;
    panY = v.panY ?? 0;
    applyTransform();
  }, v);

test('fitting: at most 150 % with a 20 px margin, at least 5 %, always centred', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, size: [400, 300] },
      { id: 2000, size: [16000, 10] },
      { id: 3000, size: [1000, 800] },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  for (const [id, w, h] of [
    [1000, 400, 300],
    [2000, 16000, 10],
    [3000, 1000, 800],
  ]) {
    if (id !== 1000) await s.openMap(id);
    const v = await s.view();
    assert.equal(v.imgW, w);
    assert.equal(v.imgH, h);
    const expected = Math.max(0.05, Math.min((v.vw - 40) / w, (v.vh - 40) / h, 1.5));
    near(v.scale, expected, `map ${id} scale`);
    near(v.panX, (v.vw - w * v.scale) / 2, `map ${id} panX`);
    near(v.panY, (v.vh - h * v.scale) / 2, `map ${id} panY`);
    if (id === 1000) assert.equal(v.scale, 1.5, 'a small image fits at exactly 150 %');
    if (id === 2000) assert.equal(v.scale, 0.05, 'a huge image fits at 5 %');
  }
  // z-fit brings a zoomed view back to the fitted one.
  const fitted = await s.view();
  await setView(s, { scale: 3, panX: -500, panY: 40 });
  await s.page.click('#z-fit');
  const v = await s.view();
  assert.deepEqual([v.scale, v.panX, v.panY], [fitted.scale, fitted.panX, fitted.panY]);
});

test('wheel steps zoom about the pointer, one step per event, within 5 % to 600 %', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000 }] }), { waitFor: 1000 });
  const ax = 100;
  const ay = 50;
  const cases = [
    // start scale, pan, deltaX, deltaY, new scale
    [1, [0, 0], 0, -100, 1.18],
    [1, [0, 0], 0, -5000, 1.18],
    [1, [10, 20], 0, 100, 1 / 1.18],
    [1, [10, 20], 30, 0, 1 / 1.18],
    [6, [10, 20], 0, -100, 6],
    [0.05, [10, 20], 0, 100, 0.05],
    [5.5, [10, 20], 0, -100, 6],
    [0.055, [10, 20], 0, 100, 0.05],
  ];
  for (const [start, [px, py], dx, dy, ns] of cases) {
    await setView(s, { scale: start, panX: px, panY: py });
    const prevented = await s.ev(
      ([ax, ay, dx, dy]) => {
        const vp = document.getElementById('viewport');
        const r = vp.getBoundingClientRect();
        const ev = new WheelEvent('wheel', {
          deltaX: dx,
          deltaY: dy,
          clientX: r.left + ax,
          clientY: r.top + ay,
          bubbles: true,
          cancelable: true,
        });
        vp.dispatchEvent(ev);
        return ev.defaultPrevented;
      },
      [ax, ay, dx, dy],
    );
    const v = await s.view();
    const what = `wheel (${dx}, ${dy}) at ${start}`;
    assert.equal(prevented, true, `${what} prevents scrolling`);
    near(v.scale, ns, `${what} scale`, 1e-9);
    near(v.panX, ax - ((ax - px) * ns) / start, `${what} panX`);
    near(v.panY, ay - ((ay - py) * ns) / start, `${what} panY`);
  }
});

test('a real wheel turn over the map zooms it', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000 }] }), { waitFor: 1000 });
  const before = (await s.view()).scale;
  const box = await s.page.locator('#viewport').boundingBox();
  await s.page.mouse.move(box.x + 200, box.y + 200);
  await s.page.mouse.wheel(0, 120);
  await s.page.waitForFunction((b) => Math.abs(scale - b / 1.18) < 1e-9, before);
});

test('zoom buttons: about the viewport centre, clamped, and pressing them never pans', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000 }] }), { waitFor: 1000 });
  const cases = [
    ['#z-in', 1, 1.35],
    ['#z-in', 5, 6],
    ['#z-out', 1, 1 / 1.35],
    ['#z-out', 0.06, 0.05],
  ];
  for (const [button, start, ns] of cases) {
    await setView(s, { scale: start, panX: 10, panY: 20 });
    await s.page.click(button);
    const v = await s.view();
    const cx = v.vw / 2;
    const cy = v.vh / 2;
    near(v.scale, ns, `${button} at ${start}`, 1e-9);
    near(v.panX, cx - ((cx - 10) * ns) / start, `${button} panX`);
    near(v.panY, cy - ((cy - 20) * ns) / start, `${button} panY`);
  }
  await setView(s, { scale: 1, panX: 10, panY: 20 });
  const box = await s.page.locator('#z-out').boundingBox();
  await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await s.page.mouse.down();
  await s.page.mouse.move(box.x + 150, box.y + 120, { steps: 4 });
  assert.equal(await s.hasClass('#viewport', 'dragging'), false);
  await s.page.mouse.up();
  const v = await s.view();
  assert.deepEqual([v.panX, v.panY], [10, 20], 'a press on a zoom button starts no pan');
});

test('the stage follows the view and the pins are counter-scaled with three decimals', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000 }] }), { waitFor: 1000 });
  const cases = [
    [0.05, '4.200'],
    [0.1, '4.200'],
    [0.25, '2.462'],
    [0.5, '1.569'],
    [1, '1.000'],
    [1.5, '0.768'],
    [2, '0.700'],
    [6, '0.700'],
  ];
  for (const [sc, pinS] of cases) {
    await setView(s, { scale: sc, panX: 12, panY: -34 });
    const got = await s.ev(() => ({
      pinS: document.getElementById('pins').style.getPropertyValue('--pin-s').trim(),
      m: new DOMMatrix(getComputedStyle(document.getElementById('stage')).transform),
    }));
    assert.equal(got.pinS, pinS, `scale ${sc}`);
    near(got.m.a, sc, 'stage scale x', 1e-6);
    near(got.m.d, sc, 'stage scale y', 1e-6);
    near(got.m.e, 12, 'stage translate x', 1e-6);
    near(got.m.f, -34, 'stage translate y', 1e-6);
  }
  const size = await s.ev(() => {
    const st = document.getElementById('stage');
    return [st.style.width, st.style.height];
  });
  assert.deepEqual(size, ['400px', '300px'], 'the stage is the image size');
});

test('projection: known image pixels, round trip, halves rounding upwards', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000 },
      { id: 2000, size: [777, 333], mx: -1234.5, my: -987, cw: 3001, ch: 1999 },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  const rec = world.map(1000).record;
  const known = pair(await s.ev(() => gameToImgPx(10, 10, curMap)));
  assert.deepEqual(known, [320, 150]);
  assert.deepEqual(pair(await s.ev(() => gameToImgPx(-3, 7, curMap))), tileToImg(-3, 7, rec, GEOM.w, GEOM.h));
  // (2.5, 3.5) and (-1.5, -0.5) in tile units: halves go up.
  const halves = await s.ev(() => [imgPxToGame(96, 162, curMap), imgPxToGame(-32, 162, curMap)]);
  assert.deepEqual(halves.map(pair).map(([x, y]) => [x + 0, y + 0]), [
    [3, 4],
    [-1, 0],
  ]);
  for (const id of [1000, 2000]) {
    if (id !== 1000) await s.openMap(id);
    const bad = await s.ev(() => {
      const out = [];
      const p = (r) => (Array.isArray(r) ? r : [r.x, r.y]);
      for (let x = -40; x <= 40; x += 3) {
        for (let y = -40; y <= 40; y += 2) {
          const [rx, ry] = p(gameToImgPx(x, y, curMap));
          const [gx, gy] = p(imgPxToGame(rx, ry, curMap));
          if (gx !== x || gy !== y) out.push([x, y, gx, gy]);
        }
      }
      return out;
    });
    assert.deepEqual(bad, [], `map ${id}`);
  }
});

test('HUD: initial texts, coordinates over the image, unchanged outside it and before a map', async () => {
  const world = buildWorld({ maps: [{ id: 1000, n: '风之城' }] });
  let hold;
  const s = await suite.open(world, { setup: (s) => (hold = s.server.hold('pack30/data/index.enc')) });
  await hold.reached;
  assert.equal(await s.text('#hud'), INITIAL_HUD);
  const box = await s.page.locator('#viewport').boundingBox();
  await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await s.page.mouse.move(box.x + box.width / 2 + 3, box.y + box.height / 2);
  assert.equal(await s.text('#hud'), INITIAL_HUD, 'no map: unchanged');
  hold.release();
  await s.waitForMap(1000);
  const v = await s.view();
  const rec = world.map(1000).record;
  const at = async (tx, ty) => {
    const [rx, ry] = tileToImg(tx, ty, rec, 400, 300);
    await s.page.mouse.move(box.x + v.panX + rx * v.scale, box.y + v.panY + ry * v.scale);
    return s.text('#hud');
  };
  assert.equal(await at(10, 10), '坐标: (10, 10) | 风之城 | 缩放 150%');
  assert.equal(await at(4, 7), '坐标: (4, 7) | 风之城 | 缩放 150%');
  // Outside the image (the margin left of it) and outside the viewport: the text stays.
  await s.page.mouse.move(box.x + v.panX - 5, box.y + v.panY + 10);
  assert.equal(await s.text('#hud'), '坐标: (4, 7) | 风之城 | 缩放 150%');
  await setView(s, { scale: 0.333, panX: v.panX, panY: v.panY });
  assert.equal(await s.text('#hud'), '坐标: (4, 7) | 风之城 | 缩放 150%', 'zooming alone leaves the HUD');
  await s.page.mouse.move(box.x + v.panX + 1, box.y + v.panY + 1);
  assert.match(await s.text('#hud'), /^坐标: \(-?\d+, -?\d+\) \| 风之城 \| 缩放 33%$/);
});

test('HUD: the narrow layout starts with its own text', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000 }] }), { viewport: { width: 800, height: 900 }, waitFor: 1000 });
  assert.equal(await s.text('#hud'), NARROW_HUD);
});

test('mouse pan: the image follows the pointer; the dragging class lasts while pressed', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000 }] }), { waitFor: 1000 });
  const v = await s.view();
  const box = await s.page.locator('#viewport').boundingBox();
  await s.page.mouse.move(box.x + 50, box.y + 60);
  await s.page.mouse.down();
  await s.page.mouse.move(box.x + 53, box.y + 61);
  let now = await s.view();
  assert.deepEqual([now.panX, now.panY], [v.panX + 3, v.panY + 1], 'moves from the first pixel');
  assert.equal(await s.hasClass('#viewport', 'dragging'), true);
  await s.page.mouse.move(box.x + 250, box.y + 10, { steps: 3 });
  await s.page.mouse.up();
  assert.equal(await s.hasClass('#viewport', 'dragging'), false);
  await s.page.mouse.move(box.x + 10, box.y + 10);
  now = await s.view();
  assert.deepEqual([now.panX, now.panY, now.scale], [v.panX + 200, v.panY - 50, v.scale]);
});

async function gateWorld() {
  return buildWorld({
    maps: [
      { id: 1000, warps: [{ x: 10, y: 10, name: 'B城', to: 2000, tx: 3, ty: 4, has: 1 }] },
      { id: 2000, n: 'B城' },
    ],
  });
}

async function pressDrag(s, dx) {
  const dot = await s.page.locator('.pin-warp .pin-dot').boundingBox();
  const x = dot.x + dot.width / 2;
  const y = dot.y + dot.height / 2;
  await s.page.mouse.move(x, y);
  await s.page.mouse.down();
  await s.page.mouse.move(x + dx, y, { steps: Math.max(1, dx) });
  await s.page.mouse.up();
  return { x: x + dx, y };
}

test('a drag of 5 px that ends on a gate still passes through it', async () => {
  const s = await suite.open(await gateWorld(), { waitFor: 1000 });
  await s.spy('openMap');
  await pressDrag(s, 5);
  await s.waitForMap(2000);
  assert.deepEqual((await s.calls('openMap')).map((c) => c[0]), [2000]);
});

test('a drag of 6 px that ends on a gate does not open it, nor does a click within 350 ms', async () => {
  const s = await suite.open(await gateWorld(), { waitFor: 1000 });
  await s.spy('openMap');
  const before = await s.view();
  const end = await pressDrag(s, 6);
  assert.equal((await s.view()).panX, before.panX + 6, 'the drag panned');
  // A click on the gate right after the drag (dispatched in the page, so that no load on the machine delays it).
  const elapsed = await s.ev(([x, y]) => {
    document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
    return Date.now() - lastDragAt;
  }, [end.x, end.y]);
  assert.ok(elapsed < 350, `clicked ${elapsed} ms after the drag`);
  assert.deepEqual(await s.calls('openMap'), []);
  assert.equal(await s.ev(() => curMap.id), 1000);
  // Later clicks pass again.
  await s.ev(() => new Promise((r) => setTimeout(r, 400)));
  await s.page.mouse.click(end.x, end.y);
  await s.waitForMap(2000);
  assert.deepEqual((await s.calls('openMap')).map((c) => c[0]), [2000]);
});

test('focus centres the tile, only zooms in, and flashes a marker for 2.6 s', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000 }] }), { waitFor: 1000 });
  const rec = (await s.ev(() => curMap));
  const cases = [
    [2, [3, 4, 0.9], 2],
    [0.5, [3, 4, 0.9], 0.9],
    [0.5, [3, 4, 0], 0.5],
    [0.5, [3, 4], 0.5],
    [0.5, [-2, 5, 1], 1],
  ];
  for (const [start, args, ns] of cases) {
    await setView(s, { scale: start, panX: 7, panY: 9 });
    await s.ev((a) => focusGameCoord(...a), args);
    const v = await s.view();
    const [rx, ry] = tileToImg(args[0], args[1], rec, 400, 300);
    near(v.scale, ns, `focus ${args} at ${start}`);
    near(v.panX, v.vw / 2 - rx * v.scale, 'panX');
    near(v.panY, v.vh / 2 - ry * v.scale, 'panY');
  }
  const markers = await s.page.$$eval('#pins .pin.highlight', (els) =>
    els.map((e) => ({ text: e.querySelector('.pin-lbl')?.textContent, left: e.style.left, top: e.style.top })),
  );
  assert.ok(markers.length >= 1);
  const last = markers[markers.length - 1];
  const [rx, ry] = tileToImg(-2, 5, rec, 400, 300);
  assert.deepEqual(last, { text: '📍 (-2, 5)', left: `${rx}px`, top: `${ry}px` });
  const t0 = Date.now();
  await s.page.waitForFunction(() => !document.querySelector('#pins .pin.highlight'), null, { timeout: 6000 });
  assert.ok(Date.now() - t0 > 2000, 'the marker lasts about 2.6 s');
});
