// Finding one's way: links to a place (the start address and the host's kelvarin-link event), forward after
// back, the overview map of big maps, and the picture export.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';
import { noisyPng, solidPng } from '../../bench/page/png.mjs';
import { decodePng, pngSize } from '../e2e/lib/png.mjs';

const suite = pageSuite();
const near = (a, b, what, eps = 0.5) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '王城', warps: [{ x: 10, y: 10, name: '港口', to: 2000, tx: 3, ty: 4, has: 1 }] },
      { id: 2000, n: '港口', npcs: [{ n: '船长', x: 3, y: 4, a: '' }] },
      { id: 3000, n: '矿山' },
      { id: 4000, n: '森林' },
    ],
  });
const linkHash = (detail) => 'link=' + encodeURIComponent(JSON.stringify(detail));

// Where the view's centre lies, in game coordinates of the current map, and the focus markers shown.
const centre = (s) =>
  s.ev(() => {
    const vp = document.getElementById('viewport');
    const p = gameToImgPx(0, 0, curMap);
    const q = [(vp.clientWidth / 2 - panX) / scale, (vp.clientHeight / 2 - panY) / scale];
    return { id: curMap.id, at: imgPxToGame(q[0], q[1], curMap), origin: p, markers: [...document.querySelectorAll('#pins .pin.highlight .pin-lbl')].map((m) => m.textContent) };
  });
const notice = (s) => s.ev(() => {
  const n = document.getElementById('map-notice');
  return n.hidden ? null : n.querySelector('.mn-text').textContent;
});

test('a start address with a link opens its map centred on its place; a bad one opens the start map and says why', async () => {
  const cases = [
    { what: 'the host\'s link', mode: 'hosted', hash: linkHash({ link: 'kelvarin:map/2000?x=3&y=4', map: 2000, x: 3, y: 4 }), id: 2000, at: [3, 4] },
    { what: 'a hand-written address', mode: 'standalone', hash: 'map/2000?x=3&y=4', id: 2000, at: [3, 4] },
    { what: 'a map alone', mode: 'hosted', hash: linkHash({ link: 'kelvarin:map/3000', map: 3000 }), id: 3000 },
    { what: 'an unknown map', mode: 'hosted', hash: linkHash({ link: 'kelvarin:map/9999?x=1&y=1', map: 9999, x: 1, y: 1 }), id: 1000,
      notice: '无法打开链接 kelvarin:map/9999?x=1&y=1：未找到地图 #9999，已打开起始地图' },
    { what: 'a malformed link', mode: 'hosted', hash: linkHash({ link: 'kelvarin:map/2000?x=3', error: '链接中的坐标无效，应为 ?x={x}&y={y}' }), id: 1000,
      notice: '无法打开链接 kelvarin:map/2000?x=3：链接中的坐标无效，应为 ?x={x}&y={y}，已打开起始地图' },
    { what: 'a malformed address', mode: 'standalone', hash: 'map/20x0', id: 1000,
      notice: '无法打开链接 kelvarin:map/20x0：链接中的地图编号无效，已打开起始地图' },
    { what: 'a plain id, as before', mode: 'standalone', hash: '3000', id: 3000 },
  ];
  for (const c of cases) {
    const s = await suite.open(world(), { mode: c.mode, hash: c.hash, waitFor: c.id });
    const got = await centre(s);
    if (c.at) {
      near(got.at[0], c.at[0], `${c.what}: x`, 0.05);
      near(got.at[1], c.at[1], `${c.what}: y`, 0.05);
      assert.deepEqual(got.markers, [`📍 (${c.at[0]}, ${c.at[1]})`], c.what);
    } else {
      assert.deepEqual(got.markers, [], c.what);
    }
    assert.equal(await notice(s), c.notice ?? null, c.what);
    assert.deepEqual(s.dialogs, [], `${c.what}: no alert`);
    assert.equal(await s.ev(() => location.hash), '#' + c.id, `${c.what}: the address names the map shown`);
    await s.context.close();
  }
});

test('a link handed to the running window opens its place with a history entry; one that cannot opens nothing', async () => {
  const s = await suite.open(world(), { mode: 'hosted', waitFor: 1000 });
  const hand = (detail) => s.ev((d) => dispatchEvent(new CustomEvent('kelvarin-link', { detail: d })), detail);
  await hand({ link: 'kelvarin:map/2000?x=3&y=4', map: 2000, x: 3, y: 4 });
  await s.waitForMap(2000);
  const got = await centre(s);
  near(got.at[0], 3, 'x', 0.05);
  near(got.at[1], 4, 'y', 0.05);
  assert.deepEqual(await s.ev(() => historyStack.slice()), [1000]);
  for (const [detail, text] of [
    [{ link: 'kelvarin:map/5', map: 5 }, '无法打开链接 kelvarin:map/5：未找到地图 #5'],
    [{ link: 'kelvarin:x', error: '链接不是 kelvarin:map/{编号} 的形式' }, '无法打开链接 kelvarin:x：链接不是 kelvarin:map/{编号} 的形式'],
    [{ link: 'kelvarin:map/3000?x=1', map: 3000, x: 1 }, '无法打开链接 kelvarin:map/3000?x=1：链接中的坐标无效，应为 ?x={x}&y={y}'],
  ]) {
    await hand(detail);
    assert.equal(await notice(s), text);
    assert.equal(await s.ev(() => curMap.id), 2000);
  }
  // A link typed into a running page's address does the same.
  await s.ev(() => { location.hash = 'map/3000?x=2&y=2'; });
  await s.waitForMap(3000);
  assert.deepEqual(await s.ev(() => [historyStack.slice(), location.hash]), [[1000, 2000], '#3000']);
  await hand({ link: 'kelvarin:map/5', map: 5 });
  await s.page.click('#map-notice .mn-close');
  assert.equal(await notice(s), null);
  assert.equal(await s.ev(() => typeof placeLink), 'undefined', 'no new page-wide name');
});

test('a link handed over while the window is still starting opens once the index is in, after the start map', async () => {
  let hold;
  const s = await suite.open(world(), { mode: 'hosted', setup: (s) => { hold = s.bridgeHold('pack30/data/index.enc'); } });
  await hold.reached;
  await s.ev(() => dispatchEvent(new CustomEvent('kelvarin-link', { detail: { link: 'kelvarin:map/3000?x=2&y=2', map: 3000, x: 2, y: 2 } })));
  hold.release();
  await s.waitForMap(3000);
  await s.ev(() => new Promise((r) => setTimeout(r, 300)));
  const got = await centre(s);
  assert.equal(got.id, 3000, 'the start map did not overtake the link');
  near(got.at[0], 2, 'x', 0.05);
  near(got.at[1], 2, 'y', 0.05);
});

test('forward walks back the maps left by going back, until another map is opened', async () => {
  for (const mode of ['hosted', 'standalone']) {
    const s = await suite.open(world(), { mode, waitFor: 1000 });
    // Off and out of the bar while there is nowhere to go forward to.
    const fwd = () => s.ev(() => {
      const b = document.getElementById('btn-forward');
      if (b.disabled !== b.hidden || (getComputedStyle(b).display === 'none') !== b.hidden) throw new Error('disabled and hidden differ');
      return b.disabled;
    });
    assert.equal(await fwd(), true, mode);
    await s.openMap(2000);
    await s.openMap(3000);
    await s.page.click('#btn-back');
    await s.waitForMap(2000);
    await s.page.keyboard.press('Backspace');
    await s.waitForMap(1000);
    assert.deepEqual(await s.ev(() => historyStack.slice()), [], mode);
    assert.equal(await fwd(), false, mode);
    await s.page.click('#btn-forward');
    await s.waitForMap(2000);
    assert.deepEqual(await s.ev(() => historyStack.slice()), [1000], `${mode}: forward leaves a map onto the history`);
    if (mode === 'hosted') {
      await s.page.keyboard.press('Alt+ArrowRight');
    } else {
      // A plain browser keeps Alt+→ and its mouse button: nothing moves here.
      await s.page.keyboard.press('Alt+ArrowRight');
      await s.ev(() => new Promise((r) => setTimeout(r, 100)));
      assert.equal(await s.ev(() => curMap.id), 2000, mode);
      await s.page.click('#btn-forward');
    }
    await s.waitForMap(3000);
    assert.deepEqual(await s.ev(() => historyStack.slice()), [1000, 2000], mode);
    assert.equal(await fwd(), true, `${mode}: nothing left ahead`);
    // Back twice, then a new map: what lay ahead is gone.
    await s.page.click('#btn-back');
    await s.waitForMap(2000);
    await s.page.click('#btn-back');
    await s.waitForMap(1000);
    await s.openMap(4000);
    assert.equal(await fwd(), true, `${mode}: a new map ends forward`);
    assert.deepEqual(await s.ev(() => historyStack.slice()), [1000], mode);
    await s.context.close();
  }
});

test('the mouse\'s forward button goes forward in the window; reopening the shown map keeps what lies ahead', async () => {
  const s = await suite.open(world(), { mode: 'hosted', waitFor: 1000 });
  await s.openMap(2000);
  await s.page.click('#btn-back');
  await s.waitForMap(1000);
  await s.openMap(1000); // the same map again: no history entry, no new branch
  assert.equal(await s.ev(() => document.getElementById('btn-forward').disabled), false);
  // The driver has no such button: the events the engine sends for it.
  await s.ev(() => ['mousedown', 'mouseup', 'auxclick'].forEach((type) => document.getElementById('viewport').dispatchEvent(new MouseEvent(type, { button: 4, bubbles: true, cancelable: true }))));
  await s.waitForMap(2000);
  assert.deepEqual(await s.ev(() => historyStack.slice()), [1000]);
});

// A big map: 1600 x 1200 in a 1400 x 900 viewport.
const BIG = [1600, 1200];
const bigWorld = () => buildWorld({ maps: [{ id: 1000, n: '大陆', size: BIG, colour: [90, 90, 90], npcs: [{ n: '商人', x: 5, y: 5, a: '' }] }, { id: 2000, n: '小村' }] });
const minimap = (s) =>
  s.ev(() => {
    const m = document.getElementById('minimap');
    if (m.hidden) return null;
    const c = m.querySelector('canvas').getBoundingClientRect();
    const v = m.querySelector('.mm-view').getBoundingClientRect();
    return { canvas: [c.left, c.top, c.width, c.height], view: [v.left - c.left, v.top - c.top, v.width, v.height] };
  });
const viewportSize = (s) => s.ev(() => [document.getElementById('viewport').clientWidth, document.getElementById('viewport').clientHeight]);
// Part of the map out of view: the overview shows (with all of it in view it has nothing to add).
const zoomIn = (s) => s.ev(() => setView({ scale: 1, panX: -10, panY: -10 }));
const settle = (s) => s.ev(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
const untilMinimap = (s, shown) => s.page.waitForFunction((shown) => document.getElementById('minimap').hidden === !shown, shown);

test('the overview map: on big maps while part is out of view, its rectangle follows the view, a click or a drag moves the view', async () => {
  const s = await suite.open(bigWorld(), { waitFor: 1000 });
  await settle(s);
  assert.equal(await minimap(s), null, 'fitted: all of the map in view');
  await zoomIn(s);
  await untilMinimap(s, true);
  const m = await minimap(s);
  assert.deepEqual([m.canvas[2], m.canvas[3]], [200, 150]); // 1600 x 1200 at 1/8
  const f = 200 / BIG[0];
  const [vw, vh] = await viewportSize(s);
  const check = async (what) => {
    const v = await s.view();
    const r = (await minimap(s)).view;
    near(r[0], (-v.panX / v.scale) * f, `${what}: left`);
    near(r[1], (-v.panY / v.scale) * f, `${what}: top`);
    near(r[2], (vw / v.scale) * f, `${what}: width`);
    near(r[3], (vh / v.scale) * f, `${what}: height`);
  };
  await check('at 100 %');
  await s.ev(() => setView({ scale: 2, panX: -1000, panY: -700 }));
  await check('zoomed');
  // A click centres the view on that point; the map under the overview takes no drag from it.
  const cx = m.canvas[0] + 50, cy = m.canvas[1] + 40;
  await s.page.mouse.click(cx, cy);
  let v = await s.view();
  near((vw / 2 - v.panX) / v.scale, 50 / f, 'click x');
  near((vh / 2 - v.panY) / v.scale, 40 / f, 'click y');
  assert.equal(v.scale, 2);
  await s.page.mouse.move(cx, cy);
  await s.page.mouse.down();
  await s.page.mouse.move(cx + 60, cy + 30, { steps: 4 });
  await s.page.mouse.up();
  v = await s.view();
  near((vw / 2 - v.panX) / v.scale, 110 / f, 'drag x');
  near((vh / 2 - v.panY) / v.scale, 70 / f, 'drag y');
  await check('dragged');
  // A view longer than the map one way and shorter the other: the rectangle stays on the picture.
  const sc = (vw / BIG[0] + vh / BIG[1]) / 2;
  const across = vw / vh < BIG[0] / BIG[1]; // the map's top and bottom in view, its sides out
  await s.ev((v) => setView(v), across
    ? { scale: sc, panX: -10, panY: (vh - BIG[1] * sc) / 2 }
    : { scale: sc, panX: (vw - BIG[0] * sc) / 2, panY: -10 });
  const cut = (await minimap(s)).view;
  const want = across ? [(10 / sc) * f, 0, (vw / sc) * f, 150] : [0, (10 / sc) * f, 200, (vh / sc) * f];
  ['left', 'top', 'width', 'height'].forEach((what, i) => near(cut[i], want[i], `longer than the map: ${what}`));
  // Zoomed out to all of the map, it goes; a small map has none, even zoomed in.
  await s.page.click('#z-fit');
  await untilMinimap(s, false);
  await s.openMap(2000);
  await s.ev(() => setView({ scale: 4, panX: -100, panY: -100 }));
  await settle(s);
  assert.equal(await minimap(s), null, 'a small map');
  await s.openMap(1000);
  await zoomIn(s);
  await untilMinimap(s, true);
});

test('M hides and shows the overview map and it is remembered: the player\'s setting in the window, storage in a browser', async () => {
  const settings = new Map();
  const commands = {
    player_setting_get: (a) => ({ ok: true, value: JSON.stringify({ key: a.key, value: settings.has(a.key) ? settings.get(a.key) : null }) }),
    player_setting_put: (a) => {
      settings.set(a.key, a.value);
      return { ok: true, value: JSON.stringify(a) };
    },
  };
  let s = await suite.open(bigWorld(), { mode: 'hosted', commands, waitFor: 1000 });
  await zoomIn(s);
  await untilMinimap(s, true);
  await s.page.keyboard.press('m');
  await untilMinimap(s, false);
  assert.equal(settings.get('minimap'), false);
  await s.context.close();
  s = await suite.open(bigWorld(), { mode: 'hosted', commands, waitFor: 1000 });
  await zoomIn(s);
  await settle(s);
  assert.equal(await minimap(s), null, 'hidden after a restart');
  await s.page.keyboard.press('M');
  await untilMinimap(s, true);
  assert.equal(settings.get('minimap'), true);
  // Typing an m in the search box is typing.
  await s.page.focus('#search');
  await s.page.keyboard.press('m');
  assert.notEqual(await minimap(s), null);
  await s.context.close();

  s = await suite.open(bigWorld(), { waitFor: 1000 });
  await zoomIn(s);
  await untilMinimap(s, true);
  await s.page.keyboard.press('m');
  await untilMinimap(s, false);
  await s.page.reload();
  await s.waitForMap(1000);
  await zoomIn(s);
  await settle(s);
  assert.equal(await minimap(s), null, 'hidden after a reload');
});

test('the overview map of a tiled map comes from its coarsest tile', async () => {
  const T = 256;
  const p = { state: 'ready', key: 'k', width: 3200, height: 2400, tileSize: T, levels: 5, format: 'png', tileUrl: 'http://qztile.localhost/k/{level}/{column}_{row}.png' };
  const s = await openPyramid(p, (k) => (k === 4 ? [0, 200, 0] : [200, 0, 0]));
  await zoomIn(s);
  await untilMinimap(s, true);
  const px = await s.ev(() => [...document.querySelector('#minimap canvas').getContext('2d').getImageData(100, 70, 1, 1).data]);
  assert.deepEqual(px.slice(0, 3), [0, 200, 0]);
});

// Export: what the save command or the download got.
async function exportPng(s, kind, scalePc) {
  await s.page.keyboard.press('p');
  await s.page.waitForSelector('#export-dlg:not([hidden])');
  await s.page.check(`input[name="ex-kind"][value="${kind}"]`);
  if (scalePc) await s.page.selectOption('#ex-scale', String(scalePc / 100));
  const size = await s.text('#ex-size');
  if (s.mode === 'hosted') {
    await s.page.click('#ex-go');
    await s.page.waitForFunction(() => /已保存|已取消|失败/.test(document.getElementById('ex-msg').textContent));
    const call = s.bridgeCalls.filter((c) => c.name === 'save_png').at(-1);
    return { size, msg: await s.text('#ex-msg'), name: call.args.suggestedName, bytes: Buffer.from(call.args.base64, 'base64') };
  }
  const [download] = await Promise.all([s.page.waitForEvent('download'), s.page.click('#ex-go')]);
  const chunks = [];
  for await (const c of await download.createReadStream()) chunks.push(c);
  return { size, msg: await s.text('#ex-msg'), name: download.suggestedFilename(), bytes: Buffer.concat(chunks) };
}

test('export: the view at the screen\'s size and the whole map at a chosen scale, as PNGs with the pins shown', async () => {
  const savePng = { save_png: () => ({ ok: true, value: JSON.stringify({ path: '/tmp/大陆.png', bytes: 1 }) }) };
  for (const mode of ['hosted', 'standalone']) {
    const s = await suite.open(bigWorld(), { mode, commands: savePng, waitFor: 1000 });
    s.mode = mode;
    await s.page.click('.tog[data-k="npcs"]'); // the NPC layer on: its pin is drawn too
    // The NPC's pin at view point (200, 200).
    await s.ev(() => {
      const p = gameToImgPx(5, 5, curMap);
      setView({ scale: 1, panX: 200 - p[0], panY: 200 - p[1] });
    });
    const [vw, vh] = await viewportSize(s);
    const view = await exportPng(s, 'view');
    assert.deepEqual(pngSize(view.bytes), { width: vw, height: vh }, mode);
    assert.equal(view.size, `${vw} × ${vh} 像素`);
    const pic = decodePng(view.bytes);
    assert.deepEqual(pic.pixel(vw / 2, vh / 2).slice(0, 3), [90, 90, 90], `${mode}: the map's pixels`);
    assert.deepEqual(pic.pixel(200, 200).slice(0, 3), [79, 163, 255], `${mode}: the NPC's dot`);
    await s.page.click('#ex-close');
    const whole = await exportPng(s, 'whole', 50);
    assert.deepEqual(pngSize(whole.bytes), { width: 800, height: 600 }, mode);
    assert.equal(whole.size, '800 × 600 像素');
    if (mode === 'hosted') {
      assert.equal(whole.name, '大陆');
      assert.equal(whole.msg, '已保存到 /tmp/大陆.png');
    } else {
      assert.equal(whole.name, '大陆.png');
    }
    assert.deepEqual(s.errors, [], mode);
    await s.context.close();
  }
});

test('a PNG too big for one bridge call is saved in pieces, in order, and arrives whole', async () => {
  const world = buildWorld({ maps: [{ id: 1000, n: '大陆', size: [1600, 1200] }], files: { 'pack30/map/1000.png': noisyPng(1600, 1200, 7, 8) } });
  // The host's side of the transfer, as the window keeps it: one at a time, pieces at the next offset.
  const got = { pieces: [], chars: 0 };
  const ok = (value) => ({ ok: true, value: JSON.stringify(value) });
  const commands = {
    save_png: () => ok({}),
    save_png_begin: (a) => {
      Object.assign(got, { token: 't1', bytes: a.bytes, name: a.suggestedName, data: [], received: 0 });
      return ok({ token: 't1' });
    },
    save_png_piece: (a) => {
      if (a.token !== got.token || a.offset !== got.received) return { ok: false, value: `piece at ${a.offset}` };
      const bytes = Buffer.from(a.base64, 'base64');
      got.pieces.push(a.base64.length);
      got.chars += a.base64.length;
      got.data.push(bytes);
      got.received += bytes.length;
      return ok({ received: got.received });
    },
    save_png_end: (a) => (a.token === got.token && got.received === got.bytes ? ok({ path: '/tmp/大陆.png', bytes: got.received }) : { ok: false, value: 'short' }),
  };
  const s = await suite.open(world, { mode: 'hosted', commands, waitFor: 1000 });
  await s.page.keyboard.press('p');
  await s.page.check('input[name="ex-kind"][value="whole"]');
  await s.page.selectOption('#ex-scale', '1');
  await s.page.click('#ex-go');
  await s.page.waitForFunction(() => /已保存|失败/.test(document.getElementById('ex-msg').textContent), null, { timeout: 60000 });
  assert.equal(await s.text('#ex-msg'), '已保存到 /tmp/大陆.png');
  assert.ok(got.chars > 4 * 1024 * 1024, `more base64 than one call carries: ${got.chars}`);
  assert.ok(got.pieces.length >= 3 && got.pieces.every((n) => n <= 2 * 1024 * 1024), String(got.pieces));
  assert.equal(got.name, '大陆');
  const png = Buffer.concat(got.data);
  assert.equal(png.length, got.bytes);
  assert.deepEqual(pngSize(png), { width: 1600, height: 1200 });
  assert.deepEqual(decodePng(png).pixel(5, 5).length, 4);
  assert.equal(s.bridgeCalls.filter((c) => c.name === 'save_png').length, 0);
  assert.equal(s.bridgeCalls.filter((c) => c.name === 'save_png_end').length, 1);
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('export of a whole tiled map comes from the tiles of its scale, with progress, and is capped in size', async () => {
  const T = 256;
  const SIZE = [3200, 2400];
  const RGB = [[250, 0, 0], [0, 250, 0], [0, 0, 250], [250, 250, 0], [0, 250, 250]];
  const p = { state: 'ready', key: 'k', width: SIZE[0], height: SIZE[1], tileSize: T, levels: 5, format: 'png', tileUrl: 'http://qztile.localhost/k/{level}/{column}_{row}.png' };
  const asked = [];
  const s = await openPyramid(p, (k) => RGB[k], { save_png: () => ({ ok: true, value: JSON.stringify({ cancelled: true }) }) }, asked);
  await s.page.evaluate(() => {
    window.__progress = [];
    new MutationObserver(() => __progress.push(document.getElementById('ex-bar').getAttribute('aria-valuenow'))).observe(document.getElementById('ex-bar'), { attributes: true });
  });
  asked.length = 0;
  const out = await exportPng(s, 'whole', 25);
  assert.deepEqual(pngSize(out.bytes), { width: 800, height: 600 });
  assert.equal(out.msg, '已取消保存');
  const pic = decodePng(out.bytes);
  assert.deepEqual([pic.pixel(10, 10), pic.pixel(790, 590)].map((px) => px.slice(0, 3)), [RGB[2], RGB[2]], 'level 2: a quarter of the map');
  // Level 2 is 800 x 600, 4 x 3 tiles: those the view had not decoded fetched once each; none of another level.
  assert.ok(asked.length > 0 && asked.length <= 12 && new Set(asked).size === asked.length, String(asked));
  assert.deepEqual(asked.filter((a) => !a.startsWith('2/')), []);
  const steps = await s.ev(() => __progress.filter(Boolean).map(Number));
  assert.ok(steps.length >= 5 && steps.some((v) => v > 0 && v < 90), `progress steps: ${steps}`);
  // Past the cap (16384 a side, 8192 x 8192 in all) the scale is made smaller, and the dialog says so.
  const huge = await openPyramid({ ...p, width: 40000, height: 30000, levels: 9 }, () => [0, 0, 0]);
  await huge.page.keyboard.press('p');
  await huge.page.check('input[name="ex-kind"][value="whole"]');
  assert.equal(await huge.text('#ex-size'), '9459 × 7094 像素（超出上限 16384 像素一边、64 百万像素，按 23.6% 导出）');
});

// A hosted session on map 1000 drawn from pyramid p, its tiles solid rgbFor(level), each fetch noted in asked.
async function openPyramid(p, rgbFor, commands = {}, asked = []) {
  const T = p.tileSize;
  const s = await suite.open(buildWorld({ maps: [{ id: 1000, n: '大陆', size: [400, 300] }] }), {
    mode: 'hosted',
    commands: { map_pyramid: () => ({ ok: true, value: JSON.stringify(p) }), ...commands },
    setup: (s) =>
      s.context.route('http://qztile.localhost/**', async (route) => {
        const [, , k, cr] = new URL(route.request().url()).pathname.split('/');
        const [c, r] = cr.replace('.png', '').split('_').map(Number);
        asked.push(`${k}/${c}/${r}`);
        const side = (n, i) => Math.min(T, Math.ceil(n / 2 ** k) - i * T);
        await new Promise((go) => setTimeout(go, 20));
        return route.fulfill({ status: 200, contentType: 'image/png', headers: { 'access-control-allow-origin': '*' }, body: solidPng(side(p.width, c), side(p.height, r), rgbFor(Number(k))) }).catch(() => {});
      }),
  });
  s.mode = 'hosted';
  await s.page.waitForFunction(() => !!mapPyramid && getComputedStyle(document.getElementById('loading')).display === 'none');
  return s;
}
