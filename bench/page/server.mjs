// Serves the page, the benchmark pages, Leaflet and one world's pack files, cross-origin isolated
// (COOP/COEP) so that performance.now() keeps sub-millisecond resolution.
import { createServer } from 'node:http';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { dirname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
export const REPO = resolve(HERE, '../..');

const TYPES = {
  html: 'text/html; charset=utf-8',
  js: 'text/javascript; charset=utf-8',
  css: 'text/css; charset=utf-8',
  png: 'image/png',
  enc: 'application/octet-stream',
};

const ISOLATION = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'cross-origin',
  'Access-Control-Allow-Origin': '*',
  'Cache-Control': 'no-store',
};

// URL prefix -> directory; '' is the page itself.
function roots(world) {
  return [
    ['bench/', join(HERE, 'static')],
    ['leaflet/', join(REPO, 'node_modules/leaflet/dist')],
    ['pack30/', join(world, 'pack30')],
    ['pack60/', join(world, 'pack60')],
    ['', resolve(REPO, process.env.KELVARIN_BUILD_DIR ?? 'build', 'page')], // the page as the build assembles it
  ];
}

function lookup(world, path) {
  if (path === '') path = 'index.html';
  for (const [prefix, dir] of roots(world)) {
    if (!path.startsWith(prefix)) continue;
    const file = normalize(join(dir, path.slice(prefix.length)));
    if (!file.startsWith(dir)) return null;
    return existsSync(file) && statSync(file).isFile() ? file : null;
  }
  return null;
}

export async function startServer() {
  let world = REPO;
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = world && lookup(world, path);
    if (!file) {
      res.writeHead(404, { ...ISOLATION, 'Content-Type': 'text/plain' });
      res.end('Not Found');
      return;
    }
    const ext = file.slice(file.lastIndexOf('.') + 1);
    res.writeHead(200, { ...ISOLATION, 'Content-Type': TYPES[ext] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    setWorld(dir) {
      world = dir;
    },
    close: () => new Promise((r) => server.close(r)),
  };
}
