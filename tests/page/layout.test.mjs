// The page frame and the responsive panels: the 900 px bound, menu, backdrop, closePanels, resizing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';
import { topbarCuts } from './lib/topbar.mjs';

const suite = pageSuite();
const world = () => buildWorld({ maps: [{ id: 1000 }, { id: 2000, n: '第二张' }] });

const panels = (s) =>
  s.ev(() => ({
    sidebarOpen: document.getElementById('sidebar').classList.contains('open'),
    drawerCollapsed: document.getElementById('drawer').classList.contains('collapsed'),
    backdrop: document.getElementById('backdrop').classList.contains('show'),
  }));

test('the frame: document, controls and their texts', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const got = await s.ev(() => {
    const $ = (id) => document.getElementById(id);
    return {
      lang: document.documentElement.lang,
      title: document.title,
      back: [$('btn-back').textContent.trim(), $('btn-back').title],
      menu: [$('btn-menu').textContent.trim(), $('btn-menu').title],
      toggles: [...document.querySelectorAll('.toggles .tog')].map((b) => [b.dataset.k, b.textContent.trim(), b.classList.contains('on')]),
      zoom: ['z-in', 'z-out', 'z-fit'].map((id) => $(id).textContent.trim()),
      tabs: [...document.querySelectorAll('.dr-tabs .dr-tab')].map((t) => [t.dataset.t, t.textContent.trim()]),
      drawerBtn: $('btn-drawer').textContent.trim(),
      loading: $('loading').textContent.trim(),
      closers: [$('btn-close-sb'), $('btn-close-dr')].map((b) => [b.textContent.trim(), b.getAttribute('aria-label')]),
      placeholder: $('search').placeholder,
      vol: [$('bgm-vol').min, $('bgm-vol').max, $('bgm-vol').step, $('bgm-vol').value, $('bgm-vol').title],
      play: [$('bgm-play').textContent.trim(), $('bgm-play').title],
      auto: [$('bgm-auto').checked, $('bgm-auto').closest('label').textContent.trim(), $('bgm-auto').closest('label').title],
      sel: $('bgm-sel').title,
    };
  });
  assert.deepEqual(got, {
    lang: 'zh-CN',
    title: 'Kelvarin',
    back: ['← 返回', '返回上一张地图'],
    menu: ['☰ 地图', '打开地图列表'],
    toggles: [
      ['warps', '🚪 传送/楼梯', true],
      ['npcs', '👤 NPC', false],
      ['enc', '🐾 遇敌/1级', false],
      ['gath', '⛏️ 采集', false],
      ['dung', '🌀 随机迷宫', false],
    ],
    zoom: ['＋ 放大', '－ 缩小', '⟲ 适应窗口'],
    tabs: [
      ['warps', '门/楼梯'],
      ['npcs', 'NPC'],
      ['enc', '遇敌/1级'],
      ['gath', '采集/迷宫'],
    ],
    drawerBtn: '📋 详情栏',
    loading: '正在加载地图数据...',
    closers: [
      ['✕', '关闭地图列表'],
      ['✕', '关闭详情栏'],
    ],
    placeholder: got.placeholder,
    vol: ['0', '1', '0.05', '0.5', '音量'],
    play: ['▶ 播放BGM', '播放 / 暂停当前地图 BGM'],
    auto: [true, '自动', '切换地图时自动切换对应的 BGM'],
    sel: '选择或切换 BGM 曲目',
  });
  assert.match(got.placeholder, /^搜地图名 \(如 [^、]+、[^、]+、[^、]+\)\.\.\.$/);
});

test('900 px wide is the narrow layout, 901 px the wide one', async () => {
  for (const [width, narrow] of [
    [900, true],
    [901, false],
  ]) {
    const s = await suite.open(world(), { viewport: { width, height: 800 }, waitFor: 1000 });
    const got = await s.ev(() => {
      const sb = document.getElementById('sidebar').getBoundingClientRect();
      return {
        mobile: isMobile(),
        menuShown: getComputedStyle(document.getElementById('btn-menu')).display !== 'none',
        sidebarInView: sb.right > 0 && sb.left >= 0,
      };
    });
    const p = await panels(s);
    assert.deepEqual(
      { ...got, drawerCollapsed: p.drawerCollapsed, backdrop: p.backdrop },
      { mobile: narrow, menuShown: narrow, sidebarInView: !narrow, drawerCollapsed: narrow, backdrop: false },
      `${width} px`,
    );
    await s.close();
  }
});

// The entry module is held back so that the first frames are painted before the page's script runs, as WebKit does.
test('narrow start: both panels are closed from the first frame and nothing slides', async () => {
  const s = await suite.open(world(), {
    viewport: { width: 800, height: 800 },
    async setup(s) {
      s.server.delay('main.js', 300);
      await s.page.addInitScript(() => {
        const seen = (window.__firstFrames = { frames: [], transitions: [] });
        for (const type of ['transitionrun', 'transitionstart']) {
          addEventListener(type, (ev) => seen.transitions.push(`${type} #${ev.target.id} ${ev.propertyName}`), true);
        }
        const frame = () => {
          const dr = document.getElementById('drawer');
          const sb = document.getElementById('sidebar');
          if (dr && sb) {
            const d = dr.getBoundingClientRect();
            const b = sb.getBoundingClientRect();
            seen.frames.push({ drawerOut: d.left >= innerWidth, sidebarOut: b.right <= 0 });
          }
          if (seen.frames.length < 40) requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
    },
  });
  await s.waitForMap(1000);
  await s.page.waitForFunction(() => window.__firstFrames.frames.length >= 40);
  const seen = await s.ev(() => window.__firstFrames);
  const open = seen.frames.filter((f) => !f.drawerOut || !f.sidebarOut);
  assert.deepEqual({ open: open.length, transitions: seen.transitions }, { open: 0, transitions: [] });
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: true, backdrop: false });
  // Afterwards the panels slide again.
  assert.equal(await s.ev(() => getComputedStyle(document.getElementById('drawer')).transitionDuration), '0.22s');
});

test('narrow panels: the menu closes the drawer, a second press closes the list, the backdrop closes both', async () => {
  const s = await suite.open(world(), { viewport: { width: 800, height: 800 }, waitFor: 1000 });
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: true, backdrop: false });
  await s.page.click('#btn-drawer');
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: false, backdrop: true });
  await s.ev(() => document.getElementById('btn-menu').click());
  assert.deepEqual(await panels(s), { sidebarOpen: true, drawerCollapsed: true, backdrop: true });
  await s.ev(() => document.getElementById('btn-menu').click());
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: true, backdrop: false });
  await s.ev(() => document.getElementById('btn-menu').click());
  // The drawer button closes the list.
  await s.ev(() => document.getElementById('btn-drawer').click());
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: false, backdrop: true });
  // A click on the uncovered part of the backdrop closes everything.
  await s.page.mouse.click(400, 400);
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: true, backdrop: false });
  await s.ev(() => document.getElementById('btn-menu').click());
  await s.page.mouse.click(400, 400);
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: true, backdrop: false });
  for (const closer of ['btn-close-sb', 'btn-close-dr']) {
    await s.ev(() => document.getElementById('btn-menu').click());
    await s.ev(() => document.getElementById('drawer').classList.remove('collapsed'));
    await s.ev((id) => document.getElementById(id).click(), closer);
    assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: true, backdrop: false }, closer);
  }
});

test('wide layout: closePanels leaves an open drawer open and the backdrop never shows', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.ev(() => {
    document.getElementById('sidebar').classList.add('open');
    closePanels();
  });
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: false, backdrop: false });
  await s.page.click('#btn-drawer');
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: true, backdrop: false });
  await s.page.click('#btn-drawer');
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: false, backdrop: false });
});

test('narrowing a wide window with the drawer open shows it as a sliding panel with the backdrop', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  await s.page.setViewportSize({ width: 700, height: 800 });
  await s.page.waitForFunction(() => document.getElementById('backdrop').classList.contains('show'));
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: false, backdrop: true });
  await s.page.setViewportSize({ width: 1300, height: 800 });
  await s.page.waitForFunction(() => !document.getElementById('backdrop').classList.contains('show'));
});

test('narrow: opening a map from the list closes the list before the map loads', async () => {
  let hold;
  const s = await suite.open(world(), { viewport: { width: 800, height: 800 }, waitFor: 1000 });
  hold = s.server.hold('pack30/map/2000.png');
  await s.ev(() => document.getElementById('btn-menu').click());
  await s.page.locator('.map-row', { hasText: '第二张' }).click();
  await hold.reached;
  assert.deepEqual(await panels(s), { sidebarOpen: false, drawerCollapsed: true, backdrop: false });
  assert.equal(await s.ev(() => getComputedStyle(document.getElementById('loading')).display), 'flex');
  // While the overlay is shown it lies over the zoom buttons too (once the list has slid away).
  await s.page.waitForFunction(() => document.getElementById('sidebar').getBoundingClientRect().right <= 0);
  const top = await s.ev(() => {
    const r = document.getElementById('z-in').getBoundingClientRect();
    const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return el && (el.id || el.className);
  });
  assert.equal(top, 'loading');
  hold.release();
  await s.waitForMap(2000);
});

test('the top bar cuts nothing at 1360 px and gives way in order down to the narrowest window', async () => {
  const name = '青岚地下水道深处';
  const sub = '野外与迷宫 · NPC 12 · 门 8 · 遇敌 6 · 🎵 星穹序章';
  const busy = buildWorld({
    maps: [{
      id: 1000, n: name, c: '野外与迷宫', bgm: 'qzbgm_e2.wav', bgmn: '星穹序章',
      npcs: Array.from({ length: 12 }, (_, i) => ({ n: `N${i}`, x: i, y: 1 })),
      warps: Array.from({ length: 8 }, (_, i) => ({ name: '门', x: i, y: 3, to: 1000, tx: 1, ty: 1 })),
      enc: Array.from({ length: 6 }, () => ({ x1: 1, y1: 1, x2: 2, y2: 2, m: [] })),
    }, { id: 1001, n: '很长很长很长很长很长很长很长很长很长的地图名字' }],
    bgm: { 30: [{ file: 'qzbgm_e2.wav', name: '星穹序章' }] },
  });
  const s = await suite.open(busy, { mode: 'hosted', waitFor: 1000, viewport: { width: 1360, height: 860 } });
  // The music button at its widest text.
  await s.ev(() => {
    const b = document.getElementById('bgm-play');
    b.textContent = '⏸ 暂停BGM';
    b.classList.add('playing');
  });
  const look = async () => {
    await s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return s.ev(topbarCuts);
  };
  const count = {};
  for (const [width, shows] of [
    [1360, { sub: true, labels: 'full' }],
    [1100, { sub: true }],
    [900, { sub: true }],
    [600, {}],
    [360, {}],
  ]) {
    await s.page.setViewportSize({ width, height: 860 });
    const got = await look();
    assert.deepEqual([got.cut, got.overlap], [[], []], `${width} px (${got.steps})`);
    count[width] = got.steps.split(/\s+/).filter(Boolean).length;
    if (shows.sub) assert.equal(await s.text('#cur-sub'), sub, `${width} px: the summary is shown`);
    else if (got.steps.includes('tb-nosub')) assert.equal(got.tooltip, `${name}\n${sub}`, `${width} px: the summary in the title's tooltip`);
    if (shows.labels === 'full') {
      const pixels = await s.ev(() => ['tb-short', 'tb-icons'].some((c) => document.getElementById('topbar').classList.contains(c)));
      assert.equal(pixels, false, `${width} px: full labels (${got.steps})`);
    }
  }
  // Narrower, the bar gives way as far or further (the narrow layout starts over with rows of its own).
  assert.ok(count[1360] <= count[1100] && count[900] <= count[600] && count[600] <= count[360], JSON.stringify(count));
  // The buttons' texts are the same at every step.
  assert.deepEqual(await s.texts('.toggles .tog'), ['🚪 传送/楼梯', '👤 NPC', '🐾 遇敌/1级', '⛏️ 采集', '🌀 随机迷宫']);
  assert.equal(await s.text('#btn-drawer'), '📋 详情栏');
  // A name too long for any width: cut at the title's widest, with a tooltip.
  await s.page.setViewportSize({ width: 1360, height: 860 });
  await s.openMap(1001);
  const long = await look();
  assert.deepEqual(long.cut, []);
  assert.equal(long.tooltip.split('\n')[0], '很长很长很长很长很长很长很长很长很长的地图名字');
});
