// The dense pin layer in Chromium, on a page of its own: what it draws where, what the pointer finds, hover.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './lib/harness.mjs';
import { startServer } from './lib/server.mjs';

const DENSE = fileURLToPath(new URL('../../page/src/pins/dense/', import.meta.url));
const PAGE = `<!doctype html><meta charset="utf-8">
<style>body { margin: 0; font-family: sans-serif; } #viewport { position: relative; width: 800px; height: 600px; overflow: hidden; }
#btn { position: absolute; right: 0; top: 0; width: 100px; height: 100px; }</style>
<div id="viewport"><div id="stage"></div><button id="btn">x</button></div>
<script type="module">
import { createDenseLayer } from './dense/layer.js';
const vp = document.getElementById('viewport');
window.mapClicks = [];
window.opened = [];
window.swallow = false;
vp.addEventListener('click', (ev) => { if (window.swallow) { ev.stopPropagation(); ev.preventDefault(); } }, true);
vp.addEventListener('click', (ev) => { if (ev.target === vp) mapClicks.push([ev.offsetX, ev.offsetY]); });
// Pictures: a path names its colour and size ("red-16x16"); each waits until the test lets it arrive.
window.asked = [];
window.arrive = () => { for (const a of asked.splice(0)) a(); };
function picture(path) {
  const [colour, size] = path.split('-');
  const [w, h] = size.split('x').map(Number);
  const c = new OffscreenCanvas(w, h);
  const g = c.getContext('2d');
  g.fillStyle = colour;
  g.fillRect(0, 0, w, h);
  return new Promise((r) => asked.push(() => r(c)));
}
window.make = (pins, view) => {
  window.layer?.destroy();
  window.layer = createDenseLayer({
    surface: vp, before: document.getElementById('stage'),
    pins: pins.map((p, i) => ({ ...p, open: p.open ? () => opened.push(i) : null })),
    pinScale: (s) => Math.min(4.2, Math.max(0.7, 1 / Math.pow(s, 0.65))),
    loadImage: picture,
  });
  layer.setView(view);
  return settled();
};
// Drawn, every label painted.
window.settled = async () => {
  for (let i = 0; i < 200 && (i < 2 || layer.busy()); i++) await new Promise((r) => requestAnimationFrame(r));
  if (layer.busy()) throw new Error('the layer still drawing after 200 frames');
};
window.ready = true;
</script>`;

let browser;
let server;
before(async () => {
  const files = new Map([['dense.html', Buffer.from(PAGE)]]);
  for (const f of readdirSync(DENSE)) files.set('dense/' + f, readFileSync(DENSE + f));
  server = await startServer({ files });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(deviceScaleFactor = 1) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 }, deviceScaleFactor });
  context.setDefaultTimeout(10000);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url + 'dense.html');
  await page.waitForFunction(() => window.ready === true);
  return { page, errors, close: () => context.close() };
}

// At scale 1 a pin's own scale is 1: a pin's parts stand at its point plus their CSS offsets.
const VIEW = { scale: 1, panX: 0, panY: 0 };
const gate = (x, y, name) => ({ kind: 'warps', x, y, text: `🚪 ${name} (${x},${y})`, icon: '', sprite: '', title: `点击进入 ${name} (1,2)`, open: true });
const npc = (x, y, name) => ({ kind: 'npcs', x, y, text: `${name} (${x},${y})`, icon: '', sprite: '', open: false });

test('the canvas: sized to the viewport in device pixels, a dot at every point, labels only where placed', async () => {
  for (const dpr of [1, 2]) {
    const s = await open(dpr);
    const pins = [gate(100, 100, '东门'), npc(300, 200, '卫兵'), gate(500, 400, '西门'), npc(510, 400, '挡住的卫兵')];
    await s.page.evaluate(([pins, view]) => make(pins, view), [pins, VIEW]);
    const seen = await s.page.evaluate(([pins, dpr]) => {
      const c = layer.canvas;
      const g = c.getContext('2d');
      // Opaque where the dot's centre is (3.5 px above the point); clear between pins.
      const alpha = (x, y) => g.getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data[3];
      return {
        size: [c.width, c.height, c.clientWidth, c.clientHeight],
        dots: pins.map((p) => alpha(p.x, p.y - 3.5)),
        labels: pins.map((p) => alpha(p.x, p.y - 19)),
        empty: alpha(700, 550),
        shown: [...layer.labelsShown()],
      };
    }, [pins, dpr]);
    assert.deepEqual(seen.size, [800 * dpr, 600 * dpr, 800, 600], `dpr ${dpr}`);
    assert.ok(seen.dots.every((a) => a > 200), `dots: ${seen.dots}`);
    assert.deepEqual(seen.shown, [1, 1, 1, 0], 'the NPC beside a gate loses its label');
    assert.ok(seen.labels.every((a) => a > 200), `labels (or the gate's over the NPC's): ${seen.labels}`);
    assert.equal(seen.empty, 0);
    assert.deepEqual(s.errors, []);
    await s.close();
  }
});

test('pictures: a label keeps its icon\'s place until the icon arrives, then shows it; a sprite stands above its label', async () => {
  const s = await open();
  const enc = { kind: 'enc', x: 200, y: 200, text: '狼(Lv3) (1,2)', icon: 'red-18x18', sprite: '', open: false };
  const withSprite = { ...npc(500, 300, '商人'), sprite: 'lime-30x60' };
  await s.page.evaluate(([pins, view]) => make(pins, view), [[enc, withSprite], VIEW]);
  const pixel = (x, y) => s.page.evaluate(([x, y]) => [...layer.canvas.getContext('2d').getImageData(x, y, 1, 1).data], [x, y]);
  // The icon's square: left of the text, after the label's border and padding.
  const w = await s.page.evaluate(() => layer.labelSize(0).w);
  const icon = [Math.round(200 - w / 2 + 1 + 7 + 9), 200 - 9 - 12];
  const before = await pixel(...icon);
  assert.notDeepEqual(before.slice(0, 3), [255, 0, 0], 'no icon yet');
  // Sprites at most 34 px, keeping their shape: 17 x 34 above the label, whose top is 9 + 20.85 px above the point.
  assert.equal((await pixel(500, 300 - 30 - 1 - 17))[3], 0, 'no sprite yet');
  await s.page.evaluate(() => arrive());
  await s.page.evaluate(() => settled());
  assert.deepEqual((await pixel(...icon)).slice(0, 3), [255, 0, 0], 'the icon');
  const sprite = await pixel(500, Math.round(300 - 9 - 11 * 1.35 - 6 - 1 - 17));
  assert.deepEqual([sprite[0], sprite[1] > 200, sprite[2]], [0, true, 0], `the sprite: ${sprite}`);
  assert.equal((await pixel(500 + 12, Math.round(300 - 9 - 11 * 1.35 - 6 - 1 - 17)))[1] > 200, false, 'shrunk to 17 px wide');
  assert.deepEqual(s.errors, []);
  await s.close();
});

test('a click on a gate (label or dot) walks through it; beside it, on an NPC or after a drag it reaches the map', async () => {
  const s = await open();
  // Two gates whose labels overlap at this zoom: the later one lies on top, and only its label is drawn.
  const pins = [gate(200, 200, '甲'), gate(230, 205, '乙'), npc(400, 300, '卫兵'), gate(600, 100, '丙')];
  await s.page.evaluate(([pins, view]) => make(pins, view), [pins, VIEW]);
  assert.deepEqual(await s.page.evaluate(() => [...layer.labelsShown()]), [1, 0, 1, 1]);
  const box = await s.page.locator('#viewport').boundingBox();
  const click = async (x, y) => {
    await s.page.evaluate(() => { opened.length = 0; mapClicks.length = 0; });
    await s.page.mouse.click(box.x + x, box.y + y);
    return s.page.evaluate(() => ({ opened: [...opened], map: mapClicks.length }));
  };
  const cases = [
    ['gate 甲 on its label', 200, 190, [0], 0],
    ['gate 甲 on its dot', 200, 197, [0], 0],
    ['gate 乙 on its dot (its label left out)', 230, 202, [1], 0],
    ['where gate 乙\'s label would be, beyond 甲\'s', 275, 188, [], 1],
    ['beside gate 丙', 600, 120, [], 1],
    ['above gate 丙', 600, 60, [], 1],
    ['gate 丙, its label\'s left end', 600 - 30, 90, [3], 0],
    ['on the NPC: the pointer passes through', 400, 290, [], 1],
  ];
  for (const [name, x, y, opened, map] of cases) assert.deepEqual({ name, ...(await click(x, y)) }, { name, opened, map });
  // The click that ends a drag is swallowed before any pin sees it.
  await s.page.evaluate(() => (swallow = true));
  assert.deepEqual(await click(200, 190), { opened: [], map: 0 }, 'a swallowed click');
  await s.page.evaluate(() => (swallow = false));
  // Over a button lying on the map the gate below is not reached.
  await s.page.evaluate(([pins, view]) => make(pins, view), [[gate(750, 40, '按钮下')], VIEW]);
  assert.deepEqual(await click(750, 35), { opened: [], map: 0 }, 'a click on the button');
  // Panned and zoomed: the gate is found where it stands now.
  await s.page.evaluate(([pins]) => make(pins, { scale: 2, panX: -500, panY: -50 }), [pins]);
  const ps = 1 / Math.pow(2, 0.65);
  assert.deepEqual(await click(600 * 2 - 500, 100 * 2 - 50 - 3.5 * 2 * ps), { opened: [3], map: 0 }, 'zoomed in, on its dot');
  assert.deepEqual(s.errors, []);
  await s.close();
});

test('hover: a gate shows its tooltip and a pointing hand and is drawn over its neighbours; an NPC shows nothing', async () => {
  const s = await open();
  const pins = [gate(200, 200, '甲'), npc(400, 300, '卫兵')];
  await s.page.evaluate(([pins, view]) => make(pins, view), [pins, VIEW]);
  const box = await s.page.locator('#viewport').boundingBox();
  const state = () => s.page.evaluate(() => {
    const vp = document.getElementById('viewport');
    return { title: vp.getAttribute('title'), cursor: vp.style.cursor };
  });
  await s.page.mouse.move(box.x + 200, box.y + 190);
  assert.deepEqual(await state(), { title: '点击进入 甲 (1,2)', cursor: 'pointer' });
  await s.page.mouse.move(box.x + 400, box.y + 290);
  assert.deepEqual(await state(), { title: null, cursor: '' });
  await s.page.mouse.move(box.x + 200, box.y + 197);
  assert.equal((await state()).title, '点击进入 甲 (1,2)');
  await s.page.mouse.move(box.x + 790, box.y + 590);
  assert.deepEqual(await state(), { title: null, cursor: '' });
  // Destroyed, the layer leaves the viewport as it found it.
  await s.page.mouse.move(box.x + 200, box.y + 190);
  await s.page.evaluate(() => layer.destroy());
  assert.deepEqual(await state(), { title: null, cursor: '' });
  assert.equal(await s.page.evaluate(() => document.querySelectorAll('canvas').length), 0);
  assert.deepEqual(s.errors, []);
  await s.close();
});

test('a pan draws only the strips it uncovers and a zoom shows the last frame scaled: both end as a fresh draw', async () => {
  const s = await open();
  const pins = [];
  for (let y = 0; y < 20; y++) for (let x = 0; x < 24; x++) pins.push((x + y) % 3 ? npc(40 + x * 45, 30 + y * 40, `卫兵${x}`) : gate(40 + x * 45, 30 + y * 40, `门${y}`));
  const seen = await s.page.evaluate(async ([pins, view]) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const pixels = () => layer.canvas.getContext('2d').getImageData(0, 0, layer.canvas.width, layer.canvas.height).data;
    // Pixels that differ from a layer drawn afresh at the same view.
    const against = async (v) => {
      const mine = pixels();
      await make(pins, v);
      const fresh = pixels();
      let off = 0;
      for (let i = 0; i < mine.length; i += 4) {
        if (Math.max(Math.abs(mine[i] - fresh[i]), Math.abs(mine[i + 1] - fresh[i + 1]), Math.abs(mine[i + 2] - fresh[i + 2]), Math.abs(mine[i + 3] - fresh[i + 3])) > 24) off++;
      }
      return off;
    };
    await make(pins, view);
    let v = view;
    for (const [dx, dy] of [[7, 0], [-3.5, 2], [0, -5], [-13, 9], [120, -80], [-30, 40]]) {
      v = { ...v, panX: v.panX + dx, panY: v.panY + dy };
      layer.setView(v);
      await frame();
      await frame();
    }
    await settled();
    const panned = await against(v);
    const before = layer.frames();
    v = { scale: 1.3, panX: v.panX - 100, panY: v.panY - 60 };
    layer.setView(v);
    await frame();
    await frame();
    const busy = layer.busy();
    const placedWhileScaled = [...layer.labelsShown()].join('');
    await settled();
    const zoomed = await against(v);
    return { panned, zoomed, busy, framesDrawn: layer.frames() > before, placedWhileScaled: placedWhileScaled.length };
  }, [pins, { scale: 1, panX: -20, panY: -10 }]);
  assert.equal(seen.panned, 0, 'panned: pixels unlike a fresh draw');
  // The pointer onto a gate whose label overlaps its neighbours' and off again: redrawn around it alone.
  const box = await s.page.locator('#viewport').boundingBox();
  const gateAt = await s.page.evaluate(() => {
    const v = { scale: 1.3, panX: -20 + 7 - 3.5 - 13 + 120 - 30 - 100, panY: -10 + 2 - 5 + 9 - 80 + 40 - 60 };
    const i = layer.pins.findIndex((p) => p.kind === 'warps' && p.x * v.scale + v.panX > 300 && p.y * v.scale + v.panY > 200);
    return [layer.pins[i].x * v.scale + v.panX, layer.pins[i].y * v.scale + v.panY - 4];
  });
  await s.page.mouse.move(box.x + gateAt[0], box.y + gateAt[1]);
  await s.page.evaluate(() => settled());
  const hoveredOff = await s.page.evaluate(() => document.getElementById('viewport').style.cursor);
  await s.page.mouse.move(box.x + 5, box.y + 5);
  await s.page.evaluate(() => settled());
  const unhovered = await s.page.evaluate(async (pins) => {
    const mine = layer.canvas.getContext('2d').getImageData(0, 0, 800, 600).data;
    const v = { scale: 1.3, panX: -20 + 7 - 3.5 - 13 + 120 - 30 - 100, panY: -10 + 2 - 5 + 9 - 80 + 40 - 60 };
    await make(pins, v);
    const fresh = layer.canvas.getContext('2d').getImageData(0, 0, 800, 600).data;
    let off = 0;
    for (let i = 0; i < mine.length; i++) if (Math.abs(mine[i] - fresh[i]) > 24) off++;
    return off;
  }, pins);
  assert.equal(hoveredOff, 'pointer', 'the pointer was on a gate');
  assert.equal(unhovered, 0, 'hovered and left: pixels unlike a fresh draw');
  assert.equal(seen.busy, true, 'a zoom is busy until the wheel rests');
  assert.equal(seen.zoomed, 0, 'zoomed: pixels unlike a fresh draw');
  assert.deepEqual(s.errors, []);
  await s.close();
});
