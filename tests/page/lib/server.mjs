// Static server for standalone mode: the page files the build serves beside an in-memory pack root, with a request log
// and per-path failures, delays and holds (a held request waits until the test releases it).
import { createServer } from 'node:http';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { join, resolve } from 'node:path';
import { pageFiles } from './sources.mjs';

const PAGE_FILES = new Set(pageFiles()); // what the build serves from the page's folder

// The page as the build assembles it (build/page/, or the page/ of KELVARIN_BUILD_DIR); KELVARIN_PAGE_DIR serves
// another copy of those files.
const REPO = fileURLToPath(new URL('../../../', import.meta.url));
export const BUILD_DIR = resolve(REPO, process.env.KELVARIN_BUILD_DIR ?? 'build');
export const PAGE_DIR = process.env.KELVARIN_PAGE_DIR || join(BUILD_DIR, 'page');
if (!existsSync(join(PAGE_DIR, 'index.html'))) {
  throw new Error(`no assembled page in ${PAGE_DIR}: build first (bash scripts/build.sh, or cmake --build build --target kelvarin_page)`);
}

const TYPES = { html: 'text/html; charset=utf-8', js: 'text/javascript; charset=utf-8', png: 'image/png' };

function contentType(path) {
  const ext = path.slice(path.lastIndexOf('.') + 1).toLowerCase();
  return TYPES[ext] ?? 'application/octet-stream';
}

// A hold: `reached` resolves when a request for the path arrives; `release()` lets it (and later ones) through.
export function makeHold() {
  let release;
  let arrived;
  const gate = new Promise((r) => (release = r));
  const reached = new Promise((r) => (arrived = r));
  return { gate, reached, arrived: () => arrived(), release: () => release() };
}

export async function startServer({ files = new Map(), pageDir = PAGE_DIR } = {}) {
  const log = [];
  const failures = new Map();
  const delays = new Map();
  const holds = new Map();

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let path = decodeURIComponent(url.pathname).replace(/^\/+/, '');
    if (path === '') path = 'index.html';
    const entry = { path, status: 0 };
    log.push(entry);

    const hold = holds.get(path);
    if (hold) {
      hold.arrived();
      await hold.gate;
    }
    const delay = delays.get(path);
    if (delay) await new Promise((r) => setTimeout(r, delay));

    let status = failures.get(path) ?? 0;
    let body = null;
    if (!status) {
      if (PAGE_FILES.has(path)) {
        body = await readFile(join(pageDir, path)).catch(() => null);
      } else {
        body = files.get(path) ?? null;
      }
      status = body ? 200 : 404;
    }
    entry.status = status;
    if (status !== 200) {
      res.writeHead(status, { 'content-type': 'text/plain' });
      res.end(`status ${status}`);
      return;
    }
    res.writeHead(200, { 'content-type': contentType(path), 'content-length': body.length, 'cache-control': 'no-store' });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();

  return {
    url: `http://127.0.0.1:${port}/`,
    files,
    log,
    // Paths requested so far, in arrival order (optionally only those starting with prefix).
    requested: (prefix = '') => log.filter((e) => e.path.startsWith(prefix)).map((e) => e.path),
    fail(path, status = 404) {
      failures.set(path, status);
    },
    unfail(path) {
      failures.delete(path);
    },
    delay(path, ms) {
      delays.set(path, ms);
    },
    hold(path) {
      const h = makeHold();
      holds.set(path, h);
      return h;
    },
    async close() {
      for (const h of holds.values()) h.release();
      server.closeAllConnections?.();
      await new Promise((r) => server.close(r));
    },
  };
}
