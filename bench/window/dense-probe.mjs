// Dense pins side by side in the bare WebKitGTK window (kelvarin-webkit-runner): today's DOM pins against the
// canvas layer (page/src/pins/dense/), on a picture-less stage with the page's own pin styles, with a frame
// probe: the frame intervals while the layer first shows (1.5 s) and while it pans at the fitted scale (3 s).
//   bash scripts/with-xvfb.sh node bench/window/dense-probe.mjs [ROUNDS]
//   WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 bash scripts/with-xvfb.sh node bench/window/dense-probe.mjs
// Cases alternate round by round; each figure is the median over the rounds, and the ratio is against the bare
// stage of the same round.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { join, resolve } from 'node:path';

const REPO = fileURLToPath(new URL('../../', import.meta.url));
const SRC = join(REPO, 'page/src/');
const RUNNER = join(resolve(REPO, process.env.KELVARIN_BUILD_DIR ?? 'build'), 'bench/kelvarin-webkit-runner');
const css = ['styles/base.css', 'styles/viewport.css', 'styles/pins.css'].map((f) => readFileSync(SRC + f, 'utf8')).join('\n');
const page = readFileSync(new URL('dense-probe.html', import.meta.url), 'utf8').replace('/*CSS*/', css);
const ROUNDS = Number(process.argv[2] || 3);
const ONLY = process.env.DENSE_PROBE_ONLY;
const CASES = [
  ['bare stage', 'mode=none&n=0'],
  ['10 gates, DOM', 'mode=dom&n=10'],
  ['10 gates, canvas', 'mode=canvas&n=10'],
  ['30 gates, DOM', 'mode=dom&n=30'],
  ['30 gates, canvas', 'mode=canvas&n=30'],
  ['100 gates, DOM', 'mode=dom&n=100'],
  ['100 gates, canvas', 'mode=canvas&n=100'],
  ['300 gates, DOM', 'mode=dom&n=300'],
  ['300 gates, canvas', 'mode=canvas&n=300'],
  ['3000 gates, DOM', 'mode=dom&n=3000'],
  ['3000 gates, canvas', 'mode=canvas&n=3000'],
  ['20 000 NPCs, canvas', 'mode=canvas&n=20000&kind=npcs&w=6000&h=4500'],
  ['100 000 NPCs, canvas', 'mode=canvas&n=100000&kind=npcs&w=12000&h=9000'],
].map(([name, q]) => [name, q + '&warm=1']).filter(([name]) => !ONLY || name === 'bare stage' || name.includes(ONLY));

const server = createServer((req, res) => {
  const u = new URL(req.url, 'http://x');
  if (u.pathname.startsWith('/dense/')) {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    return res.end(readFileSync(join(SRC, 'pins/dense', u.pathname.slice(7))));
  }
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  res.end(page);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/?`;

function run(query) {
  return new Promise((done) => {
    const p = spawn(RUNNER, [base + query], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    p.stdout.on('data', (d) => (out += d));
    p.stderr.on('data', (d) => (out += d));
    const timer = setTimeout(() => p.kill(), 90000);
    p.on('exit', () => {
      clearTimeout(timer);
      // The runner prefixes console lines with where they came from.
      const line = out.split('\n').find((l) => l.includes('RESULT {'));
      if (!line) console.error(`${query}: no result; the runner's last output:\n${out.slice(-800)}`);
      done(line ? JSON.parse(line.slice(line.indexOf('RESULT {') + 7)) : null);
    });
  });
}

const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
const results = new Map(CASES.map(([name]) => [name, []]));
for (let r = 0; r < ROUNDS; r++) for (const [name, q] of CASES) results.get(name).push(await run(q));
server.close();

const mode = process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ? 'CPU' : 'GPU';
const bare = results.get('bare stage');
console.log(`| Case (${mode}) | Build | First frame | Showing: max frame | Pan p50 / p95 / max | Pan p95 ÷ bare | Main-thread draw p50 |`);
console.log('|---|---|---|---|---|---|---|');
for (const [name, list] of results) {
  const ok = list.filter(Boolean);
  if (!ok.length) {
    console.log(`| ${name} | no result | | | | | |`);
    continue;
  }
  const m = (k) => median(ok.map((x) => x[k]));
  const ratio = median(ok.map((x, i) => (bare[i] ? x.pan95 / bare[i].pan95 : NaN)));
  console.log(`| ${name} | ${m('build')} ms | ${m('first')} ms | ${m('fillMax')} ms | ${m('pan50')} / ${m('pan95')} / ${m('panMax')} ms | ${ratio.toFixed(2)}× | ${ok[0].draw50 === null ? '—' : m('draw50') + ' ms'} |`);
}
