// The page's parts that need no browser, run under Node: escaping and texts, the view maths, and the pack rules
// of the page and of the pack loader.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadModules, withGlobals } from './lib/sources.mjs';

const parts = await loadModules(['core/helpers.js', 'core/pack-rules.js', 'view/view-maths.js'], { navigator: { userAgent: '' } });
const page = (ua = '') => withGlobals(parts, { navigator: { userAgent: ua } });
const near = (a, b, what, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);
const plain = (v) => JSON.parse(JSON.stringify(v)); // values of the vm context compared as plain data

test('escaping: markup text, numbers, plain text', () => {
  const p = page();
  for (const [v, esc, escNum, str] of [
    ['<a href="x">&\'</a>', '&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;', '&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;', '<a href="x">&\'</a>'],
    [0, '', '0', '0'],
    [-3.5, '-3.5', '-3.5', '-3.5'],
    ['', '', '', ''],
    [null, '', '', ''],
    [undefined, '', '', ''],
    [false, '', '', 'false'],
    [true, 'true', 'true', 'true'],
    ['<<>>', '&lt;&lt;&gt;&gt;', '&lt;&lt;&gt;&gt;', '<<>>'],
    [{ toString: () => '"o"' }, '&quot;o&quot;', '&quot;o&quot;', '"o"'],
  ]) {
    assert.deepEqual([p.esc(v), p.escNum(v), p.str(v)], [esc, escNum, str], String(v));
  }
  assert.equal(p.xy(0, '<1>'), '(0,&lt;1&gt;)');
  assert.equal(p.xyText(0, null), '(0,)');
  assert.equal(p.xyWide(-1, 2), '(-1, 2)');
  assert.deepEqual([p.levelText({ lv1: 2, lv2: 5 }, '-'), p.levelText({ lv1: 3, lv2: 3 }, '-'), p.levelText({ lv1: 0 }, '~')], ['2-5', '3', '0']);
});

test('records: only objects of a list count; rounding goes halves up', () => {
  const p = page();
  assert.deepEqual(plain(p.records([{ a: 1 }, null, 3, 'x', [], { b: 2 }])), [{ a: 1 }, [], { b: 2 }]);
  assert.deepEqual(plain(p.records('not a list')), []);
  for (const [v, r] of [[0.5, 1], [-0.5, 0], [1.49, 1], [-1.5, -1], [2, 2]]) assert.equal(p.roundHalfUp(v), r, String(v));
});

test('projection: tiles to image pixels and back', () => {
  const p = page();
  const m = { mx: 0, my: -300, cw: 800, ch: 600 };
  for (const [x, y, rx, ry] of [
    [0, 0, 0, 150],
    [10, 10, 320, 150],
    [3, 4, 112, 162],
    [-5, 7, 32, 294],
  ]) {
    const [gx, gy] = p.tileToImgPx(x, y, m, 400, 300);
    near(gx, rx, `x of (${x}, ${y})`);
    near(gy, ry, `y of (${x}, ${y})`);
    assert.deepEqual(plain(p.imgPxToTile(rx, ry, m, 400, 300)), [x, y], `back to (${x}, ${y})`);
  }
  // A pixel reads as the nearest tile.
  assert.deepEqual(plain(p.imgPxToTile(320 + 5, 150 - 4, m, 400, 300)), [10, 10]);
  // Coordinates written as text are not numbers.
  for (const [x, y] of [['5', 10], [5, '10'], [null, 1], [undefined, 1]]) {
    assert.ok(p.projectTile(x, y).every(Number.isNaN), `${x}, ${y}`);
  }
});

test('view maths: zoom about a point keeps it in place; fit; clamp; pin scale', () => {
  const p = page();
  for (const [view, ax, ay, ns] of [
    [{ scale: 1, panX: 0, panY: 0 }, 100, 50, 2],
    [{ scale: 0.5, panX: -30, panY: 12 }, 0, 0, 0.05],
    [{ scale: 2, panX: 400, panY: -90 }, 640, 360, 6],
  ]) {
    const v = p.zoomAbout(view, ax, ay, ns);
    assert.equal(v.scale, ns);
    // The image point under the anchor before is under it after.
    near((ax - v.panX) / v.scale, (ax - view.panX) / view.scale, 'x under the anchor');
    near((ay - v.panY) / v.scale, (ay - view.panY) / view.scale, 'y under the anchor');
  }
  for (const [vw, vh, w, h, s] of [
    [1000, 800, 400, 300, 1.5], // never above 150 %
    [1000, 800, 1920, 760, (1000 - 40) / 1920],
    [1000, 800, 400, 3800, (800 - 40) / 3800],
    [100, 100, 100000, 100000, 0.05], // never below 5 %
    [0, 0, 400, 300, 0.05],
    [1000, 800, NaN, 300, 0.05],
  ]) {
    near(p.fitScale(vw, vh, w, h), s, `${w} x ${h} in ${vw} x ${vh}`);
  }
  assert.deepEqual(plain(p.fittedView(1000, 800, 400, 300)), { scale: 1.5, panX: 200, panY: 175 });
  assert.deepEqual([p.clampScale(0), p.clampScale(100), p.clampScale(1.2)], [0.05, 6, 1.2]);
  assert.deepEqual([p.pinScaleText(1), p.pinScaleText(6), p.pinScaleText(0.05), p.pinScaleText(0.5)], ['1.000', '0.700', '4.200', '1.569']);
});

test('the visible part of the image: source and destination rectangles', () => {
  const p = page();
  for (const [args, want] of [
    [[0, 0, 1, 400, 300, 1000, 800], { sx: 0, sy: 0, sw: 400, sh: 300, dx: 0, dy: 0, dw: 400, dh: 300 }],
    [[-100, -50, 2, 400, 300, 300, 200], { sx: 50, sy: 25, sw: 150, sh: 100, dx: 0, dy: 0, dw: 300, dh: 200 }],
    [[500, 0, 1, 400, 300, 300, 200], null], // beside the viewport
    [[0, 0, 1, 400, 300, 0, 0], null],
    [[NaN, 0, 1, 400, 300, 300, 200], null],
  ]) {
    assert.deepEqual(plain(p.visibleRect(...args)), want, args.join(' '));
  }
});

test('two points framed in a box: zoomed out as far as needed, never below the least scale, midpoint centred', () => {
  const p = page();
  const box = { left: 100, top: 50, right: 500, bottom: 250 }; // 400 x 200, centre (300, 150)
  for (const [a, b, s, sMin, want] of [
    [[0, 0], [100, 50], 1, 0.1, { scale: 1, panX: 250, panY: 125 }], // fit at the scale asked
    [[0, 0], [800, 0], 1, 0.1, { scale: 0.5, panX: 100, panY: 150 }], // too wide: the box's width decides
    [[0, 0], [0, 1000], 1, 0.1, { scale: 0.2, panX: 300, panY: 50 }], // too tall: its height
    [[0, 0], [8000, 0], 1, 0.1, { scale: 0.1, panX: -100, panY: 150 }], // never below the least scale
    [[40, 40], [40, 40], 0.7, 0.1, { scale: 0.7, panX: 272, panY: 122 }], // one point: centred
  ]) {
    const v = plain(p.viewShowingBoth(a, b, box, s, sMin));
    for (const k of ['scale', 'panX', 'panY']) near(v[k], want[k], `${a} ${b} ${k}`);
  }
});

test('pack rules: map ids, the pack of a map, track files, zone centres, asset URLs', () => {
  const p = page();
  for (const [v, ok] of [
    [1000, true], [0, true], [-3, true], ['1006', true], [' 7 ', true], [1.5, true],
    [null, false], [undefined, false], ['', false], ['  ', false], [true, false], [[], false], [[5], false],
    ['abc', false], [NaN, false], [Infinity, false], [{}, false],
  ]) {
    assert.equal(p.isMapId(v), ok, JSON.stringify(v) ?? String(v));
  }
  for (const [mid, entry, pack] of [
    [1000, undefined, '30'], [49999, undefined, '30'], [50000, undefined, '60'], ['50001', undefined, '60'],
    [50000, { pk: '30' }, '30'], [1000, { pk: '60' }, '60'], [1000, {}, '30'], [60000, { pk: '' }, '30'],
  ]) {
    assert.equal(p.packOfMap(mid, entry), pack, `${mid} ${JSON.stringify(entry)}`);
  }
  assert.deepEqual(
    ['a.wav', 'B.WAV', 'c.mp3', 'd.wav.wav'].map((f) => p.bgmPackFile('60', f)),
    ['pack60/bgm/a.enc', 'pack60/bgm/B.enc', 'pack60/bgm/c.mp3', 'pack60/bgm/d.wav.enc'],
  );
  assert.deepEqual(plain(p.zoneCentre({ x1: 1, y1: 2, x2: 4, y2: 7 })), [3, 5]);
  assert.ok(plain(p.zoneCentre({ x1: 1, y1: 2, x2: '4', y2: 7 })).every((v) => v === null)); // NaNs
  for (const [ua, url] of [
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'qzasset://localhost/pack30/x.png'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/130', 'http://qzasset.localhost/pack30/x.png'],
    ['Mozilla/5.0 (Linux; Android 14)', 'http://qzasset.localhost/pack30/x.png'],
  ]) {
    assert.equal(page(ua).assetUrl('pack30/x.png'), url, ua);
  }
});

test('record check: each fault of a malformed record is named', () => {
  const p = page();
  const good = { id: 1, n: 'a', img: 'x.png', mx: 0, my: 0, cw: 1, ch: 1, warps: [], npcs: [], enc: [], gath: [], dung: [] };
  for (const [over, faults] of [
    [{}, []],
    [{ id: '1' }, ['id 不是数字']],
    [{ n: undefined, img: 3 }, ['缺少 n', '缺少 img']],
    [{ mx: Infinity, my: '0' }, ['mx 不是数字', 'my 不是数字']],
    [{ cw: 0, ch: -1 }, ['cw 必须大于 0', 'ch 必须大于 0']],
    [{ warps: {}, npcs: [null] }, ['warps 不是数组', 'npcs 含非对象元素']],
  ]) {
    assert.deepEqual(plain(p.recordProblems({ ...good, ...over })), faults, JSON.stringify(over));
  }
});

// The loader standalone, with a fetch that records what is asked: which bucket document holds a map.
test('pack loader: bucket documents are id / 200 in the pack asked for (30 when none)', async () => {
  const asked = [];
  const docs = new Map([
    ['pack30/data/b_5.enc', { 1000: { id: 1000 }, 1199: { id: 1199 } }],
    ['pack60/data/b_250.enc', { 50000: { id: 50000 } }],
    ['pack30/data/b_0.enc', { 0: { id: 0 } }],
  ]);
  const fetch = async (path) => {
    asked.push(path);
    const doc = docs.get(path);
    return {
      ok: !!doc,
      status: doc ? 200 : 404,
      arrayBuffer: async () => new TextEncoder().encode(JSON.stringify(doc)).buffer,
    };
  };
  const window = { navigator: { userAgent: '' } };
  const { QZPackLoader: loader } = await loadModules(['core/pack-loader.js'], { window, navigator: window.navigator, fetch });
  assert.equal(loader.isHosted, false);
  for (const [mid, pack, path, id] of [
    [1000, '30', 'pack30/data/b_5.enc', 1000],
    ['1199', 30, 'pack30/data/b_5.enc', 1199],
    [50000, '60', 'pack60/data/b_250.enc', 50000],
    [0, undefined, 'pack30/data/b_0.enc', 0],
    [0, '', 'pack30/data/b_0.enc', 0],
  ]) {
    asked.length = 0;
    const rec = await loader.loadMapDetail(mid, pack);
    assert.equal(rec && rec.id, id, `${mid} in ${pack}`);
    assert.ok(asked.length === 0 || (asked.length === 1 && asked[0] === path), `${mid}: ${asked}`);
  }
  // A map its bucket does not hold is undefined; a missing bucket fails with its path.
  assert.equal(await loader.loadMapDetail(1001, '30'), undefined);
  await assert.rejects(loader.loadMapDetail(1200, '30'), (e) => e.message === '加载失败: pack30/data/b_6.enc (404)');
});
