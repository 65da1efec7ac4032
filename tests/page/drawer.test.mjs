// The detail drawer: sections per tab with counts and empty texts, item texts, jump tags, clicks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld, tileToImg } from './lib/fixtures.mjs';
import { RICH } from './lib/worlds.mjs';

const suite = pageSuite();
const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) <= eps, `${what}: ${a} vs ${b}`);

// Map 1000 fits at well under 90 %, so focus zooms are visible.
const BIG = [1600, 1200];
const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '王城', size: BIG, ...RICH },
      { id: 2000, n: 'B城' },
      { id: 3000, n: '深渊底' },
      { id: 4000, n: '北门' },
      { id: 5000, n: '空' },
      { id: 6000, n: '只有入口', inw: [{ name: '王城', from: 1000, fx: 1, fy: 2 }] },
      { id: 7000, n: '空入口', inw: [] },
    ],
  });

const body = (s) =>
  s.page.$$eval('#dr-body .dr-sec', (secs) =>
    secs.map((sec) => {
      const out = { title: sec.querySelector('.dr-sec-t').textContent };
      const empty = [...sec.children].filter((c) => c.classList.contains('dr-sub')).map((c) => c.textContent);
      if (empty.length) out.empty = empty;
      const items = [...sec.querySelectorAll('.dr-item')].map((it) => {
        const r = [it.querySelector('.dr-name').textContent, it.querySelector('.dr-info .dr-sub').textContent];
        const tag = it.querySelector('.jump-tag');
        if (tag) r.push(tag.textContent);
        if (it.querySelector('img')) r.push('img');
        return r;
      });
      if (items.length) out.items = items;
      return out;
    }),
  );

const tab = async (s, t) => {
  await s.page.click(`.dr-tab[data-t="${t}"]`);
  assert.equal(await s.ev(() => curTab), t);
};

test('sections of every tab on a map with everything', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const expected = {
    warps: [
      {
        title: '出口 / 门 / 楼梯 (2)',
        items: [
          ['🚪 B城', '坐标 (10, 10) → (3, 4)', '进入 →'],
          ['🚪 空地', '坐标 (5, 8) → (1, 1)'],
        ],
      },
      { title: '从哪些地图可到达这里 (1)', items: [['↩️ 北门', '入口坐标 (11, 12)', '前往']] },
    ],
    npcs: [
      {
        title: '地图 NPC (2)',
        items: [
          ['商人', '坐标 (6, 9)', 'img'],
          ['守卫', '坐标 (7, 7)'],
        ],
      },
    ],
    enc: [
      {
        title: '遇敌区与怪物分布 (4)',
        items: [
          ['', '范围 (10,10)~(13,13)'],
          ['⭐ 史莱姆 Lv3、哥布林 Lv2-5', '范围 (2,4)~(6,8)', 'img'],
          ['狼 Lv1、熊 Lv2-3、鹰 Lv4', '范围 (-3,1)~(0,2)'],
          ['⭐ ', '范围 (4,4)~(4,5)'],
        ],
      },
    ],
    gath: [
      { title: '采集点 (1)', items: [['[伐木] 木材 / 树枝 / 树叶', '范围 (1,1)~(2,2)', 'img']] },
      {
        title: '随机迷宫入口 (2)',
        items: [
          ['🌀 深渊 (1-5F)', '入口 (12,2) · 底层/出口: 深渊底', '看底层'],
          ['🌀 浅洞 (B1)', '入口 (3,13)'],
        ],
      },
    ],
  };
  assert.deepEqual(await body(s), expected.warps, 'starts on the gates tab');
  for (const t of ['npcs', 'enc', 'gath', 'warps']) {
    await tab(s, t);
    assert.deepEqual(await body(s), expected[t], t);
    assert.deepEqual(await s.page.$$eval('.dr-tab.active', (els) => els.map((e) => e.dataset.t)), [t]);
  }
});

test('empty lists show their texts; the inbound section only when there are inbound gates', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.openMap(5000);
  const expected = {
    warps: [{ title: '出口 / 门 / 楼梯 (0)', empty: ['此地图无固定传送门'] }],
    npcs: [{ title: '地图 NPC (0)', empty: ['此地图无固定 NPC'] }],
    enc: [{ title: '遇敌区与怪物分布 (0)', empty: ['此地图为安全区（无遇敌）'] }],
    gath: [
      { title: '采集点 (0)', empty: ['此地图无采集点'] },
      { title: '随机迷宫入口 (0)', empty: ['此地图无随机迷宫入口'] },
    ],
  };
  for (const t of ['warps', 'npcs', 'enc', 'gath']) {
    await tab(s, t);
    assert.deepEqual(await body(s), expected[t], t);
  }
  // The open tab stays when another map opens.
  await s.openMap(6000);
  assert.deepEqual(await body(s), expected.gath);
  await tab(s, 'warps');
  assert.deepEqual(await body(s), [
    { title: '出口 / 门 / 楼梯 (0)', empty: ['此地图无固定传送门'] },
    { title: '从哪些地图可到达这里 (1)', items: [['↩️ 王城', '入口坐标 (1, 2)', '前往']] },
  ]);
  await s.openMap(7000);
  assert.deepEqual(await body(s), expected.warps);
});

test('the drawer shows the new map as soon as its record applies, before its image', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const hold = s.server.hold('pack30/map/5000.png');
  await s.startOpen(5000);
  await hold.reached;
  assert.deepEqual(await body(s), [{ title: '出口 / 门 / 楼梯 (0)', empty: ['此地图无固定传送门'] }]);
  hold.release();
  await s.waitForMap(5000);
});

test('item clicks focus the place or open the target map', async () => {
  const w = world();
  const s = await suite.open(w, { waitFor: 1000 });
  const rec = w.map(1000).record;
  const item = (text) => s.page.locator('#dr-body .dr-item', { hasText: text }).first();
  const fitted = (await s.view()).scale;
  assert.ok(fitted < 0.9, `fits at ${fitted}`);

  const focusCases = [
    ['warps', '空地', [5, 8], 1],
    ['npcs', '守卫', [7, 7], 1],
    ['enc', '史莱姆', [4, 6], 0.9],
    ['enc', '(10,10)~(13,13)', [12, 12], 0.9],
    ['gath', '伐木', [2, 2], 0.9],
    ['gath', '浅洞', [3, 13], 1],
  ];
  for (const [t, text, [x, y], zoom] of focusCases) {
    await s.ev(() => fitView());
    await tab(s, t);
    await item(text).click();
    const v = await s.view();
    const [rx, ry] = tileToImg(x, y, rec, ...BIG);
    near(v.scale, zoom, `${text} zoom`);
    near(v.panX, v.vw / 2 - rx * v.scale, `${text} panX`);
    near(v.panY, v.vh / 2 - ry * v.scale, `${text} panY`);
    const labels = await s.texts('#pins .pin.highlight .pin-lbl');
    assert.equal(labels[labels.length - 1], `📍 (${x}, ${y})`, text);
    assert.equal(await s.ev(() => curMap.id), 1000, `${text} opens nothing`);
  }

  const openCases = [
    ['warps', 'B城', 2000, '📍 (3, 4)'],
    ['warps', '北门', 4000, '📍 (11, 12)'],
    ['gath', '深渊', 3000, null],
  ];
  for (const [t, text, id, marker] of openCases) {
    await tab(s, t);
    await item(text).click();
    await s.waitForMap(id);
    assert.deepEqual(await s.ev(() => historyStack.slice()), [1000], text);
    const labels = await s.texts('#pins .pin.highlight .pin-lbl');
    assert.deepEqual(labels, marker ? [marker] : [], text);
    await s.page.click('#btn-back');
    await s.waitForMap(1000);
  }
  assert.deepEqual(s.dialogs, []);
});

test('a drag over a gate row selects its text to copy and opens nothing; a click still opens', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const sub = s.page.locator('#dr-body .dr-item', { hasText: 'B城' }).first().locator('.dr-info .dr-sub');
  const box = await sub.boundingBox();
  const y = box.y + box.height / 2;
  // Across the coordinates, and a short wiggle that stays within one character's width, both selecting.
  for (const [from, to] of [[box.x + 1, box.x + box.width - 1], [box.x + 1, box.x + 1 + 8]]) {
    await s.page.mouse.move(from, y);
    await s.page.mouse.down();
    await s.page.mouse.move(to, y, { steps: 5 });
    await s.page.mouse.up();
    await s.page.waitForTimeout(100);
    assert.equal(await s.ev(() => curMap.id), 1000, 'a selection is no click');
    assert.notEqual(await s.ev(() => String(getSelection())), '', 'the text is selected');
  }
  await s.page.mouse.move(box.x + 1, y);
  await s.page.mouse.down();
  await s.page.mouse.move(box.x + box.width - 1, y, { steps: 5 });
  await s.page.mouse.up();
  assert.match(await s.ev(() => String(getSelection())), /^坐标 \(\s*\d+,\s*\d+\) → \(\s*\d+,\s*\d+\)$/, 'the coordinates');
  await s.page.locator('#dr-body .dr-item', { hasText: 'B城' }).first().click();
  await s.waitForMap(2000);
  assert.deepEqual(s.dialogs, []);
});

test('switching tabs changes neither the view nor the pins', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.page.click('.tog[data-k="npcs"]');
  const before = await s.view();
  await s.ev(() => (window.__pinNodes = [...document.getElementById('pins').children]));
  for (const t of ['npcs', 'enc', 'gath', 'warps']) await tab(s, t);
  assert.deepEqual(await s.view(), before);
  const same = await s.ev(() => {
    const now = [...document.getElementById('pins').children];
    return now.length === window.__pinNodes.length && now.every((n, i) => n === window.__pinNodes[i]);
  });
  assert.equal(same, true, 'the same pin elements');
});

test('narrow: a focus from the drawer closes the drawer and centres the view', async () => {
  const w = world();
  const s = await suite.open(w, { viewport: { width: 800, height: 800 }, waitFor: 1000 });
  await s.page.click('#btn-drawer');
  assert.equal(await s.hasClass('#drawer', 'collapsed'), false);
  await s.page.click('.dr-tab[data-t="npcs"]');
  await s.page.locator('#dr-body .dr-item', { hasText: '商人' }).click();
  assert.equal(await s.hasClass('#drawer', 'collapsed'), true);
  assert.equal(await s.hasClass('#backdrop', 'show'), false);
  const v = await s.view();
  const [rx, ry] = tileToImg(6, 9, w.map(1000).record, ...BIG);
  near(v.panX, v.vw / 2 - rx * v.scale, 'panX');
  near(v.panY, v.vh / 2 - ry * v.scale, 'panY');
});
