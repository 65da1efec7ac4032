// The world views (hosted mode): the search tab fed by the search box, grouped results and their clicks, the
// route with its marked gate and "下一步", the index's progress, and their absence in standalone mode.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();

const EVIL_MAP = '<img src=x id=evil-map>&amp;';
const EVIL_NPC = '<b id="evil-npc">坏人</b>';
const EVIL_GATE = '"><i id=evil-gate>门</i>';

// 1000 → 1001 → 50000 (pack 60) → 50001, walking through both packs; 1002 is reached only by a gate without
// `has`, 1003 by a dungeon entrance; 1100 leads nowhere and nothing leads to it.
const world = () =>
  buildWorld({
    maps: [
      {
        id: 1000, n: '青岚镇', c: '村镇',
        npcs: [{ n: '铁匠·赫拉', x: 6, y: 9, a: 'pack30/sprite/smith.png' }, { n: '青岚守卫', x: 7, y: 7 }, { n: EVIL_NPC, x: 2, y: 3 }],
        warps: [
          { x: 10, y: 10, name: '青岚原野', to: 1001, tx: 3, ty: 4, has: 1 },
          { x: 5, y: 8, name: '荒地', to: 1002, tx: 1, ty: 1 },
        ],
      },
      {
        id: 1001, n: '青岚原野', c: '野外与迷宫',
        enc: [{ x1: 2, y1: 4, x2: 6, y2: 8, lv1: 1, m: [{ n: '洞穴蝙蝠', lv1: 3, lv2: 5, a: 'pack30/icon/bat.png' }] }],
        gath: [{ t: '采药', x1: 1, y1: 1, x2: 2, y2: 2, it: [{ n: '止血草', i: 'pack30/icon/herb.png' }] }],
        dung: [{ n: '青岚洞窟', fl: 'B1-B3', x: 12, y: 2, tn: '洞底', has: 1, to: 1003 }],
        warps: [
          { x: 8, y: 3, name: '银月城', to: 50000, tx: 5, ty: 6, has: 1 },
          { x: 4, y: 5, name: '青岚镇', to: 1000, tx: 10, ty: 9, has: 1 },
        ],
      },
      { id: 1002, n: '荒地', warps: [{ x: 2, y: 2, name: '青岚镇', to: 1000, tx: 5, ty: 7, has: 1 }] },
      { id: 1003, n: '洞底' },
      { id: 1100, n: EVIL_MAP, c: '室内与其他' },
      {
        id: 50000, n: '银月城', pk: '60',
        warps: [{ x: 9, y: 9, name: EVIL_GATE, to: 50001, tx: 2, ty: 3, has: 1 }],
        npcs: [{ n: '铁匠学徒', x: 3, y: 3 }],
      },
      { id: 50001, n: '银月港', pk: '60', warps: [{ x: 1, y: 1, name: '银月城', to: 50000, tx: 9, ty: 8, has: 1 }] },
    ],
  });

const open = (options = {}) => suite.open(world(), { mode: 'hosted', waitFor: 1000, ...options });

async function search(s, q) {
  await s.page.fill('#search', q);
  await s.page.waitForFunction(
    (q) => worldQ === q && worldAnswer !== null,
    q,
  );
}

const groups = (s) =>
  s.page.$$eval('#world-list .wr-group', (gs) =>
    gs.map((g) => ({
      title: g.querySelector('.wr-group-t').textContent,
      rows: [...g.querySelectorAll('.wr-row')].map((r) => [
        r.querySelector('.wr-name').textContent,
        r.querySelector('.wr-sub').textContent,
        r.querySelector('img.wr-ico')?.getAttribute('src') ?? r.querySelector('.wr-pic').textContent,
      ]),
    })),
  );

const injected = (s) =>
  s.ev(() => ['evil-map', 'evil-npc', 'evil-gate'].filter((id) => document.getElementById(id)));

const routeView = (s) =>
  s.ev(() => ({
    title: document.querySelector('#route-panel .rt-title')?.textContent,
    note: document.querySelector('#route-panel .rt-note')?.textContent,
    steps: [...document.querySelectorAll('#route-panel .rt-step')].map(
      (li) => [li.className.replace('rt-step', '').trim(), li.querySelector('.rt-map').textContent, li.querySelector('.rt-gate').textContent],
    ),
    next: document.querySelector('#route-panel .rt-next') ? !document.querySelector('#route-panel .rt-next').disabled : null,
    marked: [...document.querySelectorAll('#pins .pin.route-next .pin-lbl')].map((e) => e.textContent),
  }));

test('the search box feeds the 全图 tab: results grouped by kind with counts, icons, details and maps', async () => {
  const s = await open();
  assert.deepEqual(await s.texts('#list-tabs .sb-tab'), ['地图', '全图']);
  await search(s, '青岚');
  // The map list keeps its own rows for the same query.
  assert.deepEqual(await s.texts('#map-list .map-row .mr-name'), ['青岚镇', '青岚原野']);
  assert.equal(await s.page.isVisible('#world-list'), false);
  await s.page.click('#list-tabs .sb-tab[data-v="world"]');
  assert.equal(await s.page.isVisible('#map-list'), false);
  assert.equal(await s.page.isVisible('#cats'), false);
  assert.equal(await s.text('#list-tabs .sb-tab.active'), '全图 (4)');
  assert.equal(await s.text('#world-list .wr-head'), '全图 4 条结果');
  assert.deepEqual(await groups(s), [
    { title: '🗺️ 地图 (2)', rows: [['青岚镇', '村镇', '🗺️'], ['青岚原野', '野外与迷宫', '🗺️']] },
    { title: '👤 NPC (1)', rows: [['青岚守卫', '📍 青岚镇 (7,7)', '👤']] },
    { title: '🌀 随机迷宫 (1)', rows: [['青岚洞窟', '📍 青岚原野 (12,2) · B1-B3 → 洞底', '🌀']] },
  ]);

  await search(s, '铁匠');
  assert.deepEqual(await groups(s), [
    {
      title: '👤 NPC (2)',
      rows: [
        ['铁匠·赫拉', '📍 青岚镇 (6,9)', 'http://qzasset.localhost/pack30/sprite/smith.png'],
        ['铁匠学徒', '📍 银月城 (3,3)', '👤'],
      ],
    },
  ]);
  await search(s, '采药');
  assert.deepEqual(await groups(s), [
    { title: '⛏️ 采集 (1)', rows: [['采药', '📍 青岚原野 (1,1) · 止血草', 'http://qzasset.localhost/pack30/icon/herb.png']] },
  ]);
  await search(s, '蝙蝠');
  assert.deepEqual(await groups(s), [
    { title: '🐾 怪物 (1)', rows: [['洞穴蝙蝠', '📍 青岚原野 (4,6) · Lv.3-5 · 1级宠', 'http://qzasset.localhost/pack30/icon/bat.png']] },
  ]);
  await search(s, 'zzz');
  assert.equal(await s.text('#world-list .wr-head'), '全图 0 条结果');
  assert.match(await s.text('#world-list'), /全图中没有匹配的结果/);
  assert.equal(await s.text('#list-tabs .sb-tab.active'), '全图 (0)');
  await s.page.fill('#search', '');
  await s.page.waitForFunction(() => worldQ === '');
  assert.equal(await s.text('#list-tabs .sb-tab.active'), '全图');
  assert.deepEqual(await groups(s), []);
  await s.page.click('#list-tabs .sb-tab[data-v="maps"]');
  assert.equal(await s.page.isVisible('#map-list'), true);
  assert.equal(await s.page.isVisible('#world-list'), false);
  assert.deepEqual(s.errors, []);
});

test('a result opens its map with a history entry and focuses the place; on the map shown it only focuses', async () => {
  const s = await open();
  await s.spy('openMap');
  await s.page.click('#list-tabs .sb-tab[data-v="world"]');
  await search(s, '蝙蝠');
  await s.page.click('#world-list .wr-row');
  await s.waitForMap(1001);
  assert.deepEqual(await s.calls('openMap'), [[1001, true, [4, 6]]]);
  assert.deepEqual(await s.ev(() => historyStack), [1000]);
  assert.equal(await s.text('#pins .pin.highlight .pin-lbl'), '📍 (4, 6)');

  await search(s, '止血草');
  await s.page.click('#world-list .wr-row');
  assert.equal(await s.text('#pins .pin.highlight:last-child .pin-lbl'), '📍 (1, 1)');
  assert.equal((await s.calls('openMap')).length, 1, 'the map shown is not opened again');

  await search(s, '银月港');
  await s.page.click('#world-list .wr-row');
  await s.waitForMap(50001);
  assert.deepEqual((await s.calls('openMap'))[1], [50001, true]);
  assert.deepEqual(await s.ev(() => historyStack), [1000, 1001]);
});

test('带我去 lists the steps, marks the next gate on each map, and 下一步 walks it across both packs', async () => {
  const s = await open();
  await s.page.fill('#search', '银月港');
  await s.page.click('#map-list .map-row .route-go');
  await s.page.waitForFunction(() => route && !route.pending);
  assert.equal(await s.ev(() => curMapId), 1000, 'the button does not open the row');
  assert.deepEqual(s.worldIndex.calls.filter((c) => c.name === 'world_route').map((c) => c.args), [{ from: 1000, to: 50001 }]);
  const steps = [
    ['青岚镇', '🚪 青岚原野 (10,10) → (3,4)'],
    ['青岚原野', '🚪 银月城 (8,3) → (5,6)'],
    ['银月城', `🚪 ${EVIL_GATE} (9,9) → 银月港 (2,3)`],
  ];
  const at = (k) => steps.map((st, i) => [i < k ? 'done' : i === k ? 'current' : '', ...st]);
  assert.deepEqual(await routeView(s), {
    title: '🧭 前往 银月港', note: '共 3 步', steps: at(0), next: true, marked: ['🚪 青岚原野 (10,10)'],
  });
  // Only the gate pin gains the class: its other classes stay.
  assert.deepEqual(await s.classes('#pins .pin.route-next'), ['pin', 'pin-warp', 'route-next']);

  const arrivals = [[1001, '📍 (3, 4)', ['🚪 银月城 (8,3)']], [50000, '📍 (5, 6)', [`🚪 ${EVIL_GATE} (9,9)`]], [50001, '📍 (2, 3)', []]];
  for (const [k, [id, marker, marked]] of arrivals.entries()) {
    await s.page.click('#route-panel .rt-next');
    await s.waitForMap(id);
    assert.equal(await s.text('#pins .pin.highlight .pin-lbl'), marker, `arrival on ${id}`);
    const v = await routeView(s);
    assert.deepEqual(v.steps, at(k + 1), `steps on ${id}`);
    assert.deepEqual(v.marked, marked, `marked gate on ${id}`);
  }
  assert.deepEqual(await routeView(s), {
    title: '🧭 前往 银月港', note: '已到达', steps: at(3), next: null, marked: [],
  });
  assert.deepEqual(await s.ev(() => historyStack), [1000, 1001, 50000], 'each step is a history entry');
  assert.equal(s.worldIndex.calls.filter((c) => c.name === 'world_route').length, 1, 'walking the route asks nothing');
  assert.deepEqual(await injected(s), []);

  await s.page.click('#route-panel .rt-close');
  assert.equal(await s.page.isVisible('#route-panel'), false);
});

test('leaving the route asks again from the map opened; unreachable and same-map targets say so', async () => {
  const s = await open();
  await s.ev(() => startRoute(50000));
  await s.page.waitForFunction(() => route && !route.pending);
  assert.equal((await routeView(s)).note, '共 2 步');
  // Back on the route (the history), the list follows without asking.
  await s.page.click('#route-panel .rt-next');
  await s.waitForMap(1001);
  await s.page.click('#btn-back');
  await s.waitForMap(1000);
  assert.equal(s.worldIndex.calls.filter((c) => c.name === 'world_route').length, 1);
  // Off the route: 1002 is reached through the map list.
  await s.openMap(1002);
  await s.page.waitForFunction(() => route && !route.pending && route.from === 1002);
  assert.deepEqual(s.worldIndex.calls.filter((c) => c.name === 'world_route').map((c) => c.args), [
    { from: 1000, to: 50000 },
    { from: 1002, to: 50000 },
  ]);
  const v = await routeView(s);
  assert.equal(v.note, '共 3 步');
  assert.deepEqual(v.steps[0], ['current', '荒地', '🚪 青岚镇 (2,2) → (5,7)']);
  assert.deepEqual(v.marked, ['🚪 青岚镇 (2,2)']);

  // A dungeon entrance with a `to` is a step too.
  await s.ev(() => startRoute(1003));
  await s.page.waitForFunction(() => route && !route.pending);
  assert.deepEqual((await routeView(s)).steps.at(-1), ['', '青岚原野', '🌀 青岚洞窟 (12,2) → 洞底']);

  await s.ev(() => startRoute(1100));
  await s.page.waitForFunction(() => route && !route.pending);
  const bad = await routeView(s);
  assert.deepEqual([bad.title, bad.note, bad.steps, bad.next], [`🧭 前往 ${EVIL_MAP}`, '无法到达', [], null]);
  assert.ok(await s.hasClass('#route-panel .rt-note', 'rt-bad'));
  assert.deepEqual(await injected(s), []);

  await s.ev(() => startRoute(1002));
  await s.page.waitForFunction(() => route && !route.pending);
  assert.equal((await routeView(s)).note, '已在目的地');

  s.worldIndex.fail('world_route', 'invalid args `to` for command `world_route`: <b>x</b>');
  await s.ev(() => startRoute(1000));
  await s.page.waitForFunction(() => route && !route.pending);
  assert.equal((await routeView(s)).note, '路线计算失败: invalid args `to` for command `world_route`: <b>x</b>');
});

test('while the index builds: a progress bar with the count, polled, and results that say they are partial', async () => {
  let shownAt = 0;
  const s = await open({
    waitFor: undefined,
    setup: (s) => {
      s.worldIndex.building(37, 150);
      s.hold = s.assetHold('pack30/map/1000.png');
    },
  });
  await s.hold.reached;
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(s.worldIndex.calls, [], 'nothing is asked before the first map is painted');
  shownAt = Date.now();
  s.hold.release();
  await s.waitForMap(1000);
  await s.page.waitForFunction(() => !document.getElementById('world-progress').hidden);
  assert.ok(Date.now() - shownAt < 5000);
  assert.equal(s.worldIndex.calls[0].name, 'world_status');
  assert.equal(await s.text('#world-progress .wp-text'), '正在建立全图索引 37/150');
  assert.equal(await s.ev(() => document.querySelector('#world-progress .wp-fill').style.width), '24.7%');

  await s.page.click('#list-tabs .sb-tab[data-v="world"]');
  await search(s, '铁匠');
  assert.equal(await s.text('#world-list .wr-head'), '全图 2 条结果索引未完成，结果不完整');
  await s.ev(() => startRoute(1001));
  await s.page.waitForFunction(() => route && !route.pending);
  assert.equal((await routeView(s)).note, '共 1 步（索引未完成，路线可能不是最短）');

  s.worldIndex.building(120, 150);
  await s.page.waitForFunction(() => document.querySelector('#world-progress .wp-text').textContent.endsWith('120/150'));
  const polls = s.worldIndex.calls.filter((c) => c.name === 'world_status').length;
  assert.ok(polls >= 2 && polls <= 8, `${polls} polls`);

  const searches = () => s.worldIndex.calls.filter((c) => c.name === 'world_search').length;
  // More typing while it builds: each partial answer is asked again once, not once per answer.
  await search(s, '铁');
  await search(s, '铁匠');
  const typed = searches();
  s.worldIndex.ready();
  await s.page.waitForFunction(() => document.getElementById('world-progress').hidden);
  // Both views ask again once and are whole.
  await s.page.waitForFunction(() => worldAnswer && !worldAnswer.partial && route && !route.pending && !route.partial);
  assert.equal(await s.text('#world-list .wr-head'), '全图 2 条结果');
  assert.equal((await routeView(s)).note, '共 1 步');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(searches(), typed + 1);
  const after = s.worldIndex.calls.filter((c) => c.name === 'world_status').length;
  await new Promise((r) => setTimeout(r, 1200));
  assert.equal(s.worldIndex.calls.filter((c) => c.name === 'world_status').length, after, 'no polling once ready');
});

test('a failed index and a failed search say so as text', async () => {
  const s = await open({
    setup: (s) => {
      s.worldIndex.fail('world_status', '全图索引不可用');
      s.worldIndex.fail('world_search', '<i id="evil-map">坏</i>');
    },
  });
  await s.page.click('#list-tabs .sb-tab[data-v="world"]');
  await search(s, '青岚');
  assert.equal(await s.text('#world-list .wr-error'), '全图搜索失败: <i id="evil-map">坏</i>');
  assert.equal(await s.page.isVisible('#world-progress'), false);
  assert.deepEqual(await injected(s), []);
  assert.deepEqual(s.errors, []);
});

test('hostile names in results reach the screen as text', async () => {
  const s = await open();
  await s.page.click('#list-tabs .sb-tab[data-v="world"]');
  for (const [q, name] of [['evil-map', EVIL_MAP], ['坏人', EVIL_NPC]]) {
    await search(s, q);
    assert.deepEqual(await s.texts('#world-list .wr-name'), [name]);
  }
  await search(s, '<');
  assert.deepEqual(await s.texts('#world-list .wr-name'), [EVIL_MAP, EVIL_NPC]);
  assert.deepEqual(await injected(s), []);
  // The route panel's title and steps, from a result's button.
  await search(s, 'evil-map');
  await s.page.click('#world-list .wr-row .route-go');
  await s.page.waitForFunction(() => route && !route.pending);
  assert.equal((await routeView(s)).title, `🧭 前往 ${EVIL_MAP}`);
  assert.deepEqual(await injected(s), []);
});

test('standalone: no tabs, no world views, no route buttons, and no world commands', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  for (const sel of ['#list-tabs', '#world-progress', '#world-list', '#route-panel']) {
    assert.equal(await s.page.isVisible(sel), false, sel);
  }
  await s.page.fill('#search', '青岚');
  assert.deepEqual(await s.texts('#map-list .map-row .mr-name'), ['青岚镇', '青岚原野']);
  assert.equal(await s.page.locator('.route-go').count(), 0);
  assert.deepEqual(await s.ev(() => [worldStarted, worldQ]), [false, '']);
});

test('a route shows its gates: a hidden gate or dungeon layer is switched on by its toggle', async () => {
  const s = await open();
  await s.page.click('.tog[data-k="warps"]');
  assert.equal(await s.ev(() => layers.warps), false);
  await s.ev(() => startRoute(1003));
  await s.page.waitForFunction(() => route && !route.pending && document.querySelector('#pins .pin.route-next'));
  assert.deepEqual(await s.ev(() => [layers.warps, document.querySelector('.tog[data-k="warps"]').classList.contains('on')]), [true, true]);
  // The next map's step is a dungeon entrance, on a layer that starts hidden.
  await s.page.click('#route-panel .rt-next');
  await s.waitForMap(1001);
  await s.page.waitForFunction(() => document.querySelector('#pins .pin.route-next'));
  assert.deepEqual(await s.ev(() => [layers.dung, document.querySelector('.tog[data-k="dung"]').classList.contains('on')]), [true, true]);
  assert.deepEqual(await s.classes('#pins .pin.route-next'), ['pin', 'pin-dung', 'route-next']);
  await s.page.click('#route-panel .rt-next');
  await s.waitForMap(1003);
  assert.equal((await routeView(s)).note, '已到达');
});

test('same-named maps tell themselves apart; monsters of a name by level then map; 显示更多 pages on', async () => {
  const zone = (lv1, lv2, n = '洞穴蝙蝠') => ({ x1: 1, y1: 1, x2: 3, y2: 3, m: [{ n, lv1, lv2 }] });
  const s = await suite.open(
    buildWorld({
      maps: [
        {
          id: 1000, n: '星辉草甸', c: '野外与迷宫',
          enc: [zone(13, 17), zone(3, 3), zone(1, 1, '洞穴蝙蝠王')],
          npcs: Array.from({ length: 250 }, (_, i) => ({ n: `守卫${i}`, x: i % 20, y: 1 })),
        },
        { id: 1001, n: '青岚镇' },
        { id: 50000, n: '星辉草甸', pk: '60', c: '村镇', enc: [zone(11, 11), zone(3, 5)] },
      ],
    }),
    { mode: 'hosted', waitFor: 1000 },
  );
  const placeholder = () => s.ev(() => document.getElementById('search').placeholder);
  const mapsPlaceholder = await placeholder();
  await s.page.click('#list-tabs .sb-tab[data-v="world"]');
  assert.match(await placeholder(), /^搜全图: .*NPC.*怪物/);
  await search(s, '星辉草甸');
  assert.deepEqual((await groups(s))[0].rows.map((r) => r.slice(0, 2)), [
    ['星辉草甸', '野外与迷宫 · #1000 · pack30'],
    ['星辉草甸', '村镇 · #50000 · pack60'],
  ]);
  await search(s, '洞穴蝙蝠');
  assert.deepEqual((await groups(s))[0].rows.map((r) => r[1]), [
    '📍 星辉草甸 #1000 · pack30 (2,2) · Lv.3',
    '📍 星辉草甸 #50000 · pack60 (2,2) · Lv.3-5',
    '📍 星辉草甸 #50000 · pack60 (2,2) · Lv.11',
    '📍 星辉草甸 #1000 · pack30 (2,2) · Lv.13-17',
    '📍 星辉草甸 #1000 · pack30 (2,2) · Lv.1',
  ]);

  await search(s, '守卫');
  const rows = () => s.ev(() => document.querySelectorAll('#world-list .wr-row').length);
  assert.equal(await rows(), 200);
  assert.equal(await s.text('#world-list .wr-head'), '全图 250 条结果，显示前 200 条');
  assert.equal(await s.text('#world-list .wr-more'), '显示更多 (剩余 50 条)...');
  await s.page.click('#world-list .wr-more');
  await s.page.waitForFunction(() => document.querySelectorAll('#world-list .wr-row').length === 250);
  assert.equal(await s.ev(() => document.querySelector('#world-list .wr-more')), null);
  assert.deepEqual(s.worldIndex.calls.at(-1), { name: 'world_search', args: { q: '守卫', offset: 200, limit: 200 } });
  const names = await s.texts('#world-list .wr-name');
  assert.deepEqual([names[0], names[199], names[200], names[249]], ['守卫0', '守卫199', '守卫200', '守卫249']);

  // The map list: the id and pack where names repeat, nothing more where they do not.
  await s.page.click('#list-tabs .sb-tab[data-v="maps"]');
  assert.equal(await placeholder(), mapsPlaceholder);
  await s.page.fill('#search', '');
  assert.deepEqual(await s.texts('#map-list .map-row .b-id'), ['#1000 · pack30', '#50000 · pack60']);
});

test('下一步 onto a big map shows the arrival and the next gate together, zoomed out no further than the fit', async () => {
  const big = { size: [8000, 6000], mx: 0, my: -6000, cw: 16000, ch: 12000 };
  const s = await suite.open(
    buildWorld({
      maps: [
        { id: 1000, n: '码头', warps: [{ x: 10, y: 10, name: '苍澜主岛', to: 2000, tx: 20, ty: 20, has: 1 }] },
        { id: 2000, n: '苍澜主岛', ...big, warps: [{ x: 140, y: 160, name: '星穹港', to: 3000, tx: 2, ty: 2, has: 1 }] },
        { id: 3000, n: '星穹港', warps: [{ x: 12, y: 12, name: '回去', to: 2000, tx: 21, ty: 21, has: 1 }] },
      ],
    }),
    { mode: 'hosted', waitFor: 1000 },
  );
  // Viewport pixels of a tile on the map shown.
  const shown = (x, y) =>
    s.ev(([x, y]) => {
      const p = gameToImgPx(x, y, curMap);
      return [panX + p[0] * scale, panY + p[1] * scale];
    }, [x, y]);
  const inside = ([x, y], v) => x >= 0 && y >= 0 && x <= v.vw && y <= v.vh;
  await s.ev(() => startRoute(3000));
  await s.page.waitForFunction(() => route && !route.pending);
  await s.page.click('#route-panel .rt-next');
  await s.waitForMap(2000);
  const v = await s.view();
  const fit = Math.min((v.vw - 40) / 8000, (v.vh - 40) / 6000);
  assert.ok(v.scale >= fit - 1e-9 && v.scale < 0.7, `zoomed out, not past the fit: ${v.scale} (fit ${fit})`);
  for (const [x, y, what] of [[20, 20, 'arrival'], [140, 160, 'next gate']]) {
    const p = await shown(x, y);
    assert.ok(inside(p, v) && p[0] >= 90 && p[0] <= v.vw - 90, `${what} on screen with room for its label: ${p}`);
  }
  // At the route's end there is no next gate: the arrival keeps the view of its focus.
  await s.page.click('#route-panel .rt-next');
  await s.waitForMap(3000);
  await s.ev(() => startRoute(2000));
  await s.page.waitForFunction(() => route && !route.pending);
  await s.page.click('#route-panel .rt-next');
  await s.waitForMap(2000);
  const back = await s.view();
  assert.equal(back.scale, 0.7);
  const p = await shown(21, 21);
  assert.ok(Math.abs(p[0] - back.vw / 2) < 1 && Math.abs(p[1] - back.vh / 2) < 1, `arrival centred: ${p}`);
});
