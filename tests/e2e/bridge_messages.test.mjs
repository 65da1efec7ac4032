// A rejection reaches the page as the command's whole message: a data directory whose name is not UTF-8 (shown
// as U+FFFD), a relPath holding U+0000, and relPaths with lone surrogates, which get the command's own answer.
// The web profile below such a directory is kept in memory, never written into the working directory.
// The window runs on a data directory named by the single byte 0xE9, which no WebDriver argument can carry: a
// wrapper in place of the program appends it to the directory the harness passes.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { buildWorld } from '../page/lib/fixtures.mjs';

const realBuild = resolve(process.env.KELVARIN_BUILD_DIR ?? join(import.meta.dirname, '../../build'));
const wrapperBuild = mkdtempSync(join(tmpdir(), 'kelvarin-e9-build-'));
mkdirSync(join(wrapperBuild, 'host'));
const wrapper = join(wrapperBuild, 'host/kelvarin-automation');
// Called as: --automation --data-dir DIR --trace-file FILE
writeFileSync(
  wrapper,
  `#!/bin/sh\nexec '${join(realBuild, 'host/kelvarin-automation')}' "$1" "$2" "$3/$(printf '\\351')" "$4" "$5"\n`,
);
chmodSync(wrapper, 0o755);
after(() => rmSync(wrapperBuild, { recursive: true, force: true }));
process.env.KELVARIN_BUILD_DIR = wrapperBuild;
const { hostSuite } = await import('./lib/host.mjs');

const suite = hostSuite();

test('rejections keep their whole message: bytes that are not UTF-8, U+0000, lone surrogates', async () => {
  const dir = suite.dataDir({});
  const world = join(dir, 'world');
  buildWorld({ maps: [{ id: 1000, n: '王城' }] }).writeTo(world);
  renameSync(world, Buffer.concat([Buffer.from(`${dir}/`), Buffer.from([0xe9])]));
  const strayCache = join(process.cwd(), 'WebKitCache');
  const strayBefore = existsSync(strayCache);
  const h = await suite.open({ dataDir: dir });
  // The page boots from a data directory whose name is not UTF-8.
  await h.waitForMap(1000);
  const notFound = (rel) => `未找到文件: ${rel} (data_dir=${dir}/\uFFFD)`;
  const cases = [
    ['a missing file', 'pack30/data/none.enc', notFound('pack30/data/none.enc')],
    ['U+0000 inside', 'pack30/a\u0000b.enc', notFound('pack30/a\u0000b.enc')],
    ['a lone high surrogate', 'pack30/\uD800x.enc', notFound('pack30/\uFFFDx.enc')],
    ['a lone low surrogate at the end', 'pack30/x\uDC00', notFound('pack30/x\uFFFD')],
  ];
  for (const [what, relPath, expected] of cases) {
    // The path is built in the page: the WebDriver wire carries neither U+0000 nor a lone surrogate reliably.
    const codes = Array.from({ length: relPath.length }, (_, i) => relPath.charCodeAt(i));
    const r = await h.jsAsync(
      (codes, done) => {
        window.__KELVARIN__.invoke('read_pack_json', { pack: '30', relPath: String.fromCharCode(...codes) }).then(
          (value) => done({ ok: true, value }),
          (error) => done({ ok: false, type: typeof error, codes: Array.from(String(error), (c) => c.charCodeAt(0)) }),
        );
      },
      codes,
    );
    assert.equal(r.ok, false, `${what}: ${JSON.stringify(r)}`);
    assert.equal(r.type, 'string', what);
    assert.equal(String.fromCharCode(...r.codes), expected, what);
  }
  assert.equal(await h.js(() => document.getElementById('cur-title').textContent), '王城');
  // WebKit cannot take the profile's name: the profile stays in memory rather than in the working directory.
  assert.match(h.log(), /^kelvarin: web storage is not kept between runs: the name of .*\/webview is not UTF-8$/m);
  if (!strayBefore) assert.equal(existsSync(strayCache), false, `${strayCache} was written`);
});
