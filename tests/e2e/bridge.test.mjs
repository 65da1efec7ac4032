// read_pack_json through the real page bridge: documents, the host's exact failure messages, and other commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite, invokeBridge } from './lib/host.mjs';

const suite = hostSuite();

const invoke = invokeBridge;

const BAD_UTF8 = Buffer.concat([Buffer.from('{"n":"'), Buffer.from([0xe7, 0x8e]), Buffer.from('x"}')]);

test('read_pack_json returns documents and rejects with the host messages', async () => {
  const w = buildWorld({ maps: [{ id: 1000, n: '王城' }], files: { 'pack30/data/bad.enc': BAD_UTF8, 'pack30/data/empty.enc': '' } });
  const h = await suite.open({ world: w });
  await h.waitForMap(1000);
  const dir = h.dataDir;
  const notFound = (rel) => `未找到文件: ${rel} (data_dir=${dir})`;

  const index = await invoke(h, 'read_pack_json', { pack: '30', relPath: 'pack30/data/index.enc' });
  assert.deepEqual(index, { ok: true, value: w.files.get('pack30/data/index.enc').toString('utf8') });
  assert.deepEqual(await invoke(h, 'read_pack_json', { pack: '30', relPath: 'pack30/data/empty.enc' }), { ok: true, value: '' });

  const cases = [
    // Not under any root: the build's development folder (the demo world) has no such file either.
    ['missing file', 'pack30/data/none-such.enc', (r) => r.error === notFound('pack30/data/none-such.enc')],
    // Each of these names a file that exists, by a way out of the pack roots.
    ['".." component', 'pack30/map/../data/index.enc', (r) => r.error === notFound('pack30/map/../data/index.enc')],
    ['absolute path', `${dir}/pack30/data/index.enc`, (r) => r.error === notFound(`${dir}/pack30/data/index.enc`)],
    ['directory', 'pack30/data', (r) => /^读取失败: \S/.test(r.error)],
    ['empty path: the first root itself', '', (r) => /^读取失败: \S/.test(r.error)],
    // The first bad sequence starts at byte 6.
    ['invalid UTF-8', 'pack30/data/bad.enc', (r) => /^UTF-8 解码失败: .*\b6\b/.test(r.error)],
  ];
  for (const [what, relPath, check] of cases) {
    const r = await invoke(h, 'read_pack_json', { pack: '30', relPath });
    assert.equal(r.ok, false, `${what}: ${JSON.stringify(r)}`);
    assert.equal(r.type, 'string', `${what}: the rejection is the message string`);
    assert.ok(check(r), `${what}: ${r.error}`);
  }
  // The page keeps working: the map list is still there and the window still answers.
  assert.equal(await h.js(() => document.getElementById('cur-title').textContent), '王城');
});

test('an unknown command or bad arguments are rejected and the next read still succeeds', async () => {
  const h = await suite.open({ world: buildWorld({ maps: [{ id: 1000 }] }) });
  await h.waitForMap(1000);
  for (const [name, args] of [
    ['open_file', { path: '/etc/passwd' }],
    ['read_pack_json', { pack: '30' }],
    ['read_pack_json', { pack: 30, relPath: 'pack30/data/index.enc' }],
  ]) {
    const r = await invoke(h, name, args);
    assert.equal(r.ok, false, `${name} ${JSON.stringify(args)}: ${JSON.stringify(r)}`);
    assert.equal(r.type, 'string');
    assert.ok(r.error.length > 0);
  }
  const ok = await invoke(h, 'read_pack_json', { pack: '30', relPath: 'pack30/data/b_5.enc' });
  assert.equal(ok.ok, true);
  assert.equal(JSON.parse(ok.value)['1000'].id, 1000);
  assert.ok(h.trace().includes('bridge open_file unknown'), h.trace().join('\n'));
});

test("a failed read of pack 30's index reaches the page's boot as the host's message", async () => {
  const w = buildWorld({ maps: [{ id: 1000 }], files: { 'pack30/data/index.enc': Buffer.from([0x7b, 0xff, 0x7d]) } });
  const h = await suite.open({ world: w });
  // The page's console goes to the program's standard output in the automation build.
  await h.until(() => /CONSOLE WARN .*UTF-8 解码失败: .*\b1\b/.test(h.log()), 'the boot warning', 20000);
  // Boot stops there: pack 60 is not read and no map opens (the player's own data is read beside it).
  assert.deepEqual(h.trace().filter((l) => l.startsWith('bridge read_pack_json')), ['bridge read_pack_json error']);
  // The map area says so, with the host's message.
  const got = await h.js(() => [document.getElementById('cur-title').textContent, INDEX.length, document.getElementById('empty-world').textContent]);
  assert.deepEqual(got.slice(0, 2), ['地图索引无法读取', 0]);
  assert.match(got[2], /^地图索引无法读取。UTF-8 解码失败: /);
});

test('the world commands: the first world_status starts the index, search and route answer from it', async () => {
  const w = buildWorld({
    maps: [
      { id: 1000, n: '青岚镇', npcs: [{ n: '铁匠·赫拉', x: 3, y: 4 }], warps: [{ x: 5, y: 6, name: '星港', to: 50000, tx: 7, ty: 8, has: true }] },
      { id: 50000, n: '星港', pk: '60' },
    ],
  });
  const h = await suite.open({ world: w });
  await h.waitForMap(1000);
  let status = await invoke(h, 'world_status', {});
  assert.equal(status.ok, true, JSON.stringify(status));
  const deadline = Date.now() + 20000;
  while (JSON.parse(status.value).state === 'building' && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    status = await invoke(h, 'world_status', {});
  }
  assert.deepEqual(JSON.parse(status.value), { state: 'ready', done: 2, total: 2, skipped: 0 }, 'waited 20 s for the index');

  const found = JSON.parse((await invoke(h, 'world_search', { q: '赫拉' })).value);
  assert.equal(found.total, 1);
  assert.deepEqual([found.results[0].kind, found.results[0].name, found.results[0].map.id, found.results[0].at], ['npc', '铁匠·赫拉', 1000, { x: 3, y: 4 }]);
  const route = JSON.parse((await invoke(h, 'world_route', { from: 1000, to: 50000 })).value);
  assert.deepEqual(route.steps.map((s) => [s.map.id, s.gate.name, s.to.id, s.to.pack, s.tx, s.ty]), [[1000, '星港', 50000, '60', 7, 8]]);
  const bad = await invoke(h, 'world_search', { q: 7 });
  assert.deepEqual([bad.ok, bad.type], [false, 'string']);
  assert.match(bad.error, /^invalid args `q` for command `world_search`/);
});
