// Overlay pins: layers and toggles, labels and tooltips per kind, zone centres, gate and dungeon clicks, icons.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld, tileToImg } from './lib/fixtures.mjs';
import { richWorld } from './lib/worlds.mjs';

const suite = pageSuite();

const pins = (s) =>
  s.page.$$eval('#pins > .pin:not(.highlight)', (els) =>
    els.map((e) => ({
      cls: [...e.classList].filter((c) => c !== 'pin').join(' '),
      label: e.querySelector('.pin-lbl')?.textContent,
      title: e.title,
      left: Math.round(parseFloat(e.style.left) * 1e6) / 1e6,
      top: Math.round(parseFloat(e.style.top) * 1e6) / 1e6,
      events: getComputedStyle(e).pointerEvents,
    })),
  );

const toggle = (s, k) => s.page.click(`.tog[data-k="${k}"]`);

test('the gate layer is on at start; each toggle adds its layer in layer order', async () => {
  const world = richWorld();
  const s = await suite.open(world, { waitFor: 1000 });
  const rec = world.map(1000).record;
  const at = (x, y) => tileToImg(x, y, rec, 400, 300).map((v) => Math.round(v * 1e6) / 1e6);
  const gates = [
    { cls: 'pin-warp', label: '🚪 B城 (10,10)', title: '点击进入 B城 (3,4)', p: at(10, 10), events: 'auto' },
    { cls: 'pin-warp', label: '🚪 空地 (5,8)', title: '点击进入 空地 (1,1)', p: at(5, 8), events: 'auto' },
  ];
  const npcs = [
    { cls: 'pin-npc', label: '商人 (6,9)', title: '', p: at(6, 9), events: 'none' },
    { cls: 'pin-npc', label: '守卫 (7,7)', title: '', p: at(7, 7), events: 'none' },
  ];
  const enc = [
    { cls: 'pin-enc', label: ' (12,12)', title: '遇敌区 (10,10)~(13,13)', p: at(12, 12), events: 'none' },
    {
      cls: 'pin-enc lv1',
      label: '⭐1级 史莱姆(Lv3)、哥布林(Lv2-5) (4,6)',
      title: '遇敌区 (2,4)~(6,8)\n史莱姆 Lv3~3\n哥布林 Lv2~5',
      p: at(4, 6),
      events: 'none',
    },
    {
      cls: 'pin-enc',
      label: '狼(Lv1)、熊(Lv2-3)等3种 (-1,2)',
      title: '遇敌区 (-3,1)~(0,2)\n狼 Lv1~1\n熊 Lv2~3\n鹰 Lv4~4',
      p: at(-1, 2),
      events: 'none',
    },
    { cls: 'pin-enc lv1', label: '⭐1级  (4,5)', title: '遇敌区 (4,4)~(4,5)', p: at(4, 5), events: 'none' },
  ];
  const gath = [
    {
      cls: 'pin-gath',
      label: '伐木: 木材/树枝 (2,2)',
      title: '伐木区 (1,1)~(2,2)\n产出: 木材, 树枝, 树叶',
      p: at(2, 2),
      events: 'none',
    },
  ];
  const dung = [
    { cls: 'pin-dung', label: '🌀 深渊 [1-5F] (12,2)', title: '随机迷宫: 深渊 (1-5F) → 出口/底层: 深渊底', p: at(12, 2), events: 'auto' },
    { cls: 'pin-dung', label: '🌀 浅洞 [B1] (3,13)', title: '随机迷宫: 浅洞 (B1)', p: at(3, 13), events: 'auto' },
  ];
  const expect = (list) => list.map(({ p, ...r }) => ({ ...r, left: p[0], top: p[1] }));
  assert.deepEqual(await pins(s), expect(gates));
  // Switched on in reverse; the pins still come in layer order.
  for (const k of ['dung', 'gath', 'enc', 'npcs']) await toggle(s, k);
  assert.deepEqual(await pins(s), expect([...gates, ...npcs, ...enc, ...gath, ...dung]));
  assert.deepEqual(await s.ev(() => ({ ...layers })), { warps: true, npcs: true, enc: true, gath: true, dung: true });
  await toggle(s, 'warps');
  await toggle(s, 'enc');
  assert.deepEqual(await pins(s), expect([...npcs, ...gath, ...dung]));
  const on = await s.page.$$eval('.tog', (els) => els.map((e) => e.classList.contains('on')));
  assert.deepEqual(on, [false, true, false, true, true]);
  // Layers stay switched across maps.
  await s.openMap(2000);
  assert.deepEqual(await pins(s), []);
  await s.openMap(1000);
  assert.deepEqual(await pins(s), expect([...npcs, ...gath, ...dung]));
});

test('pin pictures: the NPC sprite and the first monster and item icons, only where set', async () => {
  for (const mode of ['hosted', 'standalone']) {
    const s = await suite.open(richWorld(), { mode, waitFor: 1000 });
    for (const k of ['npcs', 'enc', 'gath']) await toggle(s, k);
    await s.page.waitForFunction(() =>
      [...document.querySelectorAll('#pins img')].every((i) => i.getAttribute('src') && i.complete && i.naturalWidth),
    );
    const imgs = await s.page.$$eval('#pins img', (els) =>
      els.map((i) => ({
        cls: i.className,
        in: i.closest('.pin').className.split(' ').find((c) => c.startsWith('pin-')),
        inLabel: !!i.closest('.pin-lbl'),
        src: i.getAttribute('src'),
        enc: i.getAttribute('data-enc'),
        lazy: i.getAttribute('loading'),
      })),
    );
    const src = (p) => (mode === 'hosted' ? `http://qzasset.localhost/${p}` : 'blob:');
    const enc = (p) => (mode === 'hosted' ? null : p);
    const norm = imgs.map((i) => ({ ...i, src: i.src.startsWith('blob:') ? 'blob:' : i.src }));
    assert.deepEqual(norm, [
      { cls: 'sp', in: 'pin-npc', inLabel: false, src: src('pack30/sprite/merchant.png'), enc: enc('pack30/sprite/merchant.png'), lazy: 'lazy' },
      { cls: 'pin-ico', in: 'pin-enc', inLabel: true, src: src('pack30/icon/slime.png'), enc: enc('pack30/icon/slime.png'), lazy: 'lazy' },
      { cls: 'pin-ico', in: 'pin-gath', inLabel: true, src: src('pack30/icon/wood.webp'), enc: enc('pack30/icon/wood.webp'), lazy: 'lazy' },
    ], mode);
    if (mode === 'standalone') {
      const type = await s.ev(async () => {
        const i = document.querySelector('.pin-gath img');
        return (await (await fetch(i.src)).blob()).type;
      });
      assert.equal(type, 'image/webp');
    }
    await s.close();
  }
});

test('a gate with a target opens it centred on the arrival point; one without alerts', async () => {
  const s = await suite.open(richWorld(), { waitFor: 1000 });
  await s.page.locator('.pin-warp', { hasText: '空地' }).click();
  await s.waitForDialog(1);
  assert.deepEqual(s.dialogs, ['目标地图 空地 (#7777) 为空或无底图']);
  assert.equal(await s.ev(() => curMap.id), 1000);
  await s.page.locator('.pin-warp', { hasText: 'B城' }).click();
  await s.waitForMap(2000);
  assert.deepEqual(await s.ev(() => historyStack.slice()), [1000]);
  assert.equal(await s.text('#pins .pin.highlight .pin-lbl'), '📍 (3, 4)');
  assert.equal(s.dialogs.length, 1);
});

test('a dungeon with a bottom floor opens it without a target; one without does nothing', async () => {
  const s = await suite.open(richWorld(), { waitFor: 1000 });
  await toggle(s, 'dung');
  await s.spy('openMap');
  await s.page.locator('.pin-dung', { hasText: '浅洞' }).click();
  assert.deepEqual(await s.calls('openMap'), []);
  await s.page.locator('.pin-dung', { hasText: '深渊' }).click();
  await s.waitForMap(3000);
  assert.deepEqual(await s.ev(() => historyStack.slice()), [1000]);
  assert.equal(await s.page.locator('#pins .pin.highlight').count(), 0, 'no target, no marker');
  const v = await s.view();
  assert.equal(v.scale, 1.5, 'fitted only');
  assert.deepEqual(s.dialogs, []);
});

test('a drag that starts on a gate pin pans the map and does not open the gate', async () => {
  const s = await suite.open(richWorld(), { waitFor: 1000 });
  await s.spy('openMap');
  const before = await s.view();
  const box = await s.page.locator('.pin-warp', { hasText: 'B城' }).locator('.pin-lbl').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await s.page.mouse.move(x, y);
  await s.page.mouse.down();
  await s.page.mouse.move(x + 40, y + 30, { steps: 5 });
  await s.page.mouse.up();
  const v = await s.view();
  assert.deepEqual([v.panX, v.panY], [before.panX + 40, before.panY + 30]);
  assert.deepEqual(await s.calls('openMap'), []);
  assert.equal(await s.ev(() => curMap.id), 1000);
});

test('a drag that starts on an NPC or zone pin pans the map through it', async () => {
  const s = await suite.open(richWorld(), { waitFor: 1000 });
  await toggle(s, 'warps');
  await toggle(s, 'npcs');
  const before = await s.view();
  const box = await s.page.locator('.pin-npc', { hasText: '商人' }).locator('.pin-lbl').boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await s.page.mouse.move(x, y);
  await s.page.mouse.down();
  await s.page.mouse.move(x - 20, y + 10, { steps: 3 });
  await s.page.mouse.up();
  const v = await s.view();
  assert.deepEqual([v.panX, v.panY], [before.panX - 20, before.panY + 10]);
});

test('switching a layer off and on rebuilds the pins, drops the flash marker and keeps the view', async () => {
  const s = await suite.open(richWorld(), { waitFor: 1000 });
  await s.ev(() => focusGameCoord(6, 9, 2));
  assert.equal(await s.page.locator('#pins .pin.highlight').count(), 1);
  const before = await s.view();
  const firstPin = await s.page.$('#pins .pin-warp');
  await toggle(s, 'warps');
  await toggle(s, 'warps');
  assert.equal(await s.page.locator('#pins .pin.highlight').count(), 0);
  assert.equal(await s.page.locator('#pins .pin-warp').count(), 2);
  assert.equal(await firstPin.evaluate((e) => e.isConnected), false, 'rebuilt, not reused');
  const v = await s.view();
  assert.deepEqual([v.scale, v.panX, v.panY], [before.scale, before.panX, before.panY]);
});

test('a pin stands on its point: its bottom centre stays on the tile at every zoom', async () => {
  const world = richWorld();
  const s = await suite.open(world, { waitFor: 1000 });
  const rec = world.map(1000).record;
  const o = await s.ev(() => {
    const r = document.getElementById('viewport').getBoundingClientRect();
    return { x: r.left, y: r.top };
  });
  let h1 = 0;
  for (const sc of [1, 0.25, 3]) {
    const [rx, ry] = tileToImg(10, 10, rec, 400, 300);
    // Put the tile at viewport (300, 400).
    await s.ev(
      ([sc, px, py]) => {
        scale = sc;
        panX = px;
        panY = py;
        applyTransform();
      },
      [sc, 300 - rx * sc, 400 - ry * sc],
    );
    const box = await s.page.locator('.pin-warp', { hasText: 'B城' }).boundingBox();
    assert.ok(Math.abs(box.x + box.width / 2 - (o.x + 300)) <= 1, `scale ${sc}: x ${box.x + box.width / 2}`);
    assert.ok(Math.abs(box.y + box.height - (o.y + 400)) <= 1, `scale ${sc}: y ${box.y + box.height}`);
    const pinS = Math.min(4.2, Math.max(0.7, 1 / Math.pow(sc, 0.65)));
    if (sc === 1) h1 = box.height;
    else assert.ok(Math.abs(box.height / h1 - sc * pinS) < 0.03 * sc * pinS, `scale ${sc}: size ${box.height / h1}`);
  }
});

// Pins of image tiles far from the view are taken out of rendering on pan and zoom; none that reaches into
// the viewport may ever be hidden, at any zoom, wherever the view lies.
test('pins out of view are culled, and no pin that reaches into the viewport is hidden', async () => {
  // Fewer than the dense layer's threshold (they would be drawn on its canvas), spread over the map.
  const warps = [];
  for (let x = 0; x < 400; x += 100) {
    for (let y = 0; y < 400; y += 100) warps.push({ x, y, name: `门${x}-${y}`, to: 1001, tx: 1, ty: 1 });
  }
  const world = buildWorld({
    maps: [
      // 4096 x 4096 image pixels over the projected square of the tiles above, so several culling tiles.
      { id: 1000, size: [4096, 4096], mx: 0, my: -9600, cw: 25600, ch: 19200, warps },
      { id: 1001 },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  const views = [
    [1, 0, 0],
    [1, -2000, -1500],
    [2.5, -6000, -4000],
    [0.3, 100, 50],
    [0.05, 10, 10],
    [6, -20000, -12000],
  ];
  const counts = [];
  for (const [scale, panX, panY] of views) {
    const seen = await s.ev(async ([sc, px, py]) => {
      scale = sc;
      panX = px;
      panY = py;
      applyTransform();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const vp = document.getElementById('viewport').getBoundingClientRect();
      let hidden = 0;
      let wronglyHidden = 0;
      for (const pin of document.querySelectorAll('#pins > .pin')) {
        if (pin.style.display !== 'none') continue;
        hidden++;
        pin.style.display = '';
        const r = pin.getBoundingClientRect();
        pin.style.display = 'none';
        if (r.right >= vp.left && r.left <= vp.right && r.bottom >= vp.top && r.top <= vp.bottom) wronglyHidden++;
      }
      return { hidden, wronglyHidden };
    }, [scale, panX, panY]);
    assert.equal(seen.wronglyHidden, 0, `view ${scale} @ (${panX}, ${panY})`);
    counts.push(seen.hidden);
  }
  assert.ok(counts.some((n) => n > 0), `some view culls something: ${counts}`);
  assert.equal(counts[4], 0, 'the whole map in view hides nothing');
});
