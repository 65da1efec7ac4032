// The player's own layer in the page, against a fake player database (lib/player-store.mjs): the last place
// written at most once a second and at once on pagehide, the offer to go back and what taking it restores, marks
// on pins and drawer rows, bookmarks and their panel, our context menu's items and the texts it copies.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';
import { fakePlayerStore } from './lib/player-store.mjs';

const suite = pageSuite();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const NPC = { n: '老人', x: 10, y: 10, a: '' };
const world = () =>
  buildWorld({
    maps: [
      { id: 1000, n: '青岚镇', bgm: 'a.wav', npcs: [NPC], warps: [{ x: 12, y: 8, name: '王城', to: 2000, tx: 5, ty: 5, has: 1 }] },
      { id: 2000, n: '王城', bgm: 'a.wav' },
    ],
    bgm: { 30: [{ file: 'a.wav', name: 'A' }, { file: 'b.wav', name: 'B' }] },
    tracks: ['pack30/bgm/a.enc', 'pack30/bgm/b.enc'],
  });

async function open(store, options = {}) {
  const s = await suite.open(world(), { mode: 'hosted', commands: store.commands, waitFor: 1000, ...options });
  return s;
}

const LAST = {
  map: 2000, title: '王城',
  view: { cx: 0.25, cy: 0.6, scale: 1.3 },
  layers: { warps: false, npcs: true, enc: false, gath: false, dung: false },
  drawerTab: 'npcs', drawerOpen: true,
  list: { tab: 'maps', cat: '主城', lv1: false, q: '王' },
  music: { volume: 0.3, auto: false, track: 'b.wav', playing: false },
};

const shownPlace = (s) =>
  s.ev(() => {
    const vp = document.getElementById('viewport');
    return {
      map: curMapId,
      cx: Math.round(((vp.clientWidth / 2 - panX) / scale / imgW) * 100) / 100,
      cy: Math.round(((vp.clientHeight / 2 - panY) / scale / imgH) * 100) / 100,
      scale: Math.round(scale * 100) / 100,
      layers: { ...layers },
      tab: curTab,
      q: document.getElementById('search').value,
      cat: curCat,
      volume: audio.volume,
      auto: document.getElementById('bgm-auto').checked,
      track: document.getElementById('bgm-sel').value,
      paused: audio.paused,
    };
  });

const menuLabels = (s) => s.ev(() => [...document.querySelectorAll('#ctx-menu .ctx-item')].map((b) => b.textContent));

const offerText = (s) => s.ev(() => document.getElementById('resume-offer')?.textContent ?? null);

test('the last place is written at most once a second, the newest one last, and at once on pagehide', async () => {
  const store = fakePlayerStore();
  const s = await open(store);
  await s.until(() => store.puts().length >= 1, 'the first place written');
  const first = store.puts().length;
  for (let i = 0; i < 30; i++) {
    await s.ev((i) => {
      scale = 0.5 + i * 0.02;
      applyTransform();
    }, i);
    await sleep(50);
  }
  await sleep(1300);
  const puts = store.puts().slice(first - 1);
  assert.ok(puts.length >= 2 && puts.length <= 4, `${puts.length} writes for 30 changes over 1.5 s`);
  // Timed where the calls arrive, so a loaded machine's delivery jitter is allowed for; an unthrottled or
  // half-second writer would still show here.
  for (let i = 1; i < puts.length; i++) assert.ok(puts[i].at - puts[i - 1].at >= 750, `writes ${puts[i].at - puts[i - 1].at} ms apart`);
  assert.equal(store.state.view.scale, 1.08, 'the last change is written');
  assert.equal(store.state.map, 1000);

  // Within the second after a write, pagehide writes at once.
  await s.ev(() => {
    scale = 0.6;
    applyTransform();
  });
  await s.until(() => store.state.view.scale === 0.6, 'the change written');
  const n = store.puts().length;
  await s.ev(() => {
    scale = 0.7;
    applyTransform();
    dispatchEvent(new PageTransitionEvent('pagehide'));
  });
  await s.until(() => store.puts().length > n, 'the write on pagehide', 400);
  assert.equal(store.state.view.scale, 0.7);
});

test('a last place elsewhere is offered; R restores map, view, layers, tab, filters and music, paused', async () => {
  const store = fakePlayerStore({ state: LAST });
  const s = await open(store);
  await s.until(() => offerText(s), 'the offer');
  assert.equal(await offerText(s), '回到上次: 王城R✕');
  assert.equal((await shownPlace(s)).map, 1000, 'the window starts where it always has');
  await s.page.keyboard.press('r');
  await s.waitForMap(2000);
  await s.until(async () => (await shownPlace(s)).scale === 1.3, 'the view restored');
  const p = await shownPlace(s);
  assert.deepEqual(p, {
    map: 2000, cx: 0.25, cy: 0.6, scale: 1.3, layers: LAST.layers, tab: 'npcs', q: '王', cat: '主城',
    volume: 0.3, auto: false, track: 'b.wav', paused: true,
  });
  assert.equal(await offerText(s), null, 'the offer is gone');
  assert.deepEqual(await s.ev(() => historyStack), [1000], 'back goes to where the window started');
  assert.deepEqual(s.dialogs, []);
});

test('playing music is restored playing', async () => {
  const store = fakePlayerStore({ state: { ...LAST, music: { ...LAST.music, playing: true } } });
  const s = await open(store);
  await s.until(() => offerText(s), 'the offer');
  await s.ev(() => document.querySelector('#resume-offer .pn-act').click());
  await s.page.waitForFunction(() => !audio.paused && document.getElementById('bgm-sel').value === 'b.wav');
});

test('no offer: the same place as the start, a start on a link, no database; the setting takes it alone', async () => {
  const cases = [
    { name: 'same place', state: (p) => p, hash: undefined, decided: 'same' },
    { name: 'a link', state: () => LAST, hash: 'link=%7B%22link%22%3A%22kelvarin%3Amap%2F1000%22%2C%22map%22%3A1000%7D', decided: 'link' },
    { name: 'resumeOnStart', state: () => LAST, settings: { resumeOnStart: true }, decided: 'taken', restored: true },
  ];
  // The place the window starts on, as the page writes it.
  const probe = fakePlayerStore();
  const p0 = await open(probe);
  await p0.until(() => probe.state, 'the start place');
  const start = probe.state;
  await p0.close();
  for (const c of cases) {
    const store = fakePlayerStore({ state: c.state(start), settings: c.settings });
    const s = await open(store, { hash: c.hash, waitFor: undefined });
    await s.page.waitForFunction(() => document.documentElement.getAttribute('data-last-place'));
    assert.equal(await s.ev(() => document.documentElement.getAttribute('data-last-place')), c.decided, c.name);
    if (c.restored) {
      await s.waitForMap(2000);
      await s.until(async () => (await shownPlace(s)).scale === 1.3, `${c.name}: the view restored`);
    }
    assert.equal(await offerText(s), null, c.name);
  }
  // A host without the player's commands: nothing offered, nothing shown, no page error.
  const s = await suite.open(world(), { mode: 'hosted', waitFor: 1000 });
  await sleep(300);
  assert.equal(await offerText(s), null);
  assert.deepEqual(await s.ev(() => [document.documentElement.classList.contains('has-marks'), getComputedStyle(document.getElementById('btn-marks')).display]), [false, 'none']);
  assert.deepEqual(s.errors, []);
});

test('the database notices show once at start; a read-only one is read, never written', async () => {
  const message = '玩家数据库已损坏（not an SQLite database），已移到 player.sqlite3.damaged-20261231T225015Z，并新建了一个数据库';
  const store = fakePlayerStore({ notices: [{ kind: 'damaged', message, path: '/tmp/x' }] });
  const s = await open(store);
  await s.until(() => s.ev(() => document.querySelectorAll('.player-notice').length), 'the notice');
  assert.deepEqual(await s.texts('.player-notice .pn-text'), [message]);

  const newer = '玩家数据库来自更新版本的 Kelvarin（版本 3），只能查看，不能修改';
  const ro = fakePlayerStore({ state: LAST, writable: false, notices: [{ kind: 'newer', message: newer, path: '/tmp/x' }] });
  const r = await open(ro);
  await r.until(() => offerText(r), 'the offer from a read-only database');
  assert.deepEqual(await r.texts('.player-notice .pn-text'), [newer]);
  await r.page.keyboard.press('b');
  const at = await r.tilePoint(6, 8);
  await r.page.mouse.click(at.x, at.y, { button: 'right' });
  assert.deepEqual(await menuLabels(r), ['复制坐标', '复制链接', '在此处居中']);
  await r.ev(() => {
    scale = 0.9;
    applyTransform();
  });
  await sleep(1200);
  assert.deepEqual(ro.calls.filter((c) => /_put$|_delete$/.test(c.name)), []);
});

test('marks on pins and rows: a star and a note shown, done through the menu, kept in the database', async () => {
  const store = fakePlayerStore({ entries: [{ map: 1000, kind: 'npcs', key: '老人@10,10', starred: true, note: '卖药', label: '老人', x: 10, y: 10 }] });
  const s = await open(store);
  await s.ev(() => document.querySelector('.tog[data-k="npcs"]').click());
  await s.until(() => s.ev(() => document.querySelector('.pin-npc .mark-badge')?.textContent), 'the pin badge');
  assert.equal(await s.text('.pin-npc .mark-badge'), '⭐📝');
  await s.ev(() => document.querySelector('.dr-tab[data-t="npcs"]').click());
  assert.equal(await s.text('.dr-item .mark-badge'), '⭐📝');

  // NPC pins let the pointer through: the menu still finds the pin under it.
  const box = await s.page.$eval('.pin-npc .pin-lbl', (e) => { const r = e.getBoundingClientRect(); return { x: r.left + 4, y: r.top + r.height / 2 }; });
  await s.page.mouse.click(box.x, box.y, { button: 'right' });
  assert.deepEqual(await menuLabels(s), ['复制坐标', '复制链接', '添加书签', '取消星标', '编辑备注', '标记完成', '在此处居中']);
  assert.equal(await s.text('#ctx-menu .ctx-head'), '老人 (10, 10)');
  await s.ev(() => [...document.querySelectorAll('#ctx-menu .ctx-item')].find((b) => b.textContent === '标记完成').click());
  await s.until(() => s.ev(() => document.querySelector('.pin-npc .mark-badge')?.textContent === '⭐✅📝'), 'the done badge');
  assert.equal(store.entries[0].done, true);
  assert.equal(await s.ev(() => document.querySelector('.dr-item').classList.contains('mark-done')), true);

  // A note written in the dialog from a drawer row's menu.
  await s.page.click('.dr-item', { button: 'right' });
  await s.ev(() => [...document.querySelectorAll('#ctx-menu .ctx-item')].find((b) => b.textContent === '编辑备注').click());
  await s.page.fill('#note-text', '卖药 100%');
  await s.page.keyboard.press('Control+Enter');
  await s.until(() => store.entries[0]?.note === '卖药 100%', 'the note saved');

  // Text selected in the drawer: the window has no engine menu, so ours copies it first.
  await s.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await s.ev(() => {
    const walk = document.createTreeWalker(document.querySelector('.dr-item'), NodeFilter.SHOW_TEXT);
    let n = walk.nextNode();
    while (n && !n.data.includes('老人')) n = walk.nextNode();
    const r = document.createRange();
    r.setStart(n, n.data.indexOf('老人'));
    r.setEnd(n, n.data.indexOf('老人') + 2);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
  });
  const onText = await s.ev(() => { const b = getSelection().getRangeAt(0).getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; });
  await s.page.mouse.click(onText.x, onText.y, { button: 'right' }); // on the selected text
  assert.deepEqual((await menuLabels(s)).slice(0, 2), ['复制', '复制坐标']);
  await s.ev(() => document.querySelector('#ctx-menu .ctx-item').click());
  await s.until(async () => (await s.ev(() => navigator.clipboard.readText())) === '老人', 'the selection copied');
});

test('the menu over the map: its items, the copied texts, the keys, closing on a click outside', async () => {
  const store = fakePlayerStore();
  const s = await open(store);
  await s.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const at = await s.tilePoint(6, 8);
  await s.page.mouse.click(at.x, at.y, { button: 'right' });
  assert.deepEqual(await menuLabels(s), ['复制坐标', '复制链接', '添加书签', '在此处居中']);
  const clip = () => s.ev(() => navigator.clipboard.readText());
  const take = async (label) => {
    await s.page.mouse.click(at.x, at.y, { button: 'right' });
    await s.ev((l) => [...document.querySelectorAll('#ctx-menu .ctx-item')].find((b) => b.textContent === l).click(), label);
  };
  await take('复制坐标');
  await s.until(async () => (await clip()) === '(6, 8)', 'the coordinates copied');
  await take('复制链接');
  await s.until(async () => (await clip()) === 'kelvarin:map/1000?x=6&y=8', 'the link copied');
  await take('在此处居中');
  const v = await s.view();
  const c = await s.ev(() => imgPxToGame((document.getElementById('viewport').clientWidth / 2 - panX) / scale, (document.getElementById('viewport').clientHeight / 2 - panY) / scale, curMap));
  assert.deepEqual(c, [6, 8], JSON.stringify(v));

  // Keys: the first item has the focus, arrows move (wrapping), Esc closes and gives the focus back.
  await s.page.mouse.click(at.x, at.y, { button: 'right' });
  const focused = () => s.ev(() => document.activeElement.textContent);
  assert.equal(await focused(), '复制坐标');
  await s.page.keyboard.press('ArrowDown');
  assert.equal(await focused(), '复制链接');
  await s.page.keyboard.press('ArrowUp');
  await s.page.keyboard.press('ArrowUp');
  assert.equal(await focused(), '在此处居中');
  await s.page.keyboard.press('Escape');
  assert.equal(await s.ev(() => document.getElementById('ctx-menu').hidden), true);
  await s.page.mouse.click(at.x, at.y, { button: 'right' });
  await s.page.mouse.click(5, 5);
  assert.equal(await s.ev(() => document.getElementById('ctx-menu').hidden), true, 'a click outside closes it');
  await s.page.keyboard.press('Shift+F10');
  assert.equal(await s.ev(() => document.getElementById('ctx-menu').hidden), false, 'Shift+F10 opens it');
});

test('standalone: the menu copies and centres, with no bookmark items; no player features shown', async () => {
  const s = await suite.open(world(), { waitFor: 1000 });
  const at = await s.tilePoint(6, 8);
  await s.page.mouse.click(at.x, at.y, { button: 'right' });
  assert.deepEqual(await menuLabels(s), ['复制坐标', '复制链接', '在此处居中']);
  assert.equal(await s.ev(() => getComputedStyle(document.getElementById('dr-bookmark')).display), 'none');
});

test('B bookmarks the view; the panel lists it by map, finds it, opens its place; 全图 finds notes', async () => {
  const store = fakePlayerStore({ entries: [{ map: 2000, kind: 'npcs', key: '卫兵@3,3', note: '换钥匙', label: '卫兵', x: 3, y: 3 }] });
  const s = await open(store);
  await s.ev(() => {
    scale = 1.2;
    applyTransform();
    focusGameCoord(6, 8);
  });
  await s.page.keyboard.press('b');
  await s.until(() => store.bookmarks.length === 1, 'the bookmark');
  assert.deepEqual({ ...store.bookmarks[0], id: 0 }, { id: 0, map: 1000, x: 6, y: 8, scale: 1.2, title: '青岚镇 (6, 8)', createdAt: 2, updatedAt: 2 });
  await s.ev(() => document.getElementById('dr-bookmark').click());
  await s.until(() => store.bookmarks.length === 2, 'the drawer button bookmarks too');

  await s.openMap(2000);
  await s.page.keyboard.press('k');
  const groups = () => s.texts('#marks-panel .mp-group-t');
  assert.deepEqual(await groups(), ['🗺️ 青岚镇 (2)', '🗺️ 王城 (1)']);
  await s.page.fill('#marks-search', '钥匙');
  assert.deepEqual(await groups(), ['🗺️ 王城 (1)']);
  await s.page.fill('#marks-search', '');
  await s.page.click('#marks-export');
  await s.until(() => s.ev(() => [...document.querySelectorAll('.pn-text')].some((e) => e.textContent === '已导出 2 个书签、1 个标记到 /tmp/kelvarin-player.json')), 'the export notice');
  await s.page.click('#marks-import');
  await s.until(() => store.calls.some((c) => c.name === 'player_import'), 'the import asked');
  await s.page.click('#marks-panel .mp-row');
  await s.waitForMap(1000);
  await s.until(async () => (await s.view()).scale === 1.2, 'the bookmark scale');
  const c = await s.ev(() => imgPxToGame((document.getElementById('viewport').clientWidth / 2 - panX) / scale, (document.getElementById('viewport').clientHeight / 2 - panY) / scale, curMap));
  assert.deepEqual(c, [6, 8]);

  await s.ev(() => {
    document.querySelector('.sb-tab[data-v="world"]')?.click();
  });
  await s.page.fill('#search', '钥匙');
  await s.until(() => s.ev(() => document.querySelector('#world-notes .wr-name')?.textContent), 'the note found');
  assert.equal(await s.text('#world-notes .wr-group-t'), '📝 我的备注与书签 (1)');
  await s.page.click('#world-notes .wr-row');
  await s.waitForMap(2000);
});

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

test('axe finds no serious or critical violation with the offer, the panel, the menu and the note dialog shown', async () => {
  const store = fakePlayerStore({ state: LAST, bookmarks: [{ map: 2000, x: 5, y: 5, scale: 1, title: '王城 (5, 5)' }] });
  const s = await open(store);
  await s.until(() => offerText(s), 'the offer');
  await s.page.keyboard.press('k');
  await s.until(() => s.ev(() => document.querySelectorAll('#marks-panel .mp-row').length === 1), 'the panel row');
  const at = await s.tilePoint(6, 8);
  await s.page.mouse.click(at.x, at.y, { button: 'right' });
  await s.page.addScriptTag({ path: AXE });
  const problems = async () => (await s.ev(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  })).filter((v) => v.impact === 'serious' || v.impact === 'critical');
  assert.deepEqual(await problems(), []);
  await s.page.keyboard.press('Escape');
  await s.ev(() => document.querySelector('.tog[data-k="npcs"]').click());
  await s.page.click('.pin-npc .pin-lbl', { button: 'right', force: true });
  await s.ev(() => [...document.querySelectorAll('#ctx-menu .ctx-item')].find((b) => b.textContent === '备注').click());
  await s.until(() => s.ev(() => !document.getElementById('note-dialog').hidden), 'the note dialog');
  assert.deepEqual(await problems(), []);
});

test('a dense map: marked pins stay elements over the canvas; the menu finds a drawn pin by its dot', async () => {
  const npcs = Array.from({ length: 24 }, (_, i) => ({ n: `村民${i}`, x: 4 + (i % 6), y: 6 + Math.floor(i / 6), a: '' }));
  const store = fakePlayerStore({ entries: [{ map: 1000, kind: 'npcs', key: '村民0@4,6', starred: true, label: '村民0', x: 4, y: 6 }] });
  const s = await suite.open(buildWorld({ maps: [{ id: 1000, n: '青岚镇', npcs }] }), { mode: 'hosted', commands: store.commands, waitFor: 1000 });
  await s.ev(() => document.querySelector('.tog[data-k="npcs"]').click());
  await s.until(() => s.ev(() => document.querySelector('.pin-npc .mark-badge')), 'the marked pin');
  assert.deepEqual(await s.ev(async () => [!!(await import('./pins/dense-pins.js')).denseLayer(), [...document.querySelectorAll('.pin-npc')].map((p) => p.textContent)]), [true, ['⭐村民0 (4,6)']]);
  const at = await s.tilePoint(7, 7);
  await s.page.mouse.click(at.x, at.y, { button: 'right' });
  assert.equal(await s.text('#ctx-menu .ctx-head'), '村民9 (7, 7)');
  await s.ev(() => [...document.querySelectorAll('#ctx-menu .ctx-item')].find((b) => b.textContent === '加星标').click());
  await s.until(() => s.ev(() => document.querySelectorAll('.pin-npc .mark-badge').length === 2), 'the second marked pin');
});
