// The BGM player: the play button, auto switching with the map, pausing, pack order of track files, options.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();

const player = (s) =>
  s.ev(() => {
    const b = document.getElementById('bgm-play');
    return {
      src: audio.getAttribute('src') === null ? '' : audio.src,
      paused: audio.paused,
      button: b.textContent.trim(),
      playing: b.classList.contains('playing'),
      sel: document.getElementById('bgm-sel').value,
      want: bgmWantPlay,
      file: curBgmFile,
    };
  });
const waitPlaying = (s) =>
  s.page.waitForFunction(
    () => !audio.paused && document.getElementById('bgm-play').textContent.trim() === '⏸ 暂停BGM',
  );
const waitButton = (s, text) =>
  s.page.waitForFunction((t) => document.getElementById('bgm-play').textContent.trim() === t, text);
const asset = (p) => `http://qzasset.localhost/${p}`;

test('at start: paused without a source; play before any map plays pack30/bgm/qzbgm_m1.enc', async () => {
  const world = buildWorld({ maps: [{ id: 1000 }], tracks: ['pack30/bgm/qzbgm_m1.enc'] });
  let hold;
  const s = await suite.open(world, { setup: (s) => (hold = s.server.hold('pack30/data/index.enc')) });
  await hold.reached;
  assert.deepEqual(await player(s), { src: '', paused: true, button: '▶ 播放BGM', playing: false, sel: '', want: false, file: '' });
  assert.deepEqual(await s.ev(() => [audio.loop, audio.volume, document.getElementById('bgm-sel').options.length]), [true, 0.5, 0]);
  await s.page.click('#bgm-play');
  await waitPlaying(s);
  const p = await player(s);
  assert.ok(p.src.startsWith('blob:'), p.src);
  assert.deepEqual({ ...p, src: 'blob:' }, { src: 'blob:', paused: false, button: '⏸ 暂停BGM', playing: true, sel: '', want: true, file: 'qzbgm_m1.wav' });
  assert.deepEqual(s.packRequests('pack30/bgm/'), ['pack30/bgm/qzbgm_m1.enc']);
  await s.page.click('#bgm-play');
  await waitButton(s, '▶ 播放BGM');
  assert.deepEqual(await player(s), { ...p, paused: true, button: '▶ 播放BGM', playing: false, want: false });
});

test('auto on: tracks follow the map, silently until play; after a pause new tracks load silently', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, bgm: 'a.wav' },
      { id: 2000, bgm: 'b.wav' },
      { id: 3000, bgm: 'c.wav' },
      { id: 4000 },
      { id: 5000, bgm: 'c.wav' },
    ],
    bgm: { 30: ['a', 'b', 'c'].map((x) => ({ file: `${x}.wav`, name: x.toUpperCase() })) },
    tracks: ['pack30/bgm/a.enc', 'pack30/bgm/b.enc', 'pack30/bgm/c.enc'],
  });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  const silent = (x) => ({ src: asset(`pack30/bgm/${x}.enc`), paused: true, button: '▶ 播放BGM', playing: false, sel: `${x}.wav`, file: `${x}.wav` });
  assert.deepEqual(await player(s), { ...silent('a'), want: false });
  await s.page.click('#bgm-play');
  await waitPlaying(s);
  assert.equal((await player(s)).src, asset('pack30/bgm/a.enc'));
  await s.openMap(2000);
  await s.page.waitForFunction((u) => audio.src === u, asset('pack30/bgm/b.enc'));
  await waitPlaying(s);
  assert.deepEqual(await player(s), { ...silent('b'), paused: false, button: '⏸ 暂停BGM', playing: true, want: true });
  await s.page.click('#bgm-play');
  await waitButton(s, '▶ 播放BGM');
  await s.openMap(3000);
  assert.deepEqual(await player(s), { ...silent('c'), want: false });
  // No track: nothing changes; the same track: nothing reloads.
  await s.openMap(4000);
  assert.deepEqual(await player(s), { ...silent('c'), want: false });
  const reads = s.assets.filter((p) => p.includes('/bgm/')).length;
  await s.openMap(5000);
  assert.deepEqual(await player(s), { ...silent('c'), want: false });
  assert.equal(s.assets.filter((p) => p.includes('/bgm/')).length, reads);
});

test('the same track on the next map goes on playing without a restart', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, bgm: 'a.wav' },
      { id: 2000, bgm: 'a.wav' },
    ],
    tracks: ['pack30/bgm/a.enc'],
  });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  await s.page.click('#bgm-play');
  await waitPlaying(s);
  await s.page.waitForFunction(() => audio.currentTime > 0.3);
  const t = await s.ev(() => audio.currentTime);
  await s.openMap(2000);
  assert.ok((await s.ev(() => audio.currentTime)) >= t, 'not restarted');
  assert.equal((await player(s)).paused, false);
});

test('auto off: opening maps never changes the track and the chooser keeps the choice', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, bgm: 'a.wav' },
      { id: 2000, bgm: 'c.wav' },
    ],
    bgm: { 30: ['a', 'b', 'c'].map((x) => ({ file: `${x}.wav`, name: x })) },
    tracks: ['pack30/bgm/a.enc', 'pack30/bgm/b.enc', 'pack30/bgm/c.enc'],
  });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  await s.page.uncheck('#bgm-auto');
  await s.page.selectOption('#bgm-sel', 'b.wav');
  await waitPlaying(s);
  await s.openMap(2000);
  const p = await player(s);
  assert.deepEqual([p.src, p.sel, p.paused, p.file], [asset('pack30/bgm/b.enc'), 'b.wav', false, 'b.wav']);
});

test('track files: the first pack is the map entry pk, then the other pack', async () => {
  const world = buildWorld({
    maps: [
      { id: 50000, pk: '60', bgm: 'sea.wav' },
      { id: 50001, pk: '60', bgm: 'deep.wav' },
      { id: 60000, entry: false, bgm: 'far.wav' },
      { id: 1000 },
    ],
    tracks: ['pack30/bgm/sea.enc', 'pack60/bgm/deep.enc', 'pack60/bgm/far.enc'],
  });
  const s = await suite.open(world, { hash: '50000', waitFor: 50000 });
  await s.page.waitForFunction(() => audio.src.startsWith('blob:'));
  assert.deepEqual(s.packRequests('pack').filter((p) => p.includes('/bgm/')), ['pack60/bgm/sea.enc', 'pack30/bgm/sea.enc']);
  await s.openMap(50001);
  await s.openMap(60000);
  await s.page.waitForFunction(() => curBgmFile === 'far.wav');
  await s.until(() => s.packRequests().includes('pack60/bgm/far.enc'), 'far.enc');
  assert.deepEqual(s.packRequests().filter((p) => p.includes('/bgm/')), [
    'pack60/bgm/sea.enc',
    'pack30/bgm/sea.enc',
    'pack60/bgm/deep.enc',
    'pack30/bgm/far.enc',
    'pack60/bgm/far.enc',
  ]);
});

test('a track missing from both packs is logged and the previous source stays', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, bgm: 'a.wav' },
      { id: 2000, bgm: 'none.wav' },
    ],
    tracks: ['pack30/bgm/a.enc'],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  await s.page.waitForFunction(() => audio.src.startsWith('blob:'));
  const before = (await player(s)).src;
  await s.openMap(2000);
  await s.waitForConsole('warning', /none\.wav/);
  const p = await player(s);
  assert.deepEqual([p.src, p.file, p.button], [before, 'none.wav', '▶ 播放BGM']);
  assert.deepEqual(s.packRequests().filter((r) => r.includes('none')), ['pack30/bgm/none.enc', 'pack60/bgm/none.enc']);
});

test('options show "🎵 {name} ({short})"; any-case ".wav" becomes ".enc" in the file name', async () => {
  const list = [
    { file: 'qzbgm_m1.wav', name: '主题' },
    { file: 'Boss.WAV', name: '首领' },
    { file: 'odd', name: '无后缀' },
    { file: 'x.wav.wav', name: '双' },
  ];
  const world = buildWorld({
    maps: [{ id: 1000 }],
    bgm: { 30: list },
    tracks: ['pack30/bgm/qzbgm_m1.enc', 'pack30/bgm/Boss.enc', 'pack30/bgm/odd', 'pack30/bgm/x.wav.enc'],
  });
  const s = await suite.open(world, { waitFor: 1000 });
  const options = await s.page.$$eval('#bgm-sel option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [
    ['qzbgm_m1.wav', '🎵 主题 (qzbgm_m1)'],
    ['Boss.WAV', '🎵 首领 (Boss.WAV)'],
    ['odd', '🎵 无后缀 (odd)'],
    ['x.wav.wav', '🎵 双 (x.wav)'],
  ]);
  for (const [file, path] of [
    ['Boss.WAV', 'pack30/bgm/Boss.enc'],
    ['odd', 'pack30/bgm/odd'],
    ['x.wav.wav', 'pack30/bgm/x.wav.enc'],
  ]) {
    await s.page.selectOption('#bgm-sel', file);
    await s.until(() => s.packRequests().includes(path), path);
    await waitPlaying(s);
    assert.equal((await player(s)).file, file);
  }
  assert.deepEqual(s.packRequests().filter((r) => r.includes('/bgm/')), ['pack30/bgm/Boss.enc', 'pack30/bgm/odd', 'pack30/bgm/x.wav.enc']);
});

test('volume 0 silences without pausing', async () => {
  const world = buildWorld({ maps: [{ id: 1000, bgm: 'a.wav' }], tracks: ['pack30/bgm/a.enc'] });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  await s.page.click('#bgm-play');
  await waitPlaying(s);
  await s.ev(() => {
    const v = document.getElementById('bgm-vol');
    v.value = '0';
    v.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.deepEqual(await s.ev(() => [audio.volume, audio.paused, document.getElementById('bgm-play').textContent.trim()]), [
    0,
    false,
    '⏸ 暂停BGM',
  ]);
});

test('playback that cannot start shows "▶ 播放BGM" and the next map tries again', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, bgm: 'gone.wav' },
      { id: 2000, bgm: 'b.wav' },
    ],
    tracks: ['pack30/bgm/b.enc'],
  });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  await s.page.click('#bgm-play');
  await s.page.waitForFunction(() => audio.error !== null);
  await waitButton(s, '▶ 播放BGM');
  const p = await player(s);
  assert.deepEqual([p.src, p.want, p.playing], [asset('pack30/bgm/gone.enc'), true, false]);
  await s.openMap(2000);
  await waitPlaying(s);
  assert.equal((await player(s)).src, asset('pack30/bgm/b.enc'));
});

test('a playing track whose position stands still is loaded again and plays on; a paused one is left alone', async () => {
  const world = buildWorld({ maps: [{ id: 1000, bgm: 'a.wav' }], tracks: ['pack30/bgm/a.enc'] });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  await s.page.click('#bgm-play');
  await waitPlaying(s);
  // The engine's stall as the page sees it: playing, data at hand, the position frozen.
  await s.ev(() => {
    BGM_STALL_MS = 500;
    window.__loads = 0;
    Object.defineProperty(audio, 'currentTime', { get: () => 0.001, set() {}, configurable: true });
    Object.defineProperty(audio, 'readyState', { get: () => 4, configurable: true });
    audio.load = () => __loads++;
  });
  await s.page.waitForFunction(() => __loads === 1, null, { timeout: 10000 });
  assert.deepEqual(await s.ev(() => [bgmStallReloads, audio.paused]), [1, false]);
  await waitPlaying(s);

  await s.page.click('#bgm-play');
  await waitButton(s, '▶ 播放BGM');
  const atPause = await s.ev(() => __loads);
  await s.page.waitForTimeout(3 * 1000);
  assert.equal(await s.ev(() => __loads), atPause, 'a paused track standing still is not loaded again');
});

test("the chooser lists a map's track missing from pack 30's list, after it, named by pack 60's list or the record", async () => {
  const world = buildWorld({
    maps: [
      { id: 1000, bgm: 'qzbgm_m1.wav' },
      { id: 50000, pk: '60', bgm: 'qzbgm_e2.WAV', bgmn: '别名' },
      { id: 50001, pk: '60', bgm: 'qzbgm_x9.wav', bgmn: '远航' },
      { id: 50002, pk: '60', bgm: 'qzbgm_y1.wav' },
    ],
    bgm: { 30: [{ file: 'qzbgm_m1.wav', name: '青岚' }], 60: [{ file: 'qzbgm_e2.WAV', name: '星穹序章' }, { file: 'qzbgm_m1.wav', name: '别的' }] },
  });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  const chooser = () =>
    s.ev(() => {
      const sel = document.getElementById('bgm-sel');
      return { options: [...sel.options].map((o) => [o.value, o.textContent]), value: sel.value };
    });
  assert.deepEqual(await chooser(), { options: [['qzbgm_m1.wav', '🎵 青岚 (qzbgm_m1)']], value: 'qzbgm_m1.wav' });
  const star = ['qzbgm_e2.WAV', '🎵 星穹序章 (qzbgm_e2.WAV)'];
  const sail = ['qzbgm_x9.wav', '🎵 远航 (qzbgm_x9)'];
  const bare = ['qzbgm_y1.wav', '🎵 qzbgm_y1'];
  const m1 = ['qzbgm_m1.wav', '🎵 青岚 (qzbgm_m1)'];
  for (const [id, options, value] of [
    [50000, [m1, star], 'qzbgm_e2.WAV'],
    [50001, [m1, star, sail], 'qzbgm_x9.wav'],
    [1000, [m1, star, sail], 'qzbgm_m1.wav'],
    [50000, [m1, star, sail], 'qzbgm_e2.WAV'],
    [50002, [m1, star, sail, bare], 'qzbgm_y1.wav'],
  ]) {
    await s.openMap(id);
    assert.deepEqual(await chooser(), { options, value }, `map ${id}`);
  }
});
