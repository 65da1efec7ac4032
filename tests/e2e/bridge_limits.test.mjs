// The page bridge under load: a large document is read off the main thread, documents too large for the engine
// and arguments the channel cannot carry are refused with a message, and the window keeps working throughout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { hostSuite } from './lib/host.mjs';

const suite = hostSuite();
const MB = 1000 * 1000;
const LIMIT = 512 * 1024 * 1024;

// Starts a call and keeps its outcome in window.__calls[key], so the test can probe the window meanwhile.
function start(h, key, name, args) {
  return h.js(
    (key, name, args) => {
      window.__calls ??= {};
      window.__calls[key] = { pending: true };
      window.__KELVARIN__.invoke(name, args).then(
        (value) => (window.__calls[key] = { ok: true, length: value.length }),
        (error) => (window.__calls[key] = { ok: false, error, type: typeof error }),
      );
    },
    key,
    name,
    args,
  );
}

const outcome = (h, key) => h.js((key) => window.__calls[key], key);

async function settled(h, key, timeout = 60000) {
  return h.until(
    async () => {
      const r = await outcome(h, key);
      return r.pending ? null : r;
    },
    `the call ${key} to settle`,
    timeout,
  );
}

// A data directory with one map, and sparse files of the given sizes in pack30/data: their size costs no disk,
// only what a reader makes of it.
function withSparseFiles(sizes) {
  const dir = suite.dataDir({ world: buildWorld({ maps: [{ id: 1000 }] }) });
  for (const [name, size] of Object.entries(sizes)) {
    const file = join(dir, 'pack30/data', name);
    writeFileSync(file, '');
    truncateSync(file, size);
  }
  return dir;
}

test('a 300 MB document is read on a worker: the window answers within a second throughout', async () => {
  const h = await suite.open({ dataDir: withSparseFiles({ 'big.enc': 300 * MB }) });
  await h.waitForMap(1000);
  // Script round trips from the call on, until it settles. A read on the main thread holds every one of them
  // up for as long as it takes, so only a few get through; off it, the window keeps answering.
  const rounds = [];
  let began = Date.now();
  await start(h, 'big', 'read_pack_json', { pack: '30', relPath: 'pack30/data/big.enc' });
  rounds.push(Date.now() - began);
  for (;;) {
    began = Date.now();
    const r = await outcome(h, 'big');
    rounds.push(Date.now() - began);
    if (!r.pending) {
      assert.deepEqual(r, { ok: true, length: 300 * MB });
      break;
    }
    assert.ok(rounds.length < 20000, `the read still pending after ${rounds.length} probes`);
  }
  const seen = `${rounds.length} round trips: ${rounds.join(', ')} ms`;
  assert.ok(rounds.length >= 10, `the window answered too few probes while the read ran; ${seen}`);
  assert.ok(Math.max(...rounds) <= 1000, seen);
});

test('a large document of many-byte characters arrives whole, its byte order mark kept', async () => {
  // Each piece boundary falls somewhere inside this pattern's 2-, 3- and 4-byte characters.
  const text = '\uFEFF' + 'aé龙😀\u0000'.repeat(2 * 1024 * 1024);
  const dir = suite.dataDir({ world: buildWorld({ maps: [{ id: 1000 }] }) });
  writeFileSync(join(dir, 'pack30/data/wide.enc'), text);
  const h = await suite.open({ dataDir: dir });
  await h.waitForMap(1000);
  const digest = (s) => {
    let d = 0;
    for (let i = 0; i < s.length; i++) d = (Math.imul(d, 31) + s.charCodeAt(i)) | 0;
    return d;
  };
  const r = await h.jsAsync(
    (digestSource, done) => {
      const digest = new Function(`return ${digestSource}`)();
      window.__KELVARIN__.invoke('read_pack_json', { pack: '30', relPath: 'pack30/data/wide.enc' }).then(
        (value) => done({ length: value.length, digest: digest(value), head: value.charCodeAt(0) }),
        (error) => done({ error }),
      );
    },
    digest.toString(),
  );
  assert.deepEqual(r, { length: text.length, digest: digest(text), head: 0xfeff });
});

test('a document above the limit fails with its size, never undefined, and the next read works', async () => {
  const sizes = { 'over.enc': LIMIT + 1, 'huge.enc': 2150 * MB };
  const h = await suite.open({ dataDir: withSparseFiles(sizes) });
  await h.waitForMap(1000);
  for (const [name, size] of Object.entries(sizes)) {
    await start(h, name, 'read_pack_json', { pack: '30', relPath: `pack30/data/${name}` });
    const r = await settled(h, name);
    assert.deepEqual(r, { ok: false, error: `读取失败: 文件过大 (${size} 字节, 上限 ${LIMIT} 字节)`, type: 'string' }, name);
  }
  await start(h, 'index', 'read_pack_json', { pack: '30', relPath: 'pack30/data/index.enc' });
  assert.equal((await settled(h, 'index')).ok, true);
});

test('arguments the channel cannot carry are refused and the web process lives on', async () => {
  const h = await suite.open({ world: buildWorld({ maps: [{ id: 1000 }] }) });
  await h.waitForMap(1000);
  // Gone if the web process restarts and reloads the page.
  await h.js(() => (window.__marker = 'still here'));
  const prefix = 'invalid args for command `read_pack_json`: ';
  const cases = [
    ['a 30 000-deep array', 'deep', `${prefix}nested deeper than 200 levels`],
    ['a 30 000-deep object', 'deepObject', `${prefix}nested deeper than 200 levels`],
    ['an array holding itself', 'cycle', `${prefix}nested deeper than 200 levels`],
    ['5 M characters of text', 'long', `${prefix}more than 4194304 characters of text`],
    ['many keys', 'wide', `${prefix}more than 4194304 characters of text`],
  ];
  for (const [what, kind, expected] of cases) {
    const r = await h.jsAsync(
      (kind, done) => {
        const nest = (wrap) => {
          let v = 'x';
          for (let i = 0; i < 30000; i++) v = wrap(v);
          return v;
        };
        const make = {
          deep: () => nest((v) => [v]),
          deepObject: () => nest((v) => ({ v })),
          cycle: () => {
            const a = [];
            a.push(a);
            return a;
          },
          long: () => 'x'.repeat(5 * 1000 * 1000),
          wide: () => Object.fromEntries(Array.from({ length: 500000 }, (_, i) => [`key-${i}-padding`, i])),
        };
        window.__KELVARIN__
          .invoke('read_pack_json', { pack: '30', relPath: make[kind]() })
          .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error, type: typeof error }));
      },
      kind,
    );
    assert.deepEqual(r, { ok: false, error: expected, type: 'string' }, what);
  }
  // Within the limits all still goes through: 200 levels, and text just under the limit.
  const fine = await h.jsAsync((done) => {
    let v = 'x';
    for (let i = 0; i < 199; i++) v = [v];
    window.__KELVARIN__
      .invoke('read_pack_json', { pack: '30', relPath: 'pack30/data/index.enc', extra: v, text: 'y'.repeat(4000000) })
      .then((value) => done({ ok: true, length: value.length }), (error) => done({ ok: false, error }));
  });
  assert.equal(fine.ok, true, JSON.stringify(fine));
  assert.equal(await h.js(() => window.__marker), 'still here');
});
