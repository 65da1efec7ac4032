// Page start: merging both pack indexes, boot order and failures, the initial map from the hash, the pack choice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite, DATA_DIR } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();

test('both indexes merge sorted by id, the pack "30" entry wins, "30" is read before "60"', async () => {
  const world = buildWorld({
    maps: [
      { id: 3000, n: 'C' },
      { id: 1000, n: 'A30' },
      { id: 50000, pk: '60', n: 'S' },
      { id: 1000, pk: '60', n: 'A60', detail: false },
      { id: 2000, pk: '60', n: 'B' },
    ],
  });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  const got = await s.ev(() => ({
    ids: INDEX.map((e) => e.id),
    names: INDEX.map((e) => e.n),
    same: INDEX.every((e) => INDEX_BY_ID[e.id] === e),
    keys: Object.keys(INDEX_BY_ID).length,
    s50000: INDEX_BY_ID[50000],
    a1000: INDEX_BY_ID[1000],
  }));
  assert.deepEqual(got.ids, [1000, 2000, 3000, 50000]);
  assert.deepEqual(got.names, ['A30', 'B', 'C', 'S']);
  assert.equal(got.same, true);
  assert.equal(got.keys, 4);
  assert.deepEqual(got.s50000, { id: 50000, n: 'S', c: '主城', pk: '60' }, 'the merge adds no member');
  assert.deepEqual(got.a1000, { id: 1000, n: 'A30', c: '主城' });
  assert.deepEqual(s.bridgeCalls.slice(0, 2), [
    { name: 'read_pack_json', args: { pack: '30', relPath: 'pack30/data/index.enc' } },
    { name: 'read_pack_json', args: { pack: '60', relPath: 'pack60/data/index.enc' } },
  ]);
});

test('standalone boot asks for pack "60" only after pack "30" has answered', async () => {
  const world = buildWorld({ maps: [{ id: 1000 }, { id: 50000, pk: '60' }] });
  let hold;
  const s = await suite.open(world, { setup: (s) => (hold = s.server.hold('pack30/data/index.enc')) });
  await hold.reached;
  await s.ev(() => new Promise((r) => setTimeout(r, 50)));
  assert.deepEqual(s.packRequests('pack60/'), [], 'pack 60 not asked while pack 30 is pending');
  assert.deepEqual(s.packRequests('pack30/data/b_'), [], 'nor the first map\'s bucket');
  hold.release();
  await s.waitForMap(1000);
  // The first map's bucket is asked for beside pack 60's index: either may reach the server first.
  const indexes = s.packRequests('pack').filter((p) => p.endsWith('/index.enc'));
  assert.deepEqual(indexes, ['pack30/data/index.enc', 'pack60/data/index.enc']);
  assert.deepEqual(await s.ev(() => INDEX.map((e) => e.id)), [1000, 50000]);
});

test('the first map\'s record and pyramid are asked for while pack "60" is read, and the open takes them', async () => {
  const small = { state: 'none', reason: 'small' };
  const cases = [
    // [hash, the bucket fails, asked ahead]
    [undefined, false, 'pack30/data/b_5.enc'],
    ['1200', false, 'pack30/data/b_6.enc'],
    [undefined, true, 'pack30/data/b_5.enc'],
    ['99999', false, null], // not listed: the lowest id opens once both packs are in
    ['link=' + encodeURIComponent(JSON.stringify({ map: 1200 })), false, null], // a link picks its own map
  ];
  for (const [hash, fails, ahead] of cases) {
    const label = `hash ${hash}${fails ? ', bucket failing' : ''}`;
    let hold;
    const s = await suite.open(buildWorld({ maps: [{ id: 800 }, { id: 1000 }, { id: 1200 }, { id: 50000, pk: '60' }] }), {
      mode: 'hosted',
      hash,
      commands: { map_pyramid: () => ({ ok: true, value: JSON.stringify(small) }) },
      setup: (s) => {
        hold = s.bridgeHold('pack60/data/index.enc');
        if (fails) s.bridgeFail(ahead, '读取失败: 测试');
      },
    });
    await hold.reached;
    if (ahead) {
      await s.until(() => s.bridgeCalls.some((c) => c.name === 'map_pyramid') || (fails && s.bridgeReads().includes(ahead)), `${label}: the asks ahead`);
    } else {
      await s.ev(() => new Promise((r) => setTimeout(r, 100)));
    }
    const early = s.bridgeReads();
    assert.deepEqual(early, ['pack30/data/index.enc', 'pack60/data/index.enc', ...(ahead ? [ahead] : [])], label);
    assert.equal(await s.ev(() => !!curMap), false, `${label}: nothing opens before pack 60 is in`);
    hold.release();
    if (fails) {
      await s.waitForConsole('error', /打开地图 #1000 失败: .*读取失败: 测试/);
      assert.equal(s.console.filter((m) => m.type === 'error' && /打开地图/.test(m.text)).length, 1, label);
    } else {
      await s.waitForMap(hash === '1200' ? 1200 : hash === '99999' ? 800 : hash ? 1200 : 1000);
    }
    // The open took the read made ahead: each bucket once, and one pyramid ask for the first map.
    const reads = s.bridgeReads();
    assert.deepEqual(reads.filter((r) => r.includes('/b_')), [...new Set(reads.filter((r) => r.includes('/b_')))], `${label}: ${reads}`);
    if (!fails) assert.equal(s.bridgeCalls.filter((c) => c.name === 'map_pyramid' && c.args.prefetch.length === 0).length, 1, label);
    await s.close();
  }
});

test('a failure with pack "30" stops boot: pack "60" is not read, nothing opens, the map area says why', async () => {
  const demo = '没有地图包？运行 kelvarin-pack demo DIR 可在文件夹 DIR 中生成一个演示世界。';
  const where = `未找到地图包。请将 pack30 与 pack60 放入: ${DATA_DIR}${demo}`;
  const cases = [
    { mode: 'hosted', docs: { 'pack30/data/index.enc': null }, msg: /未找到文件: pack30\/data\/index\.enc/, title: '未找到地图包', box: where },
    { mode: 'hosted', docs: { 'pack30/data/index.enc': '{"index": [' }, msg: /./, title: '地图索引无法读取', box: /^地图索引无法读取。SyntaxError/ },
    { mode: 'hosted', docs: { 'pack30/data/index.enc': '{"bgmList": []}' }, msg: /./, title: '地图索引无法读取', box: '地图索引无法读取。Error: 地图索引缺少 index 数组' },
    { mode: 'standalone', fail: 500, msg: /加载失败: pack30\/data\/index\.enc \(500\)/, title: '地图索引无法读取', box: '地图索引无法读取。加载失败: pack30/data/index.enc (500)' },
    { mode: 'standalone', fail: 404, msg: /\(404\)/, title: '未找到地图包', box: `未找到地图包。请将 pack30 与 pack60 放在本页所在的文件夹中。${demo}` },
  ];
  for (const c of cases) {
    const world = buildWorld({
      maps: [{ id: 1000 }, { id: 50000, pk: '60' }],
      bgm: { 60: [{ file: 'a.wav', name: 'A' }] },
      docs: c.docs,
    });
    const s = await suite.open(world, {
      mode: c.mode,
      setup: (s) => c.fail && s.server.fail('pack30/data/index.enc', c.fail),
    });
    const label = JSON.stringify(c.docs ?? c.fail);
    await s.waitForConsole('warning', c.msg);
    const got = await s.ev(() => ({
      index: INDEX.length,
      bgm: BGM_LIST.length,
      title: document.getElementById('cur-title').textContent,
      cats: document.getElementById('cats').children.length,
      rows: document.getElementById('map-list').children.length,
      options: document.getElementById('bgm-sel').options.length,
      cur: typeof curMap !== 'undefined' && !!curMap,
    }));
    assert.deepEqual(got, { index: 0, bgm: 0, title: c.title, cats: 0, rows: 0, options: 0, cur: false }, label);
    const box = await s.until(() => s.ev(() => document.getElementById('empty-world')?.textContent), 'the empty world\'s message');
    if (typeof c.box === 'string') assert.equal(box, c.box, label);
    else assert.match(box, c.box, label);
    const reads = c.mode === 'hosted' ? s.bridgeReads() : s.packRequests();
    assert.deepEqual(reads, ['pack30/data/index.enc'], label);
    assert.deepEqual(s.dialogs, [], label);
    await s.close();
  }
});

// Where each line of el's text begins, as the text before it (the first line's is '').
const lineStarts = (s, sel) =>
  s.ev((sel) => {
    const el = document.querySelector(sel);
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const starts = [];
    let before = '';
    let top = null;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (let i = 0; i < n.data.length; i++) {
        const r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + 1);
        const t = r.getClientRects()[0]?.top;
        if (t !== undefined && top !== null && t > top + 2) starts.push(before);
        if (t !== undefined) top = t;
        before += n.data[i];
      }
    }
    return starts;
  }, sel);

test('no packs: the folder wraps at its separators only; 全图 finds nothing; the play button stays ▶ with nothing playing', async () => {
  const world = () => buildWorld({ maps: [{ id: 1000 }], docs: { 'pack30/data/index.enc': null } });
  // Narrow enough that the folder needs two lines.
  const narrow = await suite.open(world(), { mode: 'hosted', viewport: { width: 320, height: 700 } });
  await narrow.page.waitForSelector('#empty-world .ew-path');
  assert.equal(await narrow.text('#empty-world .ew-path'), DATA_DIR);
  const starts = await lineStarts(narrow, '#empty-world .ew-path');
  assert.ok(starts.length >= 1, `wrapped: ${JSON.stringify(starts)}`);
  for (const before of starts) assert.match(before, /[\\/]$/, `a line starts after a separator: ${JSON.stringify(starts)}`);
  await narrow.close();

  const s = await suite.open(world(), { mode: 'hosted' });
  await s.page.waitForSelector('#empty-world');
  await s.page.click('#sb-tab-world');
  await s.page.fill('#search', '银月');
  await s.until(() => s.ev(() => document.getElementById('world-list').textContent.includes('全图中没有匹配的结果')), 'nothing found');
  assert.equal(await s.text('#world-list .wr-head'), '全图 0 条结果');
  await s.page.fill('#search', '');
  assert.match(await s.text('#world-list'), /^在上方输入名称/);
  // Play with no track anywhere: the element fails its source, and the button says so.
  await s.page.click('#bgm-play');
  await s.until(() => s.ev(() => !!audio.error), 'the track to fail');
  await s.page.waitForTimeout(50);
  assert.deepEqual(await s.ev(() => [bgmPlayBtn.textContent, bgmPlayBtn.classList.contains('playing')]), ['▶ 播放BGM', false]);
  await s.page.click('#bgm-play');
  await s.page.waitForTimeout(100);
  assert.equal(await s.text('#bgm-play'), '▶ 播放BGM', 'a second press still finds nothing to play');
  assert.deepEqual(s.dialogs, []);
});

test('pack "60" failing leaves the page working with pack "30" alone', async () => {
  const world = buildWorld({
    maps: [{ id: 1000 }, { id: 1500 }, { id: 50000, pk: '60' }],
    docs: { 'pack60/data/index.enc': 'not json' },
  });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  await s.waitForConsole('warning', /./);
  assert.deepEqual(await s.ev(() => INDEX.map((e) => e.id)), [1000, 1500]);
  assert.equal(await s.text('#cur-title'), '地图1000');
});

test('the location hash picks the first map; otherwise 1000, else the lowest id', async () => {
  const withThousand = [{ id: 1200 }, { id: 800 }, { id: 1000 }];
  const withoutThousand = [{ id: 1200 }, { id: 800 }];
  const cases = [
    [withThousand, '1200', 1200],
    [withThousand, '99999', 800],
    [withThousand, undefined, 1000],
    [withThousand, '', 1000],
    [withThousand, '0', 1000],
    [withThousand, 'abc', 1000],
    [withThousand, '1200abc', 1000],
    [withoutThousand, undefined, 800],
    [withoutThousand, 'abc', 800],
    [withoutThousand, '1200', 1200],
  ];
  for (const [maps, hash, expected] of cases) {
    const s = await suite.open(buildWorld({ maps }), { hash, waitFor: expected });
    const got = await s.ev(() => ({
      history: historyStack.length,
      back: document.getElementById('btn-back').disabled,
      hash: location.hash,
    }));
    assert.equal(got.history, 0, `hash ${hash}: boot adds no history entry`);
    assert.equal(got.back, true);
    await s.close();
  }
});

test('the pack of a map: entry pk, else "30" with an entry, else "60" from id 50000', async () => {
  const world = buildWorld({
    maps: [
      { id: 1000 },
      { id: 1001, pk: '60' },
      { id: 50001 },
      { id: 50000, entry: false },
      { id: 49999, entry: false },
    ],
  });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 1000 });
  const cases = [
    [1001, { pack: '60', relPath: 'pack60/data/b_5.enc' }],
    [50001, { pack: '30', relPath: 'pack30/data/b_250.enc' }],
    [50000, { pack: '60', relPath: 'pack60/data/b_250.enc' }],
    [49999, { pack: '30', relPath: 'pack30/data/b_249.enc' }],
  ];
  for (const [id, args] of cases) {
    const before = s.bridgeCalls.length;
    const rec = await s.ev((id) => loadMapDetail(id), id);
    assert.equal(rec && rec.id, id);
    assert.deepEqual(
      s.bridgeCalls.slice(before).map((c) => c.args),
      [args],
      `map ${id}`,
    );
  }
  // Map 1000 came with boot; its bucket is cached, so reopening reads nothing.
  const before = s.bridgeCalls.length;
  assert.equal((await s.ev(() => loadMapDetail(1000))).id, 1000);
  assert.equal(s.bridgeCalls.length, before);
});

test('the track list comes from pack "30" unless its list is absent or empty', async () => {
  const list30 = [{ file: 'a.wav', name: 'A' }];
  const list60 = [{ file: 'b.wav', name: 'B' }, { file: 'c.wav', name: 'C' }];
  const cases = [
    [{ 30: list30, 60: list60 }, ['a.wav']],
    [{ 60: list60 }, ['b.wav', 'c.wav']],
    [{ 30: [], 60: list60 }, ['b.wav', 'c.wav']],
    [{ 30: [], 60: [] }, []],
  ];
  for (const [bgm, files] of cases) {
    const s = await suite.open(buildWorld({ maps: [{ id: 1000 }, { id: 50000, pk: '60' }], bgm }), { waitFor: 1000 });
    const got = await s.ev(() => ({
      list: BGM_LIST.map((b) => b.file),
      options: [...document.getElementById('bgm-sel').options].map((o) => o.value),
    }));
    assert.deepEqual(got, { list: files, options: files }, JSON.stringify(bgm));
    await s.close();
  }
});
