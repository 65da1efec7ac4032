// The map list: category counts and buttons, the three filters, paging with "more", badges, rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();

const rowNames = (s) => s.texts('#map-list .map-row .mr-name');
const catTexts = (s) => s.texts('#cats .cat-btn');
const clickCat = (s, label) => s.page.locator('#cats .cat-btn', { hasText: label }).first().click();

test('category counts: tags over c, repeated labels twice, unknown labels counted but not shown', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, n: 'A', c: '主城' },
      { id: 1001, n: 'B', c: '村镇', tags: ['村镇', '主城'] },
      { id: 1002, n: 'C', c: '主岛', tags: ['野外与迷宫', '野外与迷宫'] },
      { id: 1003, n: 'D', c: '秘境' },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  assert.deepEqual(await catTexts(s), [
    '全部 (4)',
    '主岛 (0)',
    '主城 (2)',
    '村镇 (1)',
    '野外与迷宫 (2)',
    '室内与其他 (0)',
    '⭐ 含1级宠',
  ]);
  assert.deepEqual(await s.ev(() => ({ ...catCnt })), { 全部: 4, 主城: 2, 村镇: 1, 野外与迷宫: 2, 秘境: 1 });
  const classes = await s.page.$$eval('#cats .cat-btn', (els) => els.map((e) => e.className));
  assert.deepEqual(classes.map((c) => c.split(/\s+/).sort().join(' ')), [
    'active cat-btn',
    'cat-btn',
    'cat-btn',
    'cat-btn',
    'cat-btn',
    'cat-btn',
    'cat-btn lv1-btn',
  ]);
  for (const [label, names] of [
    ['主岛', []],
    ['主城', ['A', 'B']],
    ['野外与迷宫', ['C']],
    ['全部', ['A', 'B', 'C', 'D']],
  ]) {
    await clickCat(s, label);
    assert.deepEqual(await rowNames(s), names, label);
    assert.deepEqual(await s.texts('#cats .cat-btn.active'), [await s.ev(() => `${curCat} (${catCnt[curCat] || 0})`)]);
  }
});

test('category, level-1 pets and search combine; search matches names case-insensitively and ids', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, n: 'Alpha Town', c: '主城', lv1: 1 },
      { id: 1001, n: 'alpha field', c: '野外与迷宫', lv1: 'yes' },
      { id: 1002, n: 'BETA', c: '主城', lv1: 0 },
      { id: 2100, n: 'Gamma', c: '村镇', lv1: true },
      { id: 3000, n: '宝箱10层', c: '室内与其他', lv1: '' },
      { id: 4000, n: 'Delta', c: '村镇' },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  const cases = [
    ['全部', false, '', ['Alpha Town', 'alpha field', 'BETA', 'Gamma', '宝箱10层', 'Delta']],
    ['主城', false, '', ['Alpha Town', 'BETA']],
    ['主城', true, '', ['Alpha Town']],
    ['全部', true, '', ['Alpha Town', 'alpha field', 'Gamma']],
    ['全部', false, 'ALPHA', ['Alpha Town', 'alpha field']],
    ['全部', false, 'beta', ['BETA']],
    ['野外与迷宫', true, 'Alpha', ['alpha field']],
    ['全部', false, '10', ['Alpha Town', 'alpha field', 'BETA', 'Gamma', '宝箱10层']],
    ['全部', false, '   ', ['Alpha Town', 'alpha field', 'BETA', 'Gamma', '宝箱10层', 'Delta']],
    ['全部', false, '  delta ', ['Delta']],
    ['村镇', true, '21', ['Gamma']],
    ['主城', true, 'beta', []],
    ['全部', false, '宝箱', ['宝箱10层']],
  ];
  for (const [cat, lv1, q, names] of cases) {
    await clickCat(s, cat);
    const on = await s.ev(() => onlyLv1);
    if (on !== lv1) await s.page.click('#cats .lv1-btn');
    await s.page.fill('#search', q);
    const what = `${cat} lv1=${lv1} q=${JSON.stringify(q)}`;
    assert.deepEqual(await rowNames(s), names, what);
    assert.equal(await s.hasClass('#cats .lv1-btn', 'active'), lv1, what);
    assert.equal(await s.ev(() => searchQ), q, what);
  }
});

test('paging: 120 rows, a "more" button with the rest, 150 more per click, reset on filter changes', async () => {
  const maps = [{ id: 1000, n: 'start', c: '主城' }];
  for (let i = 0; i < 120; i++) maps.push({ id: 20000 + i, c: '主岛', detail: false });
  for (let i = 0; i < 121; i++) maps.push({ id: 30000 + i, c: '村镇', detail: false });
  for (let i = 0; i < 208; i++) maps.push({ id: 40000 + i, c: '野外与迷宫', detail: false });
  const s = await suite.open(buildWorld({ maps }), { waitFor: 1000 });
  const state = () =>
    s.ev(() => ({
      rows: document.querySelectorAll('#map-list .map-row').length,
      more: [...document.querySelectorAll('#map-list .more-btn')].map((b) => b.textContent),
      limit: listLimit,
    }));
  assert.deepEqual(await state(), { rows: 120, more: ['显示更多 (剩余 330 张)...'], limit: 120 });
  await s.page.click('#map-list .more-btn');
  assert.deepEqual(await state(), { rows: 270, more: ['显示更多 (剩余 180 张)...'], limit: 270 });
  await s.page.click('#map-list .more-btn');
  assert.deepEqual(await state(), { rows: 420, more: ['显示更多 (剩余 30 张)...'], limit: 420 });
  // Opening a map keeps the expanded list.
  await s.openMap(1000, true);
  assert.equal((await state()).rows, 420);
  await clickCat(s, '主岛');
  assert.deepEqual(await state(), { rows: 120, more: [], limit: 120 });
  await clickCat(s, '村镇');
  assert.deepEqual(await state(), { rows: 120, more: ['显示更多 (剩余 1 张)...'], limit: 120 });
  await s.page.click('#map-list .more-btn');
  assert.deepEqual(await state(), { rows: 121, more: [], limit: 270 });
  await s.page.fill('#search', '3001');
  assert.deepEqual(await state(), { rows: 10, more: [], limit: 120 });
  await s.page.fill('#search', '');
  await clickCat(s, '全部');
  await s.page.click('#map-list .more-btn');
  await s.page.click('#cats .lv1-btn');
  assert.deepEqual(await state(), { rows: 0, more: [], limit: 120 });
});

test('badges: in order, with their classes; lv1 replaces the encounter badge', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, n: 'full', c: '主城', lv1: 1, entry: { nc: 2, wc: 3, ec: 5, gc: 1, dc: 4 } },
      { id: 1001, n: 'enc', c: '村镇', entry: { ec: 5, nc: 0 } },
      { id: 1002, n: 'bare', c: '主岛' },
    ],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  const badges = await s.page.$$eval('#map-list .map-row', (rows) =>
    rows.map((r) => [...r.querySelectorAll('.mr-meta > span')].map((b) => [b.className, b.textContent])),
  );
  assert.deepEqual(badges, [
    [
      ['badge', '主城'],
      ['badge b-npc', 'NPC 2'],
      ['badge b-warp', '门 3'],
      ['badge b-lv1', '1级宠'],
      ['badge b-gath', '采集 1'],
      ['badge b-dung', '迷宫 4'],
    ],
    [
      ['badge', '村镇'],
      ['badge b-enc', '遇敌 5'],
    ],
    [['badge', '主岛']],
  ]);
});

test('a row click opens its map with a history entry and moves the active mark', async () => {
  const world = buildWorld({ maps: [{ id: 1000, n: 'one' }, { id: 1001, n: 'two' }] });
  const s = await suite.open(world, { waitFor: 1000 });
  assert.deepEqual(await s.texts('#map-list .map-row.active .mr-name'), ['one']);
  await s.page.locator('.map-row', { hasText: 'two' }).click();
  await s.waitForMap(1001);
  assert.deepEqual(await s.texts('#map-list .map-row.active .mr-name'), ['two']);
  assert.deepEqual(await s.ev(() => historyStack.slice()), [1000]);
});
