// The pack loader on its own: mode, asset URLs, bucket cache keys, standalone reads and their failures.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSuite } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';

const suite = pageSuite();

const emptyWorld = () => buildWorld({});

test('the user agent picks the asset URL form; paths are appended unescaped', async () => {
  const cases = [
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/130', 'http://qzasset.localhost/'],
    ['Mozilla/5.0 (Linux; android 14; Pixel) Mobile', 'http://qzasset.localhost/'],
    ['Mozilla/5.0 (X11; WINDOWSLIKE)', 'http://qzasset.localhost/'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'qzasset://localhost/'],
  ];
  for (const [ua, base] of cases) {
    const s = await suite.open(emptyWorld(), { mode: 'hosted', userAgent: ua });
    const got = await s.ev(async () => ({
      hosted: QZPackLoader.isHosted,
      url: await QZPackLoader.getBlobUrl('pack30/map/a b#1.png', 'image/png'),
      empty: await QZPackLoader.getBlobUrl('', 'image/png'),
    }));
    assert.deepEqual(got, { hosted: true, url: `${base}pack30/map/a b#1.png`, empty: '' }, ua);
    assert.deepEqual(s.assets, [], 'hosted getBlobUrl reads nothing');
    await s.close();
  }
});

test('without the bridge the loader is standalone and getBlobUrl("") reads nothing', async () => {
  const s = await suite.open(emptyWorld());
  const got = await s.ev(async () => ({ hosted: QZPackLoader.isHosted, empty: await QZPackLoader.getBlobUrl('', 'x') }));
  assert.deepEqual(got, { hosted: false, empty: '' });
  assert.deepEqual(s.packRequests('pack30/map'), []);
});

test('a bridge object without an invoke function means standalone mode', async () => {
  const s = await suite.open(emptyWorld(), {
    setup: (s) => s.context.addInitScript(() => (window.__KELVARIN__ = { invoke: 'nope' })),
  });
  assert.equal(await s.ev(() => QZPackLoader.isHosted), false);
});

test('standalone getBlobUrl: typed object URL, cached by path alone, failures not cached', async () => {
  const world = buildWorld({ files: { 'pack30/icons/a.webp': 'webp-bytes', 'pack30/icons/b.bin': 'bin' } });
  const s = await suite.open(world);
  const got = await s.ev(async () => {
    const L = QZPackLoader;
    const typeOf = async (u) => (await (await fetch(u)).blob()).type;
    const a1 = await L.getBlobUrl('pack30/icons/a.webp', 'image/webp');
    const a2 = await L.getBlobUrl('pack30/icons/a.webp', 'image/png');
    const b = await L.getBlobUrl('pack30/icons/b.bin', '');
    const errText = (e) => (e instanceof Error ? e.message : String(e));
    const missing = await L.getBlobUrl('pack30/icons/none.png', 'image/png').then(() => 'resolved', errText);
    const missingAgain = await L.getBlobUrl('pack30/icons/none.png', 'image/png').then(() => 'resolved', errText);
    return {
      blob: a1.startsWith('blob:'),
      same: a1 === a2,
      typeA: await typeOf(a1),
      typeB: await typeOf(b),
      body: await (await fetch(a1)).text(),
      missing,
      missingAgain,
    };
  });
  assert.deepEqual(got, {
    blob: true,
    same: true,
    typeA: 'image/webp',
    typeB: 'application/octet-stream',
    body: 'webp-bytes',
    missing: '加载失败: pack30/icons/none.png (404)',
    missingAgain: '加载失败: pack30/icons/none.png (404)',
  });
  assert.deepEqual(s.packRequests('pack30/icons/'), [
    'pack30/icons/a.webp',
    'pack30/icons/b.bin',
    'pack30/icons/none.png',
    'pack30/icons/none.png',
  ]);
});

test('standalone reads report the HTTP status of a failing document', async () => {
  const s = await suite.open(emptyWorld(), { setup: (s) => s.server.fail('pack60/data/b_3.enc', 500) });
  const msg = await s.ev(() =>
    QZPackLoader.loadMapDetail(700, '60').then(
      () => 'resolved',
      (e) => (e instanceof Error ? e.message : String(e)),
    ),
  );
  assert.equal(msg, '加载失败: pack60/data/b_3.enc (500)');
});

test('loader loadMapDetail: bucket numbers, pack "30" when empty, one cache entry per pack and bucket', async () => {
  const world = buildWorld({
    maps: [
      { id: 199, entry: false },
      { id: 1000, entry: false },
      { id: 1000, entry: false, detailPack: '60', n: 'sixty' },
      { id: 1199, entry: false },
      { id: 1200, entry: false },
    ],
  });
  const s = await suite.open(world, { mode: 'hosted' });
  const got = await s.ev(async () => {
    const L = QZPackLoader;
    const name = async (mid, pack) => {
      const r = await L.loadMapDetail(mid, pack);
      return r === undefined || r === null ? null : r.n;
    };
    return [
      await name(199, '30'),
      await name(1199, '30'),
      await name(1200, ''),
      await name('1000', '60'),
      await name(1000, '30'),
      await name(1000, '60'),
      await name(1001, '30'),
      await name(1100, '30'),
    ];
  });
  assert.deepEqual(got, ['地图199', '地图1199', '地图1200', 'sixty', '地图1000', 'sixty', null, null]);
  const calls = s.bridgeCalls.map((c) => c.args).filter((a) => a.relPath.includes('/b_'));
  assert.deepEqual(calls, [
    { pack: '30', relPath: 'pack30/data/b_0.enc' },
    { pack: '30', relPath: 'pack30/data/b_5.enc' },
    { pack: '30', relPath: 'pack30/data/b_6.enc' },
    { pack: '60', relPath: 'pack60/data/b_5.enc' },
  ]);
});

test('a failed bucket read fails the call with the host text and is tried again later', async () => {
  const world = buildWorld({ maps: [{ id: 1400, entry: false }] });
  const s = await suite.open(world, {
    mode: 'hosted',
    setup: (s) => s.bridgeFail('pack30/data/b_7.enc', '读取失败: Permission denied (os error 13)', { once: true }),
  });
  const got = await s.ev(async () => {
    const first = await QZPackLoader.loadMapDetail(1400, '30').then(
      () => 'resolved',
      (e) => e,
    );
    const second = await QZPackLoader.loadMapDetail(1400, '30');
    return { first: first instanceof Error ? first.message : first, second: second.n };
  });
  assert.deepEqual(got, { first: '读取失败: Permission denied (os error 13)', second: '地图1400' });
  assert.equal(s.bridgeReads().filter((p) => p === 'pack30/data/b_7.enc').length, 2);
});

test('a bucket that is not JSON fails the call with the parser error', async () => {
  const world = buildWorld({ docs: { 'pack30/data/b_9.enc': '{"1800": ' } });
  const s = await suite.open(world);
  const got = await s.ev(() =>
    QZPackLoader.loadMapDetail(1800, '30').then(
      () => 'resolved',
      (e) => e.name,
    ),
  );
  assert.equal(got, 'SyntaxError');
});

test('loadPackIndex takes the pack id as text and reads pack{pack}/data/index.enc uncached', async () => {
  const world = buildWorld({ maps: [{ id: 50000, pk: '60', n: 'sixty' }] });
  const s = await suite.open(world, { mode: 'hosted', waitFor: 50000 });
  const before = s.bridgeCalls.length;
  const docs = await s.ev(async () => [await QZPackLoader.loadPackIndex(60), await QZPackLoader.loadPackIndex(60)]);
  assert.deepEqual(docs.map((d) => d.index.map((e) => e.n)), [['sixty'], ['sixty']]);
  assert.deepEqual(s.bridgeCalls.slice(before).map((c) => c.args), [
    { pack: '60', relPath: 'pack60/data/index.enc' },
    { pack: '60', relPath: 'pack60/data/index.enc' },
  ]);
});
