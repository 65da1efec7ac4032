// Big maps drawn from a pyramid: the level per scale, only the tiles that meet the view, coarser tiles while
// finer ones load, the decoded-tile cache's bound, the single image whenever there is no usable pyramid, and
// the HUD and pins reading the same either way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';
import { solidPng } from '../../bench/page/png.mjs';
import { decodePng } from '../e2e/lib/png.mjs';

const suite = pageSuite();
const SIZE = [1600, 1200];
const T = 256;
const LEVELS = 4; // 1600 x 1200, 800 x 600, 400 x 300, 200 x 150 (one tile)
const LEVEL_RGB = [[250, 0, 0], [0, 250, 0], [0, 0, 250], [250, 250, 0]]; // each level's tiles in one colour
const IMG = 'pack30/map/1000.png';
const KEY = '00112233aabbccdd';

const pyramid = (over = {}) => ({
  state: 'ready', key: KEY, width: SIZE[0], height: SIZE[1], tileSize: T, levels: LEVELS, format: 'png',
  tileUrl: `http://qztile.localhost/${KEY}/{level}/{column}_{row}.png`, ...over,
});
const side = (n, k) => Math.ceil(n / 2 ** k);
const tileSize = (k, c, r) => [Math.min(T, side(SIZE[0], k) - c * T), Math.min(T, side(SIZE[1], k) - r * T)];

const world = () =>
  buildWorld({
    maps: [{
      id: 1000, n: '大陆', size: SIZE, colour: [90, 90, 90],
      warps: [{ x: 10, y: 10, name: '港口', to: 2000, tx: 1, ty: 1, has: 1 }, { x: 30, y: 5, name: '北门', to: 1000, tx: 1, ty: 1, has: 1 }],
      npcs: [{ n: '商人', x: 20, y: 20, a: '' }],
    }, { id: 2000, n: '港口' }],
  });

// Opens map 1000 with the host answering `answer` to map_pyramid and serving tiles; hold(level) parks that
// level's tiles until released, fail(level) answers them 404.
async function openTiled({ answer = pyramid(), viewport, hold = new Set(), fail = new Set(), wait = true } = {}) {
  const tiles = [];
  const parked = [];
  const s = await suite.open(world(), {
    mode: 'hosted', viewport,
    commands: { map_pyramid: () => ({ ok: true, value: JSON.stringify(answer) }) },
    setup: (s) =>
      s.context.route('http://qztile.localhost/**', async (route) => {
        const [, , k, cr] = new URL(route.request().url()).pathname.split('/');
        const [c, r] = cr.replace('.png', '').split('_').map(Number);
        tiles.push(`${k}/${c}/${r}`);
        if (hold.has(Number(k))) await new Promise((go) => parked.push(go));
        if (fail.has(Number(k))) return route.fulfill({ status: 404, body: 'Not Found' }).catch(() => {});
        const [w, h] = tileSize(Number(k), c, r);
        await route.fulfill({ status: 200, contentType: 'image/png', headers: { 'access-control-allow-origin': '*' }, body: solidPng(w, h, LEVEL_RGB[k]) }).catch(() => {});
      }),
  });
  if (wait) await waitTiled(s);
  return Object.assign(s, { tiles, release: () => {
    hold.clear();
    parked.splice(0).forEach((go) => go());
  } });
}

const waitTiled = (s) =>
  s.page.waitForFunction(() => !!curMap && !!mapPyramid && getComputedStyle(document.getElementById('loading')).display === 'none');

// The colour on screen at viewport point (x, y), after the next frame (a screenshot: the single image of
// hosted mode is cross-origin, so the canvas cannot be read back).
async function canvasAt(s, x, y) {
  const at = await s.ev(([x, y]) => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const b = document.getElementById('viewport').getBoundingClientRect();
    done({ x: Math.floor(b.left + x), y: Math.floor(b.top + y) });
  }))), [x, y]);
  const png = decodePng(await s.page.screenshot({ clip: { x: at.x, y: at.y, width: 1, height: 1 } }));
  return png.pixel(0, 0).slice(0, 3);
}

// Sets the view and waits until the tiles it needs at its level are drawn.
async function viewSharp(s, v) {
  await s.ev((v) => setView(v), v);
  await s.page.waitForFunction(() => {
    drawMap();
    return lastTileView && [...lastTileView.drawn].length > 0 && [...lastTileView.drawn].every((k) => Number(k.split('/')[0]) === lastTileView.level);
  });
  return s.ev(() => lastTileView.level);
}

// The tiles of level k meeting the view, worked out here.
function expectedTiles(k, v, vw, vh) {
  const span = T * 2 ** k;
  const x0 = Math.max(0, -v.panX / v.scale), y0 = Math.max(0, -v.panY / v.scale);
  const x1 = Math.min(SIZE[0], (vw - v.panX) / v.scale), y1 = Math.min(SIZE[1], (vh - v.panY) / v.scale);
  const out = [];
  for (let r = Math.floor(y0 / span); r < Math.ceil(y1 / span); r++) for (let c = Math.floor(x0 / span); c < Math.ceil(x1 / span); c++) out.push(`${k}/${c}/${r}`);
  return out.sort();
}

test('the level follows the scale and only the tiles that meet the view are asked for and drawn', async () => {
  const s = await openTiled({ viewport: { width: 900, height: 700 } });
  assert.deepEqual(await s.ev(() => [imgW, imgH, mapImg]), [...SIZE, null]);
  assert.equal(s.tiles[0], '3/0/0', 'the coarsest tile first');
  const { vw, vh } = await s.view();
  for (const [v, level] of [
    [{ scale: 1, panX: -300, panY: -200 }, 0],
    [{ scale: 2.5, panX: -1900, panY: -1200 }, 0],
    [{ scale: 0.6, panX: 10, panY: -40 }, 0],
    [{ scale: 0.4, panX: -50, panY: 30 }, 1],
    [{ scale: 0.2, panX: 100, panY: 100 }, 2],
    [{ scale: 0.08, panX: 300, panY: 200 }, 3],
  ]) {
    const before = s.tiles.length;
    assert.equal(await viewSharp(s, v), level, `level at scale ${v.scale}`);
    const want = expectedTiles(level, v, vw, vh);
    const drawn = (await s.ev(() => [...lastTileView.drawn])).sort();
    assert.deepEqual(drawn, want, `drawn at scale ${v.scale}`);
    const asked = s.tiles.slice(before).filter((t) => t.startsWith(level + '/'));
    assert.ok(asked.every((t) => want.includes(t)), `asked at scale ${v.scale}: ${asked} of ${want}`);
    const colour = await canvasAt(s, Math.min(vw / 2, v.panX + 0.5 * SIZE[0] * v.scale), Math.min(vh / 2, v.panY + 0.5 * SIZE[1] * v.scale));
    assert.deepEqual(colour, LEVEL_RGB[level], `colour at scale ${v.scale}`);
  }
  assert.deepEqual(s.errors, []);
});

test('while the finer tiles load the coarser ones are drawn scaled up, then the fine ones replace them', async () => {
  const s = await openTiled({ hold: new Set([0, 1]), viewport: { width: 900, height: 700 } });
  await s.ev(() => setView({ scale: 1, panX: -400, panY: -300 }));
  await s.until(() => s.tiles.some((t) => t.startsWith('0/')), 'level-0 tiles asked for').catch(async (e) => {
    throw new Error(`${e.message}; asked ${s.tiles}, ${await s.ev(() => JSON.stringify([tileQueue.length, [...tileLoading], lastTileView && lastTileView.level, scale]))}`);
  });
  // Level 2 has come in meanwhile (or only level 3): either is coarser than 0 and covers the view.
  const coarse = await canvasAt(s, 300, 250);
  assert.ok([LEVEL_RGB[2], LEVEL_RGB[3]].some((c) => String(c) === String(coarse)), `coarse colour ${coarse}`);
  const { vw, vh } = await s.view();
  for (const [x, y] of [[2, 2], [vw - 3, vh - 3], [vw / 2, 2]]) assert.notDeepEqual(await canvasAt(s, x, y), [10, 16, 26], `no hole at ${x},${y}`);
  s.release();
  await viewSharp(s, { scale: 1, panX: -400, panY: -300 });
  assert.deepEqual(await canvasAt(s, 300, 250), LEVEL_RGB[0]);
});

test('the decoded tiles stay within the cache bound, the far ones dropped first, the coarsest kept', async () => {
  const s = await openTiled({ viewport: { width: 600, height: 400 } });
  const bound = 10 * T * T * 4;
  await s.ev((b) => { TILE_CACHE_BYTES = b; }, bound);
  for (let x = 0; x <= 1000; x += 250) {
    await viewSharp(s, { scale: 1, panX: -x, panY: -300 });
    const { bytes, keys } = await s.ev(() => ({ bytes: tileCacheBytes, keys: [...tileCache.keys()] }));
    assert.ok(bytes <= bound, `${bytes} bytes cached of ${bound} with the view at ${x}`);
    assert.ok(keys.includes('3/0/0'), 'the coarsest tile stays');
  }
  // The view ended on the right: the left-most level-0 tiles went first.
  const keys = await s.ev(() => [...tileCache.keys()]);
  assert.ok(!keys.includes('0/0/1'), `left tiles dropped: ${keys}`);
  assert.ok(keys.includes('0/5/1'), `the view's tiles kept: ${keys}`);
});

test('without a usable pyramid the single image is drawn as before', async () => {
  const cases = [
    ['host has none (small)', { state: 'none', reason: 'small', width: 1600, height: 1200 }, new Set()],
    ['still building, nothing written', pyramid({ state: 'building', levelsReady: 0, progress: 0 }), new Set()],
    ['malformed answer', { state: 'ready', width: 'x' }, new Set()],
    ['coarsest tile missing', pyramid(), new Set([3])],
  ];
  for (const [what, answer, fail] of cases) {
    const s = await openTiled({ answer, fail, wait: false });
    await s.waitForMap(1000);
    assert.deepEqual(await s.ev(() => [mapPyramid, imgW, imgH, mapImg.naturalWidth]), [null, ...SIZE, SIZE[0]], what);
    assert.deepEqual(await canvasAt(s, 700, 450), [90, 90, 90], what);
    assert.ok(s.bridgeCalls.some((c) => c.name === 'map_pyramid' && c.args.relPath === IMG), what);
  }
  // Standalone: nobody to ask.
  const s = await suite.open(world(), { waitFor: 1000 });
  assert.equal(await s.ev(() => mapPyramid), null);
  assert.deepEqual(await canvasAt(s, 700, 450), [90, 90, 90]);
});

test('building with its coarsest level written is drawn from tiles; gates are asked ahead once the map is shown', async () => {
  const s = await openTiled({ answer: pyramid({ state: 'building', levelsReady: 1, progress: 0.1 }) });
  await s.until(() => s.bridgeCalls.filter((c) => c.name === 'map_pyramid').length >= 2, 'the ask ahead');
  assert.equal(await s.ev(() => !!mapPyramid), true);
  // The gate to 2000 is asked ahead; the one back to 1000 itself is not.
  const ahead = s.bridgeCalls.filter((c) => c.name === 'map_pyramid')[1].args;
  assert.deepEqual(ahead, { relPath: IMG, prefetch: ['pack30/map/2000.png'] });
});

test('HUD readings and pin positions are the same on tiles and on the single image', async () => {
  const read = async (s) => {
    await s.ev(() => setView({ scale: 0.7, panX: -120, panY: -90 }));
    return s.ev(() => {
      const b = document.getElementById('viewport').getBoundingClientRect();
      const hud = [[100, 80], [500, 300], [33, 611]].map(([x, y]) => {
        showHudAt(b.left + x, b.top + y);
        return document.getElementById('hud').textContent;
      });
      const pins = [...document.querySelectorAll('#pins > .pin')].map((p) => {
        const r = p.getBoundingClientRect();
        return [p.className, r.left, r.top, r.width, r.height];
      });
      focusGameCoord(20, 20, 1);
      return { hud, pins, focused: viewNow() };
    });
  };
  const tiled = await read(await openTiled());
  const single = await read(await openTiled({ answer: { state: 'none', reason: 'small', width: 1600, height: 1200 }, wait: false }).then(async (s) => {
    await s.waitForMap(1000);
    return s;
  }));
  assert.equal(tiled.pins.length, 2);
  assert.deepEqual(tiled, single);
});

test('the world views count a tiled map as shown: a result on it only focuses, a route mark rebuilds its pins', async () => {
  const s = await openTiled();
  const after = await s.ev(() => {
    var opens = 0;
    var open = window.openMap;
    window.openMap = function () {
      opens++;
      return open.apply(this, arguments);
    };
    var depth = historyStack.length;
    openWorldResult({ kind: 'npc', name: '商人', map: { id: 1000, name: '大陆' }, at: { x: 20, y: 20 } });
    document.querySelector('#pins > .pin').dataset.old = '1';
    routeMarksChanged();
    return { opens, depth: historyStack.length - depth, old: document.querySelectorAll('#pins > .pin[data-old]').length };
  });
  assert.deepEqual(after, { opens: 0, depth: 0, old: 0 });
});
