// qzasset answers as the page sees them in the real web view: content types, 404s, byte ranges and the music cache.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, ftruncateSync, mkdirSync, openSync, truncateSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { buildWorld } from '../page/lib/fixtures.mjs';
import { encodePng } from '../page/lib/media.mjs';
import { hostSuite } from './lib/host.mjs';

const suite = hostSuite();
const URL_BASE = 'qzasset://localhost/';

// Fetches from the page (never from the engine's cache) and hands back status, headers and the body as hex.
function get(h, rel, headers = {}) {
  return h.jsAsync(
    (url, headers, done) => {
      fetch(url, { headers, cache: 'no-store' })
        .then(async (res) => {
          const body = new Uint8Array(await res.arrayBuffer());
          const hex = Array.from(body, (b) => b.toString(16).padStart(2, '0')).join('');
          done({ status: res.status, headers: Object.fromEntries(res.headers), hex });
        })
        .catch((e) => done({ error: String(e) }));
    },
    URL_BASE + rel,
    headers,
  );
}

const riff = (kind) => Buffer.concat([Buffer.from('RIFF'), Buffer.from([4, 0, 0, 0]), Buffer.from(kind), Buffer.alloc(8)]);
const PNG = encodePng(3, 2, [1, 2, 3]);
const FILES = {
  'pack30/img/a.png': PNG,
  'pack30/img/b.webp': riff('WEBP'),
  'pack30/sfx/c.bin': riff('WAVE'),
  'pack30/sfx/d.mp3': Buffer.concat([Buffer.from('ID3'), Buffer.alloc(5)]),
  'pack30/sfx/e.mp3': Buffer.from([0xff, 0xe3, 0x18, 0xc4]),
  'pack30/bgm/f.enc': Buffer.from('no magic here'),
  'pack30/bgm/g.enc': PNG,
  'pack30/misc/h.dat': Buffer.from('plain bytes'),
  'pack30/misc/empty.dat': Buffer.alloc(0),
};

test('whole files come back 200 with the content type decided by bytes, then path', async () => {
  const w = buildWorld({ maps: [{ id: 1000 }], files: FILES });
  const h = await suite.open({ world: w });
  await h.waitForMap(1000);
  const expected = [
    ['pack30/img/a.png', 'image/png'],
    ['pack30/img/b.webp', 'image/webp'],
    ['pack30/sfx/c.bin', 'audio/wav'],
    ['pack30/sfx/d.mp3', 'audio/mpeg'],
    ['pack30/sfx/e.mp3', 'audio/mpeg'],
    ['pack30/data/index.enc', 'application/json; charset=utf-8'],
    ['pack30/bgm/f.enc', 'audio/wav'],
    ['pack30/bgm/g.enc', 'image/png'],
    ['pack30/misc/h.dat', 'application/octet-stream'],
    ['pack30/misc/empty.dat', 'application/octet-stream'],
  ];
  for (const [rel, type] of expected) {
    const r = await get(h, rel);
    const bytes = w.files.get(rel);
    assert.equal(r.status, 200, `${rel}: ${JSON.stringify(r)}`);
    assert.equal(r.headers['content-type'], type, rel);
    assert.equal(r.headers['content-length'], String(bytes.length), rel);
    assert.equal(r.headers['accept-ranges'], 'bytes', rel);
    assert.equal(r.headers['access-control-allow-origin'], '*', rel);
    assert.equal(r.headers['cache-control'], 'public, max-age=31536000', rel);
    assert.equal(r.hex, bytes.toString('hex'), rel);
  }
});

test('missing files and paths that climb out of the roots get 404, a directory 500', async () => {
  // Decoys where a host that followed the ".." (or took the backslashes as separators) would find a file.
  const decoy = encodePng(5, 5, [9, 9, 9]);
  const w = buildWorld({
    maps: [{ id: 1000 }],
    files: { 'pack30\\..\\pack30/map/1000.png': decoy, 'pack30\\\\..\\\\pack30/map/1000.png': decoy },
  });
  const h = await suite.open({ world: w });
  await h.waitForMap(1000);

  // A 404 carries no headers, so not even Access-Control-Allow-Origin: a cross-origin fetch sees a network error
  // and an image its error event. The host's own answer is in its trace.
  assert.match((await get(h, 'pack30/map/missing.png')).error, /TypeError/);
  const img = await h.jsAsync((url, done) => {
    const i = new Image();
    i.onload = () => done('load');
    i.onerror = () => done('error');
    i.src = url;
  }, URL_BASE + 'pack30/map/gone.png');
  assert.equal(img, 'error');
  assert.match((await get(h, 'pack30\\..\\pack30/map/1000.png')).error, /TypeError/);
  assert.match((await get(h, 'pack30/map')).error, /TypeError/);

  const trace = h.trace();
  assert.ok(trace.includes('qzasset 404 pack30/map/missing.png -'), trace.join('\n'));
  assert.ok(trace.includes('qzasset 404 pack30/map/gone.png -'), trace.join('\n'));
  assert.ok(trace.includes('qzasset 500 pack30/map -'), trace.join('\n'));
  assert.ok(trace.some((l) => /^qzasset 404 pack30\\+\.\.\\+pack30\/map\/1000\.png -$/.test(l)), trace.join('\n'));

  // "/../" never reaches the host: the engine resolves it while parsing the URL, as for any hierarchical URL.
  const resolved = await get(h, 'pack30/zz/../map/1000.png');
  assert.equal(resolved.status, 200);
  assert.equal(resolved.hex, w.files.get('pack30/map/1000.png').toString('hex'));
});

test('a Range header gets one byte range with 206; a range that yields nothing gets the whole file', async () => {
  const track = Buffer.from(Array.from({ length: 100 }, (_, i) => i));
  const h = await suite.open({ world: buildWorld({ maps: [{ id: 1000 }], files: { 'pack30/bgm/r.enc': track } }) });
  await h.waitForMap(1000);
  for (const [range, first, last] of [
    ['bytes=0-9', 0, 9],
    ['bytes=-10', 90, 99],
    ['bytes=95-999', 95, 99],
  ]) {
    const r = await get(h, 'pack30/bgm/r.enc', { Range: range });
    assert.equal(r.status, 206, range);
    assert.equal(r.headers['content-range'], `bytes ${first}-${last}/100`, range);
    assert.equal(r.headers['content-length'], String(last - first + 1), range);
    assert.equal(r.headers['cache-control'], undefined, range);
    assert.equal(r.hex, track.subarray(first, last + 1).toString('hex'), range);
  }
  for (const range of ['bytes=50-10', 'bytes=0-1,5-9', 'bytes=100-']) {
    const r = await get(h, 'pack30/bgm/r.enc', { Range: range });
    assert.equal(r.status, 200, range);
    assert.equal(r.hex, track.toString('hex'), range);
  }
});

test('the music cache answers repeated requests for the last track read, whatever the disk holds since', async () => {
  const one = Buffer.from('first version of a');
  const h = await suite.open({
    world: buildWorld({ maps: [{ id: 1000 }], files: { 'pack30/bgm/a.enc': one, 'pack30/bgm/b.enc': 'track b' } }),
  });
  await h.waitForMap(1000);
  const file = join(h.dataDir, 'pack30/bgm/a.enc');
  assert.equal((await get(h, 'pack30/bgm/a.enc')).hex, one.toString('hex'));

  writeFileSync(file, 'second version, longer than the first');
  const ranged = await get(h, 'pack30/bgm/a.enc', { Range: 'bytes=0-4' });
  assert.equal(ranged.status, 206);
  assert.equal(ranged.headers['content-range'], `bytes 0-4/${one.length}`);
  assert.equal(Buffer.from(ranged.hex, 'hex').toString(), 'first');
  assert.equal((await get(h, 'pack30/bgm/a.enc')).hex, one.toString('hex'));

  // Reading another track replaces the one entry; a.enc then comes from disk again.
  assert.equal(Buffer.from((await get(h, 'pack30/bgm/b.enc')).hex, 'hex').toString(), 'track b');
  assert.equal(Buffer.from((await get(h, 'pack30/bgm/a.enc')).hex, 'hex').toString(), 'second version, longer than the first');
  // Every one of those requests reached the host.
  assert.equal(h.trace().filter((l) => l.startsWith('qzasset ') && l.includes(' pack30/bgm/a.enc ')).length, 4);
});

// Answers longer than the host's stream limit (64 MiB) are read from the file as WebKit pulls them.
test('a long answer streams from the file; a file that shrinks meanwhile fails the fetch, never ends it short', async () => {
  const h = await suite.open({ world: buildWorld({ maps: [{ id: 1000 }] }) });
  await h.waitForMap(1000);
  mkdirSync(join(h.dataDir, 'pack30/img'), { recursive: true });
  const sparse = (rel, size) => {
    const fd = openSync(join(h.dataDir, rel), 'w');
    writeSync(fd, PNG.subarray(0, 8));
    ftruncateSync(fd, size);
    writeSync(fd, Buffer.from('tail'), 0, 4, size - 4);
    closeSync(fd);
  };
  const long = 70 * 1024 * 1024;
  sparse('pack30/img/long.png', long);
  const whole = await h.jsAsync((url, done) => {
    fetch(url, { cache: 'no-store' })
      .then(async (res) => {
        const body = new Uint8Array(await res.arrayBuffer());
        const tail = String.fromCharCode(...body.subarray(body.length - 4));
        done({ status: res.status, length: res.headers.get('content-length'), got: body.length, tail });
      })
      .catch((e) => done({ error: String(e) }));
  }, URL_BASE + 'pack30/img/long.png');
  assert.deepEqual(whole, { status: 200, length: String(long), got: long, tail: 'tail' });

  // Long enough that WebKit is still reading when the file is cut to 1000 bytes.
  const huge = 1024 * 1024 * 1024;
  sparse('pack30/img/shrinks.png', huge);
  const head = await h.jsAsync((url, done) => {
    fetch(url, { cache: 'no-store' })
      .then((res) => {
        window.shrinking = res.arrayBuffer().then(
          (b) => ({ got: b.byteLength }),
          (e) => ({ error: String(e) }),
        );
        done({ status: res.status, length: res.headers.get('content-length') });
      })
      .catch((e) => done({ error: String(e) }));
  }, URL_BASE + 'pack30/img/shrinks.png');
  assert.deepEqual(head, { status: 200, length: String(huge) });
  truncateSync(join(h.dataDir, 'pack30/img/shrinks.png'), 1000);
  const after = await h.jsAsync((done) => window.shrinking.then(done));
  assert.ok(after.error, `the fetch ended as complete: ${JSON.stringify(after)}`);
});
