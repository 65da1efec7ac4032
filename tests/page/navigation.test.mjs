// Map navigation: history and the back button, overlapping opens, missing maps, the summary line, focus on arrival.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, INITIAL_HUD } from './lib/harness.mjs';
import { buildWorld, tileToImg } from './lib/fixtures.mjs';

const suite = pageSuite();
const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

test('A, B, A, B gives the history A, B, A; going back three times shows A, B, A', async () => {
  const world = buildWorld({ maps: [{ id: 1000, n: 'A' }, { id: 2000, n: 'B' }] });
  const s = await suite.open(world, { waitFor: 1000 });
  assert.equal(await s.ev(() => document.getElementById('btn-back').disabled), true);
  await s.openMap(2000);
  assert.equal(await s.ev(() => document.getElementById('btn-back').disabled), false);
  await s.openMap(1000);
  await s.openMap(2000);
  assert.deepEqual(await s.ev(() => historyStack.slice()), [1000, 2000, 1000]);
  for (const [id, rest, disabled] of [
    [1000, [1000, 2000], false],
    [2000, [1000], false],
    [1000, [], true],
  ]) {
    await s.page.click('#btn-back');
    await s.waitForMap(id);
    const got = await s.ev(() => ({
      history: historyStack.slice(),
      disabled: document.getElementById('btn-back').disabled,
      title: document.getElementById('cur-title').textContent,
    }));
    assert.deepEqual(got, { history: rest, disabled, title: id === 1000 ? 'A' : 'B' });
  }
  // With an empty history the button does nothing.
  await s.ev(() => document.getElementById('btn-back').click());
  assert.equal(await s.ev(() => curMap.id), 1000);
});

test('opening the shown map again reloads and refits it without a history entry', async () => {
  const s = await suite.open(buildWorld({ maps: [{ id: 1000 }] }), { waitFor: 1000 });
  const fitted = await s.view();
  await s.ev(() => {
    scale = 3;
    panX = -100;
    applyTransform();
  });
  const seq = await s.ev(() => mapLoadSeq);
  await s.openMap(1000, true);
  const v = await s.view();
  assert.deepEqual([v.scale, v.panX, v.panY], [fitted.scale, fitted.panX, fitted.panY]);
  assert.deepEqual(await s.ev(() => [historyStack.length, mapLoadSeq]), [0, seq + 1]);
});

test('a missing map id alerts "未找到地图 #{id}" and changes nothing', async () => {
  const world = buildWorld({ maps: [{ id: 1000 }, { id: 2000 }, { id: 1100, detail: false }] });
  const s = await suite.open(world, { waitFor: 1000 });
  await s.openMap(2000);
  const before = await s.view();
  await s.startOpen(1100);
  await s.waitForDialog(1);
  await s.waitForLoadingHidden();
  assert.deepEqual(s.dialogs, ['未找到地图 #1100']);
  const got = await s.ev(() => ({
    id: curMap.id,
    history: historyStack.slice(),
    title: document.getElementById('cur-title').textContent,
  }));
  assert.deepEqual(got, { id: 2000, history: [1000], title: '地图2000' });
  const v = await s.view();
  assert.deepEqual([v.scale, v.panX, v.panY], [before.scale, before.panX, before.panY]);
});

// The map area's notice of a map that could not be shown: its text, or null while hidden.
const notice = (s) =>
  s.ev(() => {
    const el = document.getElementById('map-notice');
    return el && !el.hidden && el.getClientRects().length ? el.querySelector('.mn-text').textContent : null;
  });

test('a failed bucket read is logged as an error, hides the overlay and says so in the map area without an alert', async () => {
  const world = buildWorld({ maps: [{ id: 1000 }, { id: 2000 }, { id: 3000 }], docs: { 'pack30/data/b_15.enc': null } });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  assert.equal(await notice(s), null);
  await s.startOpen(3000);
  await s.waitForConsole('error', /未找到文件: pack30\/data\/b_15\.enc/);
  await s.waitForLoadingHidden();
  assert.deepEqual(s.dialogs, []);
  assert.deepEqual(await s.ev(() => [curMap.id, historyStack.length]), [1000, 0]);
  assert.match(await notice(s), /^无法读取地图 #3000 的记录: 未找到文件: pack30\/data\/b_15\.enc/);
  await s.openMap(2000);
  assert.equal(await notice(s), null, 'the next map takes it away');
});

test('an image that fails to load hides the overlay; the top bar shows the new map, the map area what is missing', async () => {
  for (const mode of ['hosted', 'standalone']) {
    const world = buildWorld({
      maps: [{ id: 1000 }, { id: 2000, n: '无图', image: false }, { id: 3000, n: '空图', img: '' }],
    });
    const s = await suite.open(world, { mode, waitFor: 1000 });
    for (const [id, name] of [
      [2000, '无图'],
      [3000, '空图'],
    ]) {
      await s.startOpen(id);
      await s.page.waitForFunction((id) => curMap.id === id, id);
      await s.waitForLoadingHidden();
      assert.equal(await s.text('#cur-title'), name, `${mode} ${id}`);
      // The map area says what is missing rather than showing its background alone.
      const img = world.map(id).record.img;
      assert.equal(await notice(s), img ? `地图图片无法加载: ${img}` : `地图 #${id} 的记录没有图片 (img)`, `${mode} ${id}`);
    }
    await s.openMap(1000);
    assert.equal(await notice(s), null, `${mode}: a picture takes it away`);
    assert.deepEqual(s.dialogs, []);
    await s.close();
  }
});

test('while a map has no picture it shows no pins, no HUD reading and no focus marker; a picture restores them', async () => {
  for (const mode of ['hosted', 'standalone']) {
    const records = {
      warps: [{ x: 10, y: 10, name: '回去', to: 1000, tx: 3, ty: 4, has: 1 }],
      npcs: [{ n: '守卫', x: 7, y: 7 }],
    };
    const world = buildWorld({ maps: [{ id: 1000, ...records }, { id: 2000, n: '无图', image: false, ...records }] });
    const s = await suite.open(world, { mode, waitFor: 1000 });
    const centre = async () => {
      const b = await s.page.$eval('#viewport', (e) => e.getBoundingClientRect().toJSON());
      await s.page.mouse.move(b.left + b.width / 2 - 3, b.top + b.height / 2 - 3);
      await s.page.mouse.move(b.left + b.width / 2, b.top + b.height / 2);
    };
    const look = async () => {
      await s.page.click('.tog[data-k="npcs"]'); // redraws the pins of the layers shown
      await centre();
      await s.page.click('.dr-tab[data-t="npcs"]');
      await s.page.click('#dr-body .dr-item');
      const got = await s.ev(() => ({
        pins: document.querySelectorAll('#pins .pin:not(.highlight)').length,
        marker: document.querySelectorAll('#pins .pin.highlight').length,
        hud: document.getElementById('hud').textContent,
      }));
      await s.page.click('.tog[data-k="npcs"]');
      return got;
    };
    await s.page.mouse.move(5, 5);
    await s.startOpen(2000);
    await s.page.waitForFunction(() => curMap.id === 2000);
    await s.waitForLoadingHidden();
    assert.deepEqual(await look(), { pins: 0, marker: 0, hud: INITIAL_HUD }, `${mode}: no picture`);
    await s.openMap(1000);
    const back = await look();
    assert.deepEqual([back.pins, back.marker], [2, 1], `${mode}: pins and marker are back`);
    assert.match(back.hud, /^坐标: \(-?\d+, -?\d+\) \| 地图1000 \| 缩放 \d+%$/, `${mode}: HUD reading is back`);
    await s.close();
  }
});

// Hosted, the engine loads the picture itself; standalone, the page fetches it first: B is held at either step.
for (const mode of ['hosted', 'standalone']) {
  test(`${mode}: overlapping opens: only the image requested last applies, even when the other loads later`, async () => {
    const world = buildWorld({
      maps: [
        { id: 1000 },
        { id: 2000, n: 'B', size: [500, 200] },
        { id: 3000, n: 'C', size: [300, 600] },
      ],
    });
    const s = await suite.open(world, { mode, waitFor: 1000 });
    const pathB = 'pack30/map/2000.png';
    const holdB = mode === 'hosted' ? s.assetHold(pathB) : s.server.hold(pathB);
    await s.startOpen(2000);
    await holdB.reached;
    await s.startOpen(3000);
    await s.waitForMap(3000);
    holdB.release();
    // Let B's image arrive and decode in the page before looking.
    await s.ev(async ([mode, pathB]) => {
      const img = new Image();
      img.src = mode === 'hosted' ? 'http://qzasset.localhost/' + pathB : await QZPackLoader.getBlobUrl(pathB, 'image/png');
      await img.decode();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    }, [mode, pathB]);
    const got = await s.ev(async () => ({
      id: curMap.id,
      title: document.getElementById('cur-title').textContent,
      imgW,
      imgH,
      ownPicture: mapImg.src === (await QZPackLoader.getBlobUrl('pack30/map/3000.png', 'image/png')),
      stage: document.getElementById('stage').style.width,
      loading: getComputedStyle(document.getElementById('loading')).display,
      history: historyStack.slice(),
    }));
    assert.deepEqual(got, {
      id: 3000,
      title: 'C',
      imgW: 300,
      imgH: 600,
      ownPicture: true,
      stage: '300px',
      loading: 'none',
      history: [1000, 2000],
    });
  });
  test(`${mode}: overlapping opens: a record that arrives after a later open has finished is not shown`, async () => {
    const world = buildWorld({ maps: [{ id: 1000 }, { id: 2000, n: 'B' }, { id: 3000, n: 'C', size: [300, 600] }] });
    const s = await suite.open(world, { mode, waitFor: 1000 });
    const bucketB = 'pack30/data/b_10.enc';
    const holdB = mode === 'hosted' ? s.bridgeHold(bucketB) : s.server.hold(bucketB);
    await s.startOpen(2000);
    await holdB.reached;
    await s.startOpen(3000);
    await s.waitForMap(3000);
    holdB.release();
    await s.ev(() => QZPackLoader.loadMapDetail(2000, '30'));
    await s.ev(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))));
    const got = await s.ev(() => ({
      id: curMap.id,
      title: document.getElementById('cur-title').textContent,
      size: [imgW, imgH],
      loading: getComputedStyle(document.getElementById('loading')).display,
      history: historyStack.slice(),
    }));
    assert.deepEqual(got, { id: 3000, title: 'C', size: [300, 600], loading: 'none', history: [1000] });
  });
}

test('the top bar: title and summary with counts and the music title, bgmn before bgm', async () => {
  const warp = { x: 1, y: 1, name: 'x', to: 1, tx: 0, ty: 0 };
  const npc = { n: 'n', x: 1, y: 1 };
  const zone = { x1: 0, y1: 0, x2: 1, y2: 1, m: [] };
  const world = buildWorld({
    maps: [
      { id: 1000, n: '王城', c: '主城', npcs: [npc, npc], warps: [warp], enc: [zone, zone, zone], bgmn: '王城之歌', bgm: 'k.wav' },
      { id: 2000, n: '野外', c: '野外与迷宫', bgm: 'f.wav' },
      { id: 3000, n: '小屋', c: '室内与其他', bgmn: '' },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  const cases = [
    [1000, '王城', '主城 · NPC 2 · 门 1 · 遇敌 3 · 🎵 王城之歌'],
    [2000, '野外', '野外与迷宫 · NPC 0 · 门 0 · 遇敌 0 · 🎵 f.wav'],
    [3000, '小屋', '室内与其他 · NPC 0 · 门 0 · 遇敌 0 · 🎵 '],
  ];
  for (const [id, title, sub] of cases) {
    if (id !== 1000) await s.openMap(id);
    assert.deepEqual([await s.text('#cur-title'), await s.text('#cur-sub')], [title, sub]);
  }
});

test('arriving through a gate: fitted below 70 % opens at 70 %, a larger fit stays, centred on the target', async () => {
  const world = buildWorld({
    maps: [
      {
        id: 1000,
        warps: [
          { x: 5, y: 8, name: 'Wide', to: 2000, tx: 3, ty: 4, has: 1 },
          { x: 10, y: 10, name: 'Snug', to: 3000, tx: 6, ty: 2, has: 1 },
        ],
      },
      { id: 2000, size: [2400, 300] },
      { id: 3000, size: [608, 300] },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  for (const [label, id, tx, ty, size] of [
    ['Wide', 2000, 3, 4, [2400, 300]],
    ['Snug', 3000, 6, 2, [608, 300]],
  ]) {
    if (id === 3000) {
      await s.page.click('#btn-back');
      await s.waitForMap(1000);
    }
    await s.page.locator('.pin-warp', { hasText: label }).click();
    await s.waitForMap(id);
    const v = await s.view();
    const fitted = Math.max(0.05, Math.min((v.vw - 40) / size[0], (v.vh - 40) / size[1], 1.5));
    const expected = Math.max(fitted, Math.min(1.2, Math.max(fitted, 0.7)));
    near(v.scale, expected, `${label} scale`);
    if (id === 2000) assert.ok(fitted < 0.7 && v.scale === 0.7, `fits at ${fitted}`);
    else assert.ok(fitted >= 1.1 && fitted <= 1.3, `fits at ${fitted}`);
    const rec = world.map(id).record;
    const [rx, ry] = tileToImg(tx, ty, rec, size[0], size[1]);
    near(v.panX, v.vw / 2 - rx * v.scale, `${label} panX`);
    near(v.panY, v.vh / 2 - ry * v.scale, `${label} panY`);
    assert.equal(await s.text('#pins .pin.highlight .pin-lbl'), `📍 (${tx}, ${ty})`);
    assert.deepEqual(await s.ev(() => historyStack.slice()), [1000]);
  }
});

test('after a gate walk, back and any open the HUD names the map shown, read at the pointer or its hint', async () => {
  const world = buildWorld({
    maps: [
      // The arrival lies left of the gate's place: the pointer stays over the new picture.
      { id: 1000, n: '青岚镇', warps: [{ x: 10, y: 10, name: '去银月城', to: 2000, tx: 5, ty: 5, has: 1 }] },
      { id: 2000, n: '银月城', size: [800, 600] },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  const hud = () => s.text('#hud');
  await s.page.locator('.pin-warp').hover();
  const before = await hud();
  assert.match(before, /^坐标: \(\d+, \d+\) \| 青岚镇 \| 缩放 150%$/);
  await s.page.locator('.pin-warp').click();
  await s.waitForMap(2000);
  await s.waitForLoadingHidden();
  // Read on the new map where the pointer still is, with the new map's zoom.
  const v = await s.view();
  assert.match(await hud(), new RegExp(`^坐标: \\(-?\\d+, -?\\d+\\) \\| 银月城 \\| 缩放 ${Math.round(v.scale * 100)}%$`));
  await s.page.keyboard.press('Backspace');
  await s.waitForMap(1000);
  await s.waitForLoadingHidden();
  assert.equal(await hud(), before);
  // The pointer off the picture: the hint, never the last map's reading.
  await s.page.mouse.move(2, 2);
  await s.openMap(2000);
  await s.waitForLoadingHidden();
  assert.equal(await hud(), INITIAL_HUD);
});
