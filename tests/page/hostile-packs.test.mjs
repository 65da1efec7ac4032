// Hostile packs: markup and script in every text and asset path that reaches the screen, malformed records and
// documents, and very large input. The page must show texts literally, run nothing, log what it cannot show and keep
// working.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();

/* ==== Markup and script in every field ==== */

// Each would run script or change the markup if it were ever parsed as markup or broke out of an attribute.
const PWN = 'window.__pwned=(window.__pwned||0)+1';
const PAYLOADS = [
  `<img src=x onerror="${PWN}">`,
  `"><script>${PWN}</script><img src=x onerror=${PWN}>`,
  `&#60;b&#62; &amp;amp; &lt;i&gt; &quot; &#39; <!-- `,
  `it's "quoted" '' "" \` ' onmouseover='${PWN}' autofocus onfocus='${PWN}' x='`,
  `</textarea></option></select></title><svg onload="${PWN}"><style>body{display:none}</style>`,
  `javascript:${PWN}`,
];
// Payload first, so that it opens the text (and any attribute it lands in); the field name tells failures apart.
const txt = (k, field) => `${PAYLOADS[k]} ${field}`;
// Asset paths and track files may not hold "/", "?" or "#"; quotes, markup and entities they may.
const NASTY_NAME = `"dq" 'sq' <b>&amp; onerror=${PWN}`;
const nastyPath = (k, kind) => `pack30/${kind}/${k} ${NASTY_NAME}.png`;
const JS_PATH = `javascript:${PWN}`;
const trackFile = (k) => `${k}${NASTY_NAME}.wav`;
const trackPath = (k) => `pack30/bgm/${k}${NASTY_NAME}.enc`;

const FIRST = 1000;
const mapId = (k) => FIRST + k;
const K = PAYLOADS.length;

function hostileMap(k) {
  const next = mapId((k + 1) % K);
  return {
    id: mapId(k),
    n: txt(k, 'rec.n'),
    c: txt(k, 'rec.c'),
    // Even maps carry tags (one hostile, one of the bar's labels); odd ones only their hostile c.
    tags: k % 2 === 0 ? [txt(k, 'tag'), '村镇'] : undefined,
    entry: { n: txt(k, 'entry.n'), c: txt(k, 'entry.c') },
    img: `pack30/map/${k} ${NASTY_NAME}.png`,
    bgm: trackFile(k),
    // Odd maps have no bgmn: the summary line then shows the track file.
    bgmn: k % 2 === 0 ? txt(k, 'bgmn') : undefined,
    warps: [
      { x: 10, y: 10, name: txt(k, 'warp'), to: next, tx: 14, ty: 8, has: 1 },
      { x: 2, y: 8, name: txt(k, 'warp.dead'), to: 7777, tx: 1, ty: 1 },
    ],
    npcs: [
      { n: txt(k, 'npc'), x: 6, y: 12, a: nastyPath(k, 'sprite') },
      { n: txt(k, 'npc.js'), x: 7, y: 11, a: JS_PATH },
    ],
    enc: [
      {
        x1: 2, y1: 4, x2: 6, y2: 8,
        m: [{ n: txt(k, 'mon'), lv1: 1, lv2: 3, a: nastyPath(k, 'icon') }, { n: txt(k, 'mon.2'), lv1: 2, lv2: 2 }],
      },
    ],
    gath: [
      {
        t: txt(k, 'gath.t'), x1: 1, y1: 1, x2: 2, y2: 2,
        it: [{ n: txt(k, 'item'), i: nastyPath(k, 'item') }, { n: txt(k, 'item.2') }],
      },
    ],
    dung: [{ n: txt(k, 'dung.n'), fl: txt(k, 'dung.fl'), tn: txt(k, 'dung.tn'), x: 12, y: 2 }],
    inw: [{ name: txt(k, 'inw'), from: mapId((k + K - 1) % K), fx: 5, fy: 5 }],
  };
}

const hostileWorld = () =>
  buildWorld({
    maps: PAYLOADS.map((_, k) => hostileMap(k)),
    bgm: { 30: PAYLOADS.map((_, k) => ({ file: trackFile(k), name: txt(k, 'bgm.name') })) },
    tracks: PAYLOADS.map((_, k) => trackPath(k)),
  });

// What each map must show, written from the display formats, not from the page.
function expectedMap(k) {
  const t = (f) => txt(k, f);
  const music = k % 2 === 0 ? t('bgmn') : trackFile(k);
  return {
    title: t('rec.n'),
    sub: `${t('rec.c')} · NPC 2 · 门 2 · 遇敌 1 · 🎵 ${music}`,
    pins: [
      [`🚪 ${t('warp')} (10,10)`, `点击进入 ${t('warp')} (14,8)`],
      [`🚪 ${t('warp.dead')} (2,8)`, `点击进入 ${t('warp.dead')} (1,1)`],
      [`${t('npc')} (6,12)`, ''],
      [`${t('npc.js')} (7,11)`, ''],
      [`${t('mon')}(Lv1-3)、${t('mon.2')}(Lv2) (4,6)`, `遇敌区 (2,4)~(6,8)\n${t('mon')} Lv1~3\n${t('mon.2')} Lv2~2`],
      [`${t('gath.t')}: ${t('item')}/${t('item.2')} (2,2)`, `${t('gath.t')}区 (1,1)~(2,2)\n产出: ${t('item')}, ${t('item.2')}`],
      [`🌀 ${t('dung.n')} [${t('dung.fl')}] (12,2)`, `随机迷宫: ${t('dung.n')} (${t('dung.fl')}) → 出口/底层: ${t('dung.tn')}`],
    ],
    drawer: {
      warps: [
        ['出口 / 门 / 楼梯 (2)', '从哪些地图可到达这里 (1)'],
        [`🚪 ${t('warp')}`, '坐标 (10, 10) → (14, 8)', '进入 →'],
        [`🚪 ${t('warp.dead')}`, '坐标 (2, 8) → (1, 1)', ''],
        [`↩️ ${t('inw')}`, '入口坐标 (5, 5)', '前往'],
      ],
      npcs: [['地图 NPC (2)'], [t('npc'), '坐标 (6, 12)', ''], [t('npc.js'), '坐标 (7, 11)', '']],
      enc: [['遇敌区与怪物分布 (1)'], [`${t('mon')} Lv1-3、${t('mon.2')} Lv2`, '范围 (2,4)~(6,8)', '']],
      gath: [
        ['采集点 (1)', '随机迷宫入口 (1)'],
        [`[${t('gath.t')}] ${t('item')} / ${t('item.2')}`, '范围 (1,1)~(2,2)', ''],
        [`🌀 ${t('dung.n')} (${t('dung.fl')})`, `入口 (12,2) · 底层/出口: ${t('dung.tn')}`, ''],
      ],
    },
    alert: `目标地图 ${t('warp.dead')} (#7777) 为空或无底图`,
  };
}

// Records every element the document ever receives that could run script, even one removed again at once.
function watchInjections() {
  window.__injected = [];
  const urlAttr = /^(src|href|action|formaction|data|xlink:href)$/i;
  const runs = (a) => /^on/i.test(a.name) || (urlAttr.test(a.name) && /^\s*javascript:/i.test(a.value));
  const suspicious = (el) =>
    /^(SCRIPT|IFRAME|OBJECT|EMBED|SVG|svg|TEXTAREA|STYLE)$/.test(el.tagName) ||
    [...el.attributes].some(runs) ||
    (el.tagName === 'IMG' && el.getAttribute('src') === 'x');
  new MutationObserver((records) => {
    for (const r of records) {
      for (const node of r.addedNodes) {
        if (node.nodeType !== 1) continue;
        for (const el of [node, ...node.querySelectorAll('*')]) {
          if (suspicious(el)) window.__injected.push(el.outerHTML.slice(0, 120));
        }
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

// The page's own markup: its entry module and one style sheet.
const isOwnMarkup = (html) => /^<script type="module" src="main\.js">|^<style>/.test(html);

async function drawerRows(s, tab) {
  await s.page.click(`.dr-tab[data-t="${tab}"]`);
  return s.ev(() => [
    [...document.querySelectorAll('#dr-body .dr-sec-t')].map((e) => e.textContent),
    ...[...document.querySelectorAll('#dr-body .dr-item')].map((it) => [
      it.querySelector('.dr-name').textContent,
      it.querySelector('.dr-info .dr-sub').textContent,
      it.querySelector('.jump-tag')?.textContent ?? '',
    ]),
  ]);
}

const shownPins = (s) =>
  s.ev(() =>
    [...document.querySelectorAll('#pins .pin:not(.highlight)')].map((p) => [p.querySelector('.pin-lbl').textContent, p.title]),
  );

// The path each icon under root carries (standalone: data-enc; hosted: src).
const iconPaths = (s, root) =>
  s.page.$$eval(`${root} img`, (imgs) => imgs.map((i) => i.getAttribute('data-enc') ?? i.getAttribute('src')));

// Drawer pictures lie in view (pin labels this long do not): each must load from its literal path, except a
// javascript: path, which standalone never fetches.
async function drawerIconsLoaded(s) {
  return s.page.waitForFunction(
    (js) =>
      [...document.querySelectorAll('#dr-body img')].every(
        (i) => i.getAttribute('data-enc') === js || (i.complete && i.naturalWidth > 0),
      ),
    JS_PATH,
  );
}

for (const mode of ['hosted', 'standalone']) {
  test(`${mode}: markup in every shown text and asset path stays text and never runs`, async () => {
    const world = hostileWorld();
    const s = await suite.open(world, {
      mode,
      waitFor: FIRST,
      setup: (s) => s.context.addInitScript(watchInjections),
    });
    for (const k of ['npcs', 'enc', 'gath', 'dung']) await s.page.click(`.tog[data-k="${k}"]`);

    // The list, the category bar and the track chooser hold every map's texts from the start.
    const entryNames = PAYLOADS.map((_, k) => txt(k, 'entry.n'));
    assert.deepEqual(await s.texts('#map-list .map-row .mr-name'), entryNames);
    assert.deepEqual(
      await s.page.$$eval('#map-list .map-row', (rows) => rows.map((r) => r.querySelector('.badge').textContent)),
      PAYLOADS.map((_, k) => txt(k, 'entry.c')),
    );
    assert.deepEqual(await s.texts('#cats .cat-btn'), [
      `全部 (${K})`, '主岛 (0)', '主城 (0)', `村镇 (${Math.ceil(K / 2)})`,
      '野外与迷宫 (0)', '室内与其他 (0)', '⭐ 含1级宠',
    ]);
    assert.deepEqual(
      await s.page.$$eval('#bgm-sel option', (os) => os.map((o) => [o.value, o.textContent])),
      PAYLOADS.map((_, k) => [trackFile(k), `🎵 ${txt(k, 'bgm.name')} (${k}${NASTY_NAME})`]),
    );

    // Walk every map through its gate pin, collecting what each shows.
    for (let k = 0; k < K; k++) {
      const want = expectedMap(k);
      const where = `map ${mapId(k)} (${mode})`;
      if (k > 0) {
        await s.page.locator('#pins .pin-warp').first().click();
        await s.waitForMap(mapId(k));
      }
      const top = await s.ev(() => ({
        title: document.getElementById('cur-title').textContent,
        // The summary joins the tooltip when the bar has no room for it.
        titleTip: document.getElementById('cur-title').title.split('\n')[0],
        sub: document.getElementById('cur-sub').textContent,
        active: [...document.querySelectorAll('#map-list .map-row.active .mr-name')].map((e) => e.textContent),
        img: curMap.img,
        imgW: mapImg.naturalWidth,
      }));
      assert.deepEqual(top, {
        title: want.title, titleTip: want.title, sub: want.sub, active: [txt(k, 'entry.n')],
        img: `pack30/map/${k} ${NASTY_NAME}.png`, imgW: 400,
      }, where);
      assert.deepEqual(await shownPins(s), want.pins, where);

      // Icons carry their literal path; a javascript: path never becomes a source of its own.
      const prefix = mode === 'hosted' ? 'http://qzasset.localhost/' : '';
      const icon = (p) => prefix + p;
      assert.deepEqual(
        await iconPaths(s, '#pins'),
        [nastyPath(k, 'sprite'), JS_PATH, nastyPath(k, 'icon'), nastyPath(k, 'item')].map(icon),
        where,
      );
      const drawerIcons = { warps: [], npcs: [nastyPath(k, 'sprite'), JS_PATH], enc: [nastyPath(k, 'icon')], gath: [nastyPath(k, 'item')] };
      for (const tab of ['warps', 'npcs', 'enc', 'gath']) {
        assert.deepEqual(await drawerRows(s, tab), want.drawer[tab], `${where} ${tab}`);
        assert.deepEqual(await iconPaths(s, '#dr-body'), drawerIcons[tab].map(icon), `${where} ${tab}`);
        await drawerIconsLoaded(s);
      }
      await s.page.click('.dr-tab[data-t="warps"]');

      // The HUD names the map; the gate without a target alerts its name.
      const vp = await s.page.locator('#viewport').boundingBox();
      await s.page.mouse.move(vp.x + vp.width / 2, vp.y + vp.height / 2);
      const hud = await s.text('#hud');
      assert.ok(hud.startsWith('坐标: (') && hud.includes(` | ${want.title} | 缩放 `), `${where}: ${hud}`);
      const alerts = s.dialogs.length;
      await s.page.locator('#pins .pin-warp').nth(1).click();
      await s.waitForDialog(alerts + 1);
      assert.equal(s.dialogs[alerts], want.alert, where);
    }

    // Searching for markup filters by the literal text.
    for (const q of ['"><script>', '&amp;', '<!--']) {
      await s.page.fill('#search', q);
      assert.deepEqual(await s.texts('#map-list .map-row .mr-name'), entryNames.filter((n) => n.includes(q)), q);
    }
    await s.page.fill('#search', '');
    await s.page.locator('#cats .cat-btn', { hasText: '村镇' }).click();
    assert.deepEqual(await s.texts('#map-list .map-row .mr-name'), entryNames.filter((_, k) => k % 2 === 0));

    // A hostile track file plays from its literal path.
    await s.page.selectOption('#bgm-sel', trackFile(3));
    await s.page.waitForFunction(() => !audio.paused && audio.currentTime > 0);
    const asked = mode === 'hosted' ? s.assets : s.packRequests();
    assert.ok(asked.includes(trackPath(3)), asked.join('\n'));

    // Back through the history the gates built.
    await s.page.click('#btn-back');
    await s.waitForMap(mapId(K - 2));
    assert.equal(await s.text('#cur-title'), txt(K - 2, 'rec.n'));

    const after = await s.ev(() => ({
      pwned: window.__pwned,
      injected: window.__injected,
      now: document.querySelectorAll('img[src="x"], [onerror], [onload], [onfocus], [onmouseover], svg, iframe, textarea').length,
      scripts: document.scripts.length,
      styles: document.querySelectorAll('style').length,
      bodyShown: getComputedStyle(document.body).display,
    }));
    assert.equal(after.pwned, undefined);
    assert.deepEqual(after.injected.filter((h) => !isOwnMarkup(h)), []);
    assert.deepEqual(
      [after.now, after.scripts, after.styles, after.bodyShown],
      [0, 1, 1, 'flex'],
      'no element that runs script, the page\'s own scripts and style sheet only, the page still shown',
    );
    if (mode === 'standalone') assert.ok(!s.server.requested().some((p) => p === 'x' || p.endsWith('/x')), 'no request for "x"');
    assert.deepEqual(s.errors, []);
  });
}

/* ==== Malformed records and documents ==== */

// Every case world holds a healthy start map, a healthy second map and a playable track, so that after the bad step
// the page can be shown to go on working.
const START = { id: 1000, n: '王城', bgm: 'qzbgm_m1.wav', warps: [{ x: 10, y: 10, name: '北门', to: 1100, tx: 3, ty: 4, has: 1 }] };
const HEALTHY = { id: 1100, n: '健康地图', c: '村镇' };

// edit(bucket): changes pack30's b_5 document after it is built (members the fixture builder cannot hold);
// index(entries): changes pack30's index entries.
function caseWorld({ maps = [], docs = {}, index = null, edit = null }) {
  const world = buildWorld({
    maps: [START, HEALTHY, ...maps],
    bgm: { 30: [{ file: 'qzbgm_m1.wav', name: '晨曲' }] },
    tracks: ['pack30/bgm/qzbgm_m1.enc'],
    docs,
  });
  const change = (rel, fn) => {
    const doc = JSON.parse(world.files.get(rel));
    fn(doc);
    world.files.set(rel, Buffer.from(JSON.stringify(doc)));
  };
  if (index) change('pack30/data/index.enc', (doc) => index(doc.index));
  if (edit) change('pack30/data/b_5.enc', edit);
  return world;
}

const rowNames = (s) => s.texts('#map-list .map-row .mr-name');
// The open that a click started has ended: loaded, rejected or failed.
const loadingHidden = (s) => s.page.waitForFunction(() => getComputedStyle(document.getElementById('loading')).display === 'none');
const shownMap = (s) => s.ev(() => ({ id: curMap && curMap.id, title: document.getElementById('cur-title').textContent }));

// Opens a map the way a user does: search its id, click its row.
async function openThroughList(s, id) {
  await s.page.fill('#search', String(id));
  await s.page.locator('#map-list .map-row').first().click();
}

// Section titles, empty texts and item names of one drawer tab.
async function drawerTab(s, tab) {
  await s.page.click(`.dr-tab[data-t="${tab}"]`);
  return s.page.$$eval('#dr-body .dr-sec-t, #dr-body .dr-sec > .dr-sub, #dr-body .dr-name, #dr-body .dr-info .dr-sub', (els) =>
    els.map((e) => e.textContent),
  );
}

// After the bad step: the next map through the list, back to the map left, the list filters, the music plays,
// nothing threw.
async function keepsWorking(s) {
  const left = await shownMap(s);
  await openThroughList(s, HEALTHY.id);
  await s.waitForMap(HEALTHY.id);
  assert.equal(await s.text('#cur-title'), HEALTHY.n);
  await s.page.click('#btn-back');
  await loadingHidden(s);
  assert.deepEqual(await shownMap(s), left, 'back shows the map left');
  await s.page.fill('#search', '健康');
  assert.deepEqual(await rowNames(s), [HEALTHY.n]);
  await s.page.fill('#search', '');
  await s.page.locator('#cats .cat-btn', { hasText: '村镇' }).click();
  assert.deepEqual(await rowNames(s), [HEALTHY.n]);
  await s.page.locator('#cats .cat-btn', { hasText: '全部' }).click();
  await s.page.click('#bgm-play');
  // The button follows the play() promise, which may settle a moment after the clock has started: wait for both.
  await s.page.waitForFunction(
    () => !audio.paused && audio.currentTime > 0 && document.getElementById('bgm-play').textContent === '⏸ 暂停BGM',
  );
  assert.deepEqual(s.errors, [], 'no uncaught error');
}

// open: the id to open from the list; current: curMap.id afterwards (START.id when the record is rejected);
// logs: [type, pattern] the console must show; alerts: the dialogs expected; check: what the map shows;
// fault: what the page does wrong today, if anything (the case states the sound behaviour and is reported as to do).
const MALFORMED = [
  {
    name: 'a record without warps',
    maps: [{ id: 1001, n: '无门', npcs: [{ n: '卫兵', x: 6, y: 9 }], record: { warps: undefined } }],
    open: 1001,
    logs: [['error', /^地图 #1001 的记录格式错误: warps 不是数组$/]],
    async check(s) {
      assert.equal(await s.text('#cur-sub'), '主城 · NPC 1 · 门 0 · 遇敌 0 · 🎵 ');
      assert.deepEqual(await drawerTab(s, 'warps'), ['出口 / 门 / 楼梯 (0)', '此地图无固定传送门']);
      await s.page.click('.tog[data-k="npcs"]');
      assert.deepEqual(await s.texts('#pins .pin-lbl'), ['卫兵 (6,9)']);
    },
  },
  {
    name: 'npcs that is a string',
    maps: [{ id: 1002, warps: [{ x: 10, y: 10, name: '门', to: 1100, tx: 1, ty: 1, has: 1 }], record: { npcs: '卫兵' } }],
    open: 1002,
    logs: [['error', /^地图 #1002 的记录格式错误: npcs 不是数组$/]],
    async check(s) {
      assert.equal(await s.text('#cur-sub'), '主城 · NPC 0 · 门 1 · 遇敌 0 · 🎵 ');
      assert.deepEqual(await drawerTab(s, 'npcs'), ['地图 NPC (0)', '此地图无固定 NPC']);
      await s.page.click('.tog[data-k="npcs"]');
      assert.deepEqual(await s.texts('#pins .pin-lbl'), ['🚪 门 (10,10)']);
    },
  },
  {
    name: 'enc that is an object',
    maps: [{ id: 1003 }],
    edit: (b) => (b['1003'].enc = { x1: 1, y1: 1, x2: 2, y2: 2, m: [{ n: '狼', lv1: 1, lv2: 2 }] }),
    open: 1003,
    logs: [['error', /^地图 #1003 的记录格式错误: enc 不是数组$/]],
    async check(s) {
      assert.equal(await s.text('#cur-sub'), '主城 · NPC 0 · 门 0 · 遇敌 0 · 🎵 ');
      assert.deepEqual(await drawerTab(s, 'enc'), ['遇敌区与怪物分布 (0)', '此地图为安全区（无遇敌）']);
      await s.page.click('.tog[data-k="enc"]');
      assert.equal(await s.page.locator('#pins .pin-enc').count(), 0);
    },
  },
  {
    name: 'a gate whose x is not a number',
    maps: [
      {
        id: 1004,
        warps: [
          { x: 'x', y: 10, name: '坏门', to: 1100, tx: 1, ty: 1, has: 1 },
          { x: 10, y: 10, name: '好门', to: 1100, tx: 1, ty: 1, has: 1 },
        ],
      },
    ],
    open: 1004,
    logs: [['warning', /^地图 #1004 有 1 个标记无法定位$/]],
    async check(s) {
      assert.deepEqual(await s.texts('#pins .pin-lbl'), ['🚪 好门 (10,10)']);
      assert.deepEqual(await drawerTab(s, 'warps'), [
        '出口 / 门 / 楼梯 (2)', '🚪 坏门', '坐标 (x, 10) → (1, 1)', '🚪 好门', '坐标 (10, 10) → (1, 1)',
      ]);
    },
  },
  {
    name: 'a zone whose monster and item lists are null',
    maps: [
      {
        id: 1005,
        enc: [{ x1: 2, y1: 4, x2: 6, y2: 8, m: null }],
        gath: [{ t: '采矿', x1: 1, y1: 1, x2: 2, y2: 2, it: null }],
      },
    ],
    open: 1005,
    logs: [],
    async check(s) {
      await s.page.click('.tog[data-k="enc"]');
      await s.page.click('.tog[data-k="gath"]');
      assert.deepEqual(await s.texts('#pins .pin-lbl'), [' (4,6)', '采矿:  (2,2)']);
      assert.deepEqual(await drawerTab(s, 'enc'), ['遇敌区与怪物分布 (1)', '', '范围 (2,4)~(6,8)']);
      assert.deepEqual(await drawerTab(s, 'gath'), [
        '采集点 (1)', '[采矿] ', '范围 (1,1)~(2,2)', '随机迷宫入口 (0)', '此地图无随机迷宫入口',
      ]);
    },
  },
  {
    name: 'an index id written as a string',
    maps: [{ id: 1006, n: '字符串编号', entry: { id: '1006' } }],
    open: '1006',
    current: 1006,
    logs: [],
    async check(s) {
      await s.page.fill('#search', '');
      assert.deepEqual(await rowNames(s), ['王城', '字符串编号', '健康地图']);
      // Index and record ids are compared strictly: the row of the shown map is not marked.
      assert.equal(await s.page.locator('#map-list .map-row.active').count(), 0);
      assert.deepEqual(await s.ev(() => historyStack), [1000]);
    },
  },
  {
    name: 'a record id written as a string',
    maps: [{ id: 1007, n: '字符串记录', record: { id: '1007' } }],
    open: 1007,
    current: '1007',
    logs: [['error', /^地图 #1007 的记录格式错误: id 不是数字$/]],
    async check(s) {
      assert.equal(await s.text('#cur-title'), '字符串记录');
      assert.equal(await s.page.locator('#map-list .map-row.active').count(), 0);
    },
  },
  {
    name: 'a record whose cw is 0',
    maps: [
      {
        id: 1008,
        warps: [{ x: 10, y: 10, name: '门', to: 1100, tx: 1, ty: 1, has: 1 }],
        npcs: [{ n: '卫兵', x: 6, y: 9 }],
        record: { cw: 0 },
      },
    ],
    open: 1008,
    logs: [
      ['error', /^地图 #1008 的记录格式错误: cw 必须大于 0$/],
      ['warning', /^地图 #1008 有 1 个标记无法定位$/],
    ],
    async check(s) {
      await s.waitForMap(1008);
      assert.equal(await s.page.locator('#pins .pin').count(), 0);
      const before = await s.view();
      await drawerTab(s, 'npcs');
      await s.page.locator('#dr-body .dr-item').click();
      await s.waitForConsole('warning', /^无法定位坐标 \(6, 9\)：地图 #1008 的投影参数无效$/);
      assert.equal(await s.page.locator('#pins .pin').count(), 0, 'no flash marker');
      assert.deepEqual(await s.view(), before);
    },
  },
  ...[
    ['a string', '"地图"'],
    ['a number', '42'],
  ].map(([what, json]) => ({
    name: `a record that is ${what}`,
    maps: [{ id: 1201, n: '坏记录', detail: false }],
    docs: { 'pack30/data/b_6.enc': `{"1201": ${json}}` },
    open: 1201,
    current: START.id,
    logs: [['error', /^打开地图 #1201 失败: Error: 地图 #1201 的记录不是对象\n/]],
    async check(s) {
      assert.equal(await s.text('#cur-title'), START.n);
    },
  })),
  {
    name: 'a record that is null',
    maps: [{ id: 1201, n: '空记录', detail: false }],
    docs: { 'pack30/data/b_6.enc': '{"1201": null}' },
    open: 1201,
    current: START.id,
    alerts: ['未找到地图 #1201'],
    logs: [],
    async check(s) {
      assert.equal(await s.text('#cur-title'), START.n);
    },
  },
  {
    name: 'a record that is an array',
    maps: [{ id: 1201, n: '数组记录', detail: false }],
    docs: { 'pack30/data/b_6.enc': '{"1201": []}' },
    open: 1201,
    current: START.id,
    logs: [['error', /地图 #1201 /]],
    async check(s) {
      assert.equal(await s.text('#cur-title'), START.n);
    },
  },
  {
    name: 'a record without id',
    maps: [{ id: 1012, n: '无编号记录', record: { id: undefined } }],
    open: 1012,
    current: undefined,
    logs: [['error', /^地图 #1012 的记录格式错误: id 不是数字$/]],
    async check(s) {
      assert.equal(await s.text('#cur-title'), '无编号记录');
    },
  },
  {
    name: 'a gate whose x is a number written as text',
    maps: [{ id: 1011, warps: [{ x: '5', y: 10, name: '文本坐标门', to: 1100, tx: 1, ty: 1, has: 1 }] }],
    open: 1011,
    logs: [],
    async check(s) {
      await s.waitForMap(1011);
      // Sound: placed on its tile (5, 10), at image pixel (240, 210), or left out with a warning.
      const at = await s.page.$$eval('#pins .pin-warp', (ps) => ps.map((p) => [p.style.left, p.style.top]));
      if (at.length) assert.deepEqual(at, [['240px', '210px']]);
      else await s.waitForConsole('warning', /^地图 #1011 有 1 个标记无法定位$/);
    },
  },
  ...[
    ['not JSON', '{"1200": {"id": 1200, "n": ', /^打开地图 #1200 失败: SyntaxError: /],
    ['an array', '[{"id": 1200}]', /^打开地图 #1200 失败: LoadError: 文档格式错误: pack30\/data\/b_6\.enc\n/],
  ].flatMap(([what, doc, re]) =>
    ['hosted', 'standalone'].map((mode) => ({
      name: `a bucket that is ${what}`,
      mode,
      maps: [{ id: 1200, n: '坏桶', detail: false }],
      docs: { 'pack30/data/b_6.enc': doc },
      open: 1200,
      current: START.id,
      logs: [['error', re]],
      async check(s) {
        assert.equal(await s.text('#cur-title'), START.n);
        // Nothing is cached: the next attempt reads the document again.
        await openThroughList(s, 1200);
        await s.until(() => s.console.filter((m) => m.type === 'error' && re.test(m.text)).length === 2, 'the second failure');
        const reads = mode === 'hosted' ? s.bridgeReads() : s.packRequests();
        assert.equal(reads.filter((p) => p === 'pack30/data/b_6.enc').length, 2);
      },
    })),
  ),
  {
    name: 'index entries without n, not objects, without a numeric id (null, "", true, [] included), with tags that are not a list',
    maps: [
      { id: 1009, entry: { n: undefined } },
      { id: 1010, n: '数字名', entry: { n: 12345, tags: '村镇' } },
    ],
    index: (entries) =>
      entries.push(
        null, 'junk', 42, { id: 'abc', n: '坏编号', c: '主城' }, { n: '无编号', c: '主城' },
        ...[null, '', ' ', true, []].map((id) => ({ id, n: '假编号', c: '主城' })),
      ),
    open: 1009,
    logs: [['warning', /^跳过无效的地图索引条目:/]],
    async check(s) {
      assert.equal(s.console.filter((m) => m.type === 'warning' && /^跳过无效的地图索引条目:/.test(m.text)).length, 10);
      assert.equal(await s.text('#cur-title'), '地图1009');
      await s.page.fill('#search', '');
      assert.deepEqual(await rowNames(s), ['王城', '未命名地图 #1009', '12345', '健康地图'], 'a nameless entry says so');
      assert.equal(await s.text('#cats .cat-btn'), '全部 (4)');
      await s.page.fill('#search', '234');
      assert.deepEqual(await rowNames(s), ['12345']);
    },
  },
];

for (const c of MALFORMED) {
  const mode = c.mode ?? 'hosted';
  // A case with a fault runs and reports, but as a known fault of the page, not as a failure of the suite.
  test(`${mode}: ${c.name} is logged and the page goes on working`, { todo: c.fault }, async () => {
    const s = await suite.open(caseWorld(c), { mode, waitFor: START.id });
    await openThroughList(s, c.open);
    await loadingHidden(s);
    assert.deepEqual((await shownMap(s)).id, 'current' in c ? c.current : c.open, 'the map shown after the open');
    for (const [type, re] of c.logs) await s.waitForConsole(type, re);
    await c.check(s);
    assert.deepEqual(s.dialogs, c.alerts ?? []);
    await keepsWorking(s);
    assert.deepEqual(s.dialogs, c.alerts ?? [], 'no other alert');
  });
}

/* ==== Very large input ==== */

const WAIT_LONG = 120000;

// Opens the page and waits for a map with a bound fit for large documents on a loaded machine.
async function openLarge(world, mode, id) {
  const s = await suite.open(world, { mode });
  s.context.setDefaultTimeout(WAIT_LONG);
  await s.waitForMap(id);
  return s;
}

// A 30 000-map world as the pack generator lays it out: three quarters in pack "30" from id 1000, the rest in pack
// "60" from id 50000. Only the maps in `records` have a record and a picture.
function bigIndexWorld(count, records) {
  const world = buildWorld({ maps: records });
  const real = new Map(records.map((m) => [m.id, world.map(m.id).entry]));
  const words = ['青岚', '苍澜', 'Stone', 'Misty', '赤岩', 'Silver', '银镜', 'Ember'];
  const kinds = ['镇', '原野', 'Cave', '塔', '港', 'Hall'];
  const cats = ['主岛', '主城', '村镇', '野外与迷宫', '室内与其他'];
  const docs = { 30: [], 60: [] };
  const base = Math.floor(count * 0.75);
  for (let i = 0; i < count; i++) {
    const id = i < base ? 1000 + i : 50000 + (i - base);
    const pack = i < base ? '30' : '60';
    const entry = real.get(id) ?? {
      id,
      n: `${words[i % words.length]}${kinds[(i >> 3) % kinds.length]}${i % 97}`,
      c: cats[i % cats.length],
      ...(i % 4 === 0 ? { tags: [cats[i % cats.length], cats[(i + 2) % cats.length]] } : {}),
      ...(pack === '60' ? { pk: '60' } : {}),
      ...(i % 11 === 0 ? { lv1: 1 } : {}),
      nc: i % 9,
      wc: 1 + (i % 4),
      ec: i % 3,
    };
    docs[pack].push(entry);
  }
  for (const pack of ['30', '60']) world.files.set(`pack${pack}/data/index.enc`, Buffer.from(JSON.stringify({ index: docs[pack] })));
  const all = [...docs['30'], ...docs['60']].sort((a, b) => a.id - b.id);
  return { world, all };
}

// The rows and the "more" text the list must show for a query, computed from the entries.
function listFor(all, query, limit = 120) {
  const q = query.trim().toLowerCase();
  const hits = all.filter((e) => !q || String(e.n).toLowerCase().includes(q) || String(e.id).includes(q));
  return {
    names: hits.slice(0, limit).map((e) => String(e.n)),
    more: hits.length > limit ? `显示更多 (剩余 ${hits.length - limit} 张)...` : null,
  };
}

const listShown = (s) =>
  s.ev(() => ({
    names: [...document.querySelectorAll('#map-list .map-row .mr-name')].map((e) => e.textContent),
    more: document.querySelector('#map-list .more-btn')?.textContent ?? null,
    limit: listLimit,
  }));

for (const mode of ['hosted', 'standalone']) {
  test(`${mode}: a 30 000-map index boots and the list answers every typed character`, async (t) => {
    const started = Date.now();
    const { world, all } = bigIndexWorld(30000, [
      { id: 1000, n: '青岚镇' },
      { id: 57000, n: '星界港', pk: '60' },
    ]);
    const s = await openLarge(world, mode, 1000);
    t.diagnostic(`booted in ${Date.now() - started} ms`);
    assert.deepEqual(await s.ev(() => [INDEX.length, catCnt['全部']]), [30000, 30000]);
    assert.equal(await s.text('#cats .cat-btn'), '全部 (30000)');
    const { limit, ...first } = await listShown(s);
    assert.equal(limit, 120);
    assert.deepEqual(first, listFor(all, ''));

    // Real key presses, one input event each; after each the page answers with at most listLimit rows.
    await s.page.click('#search');
    let typed = '';
    const typing = Date.now();
    for (const ch of 'Misty7') {
      await s.page.keyboard.type(ch);
      typed += ch;
      const { limit, ...shown } = await listShown(s);
      assert.ok(shown.names.length <= limit, `${shown.names.length} rows for "${typed}"`);
      assert.deepEqual(shown, listFor(all, typed), `after typing "${typed}"`);
    }
    t.diagnostic(`six keystrokes answered in ${Date.now() - typing} ms`);
    for (let i = 0; i < typed.length; i++) await s.page.keyboard.press('Backspace');
    assert.deepEqual((await listShown(s)).names.length, 120);

    // Two clicks on "more", then a pack "60" map far down the index opens from the list.
    await s.page.click('#map-list .more-btn');
    await s.page.click('#map-list .more-btn');
    const { limit: expanded, ...more } = await listShown(s);
    assert.equal(expanded, 420);
    assert.deepEqual(more, listFor(all, '', 420));
    await s.page.fill('#search', '57000');
    await s.page.locator('#map-list .map-row').first().click();
    await s.waitForMap(57000);
    assert.equal(await s.text('#cur-title'), '星界港');
    assert.ok((mode === 'hosted' ? s.bridgeReads() : s.packRequests()).includes('pack60/data/b_285.enc'));
    assert.equal(await s.ev(() => 1 + 1), 2, 'the page still answers');
  });
}

test('standalone: a 50 MB bucket document parses once and opens its maps, the largest record included', async (t) => {
  const NPCS = 2500; // on the map that is opened
  const FILLER_NPCS = 3500; // on each of the 198 others, which make up the bulk
  const world = buildWorld({
    maps: [
      { id: 1000, n: '王城' },
      { id: 1199, n: '大记录', detail: false },
    ],
  });
  const npc = (i) => ({
    n: `巡逻卫兵第${String(i).padStart(5, '0')}号`,
    x: 10 + (i % 40),
    y: 10 + (((i / 40) | 0) % 40),
    a: 'pack30/sprite/guard.png',
  });
  const bulky = (id) => ({
    ...world.map(1000).record,
    id,
    n: id === 1199 ? '大记录' : `填充${id}`,
    img: 'pack30/map/1000.png',
    npcs: Array.from({ length: id === 1199 ? NPCS : FILLER_NPCS }, (_, i) => npc(i)),
  });
  // The filler records differ only in id and name: write one and splice the id in.
  const fillerText = JSON.stringify(bulky(0)).replace(/^\{"id":0,"n":"填充0",/, '');
  const parts = [`"1000":${JSON.stringify(world.map(1000).record)}`];
  for (let id = 1001; id < 1199; id++) parts.push(`"${id}":{"id":${id},"n":"填充${id}",${fillerText}`);
  parts.push(`"1199":${JSON.stringify(bulky(1199))}`);
  const doc = Buffer.from(`{${parts.join(',')}}`);
  assert.ok(doc.length >= 50e6, `${doc.length} bytes`);
  world.files.set('pack30/data/b_5.enc', doc);
  world.files.set('pack30/sprite/guard.png', world.files.get('pack30/map/1000.png'));

  const started = Date.now();
  const s = await openLarge(world, 'standalone', 1000);
  t.diagnostic(`${(doc.length / 1e6).toFixed(1)} MB bucket: map 1000 shown after ${Date.now() - started} ms`);
  assert.equal(await s.text('#cur-title'), '王城');

  await s.page.click('.tog[data-k="npcs"]');
  await s.page.fill('#search', '1199');
  await s.page.locator('#map-list .map-row').first().click();
  await s.waitForMap(1199);
  // So many pins are drawn on the dense layer's canvas, all of them once the map is seen whole.
  await s.ev(() => zoomAtCentre(MIN_SCALE));
  await s.page.waitForFunction(async (n) => {
    const layer = (await import('./pins/dense-pins.js')).denseLayer();
    return !!layer && layer.size === n && layer.frames() > 0;
  }, NPCS);
  await s.page.click('.dr-tab[data-t="npcs"]');
  assert.equal(await s.text('#dr-body .dr-sec-t'), `地图 NPC (${NPCS})`);
  // Its rows come as they scroll into view: the last one once the drawer is scrolled to its end.
  assert.ok((await s.page.locator('#dr-body .dr-item').count()) < NPCS);
  await s.until(
    () => s.ev(() => {
      const body = document.getElementById('dr-body');
      body.scrollTop = body.scrollHeight;
      const names = body.querySelectorAll('.dr-name');
      return names.length === body.querySelectorAll('.dr-item').length && names[names.length - 1].textContent;
    }).then((last) => last === npc(NPCS - 1).n),
    'the last NPC row after scrolling the drawer to its end',
  );
  assert.equal(s.packRequests('pack30/data/b_').length, 1, 'the bucket is read once');
  assert.equal(await s.ev(() => 1 + 1), 2, 'the page still answers');
  assert.deepEqual(s.errors, []);
});
