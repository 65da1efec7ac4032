// What the build serves: build/page/ holds index.html (markup and styles inline) and the page's modules under
// their names in page/src/; index.html is the same bytes each time it is joined from page/src/, and those files
// beside the pack folders, served by a plain web server, are a working standalone page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { launchBrowser } from './lib/harness.mjs';
import { buildWorld } from './lib/fixtures.mjs';
import { PAGE_DIR } from './lib/server.mjs';
import { PAGE_SRC, pageFiles, pageModules, pageSources } from './lib/sources.mjs';

const assemble = (out) => execFileSync('cmake', [`-DOUT=${out}`, '-P', join(PAGE_SRC, 'assemble.cmake')]);
const ENTRY = '<script type="module" src="main.js"></script>';
const preloads = () => pageModules().filter((m) => m !== 'main.js').map((m) => `<link rel="modulepreload" href="${m}">`);

test('index.html is the listed sources joined in order with the preloads before the entry, the same bytes on every join, and what the build holds', (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'kelvarin-page-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  assemble(join(dir, 'a.html'));
  assemble(join(dir, 'b.html'));
  const a = readFileSync(join(dir, 'a.html'));
  assert.ok(a.equals(readFileSync(join(dir, 'b.html'))), 'two joins differ');
  const joined = Buffer.concat(pageSources().map((src) => readFileSync(join(PAGE_SRC, src)))).toString();
  assert.ok(joined.includes(ENTRY));
  const expected = joined.replace(ENTRY, preloads().map((l) => l + '\n').join('') + ENTRY);
  assert.ok(a.equals(Buffer.from(expected)), 'the join is not the sources in their listed order with the preloads before the entry');
  assert.ok(a.equals(readFileSync(join(PAGE_DIR, 'index.html'))), `${PAGE_DIR}index.html is not the sources joined: rebuild`);
  for (const m of pageModules()) {
    assert.ok(readFileSync(join(PAGE_SRC, 'src', m)).equals(readFileSync(join(PAGE_DIR, m))), `the served ${m} is not its source`);
  }
});

test('index.html loads the entry module, preloads each other module once, and holds its styles inline', () => {
  const html = readFileSync(join(PAGE_DIR, 'index.html'), 'utf8');
  assert.deepEqual(html.match(/<script[^>]*>/g), ['<script type="module" src="main.js">']);
  assert.deepEqual(html.match(/<style[^>]*>/g), ['<style>']);
  assert.deepEqual(html.match(/<link[^>]*>/g), ['<link rel="icon" href="data:,">', ...preloads()]);
  assert.equal(preloads().length, pageModules().length - 1);
  assert.match(html, /^<!-- [^\n]* -->\n<!doctype html>\n/);
});

test('the built files beside the pack folders, served as plain files, are the working page', async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'kelvarin-standalone-'));
  t.after(() => rmSync(root, { recursive: true, force: true }));
  buildWorld({ maps: [{ id: 1000, n: '王城', warps: [{ x: 10, y: 10, name: '北门', to: 2000, tx: 3, ty: 4, has: 1 }] }, { id: 2000, n: '北门' }] }).writeTo(root);
  for (const f of pageFiles()) {
    mkdirSync(dirname(join(root, f)), { recursive: true });
    copyFileSync(join(PAGE_DIR, f), join(root, f));
  }
  // A plain web server's types: an engine runs a module script only with a JavaScript type.
  const types = { html: 'text/html', js: 'text/javascript' };

  const asked = [];
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    asked.push(path);
    const body = path.includes('..') ? null : await readFile(join(root, path)).catch(() => null);
    const type = types[path.split('.').pop()] ?? 'application/octet-stream';
    res.writeHead(body ? 200 : 404, { 'content-type': type }).end(body ?? 'not found');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    server.closeAllConnections();
    await new Promise((r) => server.close(r));
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => ['error', 'warning'].includes(m.type()) && problems.push(m.text()));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const shown = (id) =>
    page.waitForFunction((id) => curMap && curMap.id === id && mapImg && mapImg.complete && mapImg.naturalWidth > 0, id, {
      timeout: 10000,
    });
  await shown(1000);
  await page.locator('.pin-warp', { hasText: '北门' }).click();
  await shown(2000);
  assert.equal(await page.textContent('#cur-title'), '北门');
  assert.deepEqual(asked.filter((p) => !/^pack(30|60)\//.test(p)).sort(), pageFiles().sort());
  assert.deepEqual(problems, []);
});
