// The canvas: the visible part of the image over the background, repainted at the viewport's size.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();
const MAP = [200, 60, 40];
const BG = [0x0a, 0x10, 0x1a];

// Colour of the canvas at viewport point (x, y), in CSS pixels.
const pixel = (s, x, y) =>
  s.ev(([x, y]) => {
    const c = document.getElementById('map-canvas');
    const r = c.width / c.clientWidth;
    return [...c.getContext('2d').getImageData(Math.floor(x * r), Math.floor(y * r), 1, 1).data.slice(0, 3)];
  }, [x, y]);
const close = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);

test('the fitted map is painted at once, framed by the background; dragged away only the background remains', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000, colour: MAP }] }), { waitFor: 1000 });
  const v = await s.view();
  const inside = await pixel(s, v.panX + 200 * v.scale, v.panY + 150 * v.scale);
  const outside = await pixel(s, v.panX / 2, v.panY / 2);
  assert.ok(close(inside, MAP), `inside ${inside}`);
  assert.ok(close(outside, BG), `outside ${outside}`);
  await s.ev(() => {
    panX = -5000;
    applyTransform();
  });
  await s.page.waitForFunction(() => drawRaf === 0);
  await s.ev(() => new Promise((r) => requestAnimationFrame(() => r())));
  assert.ok(close(await pixel(s, v.vw / 2, v.vh / 2), BG));
});

test('the canvas follows the viewport size after a resize and after folding the drawer', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000, colour: MAP }] }), { waitFor: 1000 });
  const sized = () =>
    s.page.waitForFunction(() => {
      const c = document.getElementById('map-canvas');
      const vp = document.getElementById('viewport');
      const r = Math.min(2, window.devicePixelRatio || 1);
      return c.width === Math.round(vp.clientWidth * r) && c.height === Math.round(vp.clientHeight * r);
    });
  await sized();
  await s.page.setViewportSize({ width: 1200, height: 700 });
  await sized();
  // The drawer folds over 0.15 s, but a loaded machine may run the animation far longer: the canvas is
  // repainted at the final width however long it takes.
  await s.page.addStyleTag({ content: '#drawer { transition-duration: 0.6s !important; }' });
  await s.page.click('#btn-drawer');
  await s.page.waitForFunction(() => document.getElementById('viewport').clientWidth === 1200 - 320);
  await sized();
});
